// Each object type drawn from a kv-pfbuild project, checked at telling pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/objects/ObjectTypes.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

// A pixel checked after one update: its screen coordinates and the 16-bit colour expected there.
struct Probe {
  int x, y;
  uint16_t colour;
};

// name labels the trace and forms part of the project name passed to the builder.
struct StaticCase {
  const char* name;
  Json object;
  std::vector<Probe> probes;
};

}  // namespace

// Shapes, static images, bitmaps and mask icons: drawn once, at their pixels.
TEST(ObjectTypes, StaticObjectsDrawTheirPixels) {
  KV_REQUIRE_PFBUILD();
  // The probes pin down the edges: a rect {10,10,30,20} fills x 10..29 and y 10..19, so the right
  // and bottom edges are exclusive, while the line from 10 to 30 includes x 30. A frame width of 3
  // on {10,10,40,30} paints x 10..12 and 37..39 and y 27..29, leaving 13, 36 and 26 as background.
  // The white key colour leaves white bitmap pixels undrawn, and in the mask '#' paints yellow
  // while '.' leaves background.
  const StaticCase cases[] = {
      {"filled-rect", Obj(71, {10, 10, 30, 20}, {F("color", kRed)}),
       {{10, 10, kRed}, {29, 19, kRed}, {30, 19, kBg}, {29, 20, kBg}}},
      {"line", Obj(73, {10, 10, 30, 10}, {F("color", kGreen)}), {{10, 10, kGreen}, {30, 10, kGreen}, {20, 11, kBg}}},
      {"rectangle-frame-only",
       Obj(74, {10, 10, 40, 30}, {F("color", kBlue), F("color", kRed), F("u8", 3), F("u8", 0)}),
       {{10, 10, kBlue}, {12, 20, kBlue}, {13, 20, kBg}, {36, 20, kBg}, {37, 20, kBlue}, {20, 27, kBlue}, {20, 26, kBg}}},
      {"rectangle-filled",
       Obj(74, {10, 10, 40, 30}, {F("color", kBlue), F("color", kRed), F("u8", 2), F("u8", 1)}),
       {{11, 11, kBlue}, {12, 12, kRed}, {37, 27, kRed}, {38, 27, kBlue}}},
      {"panel-flat", Obj(75, {10, 10, 40, 30}, {F("u8", 0), F("u8", 1), F("color", kYellow)}),
       {{10, 10, 0x0000}, {39, 29, 0x0000}, {20, 20, kYellow}}},
      {"static-text", Obj(72, {5, 5, 25, 15}, {F("imageList", Fill(kCyan))}), {{5, 5, kCyan}, {24, 14, kCyan}, {25, 14, kBg}}},
      {"static-image", Obj(48, {5, 5, 25, 15}, {F("zeros", 4), F("imageList", Fill(kMagenta))}),
       {{5, 5, kMagenta}, {24, 14, kMagenta}}},
      {"bitmap-with-key",
       Obj(121, {50, 50, 52, 52},
           {F("u8", 1), F("u8", 0), F("color", kWhite),
            F("bitmap", Json{{"pixels", Json::array({Json::array({kRed, kWhite}), Json::array({kWhite, kGreen})})}})}),
       {{50, 50, kRed}, {51, 50, kBg}, {50, 51, kBg}, {51, 51, kGreen}}},
      {"mask-icon",
       Obj(67, {60, 60, 63, 62},
           {F("color", kYellow), Store("m", "mask", Json::array({"#.#", ".#."})), F("offset", "m"), F("size32", "m")}),
       {{60, 60, kYellow}, {61, 60, kBg}, {62, 60, kYellow}, {61, 61, kYellow}, {60, 61, kBg}}},
  };
  // The fixed cases are copied into a vector so that the four picture types can be appended with
  // one shared object body.
  std::vector<StaticCase> all(std::begin(cases), std::end(cases));
  // The four picture types: their visible picture, clipped to the rectangle.
  for (const int type : {26, 27, 28, 29})
    all.push_back({"picture",
                   Obj(type, {70, 70, 80, 75},
                       {Store("v", "pictureBlock", Fill(kGreen, 10, 5)), Store("h", "pictureBlock", Fill(kRed, 10, 5)),
                        F("size16", "v"), F("size16", "h"), F("offset", "v"), F("offset", "h")}),
                   {{70, 70, kGreen}, {79, 74, kGreen}, {80, 74, kBg}}});
  // Every case gets a fresh rig and project, so nothing carries over from one case to the next.
  for (const StaticCase& c : all) {
    SCOPED_TRACE(c.name);
    ScreenRig s;
    ASSERT_TRUE(s.Open(ScreenProject(Json::array({c.object})), std::string("obj-static-") + c.name));
    // Clearing the frame and filling with kBg before the update makes every pixel the object does
    // not paint read kBg, which the probes just outside each object depend on.
    s.host.Screen().frame().Clear();
    s.host.Screen().FillRect(0, 0, 320, 240, kBg);
    s.Update();
    for (const Probe& p : c.probes) EXPECT_EQ(s.Px(p.x, p.y), p.colour) << p.x << "," << p.y;
    // Checks that the pass set the drawn flag in the object's state word, not only that the pixels
    // happen to match.
    EXPECT_TRUE(s.State(0) & kObjDrawn);
  }
}

