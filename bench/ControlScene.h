/*
 * Builds JSON descriptions of panel screen objects for benchmarks. Each maker hands Obj a fixed
 * type number, the object's index as id, its rectangle and an ordered list of fields made with F.
 * Store fields carry images or texts under names made by Name, and the same names reappear in that
 * object's offset and size fields. Value-driven makers bind to SceneVar(i), which names the same
 * DB1 word that SceneRef(i) gives as a data manager reference. SceneObjects places count objects
 * in a grid and picks their makers from a fixed repeating mix.
 */
#pragma once
// Object kinds of a panel screen, one maker each: numeric and text fields,
// bar graphs, sliders, buttons and toggles, bit patterns, text and picture
// lists, clocks, an IP field, dials (groups with a pointer) and static shapes
// and texts. Every value-driven object reads its own INT in DB1 (DBW 2 i), so
// a benchmark can change them all between cycles.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "datamgr/Dmgr_s7data.h"

namespace kv::bench {

using Json = nlohmann::ordered_json;

// Object i reads the INT at byte 2 * i of DB1, so consecutive objects use adjacent words: i = 7
// gives byte 14.
inline Json SceneVar(int i) { return {{"area", "DB"}, {"db", 1}, {"type", "INT"}, {"byte", 2 * i}}; }
// The same address as SceneVar(i), as a data manager reference that is two bytes wide with no bit
// mask or bit number.
inline TDMGR_VarRef SceneRef(int i) { return {kDmgrAreaDataBlock, kDmgrInt, 1, static_cast<uint16_t>(2 * i), 2, 0, 0}; }

namespace scene {

// Wraps one value under one key. Field lists are arrays of such one-key objects because they
// repeat keys such as "u8" and "color", which a single JSON object could not hold twice.
inline Json F(const char* key, Json v) { return Json{{key, std::move(v)}}; }
// The rectangle is stored as left, top, right, bottom rather than as a size: x 10, y 20, w 30, h
// 40 gives {10, 20, 40, 60}.
inline Json Obj(int type, int id, int x, int y, int w, int h, Json fields) {
  return Json{{"type", type}, {"id", id}, {"rect", {x, y, x + w, y + h}}, {"fields", std::move(fields)}};
}
// A zero width or height leaves that key out, so plain colour fills carry only "fill" while
// picture blocks pass their pixel size.
inline Json Fill(const char* c, int w = 0, int h = 0) {
  Json j{{"fill", c}};
  if (w) j["width"] = w;
  if (h) j["height"] = h;
  return j;
}
// Joins a prefix and the object index, so "tboff" and 3 give "tboff3"; because indexes are unique
// within a scene, the store names of different objects are unique too.
inline std::string Name(const char* what, int i) { return std::string(what) + std::to_string(i); }

// The inner rectangle is inset by 2 pixels on every side, and the var field ties the display to
// its DB1 word.
inline Json Numeric(int i, int x, int y, int w, int h) {
  return Obj(87, i, x, y, w, h,
             Json::array({F("color", "#404040"), F("u8", 1), F("u8", 1), F("color", "#ffffff"), F("color", "#000000"),
                          F("u16", "0x0011"), F("u8", 5), F("u8", 1), F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}),
                          F("var", SceneVar(i)), F("u32", 0)}));
}

// The last two fields are derived from the height: h = 40 gives 20 and 30.
inline Json Bar(int i, int x, int y, int w, int h) {
  return Obj(35, i, x, y, w, h,
             Json::array({F("u16", 0), F("u32", 0), F("u32", 0), F("u16", 0), F("u16", "0x0019"),
                          F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}), F("color", "#202020"), F("color", "#ffff00"),
                          F("var", SceneVar(i)), F("i32", 1000), F("i32", 0), F("u32", 1000), F("u32", 0),
                          F("color", "#ffffff"), F("color", "#00ff00"), F("color", "#ff0000"), F("u16", h / 2),
                          F("u16", h * 3 / 4)}));
}

// kw is the width of the narrow rectangle and of the second image list. The u16 after the var
// field is the remaining width, so w = 100 gives 92.
inline Json Slider(int i, int x, int y, int w, int h) {
  const int kw = 8;
  return Obj(36, i, x, y, w, h,
             Json::array({F("u8", 0), F("u8", 0), F("rect", {x, y, x + w, y + h}), F("rect", {x, y, x + kw, y + h}),
                          F("rect", {x, y, x + w, y + h}), F("i32", 1000), F("i32", 0), F("u16", 78), F("u16", 90),
                          F("var", SceneVar(i)), F("u16", w - kw), F("u16", 0), F("u32", 0),
                          F("imageListOf", {{"size", {w, h}}, {"images", Fill("#606060")}}),
                          F("imageListOf", {{"size", {kw, h}}, {"images", Fill("#e0e0e0")}})}));
}

