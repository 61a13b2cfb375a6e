// Message lines (types 81, 38), message indicators (types 40, 82) and the
// state colours they share with the other message objects: what they show
// for a known active list, when they draw, how the indicators blink, and
// damaged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/alarms/Alarms.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/objects/lists/StateColours.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kAlarmBits{"M", "BYTE", 100}, kAckBits{"M", "BYTE", 104}, kEventBits{"M", "BYTE", 110};
constexpr int kFont = 1;
constexpr uint16_t kAlarmTable = 20, kEventTable = 0;
constexpr uint8_t kTextColumn = 0x10;
constexpr uint16_t kFrameColour = kCyan, kOwnText = kWhite, kOwnBack = kBlue;
// Text layout of a single line and of wrapped text.
constexpr uint16_t kSingleLine = 0x100, kWrapped = 0x300;

Json Area(const Var& v) {
  Json j = v.json();
  j["size"] = 4;
  return j;
}

// Alarms: 1 and 2 need acknowledgement (group 1), 3 does not. Events 1, 2.
Json MessageProject(const Json& objects) {
  Json d = WithTestFont(ScreenProject(objects, kRawDevice, kBlack));
  d["alarms"] = Json{{"format", 2},
                     {"statusChars", {"K", "G", "Q"}},
                     {"bits", Area(kAlarmBits)},
                     {"acknowledge", Area(kAckBits)},
                     {"messages", Json::array({Json{{"number", 1}, {"group", 1}, {"text", {{"1033", "Pump"}}}},
                                               Json{{"number", 2}, {"group", 1}, {"text", {{"1033", "Valve stuck"}}}},
                                               Json{{"number", 3}, {"group", 0}, {"text", {{"1033", "Door"}}}}})}};
  d["events"] = Json{{"format", 2},
                     {"statusChars", {"+", "-"}},
                     {"bits", Area(kEventBits)},
                     {"messages", Json::array({Json{{"number", 1}, {"text", {{"1033", "Start"}}}},
                                               Json{{"number", 2}, {"text", {{"1033", "Stop"}}}}})}};
  return d;
}

// State colours: entries (state index, text, background).
struct StateEntry {
  int index;
  uint16_t text, back;
};
Json StateColourAttr(const std::vector<StateEntry>& entries, int count = -1) {
  Json fields = Json::array({F("u8", count >= 0 ? count : int(entries.size()))});
  for (const StateEntry& e : entries) {
    fields.push_back(F("u8", e.index));
    fields.push_back(F("u8", 0));
    fields.push_back(F("color", e.text));
    fields.push_back(F("color", e.back));
  }
  return Json{{"code", 157}, {"fields", fields}};
}
void WithAttributes(Json& o, const Json& attributes) {
  o["attributes"] = attributes;
  o["attributeFlags"] = 0x0004;
}

const std::vector<StateEntry> kThreeStates{{0, kRed, kYellow}, {1, kGreen, kBlack}, {2, kMagenta, kWhite}};

// Type 81 covering `rect` with its text two pixels inside.
Json Line81(std::vector<int> rect, uint16_t table, uint8_t flags = 0, uint8_t columns = kTextColumn) {
  const Json text = {rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[3] - 2};
  return Obj(81, rect,
             Json::array({F("rect", text), F("u8", 0), F("u8", flags), F("color", kFrameColour), F("color", kOwnText),
                          F("color", kOwnBack), F("u8", kFont), F("u8", columns), F("u16", table)}));
}

// Type 38 with a green background picture and a magenta hidden-state picture.
Json Line38(std::vector<int> rect, uint16_t table) {
  const Json text = {rect[0] + 4, rect[1] + 4, rect[2] - 4, rect[3] - 4};
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  return Obj(38, rect,
             Json::array({Store("back38", "pictureBlock", Fill(kGreen, w, h)), Store("hidden38", "pictureBlock", Fill(kMagenta, w, h)),
                          F("rect", text), F("color", kOwnText), F("color", kOwnBack), F("u8", kFont),
                          F("u8", kTextColumn), F("size16", "back38"), F("offset", "back38"), F("offset", "hidden38"),
                          F("size16", "hidden38"), F("u16", table)}));
}

// Type 40: red on picture, green off picture.
Json Indicator40(std::vector<int> rect, uint16_t table) {
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  return Obj(40, rect,
             Json::array({Store("on40", "pictureBlock", Fill(kRed, w, h)), Store("off40", "pictureBlock", Fill(kGreen, w, h)),
                          F("size16", "on40"), F("offset", "on40"), F("offset", "off40"), F("size16", "off40"),
                          F("u16", table), F("u16", 0), F("u16", 0)}));
}