namespace {

// Steps run in order on one rig; each step sets the value, updates once and checks one pixel, so a
// later step also shows that the object redraws when its value changes.
struct ValueCase {
  const char* name;
  Json object;
  Var var;
  std::vector<std::pair<int32_t, Probe>> steps;  // value -> pixel
};

// Byte addresses 10, 12 and 20 in area M; INT and WORD take 2 bytes and DWORD takes 4, so the
// three variables never overlap.
const Var kInt{"M", "INT", 10};
const Var kWord{"M", "WORD", 12};
const Var kDword{"M", "DWORD", 20};

// Picture blocks of raw pictures carry their own size.
Json Block(uint16_t c) { return Fill(c, 40, 20); }

}  // namespace

// The objects that choose a picture or an image by the value of a variable,
// on a device with raw bitmaps and on one with compressed bitmaps.
TEST(ObjectTypes, ValueChoosesThePictureOrImage) {
  KV_REQUIRE_PFBUILD();
  // The object rect; probes at (59, 39) check the last pixel inside it.
  const std::vector<int> r{20, 20, 60, 40};
  // Worked values: in the bit-pattern picture the value masked with 0x000F is compared against
  // 0x0005, so 0x00F5 and 0x1235 match (green) and 0x0004 does not (red). In the bit-pattern text
  // the mask is 0x0300 and the pattern is 0x0100, so 0x01FF matches (yellow) and 0x0300 and 0x0001
  // do not (magenta). Values outside every range fall back to the first entry: 100 in the picture
  // list and -6 in the vector text list.
  const ValueCase cases[] = {
      {"two-state-picture",
       Obj(33, r,
           {Store("bg", "pictureBlock", Block(kBlue)), Store("hid", "pictureBlock", Block(kBg)),
            StoreSized("a", "pictureBlock", Fill(kGreen, 10, 10), 10, 10),
            StoreSized("b", "pictureBlock", Fill(kRed, 10, 10), 10, 10),
            F("size16", "bg"), F("offset", "bg"), F("offset", "hid"), F("offset", "a"), F("offset", "b"),
            F("size16", "hid"), F("size16", "a"), F("size16", "b"), F("var", kInt.json()), F("i32", 7), F("i32", 0),
            F("rect", {30, 25, 40, 35}), F("u32", 0)}),
       kInt,
       {{7, {32, 27, kGreen}}, {7, {22, 22, kBlue}}, {8, {32, 27, kRed}}, {-7, {39, 34, kRed}}, {7, {39, 34, kGreen}}}},
      {"two-state-image",
       Obj(79, r,
           {F("store", {{"name", "ia"}, {"size", {10, 10}}, {"image", Fill(kGreen)}}),
            F("store", {{"name", "ib"}, {"size", {10, 10}}, {"image", Fill(kRed)}}), F("rect", {30, 25, 40, 35}),
            F("size16", "ia"), F("size16", "ib"), F("offset", "ia"), F("offset", "ib"),
            F("var", kInt.json()), F("i32", 3), F("i32", 0), F("u32", 0), F("imageList", Fill(kCyan))}),
       kInt, {{3, {31, 26, kGreen}}, {3, {21, 21, kCyan}}, {4, {31, 26, kRed}}}},
      {"bit-pattern-picture",
       Obj(37, r,
           {Store("a", "pictureBlock", Block(kGreen)), Store("b", "pictureBlock", Block(kRed)),
            Store("hid", "pictureBlock", Block(kBg)), F("offset", "a"), F("offset", "b"), F("offset", "hid"),
            F("size16", "a"), F("size16", "b"), F("size16", "hid"), F("i32", 0x0005), F("i32", 0), F("u32", 0x000F),
            F("var", kWord.json()), F("u32", 0)}),
       kWord, {{0x0005, {21, 21, kGreen}}, {0x00F5, {21, 21, kGreen}}, {0x0004, {21, 21, kRed}}, {0x1235, {59, 39, kGreen}}}},
      {"bit-pattern-text",
       Obj(84, r,
           {F("at16", "A"), F("at16", "B"), F("i32", 0x0100), F("i32", 0), F("u32", 0x0300), F("var", kWord.json()),
            F("u32", 0), F("label", "A"), F("imageList", Fill(kYellow)), F("label", "B"), F("imageList", Fill(kMagenta))}),
       kWord, {{0x0100, {25, 25, kYellow}}, {0x0300, {25, 25, kMagenta}}, {0x0001, {25, 25, kMagenta}}, {0x01FF, {25, 25, kYellow}}}},
      {"picture-list",
       Obj(42, r,
           {Store("t", "rangeTable",
                  Json{{"entries", Json::array({Json{{"low", 0}, {"high", 9}, {"data", F("pictureBlock", Block(kRed))}},
                                                Json{{"low", 10}, {"high", 19}, {"data", F("pictureBlock", Block(kGreen))}},
                                                Json{{"low", -20}, {"high", -1}, {"data", F("pictureBlock", Block(kBlue))}}})}}),
            Store("hid", "pictureBlock", Block(kBg)), F("size16", "t"), F("size16", "hid"), F("offset", "t"),
            F("offset", "hid"), F("var", kInt.json()), F("u32", 0)}),
       kInt, {{15, {30, 30, kGreen}}, {5, {30, 30, kRed}}, {-5, {30, 30, kBlue}}, {100, {30, 30, kRed}}, {19, {59, 39, kGreen}}}},
      {"text-list",
       Obj(85, r,
           {Store("l", "valueRanges",
                  Json::array({Json{{"low", 0}, {"high", 0}, {"images", Fill(kRed)}},
                               Json{{"low", 1}, {"high", 1}, {"images", Fill(kGreen)}},
                               Json{{"low", 2}, {"high", 65535}, {"images", Fill(kBlue)}}})),
            F("size16", "l"), F("offset", "l"), F("var", kWord.json()), F("u32", 0)}),
       kWord, {{1, {25, 25, kGreen}}, {0, {25, 25, kRed}}, {40000, {25, 25, kBlue}}}},
      {"text-list-vector",
       Obj(107, r,
           {Store("l", "valueRanges",
                  Json::array({Json{{"low", -5}, {"high", 5}, {"images", Fill(kYellow)}},
                               Json{{"low", 6}, {"high", 10}, {"images", Fill(kCyan)}}})),
            F("var", kInt.json()), F("offset", "l"), F("size32", "l"), F("u32", 0)}),
       kInt, {{-5, {25, 25, kYellow}}, {7, {25, 25, kCyan}}, {-6, {25, 25, kYellow}}}},
  };
  // Types that share a record layout with one above.
  std::vector<ValueCase> all(std::begin(cases), std::end(cases));
  // The 42 and 85 cases are copied as types 43 and 86, relying on each pair sharing one record
  // layout.
  for (const auto& [from, to] : {std::pair{42, 43}, std::pair{85, 86}})
    for (const ValueCase& c : cases)
      if (c.object["type"] == from) {
        ValueCase twin = c;
        twin.object["type"] = to;
        twin.name = to == 43 ? "picture-list-43" : "text-list-86";
        all.push_back(twin);
      }
  // Ensures that each source type matched exactly one case, so a renamed or removed case cannot
  // silently drop its twin.
  ASSERT_EQ(all.size(), std::size(cases) + 2);
  // Device 0x07000000 builds a project with raw bitmaps and 0x07100002 one with compressed
  // bitmaps; the assertion below checks this for every case.
  for (const uint32_t device : {0x07000000u, 0x07100002u}) {
    for (const ValueCase& c : all) {
      SCOPED_TRACE(c.name + std::string(device == 0x07000000u ? " raw" : " compressed"));
      const Json d = ScreenProject(Json::array({c.object}), device);
      ScreenRig s;
      ASSERT_TRUE(s.Open(d, std::string("obj-value-") + c.name));
      ASSERT_EQ(s.project.CompressedBitmaps(), device != 0x07000000u);
      for (const auto& [value, p] : c.steps) {
        s.Set(c.var, value);
        s.Update();
        EXPECT_EQ(s.Px(p.x, p.y), p.colour) << "value " << value << " at " << p.x << "," << p.y;
      }
      // The main variable was registered for the screen channel.
      bool registered = false;
      // Matches by TDMGR_VarRef equality against the reference built from the case's Var, so the
      // area, type, size and address must all agree.
      for (const TDMGR_VarRef& ref : s.plc.Registered(kChannelScreen)) registered = registered || ref == c.var.ref();
      EXPECT_TRUE(registered);
    }
  }
}

