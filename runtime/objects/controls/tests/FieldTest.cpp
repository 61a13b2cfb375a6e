// Numeric and text fields, the IP address field and clocks: the text they
// show, compared with the same text laid out directly by the engine.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/ScreenRecord.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/objects/controls/Controls.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint16_t kFrame = 0xFFFF, kPaper = 0x001F, kInk = 0xFFE0;

const Rect kObj{10, 10, 110, 30}, kText{12, 12, 108, 28};

Json NumericField(int type, const Var& v, uint16_t format, int width, int decimals, int stringRoom = 0) {
  Json f =
      Json::array({F("color", kFrame), F("u8", 0), F("u8", 1), F("color", kPaper), F("color", kInk), F("u16", format),
                   F("u8", width), F("u8", decimals), F("rect", {12, 12, 108, 28}), F("var", v.json()), F("u32", 0)});
  if (stringRoom) f.push_back(F("zeros", stringRoom));
  return test::Obj(type, {10, 10, 110, 30}, f);
}

// A text field of `v` whose colours follow `colour`: white and green for
// 0..9, white and yellow for 10..19, its own colours outside both.
Json ColourRangedField(const Var& v, const Var& colour) {
  Json field = NumericField(87, v, 0x0011, 0, 0);
  field["attributeFlags"] = 0x0004;
  field["attributes"] = Json::array(
      {Json{{"code", 156},
            {"fields", Json::array({F("var", colour.json()), F("u32", 0), F("u16", 0xFFFF), F("u16", 2), F("i32", 0),
                                    F("i32", 9), F("color", kWhite), F("color", kGreen), F("i32", 10), F("i32", 19),
                                    F("color", kWhite), F("color", kYellow)})}}});
  return field;
}

std::vector<uint16_t> Grab(ScreenRig& s, const Rect& r) {
  std::vector<uint16_t> px;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) px.push_back(s.Px(x, y));
  return px;
}

// The object's pixels equal a frame (or a grey picture) with `text` laid out
// by `flags`.
void ExpectShows(ScreenRig& s, uint16_t flags, const std::string& text, int frameStyle = 0,
                 uint16_t frameColour = kFrame, bool picture = false) {
  const std::vector<uint16_t> shown = Grab(s, kObj);
  if (picture)
    s.host.Screen().FillRect(kObj.left, kObj.top, kObj.right, kObj.bottom, 0x8410);
  else
    s.graphic.DrawFrame(kObj, frameStyle, frameColour, true, kPaper);
  s.graphic.DrawTextAnsi(kText, 1, flags, kInk, kPaper, text);
  EXPECT_EQ(shown, Grab(s, kObj)) << "expected \"" << text << "\"";
  int ink = 0;
  for (uint16_t p : shown) ink += p == kInk;
  EXPECT_EQ(ink > 0, !text.empty());
  (void)s.host.Screen().frame().TakeInvalid();
}

}  // namespace

// The format word chooses the representation and the layout flags.
TEST(Fields, NumericTextByFormatWord) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    int type;
    Var var;
    int32_t value;
    uint16_t format;
    int width, decimals;
    const char* text;
  } cases[] = {
      {"centred decimal", 87, {"M", "INT", 0}, 1234, 0x0011, 0, 0, "1234"},
      {"implied decimals", 87, {"M", "INT", 0}, 1234, 0x0011, 0, 2, "12.34"},
      {"left, plus sign", 78, {"M", "DINT", 0}, 42, 0x0400, 0, 0, "+42"},
      {"right, zeros", 87, {"M", "DINT", 0}, -42, 0x0802, 5, 0, "-0042"},
      {"hexadecimal", 87, {"M", "WORD", 0}, 0xABC, 0x2011, 0, 0, "ABC"},
      {"binary", 78, {"M", "BYTE", 0}, 5, 0x3011, 0, 0, "00000101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig s;
    ASSERT_TRUE(
        s.Open(WithTestFont(ScreenProject(Json::array({NumericField(c.type, c.var, c.format, c.width, c.decimals)}),
                                          kRawDevice, kBlack)),
               "numeric"));
    s.Set(c.var, c.value);
    ASSERT_TRUE(s.Update());
    ExpectShows(s, c.format & 0x3FF, c.text);
  }
}

// A STRING variable shows its characters; an empty string clears the text.
// A record without room for the string's copy still notices a new string.
TEST(Fields, StringField) {
  KV_REQUIRE_PFBUILD();
  for (int room : {12, 0}) {
    SCOPED_TRACE(room);
    ScreenRig s;
    Json obj = NumericField(87, {"M", "BYTE", 40}, 0x0011, 0, 0, room);
    obj["fields"][9] = F("var", Json{{"area", "M"}, {"type", 19}, {"byte", 40}, {"size", 12}, {"stringLength", 10}});
    ASSERT_TRUE(s.Open(WithTestFont(ScreenProject(Json::array({obj}), kRawDevice, kBlack)), "string"));
    ScreenObjects objs = ListScreenObjects(s.ctx.Screen());
    controls::FieldInfo info;
    ASSERT_TRUE(controls::ReadField(87, objs.objects.at(0).bytes, &info));
    ASSERT_EQ(info.var.type, kDmgrString);
    s.plc.SetString(info.var, "Pump 3");
    ASSERT_TRUE(s.Update());
    ExpectShows(s, 0x11, "Pump 3");
    EXPECT_FALSE(s.Update()) << "same string, no redraw";
    s.plc.SetString(info.var, "Pump 4");
    ASSERT_TRUE(s.Update());
    ExpectShows(s, 0x11, "Pump 4");
    s.plc.SetString(info.var, "");
    ASSERT_TRUE(s.Update());
    ExpectShows(s, 0x11, "");
  }
}