// Type 82: a yellow image while on.
Json Indicator82(std::vector<int> rect, uint16_t table) {
  return Obj(82, rect, Json::array({F("u16", table), F("u16", 0), F("u16", 0), F("imageList", Fill(kYellow))}));
}

Rect ToScreenRect(const std::vector<int>& r) { return {r[0], r[1], r[2], r[3]}; }
Rect Inset(const std::vector<int>& r, int by) { return {r[0] + by, r[1] + by, r[2] - by, r[3] - by}; }

class MessageRig : public ScreenRig {
 public:
  void Raise(const Var& area, std::initializer_list<int> numbers) {
    std::vector<uint8_t> bytes(4, 0);
    for (int n : numbers) bytes[size_t(n - 1) / 8] |= uint8_t(1u << ((n - 1) % 8));
    plc.SetBytes(area.ref(), bytes);
  }
  void Alarms(std::initializer_list<int> numbers) { Raise(kAlarmBits, numbers); }
  void Events(std::initializer_list<int> numbers) { Raise(kEventBits, numbers); }
  // The alarm and event steps, then the objects, as one cycle runs them.
  bool Cycle() {
    alarms::AlarmStep(ctx);
    alarms::EventStep(ctx);
    return Update();
  }
  // A cycle whose objects see the millisecond clock at `ms`.
  bool CycleAt(uint32_t ms) {
    ctx.now = ms - 10;
    return Cycle();
  }
  bool OpenWith(const Json& objects, const std::string& name) {
    if (!Open(MessageProject(objects), name)) return false;
    Alarms({});
    Raise(kAckBits, {});
    Events({});
    return true;
  }

  std::vector<uint16_t> Pixels(const Rect& r) {
    std::vector<uint16_t> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(Px(x, y));
    return out;
  }
  bool All(const Rect& r, uint16_t colour) {
    for (uint16_t p : Pixels(r))
      if (p != colour) return false;
    return true;
  }
  // The rectangle shows `line` as the engine lays it out in these colours:
  // drawing it again over the same place changes no pixel.
  void ExpectText(const Rect& r, uint16_t flags, uint16_t text, uint16_t back, std::u16string_view line) {
    const std::vector<uint16_t> shown = Pixels(r);
    EXPECT_NE(std::count(shown.begin(), shown.end(), text), 0) << "no text drawn";
    graphic.DrawText(r, kFont, flags, text, back, line);
    EXPECT_EQ(Pixels(r), shown) << std::string(line.begin(), line.end());
    // The check's own drawing is no drawing of the objects.
    (void)host.Screen().frame().TakeInvalid();
  }
};

}  // namespace

// Type 81 shows the newest active alarm in the colours of its state: came,
// gone and acknowledged each take their entry of the state colours. It is
// drawn when the list changed only; with no alarm its text area is blank.
TEST(MessageLine, NewestAlarmInTheColoursOfItsState) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> rect{10, 10, 210, 34};
  Json line = Line81(rect, kAlarmTable);
  WithAttributes(line, Json::array({StateColourAttr(kThreeStates)}));
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({line}), "msgline-81"));
  const Rect text = Inset(rect, 2);

  ASSERT_TRUE(s.Cycle());
  EXPECT_EQ(s.Px(10, 10), kFrameColour);
  EXPECT_EQ(s.Px(11, 11), kOwnBack);
  EXPECT_TRUE(s.All(text, kOwnBack));
  EXPECT_FALSE(s.Cycle());

  s.Alarms({1});
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(text, kSingleLine, kRed, kYellow, u"Pump");
  s.Alarms({1, 2});
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(text, kSingleLine, kRed, kYellow, u"Valve stuck");
  EXPECT_FALSE(s.Cycle());
  // Alarm 2 goes unacknowledged: listed as gone.
  s.Alarms({1});
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(text, kSingleLine, kGreen, kBlack, u"Valve stuck");
  // Acknowledged (the operator's input runs after the objects): alarm 2
  // leaves, alarm 1 of the same group stays, acknowledged.
  ASSERT_TRUE(alarms::AcknowledgeAt(s.ctx, 1));
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(text, kSingleLine, kMagenta, kWhite, u"Pump");
  s.Alarms({});
  ASSERT_TRUE(s.Cycle());
  EXPECT_TRUE(s.All(text, kOwnBack));
  EXPECT_EQ(s.Px(10, 10), kFrameColour);
  EXPECT_FALSE(s.Cycle());
}