// Each button has three stores named after its index: the two texts and a table that refers to
// them by offset and size.
inline Json TextButton(int i, int x, int y, int w, int h) {
  const std::string off = Name("tboff", i), on = Name("tbon", i), table = Name("tbtab", i);
  // The table's rows pair the value spans -32768 to 499 and 500 to 32767 with the off and on
  // texts, and together the two spans cover every INT value.
  Json t = Json::array({F("zeros", 6), F("u16", 2), F("i32", -32768), F("i32", 499), F("offset", off), F("size32", off),
                        F("i32", 500), F("i32", 32767), F("offset", on), F("size32", on)});
  // Both texts come in languages 1033 and 1031. The table is reached again through the offset and
  // size32 fields near the end.
  return Obj(106, i, x, y, w, h,
             Json::array({F("store", {{"name", off}, {"text", {{"1033", "Off"}, {"1031", "Aus"}}}}),
                          F("store", {{"name", on}, {"text", {{"1033", "Running"}, {"1031", "Läuft"}}}}),
                          F("store", {{"name", table}, {"fields", t}}), F("var", SceneVar(i)),
                          F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}), F("u8", 2), F("u8", 1), F("u8", 0),
                          F("u8", 1), F("color", "#c0c0c0"), F("color", "#000000"), F("u16", "0x0011"),
                          F("offset", table), F("size32", table), F("zeros", 12)}));
}

// Both images are half the object's size and the rect centres them: x 0 and w 40 give 10 to 30.
inline Json TwoStateImage(int i, int x, int y, int w, int h) {
  const std::string a = Name("tsa", i), b = Name("tsb", i);
  return Obj(79, i, x, y, w, h,
             Json::array({F("store", {{"name", a}, {"size", {w / 2, h / 2}}, {"image", Fill("#00c000")}}),
                          F("store", {{"name", b}, {"size", {w / 2, h / 2}}, {"image", Fill("#c00000")}}),
                          F("rect", {x + w / 4, y + h / 4, x + w / 4 + w / 2, y + h / 4 + h / 2}), F("size16", a),
                          F("size16", b), F("offset", a), F("offset", b), F("var", SceneVar(i)), F("i32", 1),
                          F("i32", 0), F("u32", 0), F("imageList", Fill("#303030"))}));
}

// Laid out like TwoStateImage, with an extra u16 before the size fields and 2 instead of 1 as the
// first i32.
inline Json OptionImage(int i, int x, int y, int w, int h) {
  const std::string a = Name("opa", i), b = Name("opb", i);
  return Obj(80, i, x, y, w, h,
             Json::array({F("store", {{"name", a}, {"size", {w / 2, h / 2}}, {"image", Fill("#ffff00")}}),
                          F("store", {{"name", b}, {"size", {w / 2, h / 2}}, {"image", Fill("#404000")}}),
                          F("rect", {x + w / 4, y + h / 4, x + w / 4 + w / 2, y + h / 4 + h / 2}), F("u16", 1),
                          F("size16", a), F("size16", b), F("offset", a), F("offset", b), F("var", SceneVar(i)),
                          F("i32", 2), F("i32", 0), F("u32", 0), F("imageList", Fill("#303030"))}));
}

// Has no stores, and its two single-colour image lists follow the var field.
inline Json BitText(int i, int x, int y, int w, int h) {
  return Obj(84, i, x, y, w, h,
             Json::array({F("u16", 52), F("u16", 64), F("i32", 1), F("i32", 0), F("u32", 1), F("var", SceneVar(i)),
                          F("u32", 0), F("imageList", Fill("#00a0ff")), F("imageList", Fill("#002040"))}));
}

// There is no var field, so this button reads no DB1 word. Its image list is sized w - 8 by h - 8
// to match the rectangle inset by 4 pixels.
inline Json Button(int i, int x, int y, int w, int h) {
  const std::string up = Name("bup", i), down = Name("bdn", i);
  return Obj(
      76, i, x, y, w, h,
      Json::array({F("store", {{"name", up}, {"image", Fill("#a0a0a0")}}),
                   F("store", {{"name", down}, {"image", Fill("#505050")}}), F("u16", 38), F("u16", 0), F("size32", up),
                   F("offset", up), F("offset", down), F("rect", {x + 4, y + 4, x + w - 4, y + h - 4}),
                   F("imageListOf", {{"size", {w - 8, h - 8}}, {"images", Fill("#ffffff")}})}));
}