// "%d.%d.%d.%d" from the highest byte to the lowest.
TEST(Fields, IpAddressText) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "DWORD", 8};
  ScreenRig s;
  Json f = Json::array({F("color", kFrame), F("u8", 0), F("u8", 1), F("color", kPaper), F("color", kInk),
                        F("u16", 0x0011), F("rect", {12, 12, 108, 28}), F("var", v.json()), F("u32", 0)});
  ASSERT_TRUE(s.Open(
      WithTestFont(ScreenProject(Json::array({test::Obj(95, {10, 10, 110, 30}, f)}), kRawDevice, kBlack)), "ip"));
  s.Set(v, int32_t(0xC0A8000Bu));
  ASSERT_TRUE(s.Update());
  ExpectShows(s, 0x11, "192.168.0.11");
}

// The clock redraws when the PLC's time stamp changes, with its format codes.
TEST(Fields, ClockShowsThePlcTime) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  Json f = Json::array({F("u8", 1), F("u8", 0), F("color", kFrame), F("u16", 0x0011), F("color", kPaper),
                        F("color", kInk), F("u8", 21), F("u8", 0), F("rect", {12, 12, 108, 28}), F("zeros", 8)});
  ASSERT_TRUE(s.Open(
      WithTestFont(ScreenProject(Json::array({test::Obj(77, {10, 10, 110, 30}, f)}), kRawDevice, kBlack)), "clock"));
  const uint8_t stamp[8] = {0x26, 0x12, 0x11, 0x08, 0x30, 0x05, 0, 0};
  s.plc.SetPlcClock(stamp);
  ASSERT_TRUE(s.Update());
  ExpectShows(s, 0x11, "11.12.2026 08:30:05");
  EXPECT_FALSE(s.Update());
  const uint8_t later[8] = {0x26, 0x12, 0x11, 0x08, 0x30, 0x06, 0, 0};
  s.plc.SetPlcClock(later);
  EXPECT_TRUE(s.Update());
}

// Drawn values are not drawn again; a new value is.
TEST(Fields, UnchangedValueDoesNotRedraw) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "INT", 0};
  ScreenRig s;
  ASSERT_TRUE(s.Open(WithTestFont(ScreenProject(Json::array({NumericField(87, v, 0x0011, 0, 0)}), kRawDevice, kBlack)),
                     "redraw"));
  EXPECT_FALSE(s.Update()) << "no value yet: nothing to show";
  s.Set(v, 5);
  EXPECT_TRUE(s.Update());
  EXPECT_FALSE(s.Update());
  EXPECT_FALSE(s.Update());
  s.Set(v, 6);
  EXPECT_TRUE(s.Update());
  ExpectShows(s, 0x11, "6");
}

// The picture family: its background picture, then the number.
TEST(Fields, PictureFamilyNumericField) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "INT", 0};
  ScreenRig s;
  Json f = Json::array(
      {Json{{"store", {{"name", "face"}, {"pictureBlock", {{"fill", "#808080"}, {"width", 100}, {"height", 20}}}}}},
       F("u16", 0x0011), F("rect", {12, 12, 108, 28}), F("color", kPaper), F("color", kInk), F("offset", "face"),
       F("size16", "face"), F("u16", 0), F("u32", 0), F("u8", 1), F("u8", 0), F("u8", 0), F("u8", 1),
       F("var", v.json()), F("u32", 0)});
  ASSERT_TRUE(
      s.Open(WithTestFont(ScreenProject(Json::array({test::Obj(31, {10, 10, 110, 30}, f)}), kRawDevice, kBlack)),
             "pic-numeric"));
  controls::FieldInfo info;
  ASSERT_TRUE(controls::ReadField(31, ListScreenObjects(s.ctx.Screen()).objects.at(0).bytes, &info));
  EXPECT_EQ(info.decimals, 1);
  EXPECT_EQ(info.var, v.ref());
  s.Set(v, -75);
  ASSERT_TRUE(s.Update());
  ExpectShows(s, 0x11, "-7.5", 0, kFrame, true);
}

