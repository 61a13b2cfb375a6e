/*
 * Builds the JSON project of the operator input tests: Var, Actions and Write make the variable
 * and action pieces, Touch, Button, Toggle, Option and Slider wrap them into screen objects, and
 * Project puts two screens together on top of MinimalProject. The k-constants give a point inside
 * each object's rectangle for the tests to press. The DbInt, DbReal and DbBit helpers read the
 * values that those presses write into DB1 of the soft PLC's memory, and the Set helpers seed
 * them, using the big-endian byte order that DB1 holds.
 */
#pragma once
// A plant screen for the operator input tests that click through the real
// runtime against the soft PLC: buttons, a toggle, screen change and back,
// overlapping and guarded touch areas, steps at their limits, a slider and a
// group of option buttons. All variables lie in DB1 of the soft PLC.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/tests/PfBuild.h"
#include "tools/plcsim/PlcMemory.h"

namespace kv::test::input_plant {

// Only BOOL gets a "bit" key; Var("INT", 52) yields {"area":"DB","db":1,"type":"INT","byte":52}
// and ignores `bit`.
inline Json Var(const char* type, int byte, int bit = 0) {
  Json v{{"area", "DB"}, {"db", 1}, {"type", type}, {"byte", byte}};
  if (std::string(type) == "BOOL") v["bit"] = bit;
  return v;
}

// Wraps the action list as the single field of an attribute with the given code.
inline Json Actions(int code, Json list) {
  return Json{{"code", code}, {"fields", Json::array({Json{{"actions", list}}})}};
}
inline Json Write(const Json& var, int value) { return Json{{"action", "write"}, {"var", var}, {"value", value}}; }

// Press actions go under attribute 150 and release actions under 151, press first; a null list
// adds no attribute, so Touch(rect, list) has a release attribute only.
inline Json Touch(std::vector<int> rect, Json release, Json press = nullptr) {
  Json o{{"type", 41}, {"rect", rect}, {"input", true}, {"fields", Json::array()}};
  o["attributes"] = Json::array();
  if (!press.is_null()) o["attributes"].push_back(Actions(150, press));
  if (!release.is_null()) o["attributes"].push_back(Actions(151, release));
  return o;
}

// Takes press before release, the reverse of Touch's order. It reuses Touch's attributes and then
// replaces the type and the empty field list with five zeroed fields.
inline Json Button(std::vector<int> rect, Json press, Json release) {
  Json o = Touch(rect, release, press);
  o["type"] = 76;
  o["fields"] = Json::array({Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}});
  return o;
}

// The variable is the sixth field, followed by the i32 values 0 and 1.
inline Json Toggle(std::vector<int> rect, const Json& var) {
  return Json{{"type", 79},
              {"rect", rect},
              {"input", true},
              {"fields", Json::array({Json{{"rect", rect}}, Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u32", 0}},
                                      Json{{"u32", 0}}, Json{{"var", var}}, Json{{"i32", 0}}, Json{{"i32", 1}},
                                      Json{{"u32", 0}}, Json{{"zeros", 6}}})}};
}

// The field list has the same shape as Toggle's, with an extra leading u16 1, and the i32 values
// come in the order 1, 0.
inline Json Option(std::vector<int> rect, const Json& var) {
  return Json{{"type", 80},
              {"rect", rect},
              {"input", true},
              {"fields", Json::array({Json{{"rect", rect}}, Json{{"u16", 1}}, Json{{"u16", 0}}, Json{{"u16", 0}},
                                      Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"var", var}}, Json{{"i32", 1}},
                                      Json{{"i32", 0}}, Json{{"u32", 0}}, Json{{"zeros", 6}}})}};
}

// `touch` is written into two rect fields, and the object's own `rect` is written into a third.
inline Json Slider(std::vector<int> rect, std::vector<int> touch, const Json& var) {
  return Json{{"type", 36},
              {"rect", rect},
              {"input", true},
              {"fields", Json::array({Json{{"u8", 0}}, Json{{"u8", 0}}, Json{{"rect", touch}}, Json{{"rect", touch}},
                                      Json{{"rect", rect}}, Json{{"i32", 100}}, Json{{"i32", 0}}, Json{{"u16", 0}},
                                      Json{{"u16", 0}}, Json{{"var", var}}, Json{{"u16", 100}}, Json{{"u16", 0}},
                                      Json{{"u32", 0}}})}};
}

// Where the objects of the start screen are.
constexpr int kButtonX = 20, kButtonY = 20;
// Each point lies inside its object's rectangle in Project; for example, (80, 20) falls within the
// toggle's 70..100 by 10..40.
constexpr int kToggleX = 80, kToggleY = 20;
constexpr int kNextX = 120, kNextY = 20;
// (50, 80) lies both in `lower` (x 10..60) and in the touch after it (x 40..90), so one press hits
// the two overlapping areas.
constexpr int kOverlapX = 50, kOverlapY = 80;
constexpr int kLevelX = 110, kLevelY = 80;
constexpr int kDisabledX = 160, kDisabledY = 80;
constexpr int kIntStepX = 210, kIntStepY = 80;
constexpr int kRealStepX = 260, kRealStepY = 80;
// Lies in the touch at 10..50 by 110..150, whose three actions are a write to byte 70, an action
// given by the number 99 with raw hex bytes, and a write to byte 72.
constexpr int kUnknownX = 20, kUnknownY = 130;
// One y for all three option buttons; their x ranges are 10..40, 50..80 and 90..120.
constexpr int kOptionY = 200;