// Carries no var field, so unlike the value makers it does not read the DB1 word of its index.
inline Json Clock(int i, int x, int y, int w, int h) {
  return Obj(77, i, x, y, w, h,
             Json::array({F("u8", 1), F("u8", 1), F("color", "#404040"), F("u16", "0x0011"), F("color", "#000000"),
                          F("color", "#00ff00"), F("u8", 255), F("u8", 0),
                          F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}), F("zeros", 8)}));
}

// Shares Numeric's leading colour and u8 fields but lacks the two u8 fields that Numeric puts
// before its rectangle.
inline Json Ip(int i, int x, int y, int w, int h) {
  return Obj(95, i, x, y, w, h,
             Json::array({F("color", "#404040"), F("u8", 1), F("u8", 1), F("color", "#ffffff"), F("color", "#000000"),
                          F("u16", "0x0011"), F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}), F("var", SceneVar(i)),
                          F("u32", 0)}));
}

// A dial: a face under a needle, kept together by a group.
inline Json Dial(int i, int x, int y, int w, int h) {
  // The face reuses the button type, and both of its offset fields name its one stored image.
  const std::string face = Name("face", i);
  // Gives the pointer's centre and needle length: w 60 and h 40 at x 0, y 0 give cx 30, cy 20 and
  // len 18.
  const int cx = x + w / 2, cy = y + h / 2, len = std::min(w, h) / 2 - 2;
  // Members take ids 1000 + 2i and 1001 + 2i. The face and needle of every dial therefore differ
  // from each other and from other dials, and they stay clear of grid ids while count is at most
  // 1000.
  Json faceObj = Obj(76, 1000 + 2 * i, x, y, w, h,
                     Json::array({F("store", {{"name", face}, {"image", Fill("#202840")}}), F("u16", 0), F("u16", 0),
                                  F("size32", face), F("offset", face), F("offset", face)}));
  // The needle reads the same SceneVar(i) as a standalone object would. cx and cy are passed as
  // i16, and len appears twice among the trailing i16 fields.
  Json needle = Obj(
      118, 1001 + 2 * i, x, y, w, h,
      Json::array({F("color", "#ff4000"), F("i16", cx), F("i16", cy), F("i32", 1000), F("i32", 0), F("i16", 45),
                   F("i16", 315), F("var", SceneVar(i)), F("u32", 0), F("u8", 4), F("u8", 0), F("i16", 0), F("i16", -1),
                   F("i16", len), F("i16", -1), F("i16", len), F("i16", 1), F("i16", 0), F("i16", 1)}));
  // The group takes the dial's own index as id and holds both members.
  return Obj(119, i, x, y, w, h, Json::array({F("u16", 0), F("members", Json::array({faceObj, needle}))}));
}

// Static parts that are drawn once: a panel and a filled rectangle.
inline Json Panel(int i, int x, int y, int w, int h) {
  // Neither the panel nor the filled rectangle has a var field or a store.
  return Obj(75, i, x, y, w, h, Json::array({F("u8", 2), F("u8", 1), F("color", "#3c4c60")}));
}
inline Json Filled(int i, int x, int y, int w, int h) {
  return Obj(71, i, x, y, w, h, Json::array({F("color", "#506070")}));
}

// One fill serves as the default, and a second is tagged with language 1031.
inline Json StaticText(int i, int x, int y, int w, int h) {
  return Obj(72, i, x, y, w, h,
             Json::array({F("imageList",
                            {{"languages", Json::array({Fill("#e0e0e0"), {{"fill", "#e0e000"}, {"lang", 1031}}})}})}));
}
inline Json Frame(int i, int x, int y, int w, int h) {
  return Obj(74, i, x, y, w, h, Json::array({F("color", "#a0a0a0"), F("color", "#101820"), F("u8", 2), F("u8", 1)}));
}
inline Json Line(int i, int x, int y, int w, int h) {
  return Obj(73, i, x, y, w, h, Json::array({F("color", "#ffffff")}));
}

// A text list: four value ranges of 250, one image each.
inline Json TextList(int i, int x, int y, int w, int h) {
  // Four ranges of 250 each: 0-249, 250-499, 500-749 and 750-999. A value such as 600 falls in the
  // third range, with colour "#a0a040".
  const std::string n = Name("tl", i);
  Json ranges = Json::array();
  const char* colours[] = {"#204020", "#40a040", "#a0a040", "#c04040"};
  for (int k = 0; k < 4; ++k)
    ranges.push_back(Json{{"low", 250 * k}, {"high", 250 * k + 249}, {"images", Fill(colours[k])}});
  return Obj(85, i, x, y, w, h,
             Json::array({F("store", {{"name", n}, {"valueRanges", ranges}}), F("size16", n), F("offset", n),
                          F("var", SceneVar(i)), F("u32", 0)}));
}

