// A busy screen of every display kind drawn by the runtime cycle while all
// its values change: once the project is loaded, nothing allocates, neither
// the updates, the full redraw after a language change nor hiding and
// showing objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "bench/ControlScene.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/tests/AllocationCounter.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/tests/QuietPlcData.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using kv::test::Json;
using kv::test::Var;

namespace {

// The screen is 800 × 560. The scene fills the top 480 rows. The fields over the REAL, DINT and
// STRING variables sit at y 490 to 514. The further kinds take the row from y 522 to 552, in
// fifteen cells whose last one ends at x 5 + 53·14 + 50 = 797.
constexpr int kW = 800, kH = 560, kSceneH = 480, kSceneObjects = 150, kExtraY = 522, kExtraH = 30;
// Byte addresses in M of the extra fields' variables, of the visibility switch
// and of the INTs of the further kinds (one each from kKindsByte on).
constexpr int kRealByte = 100, kDintByte = 120, kStringByte = 200, kShowByte = 300, kKindsByte = 400, kKinds = 15;
// The first byte holds the declared length (16) and the second the current length, with up to 16
// characters after them.
constexpr int kStringSize = 18;  // declared length 16

// PLC values from fixed tables, keyed by area and byte address: no
// allocation on any read.
class FixedPlc final : public test::QuietPlcData {
 public:
  // Every read succeeds and returns the table value; each call also raises the read count.
  int GetValue(const TDMGR_VarRef& ref, int32_t* value) override {
    *value = Slot(ref);
    // A BOOL reads the single bit at ref.bit of its slot: for example, slot 0b1000 with bit 3
    // gives 1.
    if (ref.type == kDmgrBool) *value = (*value >> ref.bit) & 1;
    ++reads;
    return 0;
  }
  // Strings are indexed by address mod 256, so the STRING at byte 200 uses slot 200. At most
  // bufferSize bytes, and never more than the 18 stored ones, are copied, header bytes included.
  int GetString(const TDMGR_VarRef& ref, uint8_t* buffer, size_t bufferSize) override {
    const auto& s = strings[ref.address % strings.size()];
    const size_t n = std::min<size_t>(bufferSize, s.size());
    std::memcpy(buffer, s.data(), n);
    ++reads;
    return 0;
  }
  void GetPlcClock(uint8_t out[8]) const override { std::copy(clock.begin(), clock.end(), out); }
  // Whatever the runtime sets is returned by later reads of the clock.
  void SetPlcClock(const uint8_t in[8]) override { std::copy(in, in + 8, clock.begin()); }

  // There is one int32 per byte address, with DB in one table and every other area in the other,
  // both wrapped at 1024. An INT at byte 2k therefore has slot 2k to itself, and neighbours do not
  // overlap.
  int32_t& Slot(const TDMGR_VarRef& ref) {
    return (ref.area == kDmgrAreaDataBlock ? db : merker)[ref.address % merker.size()];
  }
  // The slot is zeroed first so that a shorter text leaves no tail of the previous one. Text
  // longer than 16 characters is cut.
  void SetString(int byte, const char* text) {
    auto& s = strings[size_t(byte) % strings.size()];
    s.fill(0);
    const size_t len = std::min<size_t>(std::strlen(text), kStringSize - 2);
    s[0] = kStringSize - 2;
    s[1] = uint8_t(len);
    std::memcpy(s.data() + 2, text, len);
  }

  std::array<int32_t, 1024> db{}, merker{};
  std::array<std::array<uint8_t, kStringSize>, 256> strings{};
  std::array<uint8_t, 8> clock{0x26, 0x12, 0x13, 0x10, 0, 0, 0, 0};
  // Counts GetValue and GetString calls, so the end of the test can show that the objects really
  // read their values.
  long reads = 0;
};

// Packs two decimal digits into one byte, for 0 to 99: for example, 42 becomes 0x42.
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }

// A numeric text field (as the scene's) at the bottom row over `var`.
Json FieldOver(int id, int x, Json var) {
  // Index 9 is where these tests put a Numeric object's variable; case 12 below does the same.
  Json o = bench::scene::Numeric(id, x, kSceneH + 10, 90, 24);
  o["fields"][9] = Json{{"var", std::move(var)}};
  return o;
}