// Screen 1 holds every test object in array order, with `lower` listed before the touch it
// overlaps. Screen 2 holds only a button whose release changes to screen 0.
inline Json Project() {
  Json d = test::MinimalProject();
  // Byte 52 is written only on release, and the attribute added below ties this touch to the bit
  // DB1.34.0.
  Json disabled = Touch({150, 60, 190, 100}, Json::array({Write(Var("INT", 52), 1)}));
  disabled["attributes"].push_back(Json{{"code", 154},
                                        {"fields", Json::array({Json{{"u8", 0}}, Json{{"var", Var("BOOL", 34, 0)}},
                                                                Json{{"i32", 1}}, Json{{"i32", 1}}})}});
  // Sits at x 100..140, clear of the other touch areas, so a press at kLevelX hits it alone.
  Json level = Touch({100, 60, 140, 100}, Json::array({Write(Var("INT", 50), 1)}));
  level["level"] = 2;
  // The flag is set on the lower of the two overlapping areas.
  Json lower = Touch({10, 60, 60, 100}, Json::array({Write(Var("INT", 40), 1)}));
  lower["overlapsAfter"] = true;
  // The integer steps span 0..30 by 10, so three increases from 0 reach the high limit. The real
  // steps span 0.0..1.0 by 0.5, so two reach it. Each of those touches applies wrap to one
  // variable and clamp to another.
  d["screens"] = Json::array(
      {Json{{"number", 1},
            {"objects",
             Json::array(
                 {Button({10, 10, 60, 40}, Json::array({Write(Var("INT", 10), 1), Write(Var("INT", 12), 11)}),
                         Json::array({Write(Var("INT", 14), 2)})),
                  Toggle({70, 10, 100, 40}, Var("BOOL", 30, 0)),
                  Button({110, 10, 160, 40}, nullptr, Json::array({Json{{"action", "changeScreen"}, {"screen", 2}}})),
                  lower, Touch({40, 60, 90, 100}, Json::array({Write(Var("INT", 42), 2)})), level, disabled,
                  Touch({200, 60, 240, 100}, Json::array({Json{{"action", "increase"},
                                                               {"var", Var("INT", 60)},
                                                               {"step", 10},
                                                               {"low", 0},
                                                               {"high", 30},
                                                               {"limit", "wrap"}},
                                                          Json{{"action", "decrease"},
                                                               {"var", Var("INT", 62)},
                                                               {"step", 10},
                                                               {"low", 0},
                                                               {"high", 30},
                                                               {"limit", "clamp"}}})),
                  Touch({250, 60, 290, 100}, Json::array({Json{{"action", "increase"},
                                                               {"var", Var("REAL", 64)},
                                                               {"step", 0.5},
                                                               {"low", 0.0},
                                                               {"high", 1.0},
                                                               {"limit", "clamp"}},
                                                          Json{{"action", "increase"},
                                                               {"var", Var("REAL", 68)},
                                                               {"step", 0.5},
                                                               {"low", 0.0},
                                                               {"high", 1.0},
                                                               {"limit", "wrap"}}})),
                  Touch({10, 110, 50, 150},
                        Json::array({Write(Var("INT", 70), 5), Json{{"action", 99}, {"hex", "01 02"}},
                                     Write(Var("INT", 72), 6)})),
                  Slider({60, 110, 170, 150}, {60, 120, 160, 140}, Var("INT", 80)),
                  Option({10, 190, 40, 210}, Var("INT", 90)), Option({50, 190, 80, 210}, Var("INT", 92)),
                  Option({90, 190, 120, 210}, Var("INT", 94))})}},
       Json{{"number", 2},
            {"background", "#00ff00"},
            {"objects", Json::array({Button({10, 10, 60, 40}, nullptr,
                                            Json::array({Json{{"action", "changeScreen"}, {"screen", 0}}}))})}}});
  // No screen sets "background" except screen 2.
  return d;
}

// DB1 values in the soft PLC's memory (S7 byte order).
inline int16_t DbInt(const plcsim::PlcMemory& m, int byte) {
  // Loads the two bytes of the INT, the high byte first.
  uint8_t b[2] = {};
  m.Load(kDmgrAreaDataBlock, 1, size_t(byte), b);
  // The shift promotes to int, and the int16_t cast restores the sign: bytes FF FE give -2, and
  // bytes 01 2C give 300.
  return static_cast<int16_t>(b[0] << 8 | b[1]);
}
inline void SetDbInt(plcsim::PlcMemory& m, int byte, int16_t v) {
  // -2 becomes 0xFFFE and is stored as FF FE, mirroring DbInt.
  const uint8_t b[2] = {uint8_t(uint16_t(v) >> 8), uint8_t(v)};
  m.Store(kDmgrAreaDataBlock, 1, size_t(byte), b);
}
inline float DbReal(const plcsim::PlcMemory& m, int byte) {
  uint8_t b[4] = {};
  m.Load(kDmgrAreaDataBlock, 1, size_t(byte), b);
  // The four bytes are assembled high byte first and their bits are reinterpreted; bytes 3F 80 00
  // 00 read as 1.0f.
  return std::bit_cast<float>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}
inline void SetDbReal(plcsim::PlcMemory& m, int byte, float f) {
  // Takes the IEEE bits of the float so that they can be stored high byte first, as DbReal
  // expects.
  const uint32_t u = std::bit_cast<uint32_t>(f);
  const uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
  m.Store(kDmgrAreaDataBlock, 1, size_t(byte), b);
}
// Bit 0 is the least significant bit of the byte.
inline bool DbBit(const plcsim::PlcMemory& m, int byte, int bit) {
  uint8_t b[1] = {};
  m.Load(kDmgrAreaDataBlock, 1, size_t(byte), b);
  return (b[0] >> bit) & 1;
}

}  // namespace kv::test::input_plant