// Flag bit 6 shows the oldest message; a table selector other than 20 shows
// the events; without state colours the line keeps the object's own.
TEST(MessageLine, OldestFirstAndEvents) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> oldest{10, 10, 210, 34}, events{10, 50, 210, 74};
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({Line81(oldest, kAlarmTable, 0x40), Line81(events, kEventTable)}), "msgline-old"));
  s.Alarms({2});
  s.Cycle();
  s.Alarms({1, 2});
  s.Events({2});
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(Inset(oldest, 2), kSingleLine, kOwnText, kOwnBack, u"Valve stuck");
  s.ExpectText(Inset(events, 2), kSingleLine, kOwnText, kOwnBack, u"Stop");
  s.Events({1, 2});
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(Inset(events, 2), kSingleLine, kOwnText, kOwnBack, u"Start");
}

// Flag bit 7 wraps the line over several lines; without it the line is cut
// at the rectangle's edge.
TEST(MessageLine, WrappedText) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> single{10, 10, 60, 50}, wrapped{100, 10, 150, 50};
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({Line81(single, kAlarmTable), Line81(wrapped, kAlarmTable, 0x80)}), "msgline-wrap"));
  s.Alarms({2});
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(Inset(single, 2), kSingleLine, kOwnText, kOwnBack, u"Valve stuck");
  s.ExpectText(Inset(wrapped, 2), kWrapped, kOwnText, kOwnBack, u"Valve stuck");
  // The second line of the wrapped text lies where the single line is blank.
  EXPECT_TRUE(s.All(Rect{12, 30, 58, 48}, kOwnBack));
  EXPECT_FALSE(s.All(Rect{102, 30, 148, 48}, kOwnBack));
}

// Type 38: its background picture once, then the newest message in its own
// colours (state colours do not apply); hidden, its hidden-state picture.
TEST(MessageLine, PictureFamily) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> rect{10, 10, 210, 40};
  Json line = Line38(rect, kAlarmTable);
  WithAttributes(line, Json::array({StateColourAttr(kThreeStates)}));
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({line}), "msgline-38"));
  const Rect text = Inset(rect, 4);
  ASSERT_TRUE(s.Cycle());
  EXPECT_EQ(s.Px(11, 11), kGreen);
  EXPECT_TRUE(s.All(text, kOwnBack));
  s.Alarms({1, 2});
  ASSERT_TRUE(s.Cycle());
  s.ExpectText(text, kSingleLine, kOwnText, kOwnBack, u"Valve stuck");
  EXPECT_EQ(s.Px(11, 11), kGreen);
  s.Alarms({});
  ASSERT_TRUE(alarms::AcknowledgeAt(s.ctx, 0));
  ASSERT_TRUE(s.Cycle());
  EXPECT_TRUE(s.All(text, kOwnBack));
  s.SetState(0, uint16_t(s.State(0) | kObjHidden));
  ASSERT_TRUE(s.Update());
  EXPECT_TRUE(s.All(ToScreenRect(rect), kMagenta));
}

// The state index: 2 for bit 2 (acknowledged), else 1 for bit 1 (gone), else
// 0; an index without an entry, a missing attribute, or entries the count
// names beyond the record keep the object's own colours.
TEST(StateColours, EntryPerStateIndex) {
  KV_REQUIRE_PFBUILD();
  const std::vector<StateEntry> noGone{{2, kMagenta, kWhite}, {0, kRed, kYellow}, {0, kGreen, kGreen}};
  Json partial = Line81({10, 10, 100, 30}, kAlarmTable);
  WithAttributes(partial, Json::array({StateColourAttr(noGone)}));
  Json none = Line81({10, 40, 100, 60}, kAlarmTable);
  Json shortRecord = Line81({10, 70, 100, 90}, kAlarmTable);
  // Claims three entries, holds one and a half.
  Json cut = StateColourAttr({{1, kGreen, kBlack}}, 3);
  cut["fields"].push_back(F("hex", "01 00 1F 00"));
  WithAttributes(shortRecord, Json::array({cut}));
  // Attribute records are not read while the attribute flags are 0.
  Json unflagged = Line81({10, 100, 100, 120}, kAlarmTable);
  unflagged["attributes"] = Json::array({StateColourAttr(kThreeStates)});
  unflagged["attributeFlags"] = 0;
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({partial, none, shortRecord, unflagged}), "state-colours"));

  struct Case {
    size_t object;
    uint8_t state;
    bool found;
    uint16_t text, back;
  } const cases[] = {
      {0, 1, true, kRed, kYellow},     {0, 0, true, kRed, kYellow},     {0, 5, true, kMagenta, kWhite},
      {0, 7, true, kMagenta, kWhite},  {0, 4, true, kMagenta, kWhite},  {0, 3, false, kOwnText, kOwnBack},
      {0, 2, false, kOwnText, kOwnBack}, {1, 1, false, kOwnText, kOwnBack}, {2, 3, true, kGreen, kBlack},
      {2, 1, false, kOwnText, kOwnBack}, {3, 1, false, kOwnText, kOwnBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "object " << c.object << " state " << int(c.state));
    const std::optional<ObjectCall> call = CallOnScreen(s.ctx, s.View(c.object));
    ASSERT_TRUE(call);
    uint16_t text = kOwnText, back = kOwnBack;
    EXPECT_EQ(StateColours(*call, c.state, &text, &back), c.found);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(back, c.back);
  }
}