// Kinds the scene leaves out, one per cell of the bottom row; value-driven
// ones read M INT kKindsByte + 2 k.
Json FurtherKinds() {
  using namespace bench::scene;
  Json objects = Json::array();
  for (int k = 0; k < kKinds; ++k) {
    // Cells are 50 wide at a pitch of 53, leaving 3 px between kinds. Ids 600 and up stay clear of
    // the scene's objects and of the fields numbered 500 to 502.
    const int x = 5 + 53 * k, y = kExtraY, w = 50, h = kExtraH, id = 600 + k;
    // Kind k reads M INT at 400 + 2k, the slots that NewValues writes.
    const Json var = Var{"M", "INT", kKindsByte + 2 * k}.json();
    const std::string n = Name("k", k), m = Name("m", k);
    // A solid picture the size of the whole cell.
    auto block = [&](const char* colour) { return Json{{"fill", colour}, {"width", w}, {"height", h}}; };
    // A named stored block that later offset and size fields refer to by name.
    auto store = [&](const std::string& name, const char* kind, Json v) {
      return F("store", Json{{"name", name}, {kind, std::move(v)}});
    };
    Json o;
    switch (k) {
      case 0:  // picture with its hidden-state picture
        o = Obj(26, id, x, y, w, h,
                Json::array({store(n, "pictureBlock", block("#00ff00")), store(m, "pictureBlock", block("#ff0000")),
                             F("size16", n), F("size16", m), F("offset", n), F("offset", m)}));
        break;
      case 1: o = Obj(48, id, x, y, w, h, Json::array({F("zeros", 4), F("imageList", Fill("#ff00ff"))})); break;
      case 2:
        // This object is 2 × 2 pixels, the same size as its bitmap.
        o = Obj(121, id, x, y, 2, 2,
                Json::array({F("u8", 1), F("u8", 0), F("color", "#ffffff"),
                             F("bitmap", Json{{"pixels", Json::array({Json::array({"#ff0000", "#ffffff"}),
                                                                      Json::array({"#ffffff", "#00ff00"})})}})}));
        break;
      case 3:
        // The 3 × 2 mask matches the object's 3 × 2 size.
        o = Obj(67, id, x, y, 3, 2,
                Json::array({F("color", "#ffff00"), store(n, "mask", Json::array({"#.#", ".#."})), F("offset", n),
                             F("size32", n)}));
        break;
      case 4:
        // The two ranges, 0 to 499 and 500 to 999, cover every value NewValues writes (always mod
        // 1000), so one image is always chosen.
        o = Obj(107, id, x, y, w, h,
                Json::array({store(n, "valueRanges",
                                   Json::array({Json{{"low", 0}, {"high", 499}, {"images", Fill("#ffff00")}},
                                                Json{{"low", 500}, {"high", 999}, {"images", Fill("#00ffff")}}})),
                             F("var", var), F("offset", n), F("size32", n), F("u32", 0)}));
        break;
      case 5:
        o = TextList(id, x, y, w, h);
        // Built like a text list, but with its type replaced.
        o["type"] = 86;
        break;
      case 6:
        o = PictureList(id, x, y, w, h);
        o["type"] = 43;
        break;
      case 7:  // clock of the picture family
        o = Obj(30, id, x, y, w, h,
                Json::array({store(n, "pictureBlock", block("#808080")), F("size16", n), F("offset", n), F("u32", 0),
                             F("u16", 0), F("u16", "0x0011"), F("color", "#ffffff"), F("color", "#000000"), F("u8", 1),
                             F("u8", 0), F("u8", 255), F("u8", 1), F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}),
                             F("zeros", 8)}));
        break;
      case 8:  // numeric field of the picture family
        o = Obj(31, id, x, y, w, h,
                Json::array({store(n, "pictureBlock", block("#808080")), F("u16", "0x0011"),
                             F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}), F("color", "#ffffff"),
                             F("color", "#000000"), F("offset", n), F("size16", n), F("u16", 0), F("u32", 0), F("u8", 1),
                             F("u8", 0), F("u8", 0), F("u8", 1), F("var", var), F("u32", 0)}));
        break;
      case 9:  // option of the picture family
        o = Obj(34, id, x, y, w, h,
                Json::array({store(n, "pictureBlock", Json{{"fill", "#ff0000"}, {"width", 10}, {"height", 10}}),
                             store(m, "pictureBlock", Json{{"fill", "#00ff00"}, {"width", 10}, {"height", 10}}),
                             store(n + "bg", "pictureBlock", block("#808080")), F("size16", n + "bg"),
                             F("offset", n + "bg"), F("u32", 0), F("offset", n), F("offset", m), F("u16", 0),
                             F("size16", n), F("size16", m), F("u16", 3), F("var", var), F("i32", 1), F("i32", 0),
                             F("rect", {x, y, x + 10, y + 10}), F("u32", 0)}));
        break;
      case 10:  // switch with text images
        o = Obj(105, id, x, y, w, h,
                Json::array({F("u16", 30), F("u16", 42), F("u8", 2), F("u8", 0), F("u8", 0), F("u8", 0),
                             F("imageList", Fill("#ff0000")), F("imageList", Fill("#00ff00"))}));
        break;
      case 11:  // switch picture
        o = Obj(104, id, x, y, w, h,
                Json::array({F("store", Json{{"name", n}, {"size", {10, 10}}, {"image", Fill("#ff0000")}}),
                             F("store", Json{{"name", m}, {"size", {10, 10}}, {"image", Fill("#00ff00")}}),
                             F("rect", {x + 5, y + 5, x + 15, y + 15}), F("u8", 4), F("u8", 0), F("size16", n),
                             F("size16", m), F("offset", n), F("offset", m), F("zeros", 4),
                             F("imageList", Fill("#808080"))}));
        break;
      case 12:  // plain numeric field
        o = Numeric(id, x, y, w, h);
        o["type"] = 78;
        o["fields"][9] = F("var", var);
        break;
      case 13: {  // image button choosing its image by value range
        Json ranges = Json::array();
        // Each range becomes four consecutive fields: low, high, a u16 and a 20 × 10 image list.
        // The ranges again cover 0 to 999.
        for (const auto& [lo, hi, colour] : {std::tuple{0, 499, "#ff0000"}, std::tuple{500, 999, "#00ff00"}})
          for (const Json& f : {F("i32", lo), F("i32", hi), F("u16", 22),
                                F("imageListOf", {{"size", {20, 10}}, {"images", Fill(colour)}})})
            ranges.push_back(f);
        o = Obj(101, id, x, y, w, h,
                Json::array({F("store", Json{{"name", n}, {"fields", ranges}}), F("var", var), F("var", nullptr),
                             F("rect", {x + 5, y + 5, x + 25, y + 15}), F("u8", 1), F("u8", 2), F("u32", 0),
                             F("offset", n), F("size32", n), F("zeros", 16)}));
        break;
      }
      // Only k = 14 reaches this branch, since kinds 0 to 13 have their own cases.
      default:  // a field whose colours follow its value
        o = Numeric(id, x, y, w, h);
        o["fields"][9] = F("var", var);
        o["attributeFlags"] = 0x0004;
        // Attribute 156 switches the field's colours at 500, matching the value ranges used above.
        o["attributes"] = Json::array(
            {Json{{"code", 156},
                  {"fields", Json::array({F("var", var), F("u32", 0), F("u16", "0xFFFF"), F("u16", 2), F("i32", 0),
                                          F("i32", 499), F("color", "#ffffff"), F("color", "#00ff00"), F("i32", 500),
                                          F("i32", 999), F("color", "#ffffff"), F("color", "#ffff00")})}}});
        break;
    }
    objects.push_back(std::move(o));
  }
  return objects;
}