// Mode 1: the value picks the text through the selection table (the first
// entry when none holds it); frame and fill in the background colour.
TEST(Fields, TextButtonSelectsItsText) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "INT", 60};
  Json table = {
      {"header", 8},
      {"countAt", 6},
      {"entries",
       Json::array({Json{{"low", 0}, {"high", 0}, {"data", {{"text", {{"1033", "Closed"}}}}}},
                    Json{{"low", 1}, {"high", 5}, {"data", {{"text", {{"1033", "Open"}, {"1031", "Offen"}}}}}}})}};
  Json f =
      Json::array({Json{{"store", {{"name", "table"}, {"rangeTable", table}}}}, F("var", v.json()),
                   F("rect", {12, 12, 108, 28}), F("u8", 0), F("u8", 1), F("u8", 0), F("u8", 1), F("color", kPaper),
                   F("color", kInk), F("u16", 0x0011), F("offset", "table"), F("size32", "table"), F("zeros", 12)});
  ScreenRig s;
  ASSERT_TRUE(
      s.Open(WithTestFont(ScreenProject(Json::array({test::Obj(106, {10, 10, 110, 30}, f)}), kRawDevice, kBlack)),
             "text-button"));
  for (const auto& [value, text] : {std::pair{3, "Open"}, std::pair{0, "Closed"}, std::pair{9, "Closed"}}) {
    SCOPED_TRACE(value);
    s.Set(v, value);
    ASSERT_TRUE(s.Update());
    ExpectShows(s, 0x11, text, 0, kPaper);
  }
  EXPECT_FALSE(s.Update());
  // Pressed: the same text in a sunken frame; released: the normal look.
  ScreenObjects objs = ListScreenObjects(s.ctx.Screen());
  const ObjectView& o = objs.objects.at(0);
  ObjectCall call{s.ctx, s.ctx.Screen().subspan(o.offset, o.bytes.size()), o, 0, false};
  ASSERT_TRUE(controls::DrawButtonState(call, true));
  ExpectShows(s, 0x11, "Closed", 1, kPaper);
  ASSERT_TRUE(controls::DrawButtonState(call, false));
  ExpectShows(s, 0x11, "Closed", 0, kPaper);
  // A language change draws everything anew, in the new language.
  s.Set(v, 3);
  ASSERT_TRUE(s.Update());
  s.ctx.SetLanguage(1031);
  EXPECT_FALSE(s.Update()) << "the language alone does not redraw";
  s.Redraw();
  ExpectShows(s, 0x11, "Offen", 0, kPaper);
}

// Dynamic colours: a new range of the colour variable redraws the field in
// its colours, although the field's own value stays.
TEST(Fields, DynamicColoursRedrawTheField) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "INT", 0}, colour{"M", "INT", 50};
  const Json field = ColourRangedField(v, colour);
  ScreenRig s;
  ASSERT_TRUE(s.Open(WithTestFont(ScreenProject(Json::array({field}), kRawDevice, kBlack)), "dyn-colours"));
  s.Set(v, 5);
  s.Set(colour, 3);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(14, 14), kGreen);
  EXPECT_FALSE(s.Update());
  s.Set(colour, 12);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(14, 14), kYellow);
  s.Set(colour, 40);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(14, 14), kPaper) << "no range: the field's own colours";
}

// A colour change in a cycle whose value cannot be read is drawn as soon as
// the value can be read again, though the value itself stayed the same.
TEST(Fields, ColourChangeSurvivesAFailedValueRead) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "INT", 0}, colour{"M", "INT", 50};
  const Json field = ColourRangedField(v, colour);
  ScreenRig s;
  ASSERT_TRUE(s.Open(WithTestFont(ScreenProject(Json::array({field}), kRawDevice, kBlack)), "dyn-colours-failed-read"));
  s.Set(v, 5);
  s.Set(colour, 3);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(14, 14), kGreen);
  s.plc.Forget(v.ref());
  s.Set(colour, 12);
  EXPECT_FALSE(s.Update());
  EXPECT_EQ(s.Px(14, 14), kGreen) << "nothing drawn without a value";
  s.Set(v, 5);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(14, 14), kYellow);
  EXPECT_FALSE(s.Update());
}

// The clock of the picture family: its background picture, then the time.
TEST(Fields, PictureFamilyClock) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  Json f = Json::array(
      {Json{
           {"store", {{"name", "clockface"}, {"pictureBlock", {{"fill", "#808080"}, {"width", 100}, {"height", 20}}}}}},
       F("size16", "clockface"), F("offset", "clockface"), F("u32", 0), F("u16", 0), F("u16", 0x0011),
       F("color", kPaper), F("color", kInk), F("u8", 1), F("u8", 0), F("u8", 255), F("u8", 1),
       F("rect", {12, 12, 108, 28}), F("zeros", 8)});
  ASSERT_TRUE(
      s.Open(WithTestFont(ScreenProject(Json::array({test::Obj(30, {10, 10, 110, 30}, f)}), kRawDevice, kBlack)),
             "pic-clock"));
  const uint8_t stamp[8] = {0x26, 0x12, 0x11, 0x23, 0x59, 0x41, 0, 0};
  s.plc.SetPlcClock(stamp);
  ASSERT_TRUE(s.Update());
  ExpectShows(s, 0x11, "23:59", 0, kFrame, true);
  EXPECT_FALSE(s.Update());
}