// The blink rule of both indicator families, over one run of cycles: off
// with nothing active, steadily on while every active alarm is acknowledged,
// and, with an unacknowledged alarm, lit at once and toggled whenever 200 ms
// have passed since the last step.
TEST(MessageIndicator, BlinkSteps) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> pic{10, 10, 40, 30}, vec{60, 10, 90, 30};
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({Indicator40(pic, kAlarmTable), Indicator82(vec, kAlarmTable)}), "indicator"));
  enum Change { kNone, kNoAck, kUnack, kAck, kAllGo };
  struct Step {
    uint32_t ms;
    Change change;
    bool lit;
  } const steps[] = {
      {1000, kNone, false},  // nothing active
      {1010, kNoAck, true},  // alarm 3 needs no acknowledgement: steadily on
      {1500, kNone, true},   {1900, kNone, true},
      {1910, kUnack, true},  // alarm 1: blinking starts lit
      {2100, kNone, true},   // 190 ms
      {2110, kNone, false},  // 200 ms
      {2300, kNone, false},  {2310, kNone, true},  {2510, kNone, false},
      {2700, kAck, true},    // acknowledged: steadily on again
      {3000, kNone, true},   {3500, kNone, true},
      {3510, kAllGo, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.ms);
    switch (st.change) {
      case kNone: break;
      case kNoAck: s.Alarms({3}); break;
      case kUnack: s.Alarms({1, 3}); break;
      case kAck: ASSERT_TRUE(alarms::AcknowledgeAt(s.ctx, 1)); break;
      case kAllGo: s.Alarms({}); break;
    }
    s.CycleAt(st.ms);
    EXPECT_EQ(s.Px(20, 20), st.lit ? kRed : kGreen);
    EXPECT_EQ(s.Px(70, 20), st.lit ? kYellow : kBlack);
    EXPECT_EQ((s.State(1) & kObjHidden) != 0, !st.lit);
  }
}

// The step time is kept in 16 bits: 200 ms are counted across the wrap.
TEST(MessageIndicator, BlinkTimeWrapsAtSixteenBits) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> rect{10, 10, 40, 30};
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({Indicator40(rect, kAlarmTable)}), "indicator-wrap"));
  s.Alarms({1});
  struct Step {
    uint32_t ms;
    bool lit;
  } const steps[] = {{65450, true}, {65536 + 103, true}, {65536 + 114, false}, {65536 + 313, false},
                     {65536 + 314, true}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.ms);
    s.CycleAt(st.ms);
    EXPECT_EQ(s.Px(20, 20), st.lit ? kRed : kGreen);
  }
}

// Event indicators blink while any event is active; there is nothing to
// acknowledge.
TEST(MessageIndicator, EventsBlinkWhileActive) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> rect{10, 10, 40, 30};
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({Indicator40(rect, kEventTable)}), "indicator-events"));
  s.Alarms({3});
  s.CycleAt(1000);
  EXPECT_EQ(s.Px(20, 20), kGreen);
  s.Events({2});
  const std::pair<uint32_t, bool> steps[] = {{1010, true}, {1210, false}, {1410, true}};
  for (const auto& [ms, lit] : steps) {
    s.CycleAt(ms);
    EXPECT_EQ(s.Px(20, 20), lit ? kRed : kGreen) << ms;
  }
  s.Events({});
  s.CycleAt(1420);
  EXPECT_EQ(s.Px(20, 20), kGreen);
}