// The scene of every display kind, a REAL, a DINT and a STRING field
// underneath, and every third object shown only while the switch is 1.
Json Description(uint32_t device) {
  Json objects = bench::SceneObjects(kSceneObjects, kW, kSceneH, 15);
  const Json show = Var{"M", "INT", kShowByte}.json();
  // Objects 0, 3, 6, … (50 of the 150) get attribute 152 on M INT at byte 300 with both bounds 1.
  // They are shown only while that switch is 1.
  for (size_t i = 0; i < objects.size(); i += 3)
    objects[i]["attributes"] = Json::array(
        {Json{{"code", 152},
              {"fields", Json::array({Json{{"u8", 0}}, Json{{"var", show}}, Json{{"i32", 1}}, Json{{"i32", 1}}})}}});
  // The STRING variable is written out field by field with the layout of FixedPlc's strings: 18
  // bytes, 16 of them characters.
  Json str = {{"area", "M"}, {"type", 19}, {"byte", kStringByte}, {"size", kStringSize},
              {"stringLength", kStringSize - 2}};
  objects.push_back(FieldOver(500, 10, Var{"M", "REAL", kRealByte}.json()));
  objects.push_back(FieldOver(501, 110, Var{"M", "DINT", kDintByte}.json()));
  objects.push_back(FieldOver(502, 210, str));
  for (const Json& o : FurtherKinds()) objects.push_back(o);
  // Pictures smaller than their object carry their own size (compressed
  // storage needs it).
  for (Json& o : objects)
    for (Json& f : o["fields"])
      if (f.contains("store") && f["store"].contains("pictureBlock") && f["store"]["pictureBlock"].contains("width")) {
        const Json& b = f["store"]["pictureBlock"];
        f["store"]["size"] = {b["width"], b["height"]};
      }
  // The minimal project for the device supplies one screen, whose object list is replaced, and its
  // size is raised to 800 × 560.
  Json d = kv::test::MinimalProject(device);
  d["project"]["width"] = kW;
  d["project"]["height"] = kH;
  d["screens"][0]["objects"] = objects;
  d["fonts"] = Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 12}, {"ascii", true}}});
  return d;
}