// Type 95 prints its DWORD as four bytes, highest first, in its frame.
TEST(ObjectTypes, IpAddressPrintsDottedBytes) {
  KV_REQUIRE_PFBUILD();
  Json d = ScreenProject(Json::array({Obj(95, {10, 10, 150, 34},
                                          {F("color", kRed), F("u8", 0), F("u8", 1), F("color", kBlue), F("color", kWhite),
                                           F("u16", 0x0000), F("rect", {12, 12, 148, 32}), F("var", kDword.json()),
                                           F("u32", 0)})}));
  // The text is measured against the engine's own rendering, so the project needs a real font; id
  // 1 is the font the reference text below is drawn with.
  d["fonts"] = Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 14}}});
  ScreenRig s;
  ASSERT_TRUE(s.Open(d, "obj-ip"));
  // The bytes of 0xC0A8010A, highest first, are C0, A8, 01 and 0A, which give 192, 168, 1 and 10:
  // the text drawn into the reference screen.
  s.Set(kDword, int32_t(0xC0A8010Au));
  s.Update();

  // The same text drawn by the engine itself into a second screen.
  HostScreen ref;
  ref.SetScreenSize(320, 240);
  // A second engine over the same project bytes and font table draws the expected image, so no
  // pixel values of the glyphs have to be written by hand.
  TPFRT_Graphic g(ref);
  g.SetProjectData(s.project.bytes());
  // A positive result is required before drawing; with no fonts loaded, both screens could draw
  // nothing and still compare equal.
  ASSERT_GT(g.LoadFontTable(s.project.View(s.project.FindEntry(kSectionFontTable)->offset,
                                           s.project.FindEntry(kSectionFontTable)->size)),
            0);
  // These arguments repeat the object's fields: a red frame on a blue fill over {10,10,150,34},
  // then white text on blue in the inner rect with font 1.
  g.DrawFrame({10, 10, 150, 34}, 0, kRed, true, kBlue);
  g.DrawTextAnsi({12, 12, 148, 32}, 1, layout::kFill, kWhite, kBlue, "192.168.1.10");
  int ink = 0;
  // The comparison covers a 2-pixel margin around the object rect, so any drawing outside the
  // frame also fails.
  for (int y = 8; y < 36; ++y)
    for (int x = 8; x < 152; ++x) {
      ASSERT_EQ(s.Px(x, y), ref.Pixel(x, y)) << x << "," << y;
      ink += s.Px(x, y) == kWhite;
    }
  // Counting white pixels shows that text was actually drawn, which the pixel-for-pixel match
  // alone would not prove.
  EXPECT_GT(ink, 20);
  EXPECT_EQ(s.Px(10, 10), kRed);
}