// Three ranges of 334 each: 0-333, 334-667 and 668-1001, each with a picture block of the full
// object size. The second store is a black block of the same size.
inline Json PictureList(int i, int x, int y, int w, int h) {
  const std::string n = Name("pl", i), off = Name("plh", i);
  Json entries = Json::array();
  const char* colours[] = {"#000080", "#0000ff", "#8080ff"};
  for (int k = 0; k < 3; ++k)
    entries.push_back(
        Json{{"low", 334 * k}, {"high", 334 * k + 333}, {"data", {{"pictureBlock", Fill(colours[k], w, h)}}}});
  return Obj(42, i, x, y, w, h,
             Json::array({F("store", {{"name", n}, {"rangeTable", {{"entries", entries}}}}),
                          F("store", {{"name", off}, {"pictureBlock", Fill("#000000", w, h)}}), F("size16", n),
                          F("size16", off), F("offset", n), F("offset", off), F("var", SceneVar(i)), F("u32", 0)}));
}

// A full-size background block and two half-size blocks, which the rect near the end centres. bg
// is named in two offset and two size16 fields.
inline Json TwoStatePicture(int i, int x, int y, int w, int h) {
  const std::string bg = Name("tpbg", i), a = Name("tpa", i), b = Name("tpb", i);
  return Obj(33, i, x, y, w, h,
             Json::array({F("store", {{"name", bg}, {"pictureBlock", Fill("#303030", w, h)}}),
                          F("store", {{"name", a}, {"pictureBlock", Fill("#00ff00", w / 2, h / 2)}}),
                          F("store", {{"name", b}, {"pictureBlock", Fill("#ff0000", w / 2, h / 2)}}), F("size16", bg),
                          F("offset", bg), F("offset", bg), F("offset", a), F("offset", b), F("size16", bg),
                          F("size16", a), F("size16", b), F("var", SceneVar(i)), F("i32", 1), F("i32", 0),
                          F("rect", {x + w / 4, y + h / 4, x + w / 4 + w / 2, y + h / 4 + h / 2}), F("u32", 0)}));
}

// Two full-size blocks. b is named twice in both the offset and the size16 fields, while a is
// named once in each.
inline Json BitPicture(int i, int x, int y, int w, int h) {
  const std::string a = Name("bpa", i), b = Name("bpb", i);
  return Obj(37, i, x, y, w, h,
             Json::array({F("store", {{"name", a}, {"pictureBlock", Fill("#ffa000", w, h)}}),
                          F("store", {{"name", b}, {"pictureBlock", Fill("#402800", w, h)}}), F("offset", a),
                          F("offset", b), F("offset", b), F("size16", a), F("size16", b), F("size16", b), F("i32", 2),
                          F("i32", 0), F("u32", 2), F("var", SceneVar(i)), F("u32", 0)}));
}

}  // namespace scene

// `count` objects in a grid of cells over width x height pixels; object i
// reads SceneRef(i). Returns the objects array of one screen.
inline Json SceneObjects(int count, int width, int height, int columns) {
  using Maker = Json (*)(int, int, int, int, int);
  // Weighted like a typical plant screen: many fields, texts and bars, fewer dials.
  static const Maker kMix[] = {
      scene::Numeric,    scene::StaticText,      scene::Bar,        scene::TextButton,  scene::Numeric,
      scene::TextList,   scene::BitText,         scene::Bar,        scene::Slider,      scene::StaticText,
      scene::Numeric,    scene::OptionImage,     scene::Button,     scene::Dial,        scene::Panel,
      scene::Numeric,    scene::TwoStateImage,   scene::Frame,      scene::PictureList, scene::TextButton,
      scene::Ip,         scene::Numeric,         scene::BitPicture, scene::Clock,       scene::Bar,
      scene::StaticText, scene::TwoStatePicture, scene::Line,       scene::TextList,    scene::Filled};
  // Rows round up, so count 300 with 20 columns gives 15 rows. count and columns must be positive,
  // because both end up as divisors here.
  const int rows = (count + columns - 1) / columns;
  // Cell size: 800 by 480 with 20 columns and 15 rows gives 40 by 32 pixels.
  const int cw = width / columns, ch = height / rows;
  Json objects = Json::array();
  for (int i = 0; i < count; ++i) {
    // Placement is row-major: with 20 columns and 40 by 32 cells, i = 45 is column 5, row 2, at x
    // 200, y 64.
    const int x = (i % columns) * cw, y = (i / columns) * ch;
    // Each object sits 1 pixel inside its cell, for example at 201, 65 with size 38 by 30. The
    // maker choice repeats every 30 indexes, so i and i + 30 are the same kind.
    objects.push_back(kMix[size_t(i) % (sizeof kMix / sizeof kMix[0])](i, x + 1, y + 1, cw - 2, ch - 2));
  }
  return objects;
}

}  // namespace kv::bench