class ScreenAllocationTest : public ::testing::TestWithParam<uint32_t>, protected kv::test::ScreenRig {
 protected:
  void SetUp() override { KV_REQUIRE_PFBUILD(); }

  // Points the rig at the fixed tables so that every value the runtime reads comes from fixedPlc.
  bool Load(const Json& description, const std::string& name) { return ScreenRig::Load(description, name, &fixedPlc); }

  // What one poll brings: every variable, the string and the clock changed.
  void NewValues() {
    // Scene object i gets DB slot 2i set to (7·tick + 13·i) mod 1000. Each tick adds 7 (11 for the
    // further kinds) mod 1000, so every value differs from the previous poll.
    ++tick;
    for (int i = 0; i < kSceneObjects; ++i) fixedPlc.db[size_t(2 * i)] = (tick * 7 + i * 13) % 1000;
    for (int k = 0; k < kKinds; ++k) fixedPlc.merker[size_t(kKindsByte + 2 * k)] = (tick * 11 + k * 17) % 1000;
    // The REAL's bit pattern is stored in the int32 slot: tick 1 gives 1.25 − 40 = −38.75.
    fixedPlc.merker[kRealByte] = std::bit_cast<int32_t>(float(tick) * 1.25f - 40.0f);
    // Tick 1 gives −4899997. With at most 62 ticks in a test, this stays within int32.
    fixedPlc.merker[kDintByte] = tick * 100003 - 5000000;
    char text[16];
    std::snprintf(text, sizeof text, "Pump %d", tick % 1000);
    fixedPlc.SetString(kStringByte, text);
    // Clock bytes 4 and 5 get tick / 60 mod 60 and tick mod 60 in BCD, so the clock changes at
    // every poll.
    fixedPlc.clock[4] = Bcd(tick / 60 % 60);
    fixedPlc.clock[5] = Bcd(tick % 60);
  }
  void Tick() {
    // Each cycle advances the runtime's clock by 10 ms.
    ctx.now += 10;
    RuntimeCycle(ctx);
  }
  // A rolling hash over all pixels, wrapping mod 2^64. It is compared from cycle to cycle to see
  // whether the frame changed.
  uint64_t Checksum() {
    uint64_t sum = 0;
    for (uint16_t p : host.Screen().frame().pixels()) sum = sum * 31 + p;
    return sum;
  }

  FixedPlc fixedPlc;
  int tick = 0;
};