// Off, type 82 goes the common way of a hidden object: erased, marked
// changed, and the object under it that it overlaps redraws in the next
// cycle. Hidden by its visibility condition it stays hidden when it lights.
TEST(MessageIndicator, OffHidesTheVectorIndicator) {
  KV_REQUIRE_PFBUILD();
  const std::vector<int> rect{10, 10, 40, 30};
  const Var show{"M", "INT", 20};
  Json under = Obj(71, {0, 0, 50, 50}, Json::array({F("color", kCyan)}));
  Json indicator = Indicator82(rect, kAlarmTable);
  indicator["overlapsBefore"] = true;
  Json conditional = Indicator82({60, 10, 90, 30}, kAlarmTable);
  conditional["attributes"] = Json::array({Condition(152, show, 1, 1)});
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({under, indicator, conditional}), "indicator-hide"));
  s.Set(show, 0);
  s.Cycle();
  EXPECT_EQ(s.Px(20, 20), kCyan);
  EXPECT_EQ(s.Px(70, 20), kBlack);
  s.Alarms({3});
  s.CycleAt(1000);
  EXPECT_EQ(s.Px(20, 20), kYellow);
  EXPECT_EQ(s.Px(70, 20), kBlack);
  EXPECT_NE(s.State(2) & kObjHidden, 0);
  s.Alarms({});
  s.CycleAt(1010);
  EXPECT_NE(s.State(1) & kObjHidden, 0);
  EXPECT_NE(s.State(1) & kObjChanged, 0);
  EXPECT_EQ(s.Px(20, 20), kBlack);
  EXPECT_NE(s.State(0) & kObjRedraw, 0);
  s.CycleAt(1020);
  EXPECT_EQ(s.Px(20, 20), kCyan);
  EXPECT_EQ(s.State(1) & kObjChanged, 0);
  // Its condition holds again while it is off: it stays hidden.
  s.Set(show, 1);
  s.CycleAt(1030);
  EXPECT_NE(s.State(2) & kObjHidden, 0);
  EXPECT_EQ(s.Px(70, 20), kBlack);
  s.Alarms({3});
  s.CycleAt(1040);
  EXPECT_EQ(s.Px(70, 20), kYellow);
}

// Hidden, type 40 shows its off picture; language changes redraw both
// families in their current state.
TEST(MessageIndicator, HiddenAndRedrawn) {
  KV_REQUIRE_PFBUILD();
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({Indicator40({10, 10, 40, 30}, kAlarmTable),
                                      Indicator82({60, 10, 90, 30}, kAlarmTable)}),
                         "indicator-redraw"));
  s.Alarms({3});
  s.CycleAt(1000);
  EXPECT_EQ(s.Px(20, 20), kRed);
  s.host.Screen().Clear();
  s.ctx.now = 1100;
  ASSERT_TRUE(s.Redraw());
  EXPECT_EQ(s.Px(20, 20), kRed);
  EXPECT_EQ(s.Px(70, 20), kYellow);
  s.SetState(0, uint16_t(s.State(0) | kObjHidden));
  s.SetState(1, uint16_t(s.State(1) | kObjHidden));
  s.CycleAt(1200);
  EXPECT_EQ(s.Px(20, 20), kGreen);
  EXPECT_EQ(s.Px(70, 20), kBlack);
}

// Records cut short anywhere draw nothing and read nothing outside; a font
// the project lacks leaves the text area filled.
TEST(MessageLine, DamagedRecords) {
  KV_REQUIRE_PFBUILD();
  struct Type {
    int type;
    size_t fieldBytes;  // the whole type-specific part
  } const types[] = {{81, 20}, {38, 28}, {40, 18}, {82, 6}};
  for (const Type& t : types) {
    for (size_t bytes = 0; bytes < t.fieldBytes; ++bytes) {
      SCOPED_TRACE(testing::Message() << t.type << " with " << bytes << " bytes");
      // Every field reads 0x14 (the alarm table, colours 0x1414 ...).
      std::string hex;
      for (size_t i = 0; i < bytes; ++i) hex += "14 ";
      const Json fields = bytes ? Json::array({F("hex", hex)}) : Json::array();
      MessageRig s;
      ASSERT_TRUE(s.OpenWith(Json::array({Obj(t.type, {10, 10, 60, 40}, fields)}), "msg-damaged"));
      s.Alarms({1});
      s.CycleAt(1000);
      s.CycleAt(1300);
      EXPECT_TRUE(s.Filled(kBlack));
    }
  }
  Json noFont = Line81({10, 10, 110, 30}, kAlarmTable);
  noFont["fields"][6] = F("u8", 9);
  MessageRig s;
  ASSERT_TRUE(s.OpenWith(Json::array({noFont}), "msg-nofont"));
  s.Alarms({1});
  ASSERT_TRUE(s.Cycle());
  EXPECT_TRUE(s.All({12, 12, 108, 28}, kOwnBack));
}