// On a device with raw bitmaps and on one with compressed bitmaps, which are
// unpacked while drawing.
TEST_P(ScreenAllocationTest, EveryKindDrawsWithoutAllocating) {
  ASSERT_TRUE(Load(Description(GetParam()), "screen-noalloc"));
  // The device id 0x07000000 is the one with raw bitmaps, and the project has to agree.
  ASSERT_EQ(project.CompressedBitmaps(), GetParam() != 0x07000000u);
  // The switch is on before the first draw, so the pixel at (10, 10) shows the first object.
  fixedPlc.merker[kShowByte] = 1;
  NewValues();
  StartRuntime(ctx);
  // The values are already in place at RUN, so the first draw shows real values.
  Tick();  // opens the screen
  Tick();  // draws every object once
  ASSERT_FALSE(ctx.Screen().empty());
  for (int k = 0; k < kKinds; ++k) {  // each further kind drew something
    int drawn = 0;
    // Scans cell k, x from 5 + 53k to 54 + 53k and y from 522 to 551. Any non-zero pixel counts as
    // drawn.
    for (int y = kExtraY; y < kExtraY + kExtraH; ++y)
      for (int x = 5 + 53 * k; x < 55 + 53 * k; ++x) drawn += host.Screen().Pixel(x, y) != 0;
    EXPECT_GT(drawn, 0) << "kind " << k;
  }
  const uint16_t shown = host.Screen().Pixel(10, 10);  // inside the first object, which can hide
  ASSERT_NE(shown, 0);

  int changedFrames = 0, hiddenSeen = 0;
  uint64_t last = Checksum();
  const long readsBefore = fixedPlc.reads;
  // Counting starts only after loading and the first full draw, so only steady cycles are
  // measured.
  kv::test::CountAllocations(true);
  for (int round = 0; round < 60; ++round) {
    NewValues();
    // Rounds with round mod 10 in 4 to 6 run with the switch at 0, and the object is back at round
    // mod 10 = 7. That makes 6 windows of 3 rounds, the 18 that hiddenSeen expects.
    if (round % 10 == 4) fixedPlc.merker[kShowByte] = 0;  // a third of the objects hide
    if (round % 10 == 7) fixedPlc.merker[kShowByte] = 1;  // and come back
    // Requests happen at rounds 9, 24, 39 and 54 and alternate 1031, 1033, 1031, 1033, so each one
    // is a real change and forces a full redraw.
    if (round % 15 == 9) RequestLanguage(ctx, round % 2 ? 1031 : 1033);
    Tick();
    const uint64_t now = Checksum();
    changedFrames += now != last;
    last = now;
    const bool hidden = round % 10 >= 4 && round % 10 < 7;
    hiddenSeen += hidden && host.Screen().Pixel(10, 10) == 0;
    if (!hidden) {
      EXPECT_NE(host.Screen().Pixel(10, 10), 0) << round;
    }
  }
  kv::test::CountAllocations(false);
  EXPECT_EQ(kv::test::Allocations(), 0);
  EXPECT_EQ(changedFrames, 60) << "every cycle drew something new";
  EXPECT_EQ(hiddenSeen, 18) << "hidden objects were erased";
  // 60 rounds × 150 objects / 2 = 4500 reads is the lower bound, measured from the count taken
  // after the first draw.
  EXPECT_GT(fixedPlc.reads - readsBefore, 60 * kSceneObjects / 2) << "the objects read their values";
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenAllocationTest, ::testing::Values(0x07000000u, 0x07100002u));

// The message lines and indicators format and draw their messages, blink
// and hide while alarms and events come, go and are acknowledged: the
// object pass allocates nothing.
TEST(ScreenAllocation, MessageObjectsDrawWithoutAllocating) {
  KV_REQUIRE_PFBUILD();
  using kv::test::F;
  using kv::test::Fill;
  using kv::test::Obj;
  // area() widens each variable to 4 bytes: alarms take M 100 to 103, acknowledge bits 104 to 107
  // and events 110 to 113. None of them overlap each other or the INT at byte 20.
  const Var alarmBits{"M", "BYTE", 100}, ackBits{"M", "BYTE", 104}, eventBits{"M", "BYTE", 110};
  auto area = [](const Var& v) {
    Json j = v.json();
    j["size"] = 4;
    return j;
  };
  // Both line kinds take the rectangle from x 10 to 150, 20 high at y, with the text inset by 2
  // px. Type 38 also stores a 140 × 20 background picture, named by its y so that each line's
  // block is distinct.
  auto line = [](int type, int y, int table) {
    const Json text = {12, y + 2, 148, y + 18};
    if (type == 81)
      return Obj(81, {10, y, 150, y + 20},
                 Json::array({F("rect", text), F("u8", 1), F("u8", 0x80), F("color", 0xFFFF), F("color", 0),
                              F("color", 0x001F), F("u8", 1), F("u8", 0x1F), F("u16", table)}));
    return Obj(38, {10, y, 150, y + 20},
               Json::array({F("store", Json{{"name", "back" + std::to_string(y)},
                                            {"pictureBlock", Fill(0x07E0, 140, 20)}}),
                            F("rect", text), F("color", 0xFFFF), F("color", 0), F("u8", 1), F("u8", 0x3F),
                            F("size16", "back" + std::to_string(y)), F("offset", "back" + std::to_string(y)),
                            F("u32", 0), F("u16", 0), F("u16", table)}));
  };
  Json states = Json::array({F("u8", 2), F("u8", 1), F("u8", 0), F("color", 0xF800), F("color", 0), F("u8", 2),
                             F("u8", 0), F("color", 0x07E0), F("color", 0)});
  // The first line, at y 10 with table 20, also carries attribute 157 with the state fields above.
  Json stateLine = line(81, 10, 20);
  stateLine["attributeFlags"] = 0x0004;
  stateLine["attributes"] = Json::array({Json{{"code", 157}, {"fields", states}}});
  // Both stored pictures are 30 × 20, the same as the indicator's rectangle.
  Json indicator40 =
      Obj(40, {160, 10, 190, 30},
          Json::array({F("store", Json{{"name", "on"}, {"pictureBlock", Fill(0xF800, 30, 20)}}),
                       F("store", Json{{"name", "off"}, {"pictureBlock", Fill(0x07E0, 30, 20)}}), F("size16", "on"),
                       F("offset", "on"), F("offset", "off"), F("size16", "off"), F("u16", 20), F("zeros", 4)}));
  Json indicator82 =
      Obj(82, {200, 10, 230, 30}, Json::array({F("u16", 0), F("zeros", 4), F("imageList", Fill(0xFFE0))}));
  indicator82["overlapsBefore"] = true;
  // Lines sit at y 10, 40, 70 and 100, two of each kind, using tables 20 and 0 in turn. The two
  // indicators sit beside them.
  Json d = kv::test::WithTestFont(kv::test::ScreenProject(
      Json::array({stateLine, line(81, 40, 0), line(38, 70, 20), line(38, 100, 0), indicator40, indicator82})));
  Json messages = Json::array();
  // Eight messages in groups n mod 3 (1, 2, 0, 1, 2, 0, 1, 2). Each one shows the value of M INT
  // 20.
  for (int n = 1; n <= 8; ++n)
    messages.push_back(Json{{"number", n}, {"group", n % 3}, {"value", Var{"M", "INT", 20}.json()},
                            {"text", {{"1033", "Message " + std::to_string(n)}}}});
  d["alarms"] = Json{{"format", 2},     {"statusChars", {"K", "G", "Q"}}, {"bits", area(alarmBits)},
                     {"acknowledge", area(ackBits)}, {"messages", messages}, {"dateFormat", 24}};
  // Events use the same messages without the group, with two status characters instead of three.
  for (Json& m : messages) m.erase("group");
  d["events"] = Json{{"format", 1}, {"statusChars", {"+", "-"}}, {"bits", area(eventBits)}, {"messages", messages}};
  kv::test::ScreenRig s;
  ASSERT_TRUE(s.Open(d, "alloc-messages"));
  const std::vector<uint8_t> none(4, 0);
  // No message starts out acknowledged.
  s.plc.SetBytes(ackBits.ref(), none);
  int drawn = 0;
  long allocations = 0;
  for (int round = 0; round < 80; ++round) {
    // Only the first alarm byte changes, following (37·round) & 0xFF: round 1 gives 0b00100101, so
    // bits come and go from round to round.
    s.plc.SetBytes(alarmBits.ref(), {uint8_t((round * 37) & 0xFF), 0, 0, 0});
    // For rounds 0 to 9 of every 20, the event byte is the round number; for the next ten it is 0,
    // so events come and then all go.
    s.plc.SetBytes(eventBits.ref(), {uint8_t(round % 20 < 10 ? round : 0), 0, 0, 0});
    s.plc.Set(Var{"M", "INT", 20}.ref(), round);
    // Acknowledgement happens at rounds 3, 10, 17 and so on.
    if (round % 7 == 3) kv::alarms::AcknowledgeAt(s.ctx, 0);
    // The alarm and event steps run outside the counting window; only the object pass is measured.
    kv::alarms::AlarmStep(s.ctx);
    kv::alarms::EventStep(s.ctx);
    // Each round moves the clock 70 ms, so 80 rounds cover 5.6 s of time-dependent drawing.
    s.ctx.now += 70;
    kv::test::CountAllocations(true);
    // The second argument is true only at rounds 24, 49 and 74.
    UpdateScreenObjects(s.ctx, round % 25 == 24);
    kv::test::CountAllocations(false);
    allocations += kv::test::Allocations();
    // A round counts as drawn when the object pass left an invalid area in the frame; that area is
    // taken from the frame here.
    drawn += !s.host.Screen().frame().TakeInvalid().Empty();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(drawn, 60);
}

}  // namespace
