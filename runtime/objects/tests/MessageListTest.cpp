// The active message lists (types 83 and 39): which messages the rows show
// as messages come and go, the key codes that move the selection and the
// view, acknowledgement from the list, touch, the row colours, the sideways
// scrolling of a long selected row, and damaged records.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kAlarmBits{"M", "BYTE", 100}, kAckBits{"M", "BYTE", 110}, kEventBits{"M", "BYTE", 120};
constexpr int kAreaBytes = 2;

// Run-time fields shared by both types.
constexpr size_t kPressedAt = 115, kFlagsAt = 120, kFirstAt = 124, kSelectedAt = 126, kInUseAt = 127, kScrollAt = 132,
                 kLastCountAt = 134;
constexpr uint16_t kScrolls = 0x02, kScrollsBack = 0x04;

// Colours: the object's own, the selection's, the state colours of active
// (index 0) and acknowledged (index 2) lines; gone lines have no entry.
constexpr uint16_t kOwnText = kWhite, kOwnBack = kBlue, kSelText = kBlack, kSelBack = kYellow;
constexpr uint16_t kActiveBack = kGreen, kAckedBack = kMagenta, kFrame = kRed, kKeyArea = kCyan;
constexpr uint16_t kKeyUp = 0x8410, kKeyDown = 0x4208, kKeyAck = 0xC618, kKeyPressed = kWhite;

// The object's rectangle, the list area of three rows of 20 pixels and the key
// area.
const std::vector<int> kRect{10, 10, 230, 130}, kKeyAreaRect{10, 100, 230, 130};
constexpr int kListLeft = 12, kListTop = 12, kListRight = 228, kRowHeight = 20;
const std::vector<int> kKeyRects[] = {{20, 105, 70, 125}, {90, 105, 140, 125}, {160, 105, 210, 125}};
constexpr uint16_t kKeyColours[] = {kKeyUp, kKeyDown, kKeyAck};

constexpr uint8_t kTextColumn = 0x10;
constexpr uint16_t kAlarmList = 20, kEventList = 0;
const std::string kLongText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";

void Append(Json& fields, const Json& more) {
  for (const Json& f : more) fields.push_back(f);
}

Json Messages(bool alarms) {
  Json m = Json::array();
  for (int n = 1; n <= 9; ++n) {
    Json msg{{"number", n}, {"text", Json{{"1033", n == 9 ? kLongText : "Message " + std::to_string(n)}}}};
    if (alarms) msg["group"] = n;  // one group each: acknowledging one leaves the others
    m.push_back(msg);
  }
  return m;
}

Json AreaVar(const Var& v) {
  Json j = v.json();
  j["size"] = kAreaBytes;
  return j;
}

// Both tables, format 2, messages 1-9; message 9 has a long text.
Json WithTables(Json d) {
  d["alarms"] = Json{{"format", 2},
                     {"statusChars", Json::array({"K", "G", "Q"})},
                     {"bits", AreaVar(kAlarmBits)},
                     {"acknowledge", AreaVar(kAckBits)},
                     {"messages", Messages(true)}};
  d["events"] = Json{{"format", 2},
                     {"statusChars", Json::array({"+", "-"})},
                     {"bits", AreaVar(kEventBits)},
                     {"messages", Messages(false)}};
  return WithTestFont(std::move(d));
}

// The fields from offset 114 on.
Json SharedTail(uint16_t kind, int rows, int rowHeight = kRowHeight) {
  return Json::array(
      {F("u8", kTextColumn), F("u8", 255), F("u16", kind), F("u8", rows), F("u8", rowHeight), F("zeros", 16)});
}

Json StateColourAttr() {
  return Json{{"code", 157},
              {"fields", Json::array({F("u8", 2), F("u8", 0), F("u8", 0), F("color", kBlack), F("color", kActiveBack),
                                      F("u8", 2), F("u8", 0), F("color", kWhite), F("color", kAckedBack)})}};
}

struct ListOptions {
  uint16_t kind = kAlarmList;
  bool oldestFirst = false;
  int rows = 3;
  int keys = 3;
  int listRight = kListRight;
};

// A type 83 list with keys up, down and acknowledge (functions 0, 1, 2).
Json MessageList(const ListOptions& o = {}) {
  Json fields =
      Json::array({F("u8", 0), F("u8", o.oldestFirst ? 0x80 : 0),
                   F("rect", std::vector<int>{kListLeft, kListTop, o.listRight, kListTop + 3 * kRowHeight}),
                   F("rect", kKeyAreaRect), F("color", kFrame), F("color", kKeyArea), F("color", kOwnText),
                   F("color", kOwnBack), F("color", kSelText), F("color", kSelBack), F("u8", 1), F("u8", o.keys)});
  for (int k = 0; k < 3; ++k) {
    const std::vector<int>& r = kKeyRects[k];
    const int w = r[2] - r[0], h = r[3] - r[1];
    const std::string n = "key" + std::to_string(k);
    Append(fields,
           Json::array({StoreSized((n + "r").c_str(), "image", Fill(kKeyColours[k]), w, h),
                        StoreSized((n + "p").c_str(), "image", Fill(kKeyPressed), w, h), F("rect", r), F("u8", k),
                        F("u8", 0), F("size16", n + "r"), F("offset", n + "r"), F("offset", n + "p")}));
  }
  Append(fields, SharedTail(o.kind, o.rows));
  Json obj = InputObj(83, 7, kRect, fields);
  obj["attributes"] = Json::array({StateColourAttr()});
  obj["attributeFlags"] = 0x0002;
  return obj;
}

// A type 39 list over the whole rectangle, its background picture in cyan,
// with picture keys up, down and acknowledge.
Json PictureList(int rows = 3) {
  const int w = kRect[2] - kRect[0], h = kRect[3] - kRect[1];
  Json fields = Json::array({StoreSized("bg", "pictureBlock", Fill(kCyan, w, h), w, h),
                             F("rect", std::vector<int>{kListLeft, kListTop, kListRight, kListTop + 3 * kRowHeight}),
                             F("size16", "bg"), F("zeros", 2), F("offset", "bg"), F("color", kOwnText),
                             F("color", kOwnBack), F("color", kSelText), F("color", kSelBack), F("u8", 1), F("u8", 3)});
  for (int k = 0; k < 3; ++k) {
    const std::vector<int>& r = kKeyRects[k];
    const int kw = r[2] - r[0], kh = r[3] - r[1];
    const std::string n = "pkey" + std::to_string(k);
    Append(fields, Json::array({StoreSized((n + "r").c_str(), "pictureBlock", Fill(kKeyColours[k], kw, kh), kw, kh),
                                StoreSized((n + "p").c_str(), "pictureBlock", Fill(kKeyPressed, kw, kh), kw, kh),
                                F("rect", r), F("u8", k), F("u8", 0), F("size16", n + "r"), F("size16", n + "p"),
                                F("offset", n + "r"), F("offset", n + "p")}));
  }
  Append(fields, SharedTail(kAlarmList, rows));
  Json obj = InputObj(39, 8, kRect, fields);
  obj["attributes"] = Json::array({StateColourAttr()});  // not used by the picture family
  obj["attributeFlags"] = 0x0002;
  return obj;
}

Json OneObject(const Json& object) { return WithTables(ScreenProject(Json::array({object}), kRawDevice, kBg)); }

class ListRig : public ScreenRig {
 public:
  bool Start(const Json& object, const std::string& name) {
    if (!Open(OneObject(object), name)) return false;
    plc.SetBytes(kAlarmBits.ref(), std::vector<uint8_t>(kAreaBytes, 0));
    plc.SetBytes(kAckBits.ref(), std::vector<uint8_t>(kAreaBytes, 0));
    plc.SetBytes(kEventBits.ref(), std::vector<uint8_t>(kAreaBytes, 0));
    return true;
  }
  // Started with alarms 1 and 2 active, after one cycle.
  bool StartWithTwo(const Json& object, const std::string& name) {
    if (!Start(object, name)) return false;
    Raise({1, 2});
    Cycle();
    return true;
  }
  // The messages whose bits are set (alarms or events).
  void Raise(std::set<int> numbers, const Var& area = kAlarmBits) {
    std::vector<uint8_t> bytes(kAreaBytes, 0);
    for (int n : numbers) bytes[size_t(n - 1) / 8] |= uint8_t(1u << ((n - 1) % 8));
    plc.SetBytes(area.ref(), bytes);
  }
  // One cycle: the message steps, then the objects.
  bool Cycle() {
    alarms::AlarmStep(ctx);
    alarms::EventStep(ctx);
    return Update();
  }
  uint16_t First() { return GetLE16(Record(0).data() + kFirstAt); }
  uint8_t Selected() { return Record(0)[kSelectedAt]; }
  uint8_t InUse() { return Record(0)[kInUseAt]; }
  uint16_t Flags() { return GetLE16(Record(0).data() + kFlagsAt); }
  uint16_t ScrollChars() { return GetLE16(Record(0).data() + kScrollAt); }
  void SetView(int first, int selected) {
    PutLE16(Record(0).data() + kFirstAt, uint16_t(first));
    Record(0)[kSelectedAt] = uint8_t(selected);
  }
  // Background of row r, at the row's right end where no text reaches.
  uint16_t RowBack(int r) { return Px(kListRight - 3, kListTop + r * kRowHeight + kRowHeight - 2); }
  // Gives the key code as a key action does; whether the list took it.
  bool Key(uint16_t code) {
    const ObjectView view = View(0);
    const ObjectTypeOps* ops = FindObjectType(view.type);
    std::optional<ObjectCall> call = CallOnScreen(ctx, view);
    return ops && ops->key && call && ops->key(*call, code);
  }
  void ClickKey(int k) { Click(kKeyRects[k][0] + 5, kKeyRects[k][1] + 5); }
  bool Unacknowledged(size_t index) {
    alarms::ActiveEntry e;
    return alarms::GetActiveEntry(ctx, alarms::MessageKind::kAlarm, index, &e) && e.unacknowledged;
  }
};

}  // namespace

// Newest first with 3 rows: 5 messages show indices 4, 3, 2; a sixth moves
// the first row up by one; a list scrolled to 3, 2, 1 then shows 4, 3, 2,
// keeping its distance from the newest message.
TEST(MessageList, NewestFirstKeepsItsDistanceFromTheNewest) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList(), "msglist-newest"));
  s.Raise({1, 2, 3, 4, 5});
  ASSERT_TRUE(s.Cycle());
  EXPECT_EQ(s.First(), 4);
  EXPECT_EQ(s.InUse(), 3);
  EXPECT_EQ(GetLE16(s.Record(0).data() + kLastCountAt), 5);
  // Index 3 acknowledged marks the row that shows it.
  ASSERT_TRUE(alarms::AcknowledgeAt(s.ctx, 3));
  s.Cycle();
  EXPECT_EQ(s.RowBack(0), kSelBack);
  EXPECT_EQ(s.RowBack(1), kAckedBack);
  EXPECT_EQ(s.RowBack(2), kActiveBack);

  s.Raise({1, 2, 3, 4, 5, 6});
  s.Cycle();
  EXPECT_EQ(s.First(), 5);
  EXPECT_EQ(s.RowBack(2), kAckedBack);

  ListRig t;
  ASSERT_TRUE(t.Start(MessageList(), "msglist-scrolled"));
  t.Raise({1, 2, 3, 4, 5});
  t.Cycle();
  for (int i = 0; i < 3; ++i) t.Key(keys::kDown);
  t.Cycle();
  EXPECT_EQ(t.First(), 3);
  EXPECT_EQ(t.Selected(), 2);
  t.Raise({1, 2, 3, 4, 5, 6});
  t.Cycle();
  EXPECT_EQ(t.First(), 4);
  EXPECT_EQ(t.Selected(), 2);
  // Departures move the view back down.
  t.Raise({1, 2, 3, 4});
  ASSERT_TRUE(alarms::AcknowledgeAt(t.ctx, 5));
  ASSERT_TRUE(alarms::AcknowledgeAt(t.ctx, 4));
  t.Cycle();
  EXPECT_EQ(t.First(), 2);
  EXPECT_EQ(t.InUse(), 3);
}

// Oldest first: the view starts at index 0 and arrivals leave it there.
TEST(MessageList, OldestFirstStartsAtTheOldest) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList({.oldestFirst = true}), "msglist-oldest"));
  s.Raise({1, 2});
  s.Cycle();
  EXPECT_EQ(s.First(), 0);
  EXPECT_EQ(s.InUse(), 2);
  EXPECT_EQ(s.RowBack(2), kOwnBack) << "below the last row";
  s.Raise({1, 2, 3, 4, 5});
  s.Cycle();
  EXPECT_EQ(s.First(), 0);
  EXPECT_EQ(s.InUse(), 3);
  // A view past the end is lowered so the last row shows the last message.
  s.SetView(4, 0);
  PutLE16(s.Record(0).data() + kFlagsAt, 1);
  s.Cycle();
  EXPECT_EQ(s.First(), 2);
}

// Key codes from a key action, one start view each.
TEST(MessageList, KeyCodesMoveSelectionAndView) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    bool oldestFirst;
    int first, selected;
    uint16_t code;
    int wantFirst, wantSelected;
  } const cases[] = {
      // Newest first, 6 messages in 3 rows: the view runs from 5 down to 2.
      {false, 5, 1, keys::kHome, 5, 0},
      {false, 3, 0, keys::kHome, 5, 0},
      {false, 5, 0, keys::kEnd, 2, 2},
      {false, 4, 1, keys::kUp, 4, 0},
      {false, 4, 0, keys::kUp, 5, 0},
      {false, 5, 0, keys::kLeft, 5, 0},
      {false, 4, 1, keys::kDown, 4, 2},
      {false, 4, 2, keys::kDown, 3, 2},
      {false, 2, 2, keys::kRight, 2, 2},
      // Oldest first: the view runs from 0 up to 3.
      {true, 1, 0, keys::kUp, 0, 0},
      {true, 0, 0, keys::kLeft, 0, 0},
      {true, 2, 2, keys::kDown, 3, 2},
      {true, 3, 2, keys::kRight, 3, 2},
      {true, 3, 1, keys::kHome, 3, 0},
      {true, 3, 0, keys::kHome, 0, 0},
      {true, 0, 0, keys::kEnd, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.oldestFirst ? "oldest " : "newest ") << c.first << "/" << c.selected
                                    << " code " << c.code);
    ListRig s;
    ASSERT_TRUE(s.Start(MessageList({.oldestFirst = c.oldestFirst}), "msglist-keys"));
    s.Raise({1, 2, 3, 4, 5, 6});
    s.Cycle();
    s.SetView(c.first, c.selected);
    EXPECT_TRUE(s.Key(c.code));
    EXPECT_EQ(s.First(), c.wantFirst);
    EXPECT_EQ(s.Selected(), c.wantSelected);
    // The next cycle draws the rows and keeps the view.
    EXPECT_TRUE(s.Cycle());
    EXPECT_EQ(s.First(), c.wantFirst);
    EXPECT_EQ(s.RowBack(c.wantSelected), kSelBack);
  }
}

// A key action (14) of another object reaches the list.
TEST(MessageList, KeyActionReachesTheList) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  const Json press = Json::array({Json{{"action", "sendKey"}, {"object", 7}, {"key", keys::kDown}}});
  const Json objects = Json::array({MessageList(), TouchArea(9, {250, 10, 300, 60}, press, nullptr)});
  ASSERT_TRUE(s.Open(WithTables(ScreenProject(objects, kRawDevice, kBg)), "msglist-action"));
  s.plc.SetBytes(kAlarmBits.ref(), {0x03, 0});
  s.plc.SetBytes(kAckBits.ref(), {0, 0});
  s.Cycle();
  ASSERT_EQ(s.InUse(), 2);
  s.Click(260, 20);
  EXPECT_EQ(s.Selected(), 1);
  EXPECT_TRUE(s.hooks.keys.empty());
}

// Other codes are not the list's; with no row in use the codes do nothing.
TEST(MessageList, CodesItDoesNotTake) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList(), "msglist-codes"));
  EXPECT_FALSE(s.Key(keys::kPageUp));
  EXPECT_FALSE(s.Key(65));
  EXPECT_TRUE(s.Key(keys::kDown));
  EXPECT_EQ(s.Selected(), 0);
  EXPECT_EQ(s.First(), 0);

  ListRig e;
  ASSERT_TRUE(e.Start(MessageList({.kind = kEventList}), "msglist-codes-ev"));
  e.Raise({1, 2}, kEventBits);
  e.Cycle();
  EXPECT_FALSE(e.Key(keys::kEnter)) << "an event list acknowledges nothing";
  EXPECT_TRUE(e.Key(keys::kDown));
}

// Code 13 and the acknowledge key acknowledge the alarm in the selected row.
TEST(MessageList, AcknowledgeTheSelectedAlarm) {
  KV_REQUIRE_PFBUILD();
  for (const bool oldestFirst : {false, true}) {
    SCOPED_TRACE(oldestFirst);
    ListRig s;
    ASSERT_TRUE(s.Start(MessageList({.oldestFirst = oldestFirst}), "msglist-ack"));
    s.Raise({1, 2, 3, 4, 5});
    s.Cycle();
    ASSERT_EQ(alarms::UnacknowledgedCount(s.ctx), 5u);
    s.SetView(oldestFirst ? 1 : 3,
              1);  // the selected row shows index 2 either way
    EXPECT_TRUE(s.Key(keys::kEnter));
    EXPECT_FALSE(s.Unacknowledged(2));
    EXPECT_EQ(alarms::UnacknowledgedCount(s.ctx), 4u);
    s.SetView(oldestFirst ? 1 : 3, 2);  // index 3 (oldest first) or 1
    s.ClickKey(2);
    EXPECT_FALSE(s.Unacknowledged(oldestFirst ? 3 : 1));
    EXPECT_EQ(alarms::UnacknowledgedCount(s.ctx), 3u);
  }
}

// The keys: pressed look while pressed, up and down by their functions.
TEST(MessageList, KeysByTouch) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList(), "msglist-touch-keys"));
  s.Raise({1, 2, 3, 4, 5});
  s.Cycle();
  EXPECT_EQ(s.Px(kKeyRects[1][0] + 2, kKeyRects[1][1] + 2), kKeyDown);
  s.Press(kKeyRects[1][0] + 5, kKeyRects[1][1] + 5);
  EXPECT_EQ(s.Px(kKeyRects[1][0] + 2, kKeyRects[1][1] + 2), kKeyPressed);
  EXPECT_EQ(s.ctx.focused, s.View(0).offset);
  s.Release(kKeyRects[1][0] + 5, kKeyRects[1][1] + 5);
  EXPECT_EQ(s.Px(kKeyRects[1][0] + 2, kKeyRects[1][1] + 2), kKeyDown);
  EXPECT_EQ(s.ctx.focused, 0u);
  EXPECT_EQ(s.Selected(), 1);
  s.ClickKey(0);
  EXPECT_EQ(s.Selected(), 0);
  s.ClickKey(0);
  EXPECT_EQ(s.First(), 4) << "no newer message";
  // Released off the key: drawn released, nothing happens.
  s.Press(kKeyRects[1][0] + 5, kKeyRects[1][1] + 5);
  s.Move(kKeyRects[1][0] - 5, kKeyRects[1][1] + 5);
  EXPECT_EQ(s.Px(kKeyRects[1][0] + 2, kKeyRects[1][1] + 2), kKeyDown);
  s.Release(kKeyRects[1][0] - 5, kKeyRects[1][1] + 5);
  EXPECT_EQ(s.Selected(), 0);
}

// A release in the list area selects the row under it when it is in use.
TEST(MessageList, SelectARowByTouch) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList(), "msglist-touch-row"));
  s.Raise({1, 2});
  s.Cycle();
  ASSERT_EQ(s.InUse(), 2);
  s.Press(100, kListTop + kRowHeight + 5);
  EXPECT_EQ(s.ctx.focused, s.View(0).offset);
  EXPECT_EQ(s.Record(0)[kPressedAt], 3) << "the key count marks the list area";
  s.Release(100, kListTop + kRowHeight + 5);
  EXPECT_EQ(s.ctx.focused, 0u);
  EXPECT_EQ(s.Record(0)[kPressedAt], 255);
  EXPECT_EQ(s.Selected(), 1);
  EXPECT_TRUE(s.Cycle());
  EXPECT_EQ(s.RowBack(0), kActiveBack);
  EXPECT_EQ(s.RowBack(1), kSelBack);
  // The third row is not in use.
  s.Click(100, kListTop + 2 * kRowHeight + 5);
  EXPECT_EQ(s.Selected(), 1);
  // Released outside the list area.
  s.Press(100, kListTop + 5);
  s.Release(100, 90);
  EXPECT_EQ(s.Selected(), 1);
}

// The list is not updated while it holds the focus; a message that came
// meanwhile shows once it is let go, also when released elsewhere.
TEST(MessageList, ChangesWhileHeldShowAfterRelease) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.StartWithTwo(MessageList(), "msglist-held"));
  s.Press(100, kListTop + 5);
  s.Raise({1, 2, 3});
  s.Cycle();
  EXPECT_EQ(s.InUse(), 2);
  s.Release(100, 90);
  s.Cycle();
  EXPECT_EQ(s.InUse(), 3);
  EXPECT_EQ(s.First(), 2);
  EXPECT_EQ(s.RowBack(2), kActiveBack);
}

// First drawing and row colours: frame, key area, keys released; rows in
// the selection and state colours, own colours for a state without entry,
// the rest of the list area in the background colour.
TEST(MessageList, RowsAndColours) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList(), "msglist-pixels"));
  EXPECT_TRUE(s.Cycle());
  EXPECT_EQ(s.Px(10, 10), kFrame);
  EXPECT_EQ(s.Px(100, 90), kOwnBack) << "inside the frame, below the rows";
  EXPECT_EQ(s.Px(100, 99), kFrame) << "the frame ends at the key area";
  EXPECT_EQ(s.Px(12, 102), kKeyArea);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s.Px(kKeyRects[k][0] + 2, kKeyRects[k][1] + 2), kKeyColours[k]);
  EXPECT_FALSE(s.Cycle()) << "nothing changed";

  s.Raise({1, 2, 3});
  s.Cycle();
  s.Raise({1, 3});  // 2 went, still unacknowledged: state 3, no colour entry
  s.Cycle();
  EXPECT_EQ(s.RowBack(0), kSelBack);
  EXPECT_EQ(s.RowBack(1), kOwnBack);
  EXPECT_EQ(s.RowBack(2), kActiveBack);
  // Text in the row's text colour somewhere in the row.
  bool ink = false;
  for (int x = kListLeft; x < kListLeft + 60 && !ink; ++x)
    for (int y = kListTop + kRowHeight; y < kListTop + 2 * kRowHeight; ++y) ink = ink || s.Px(x, y) == kOwnText;
  EXPECT_TRUE(ink);
  // Fewer messages than rows: the unused row takes the background.
  s.Raise({});
  ASSERT_TRUE(alarms::AcknowledgeAt(s.ctx, 0));
  s.Cycle();
  EXPECT_EQ(s.InUse(), 2);
  EXPECT_EQ(s.RowBack(2), kOwnBack);
}

// All messages gone: the rows are blanked and the run-time fields reset.
TEST(MessageList, NoMessageResetsTheList) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList({.kind = kEventList}), "msglist-reset"));
  s.Raise({1, 2, 3, 4}, kEventBits);
  s.Cycle();
  s.Key(keys::kDown);
  s.Cycle();
  EXPECT_EQ(s.RowBack(0), kActiveBack);
  s.Raise({}, kEventBits);
  EXPECT_TRUE(s.Cycle());
  for (int r = 0; r < 3; ++r) EXPECT_EQ(s.RowBack(r), kOwnBack);
  EXPECT_EQ(s.First(), 0);
  EXPECT_EQ(s.Selected(), 0);
  EXPECT_EQ(s.InUse(), 0);
  EXPECT_EQ(s.Flags(), 0);
  EXPECT_EQ(GetLE16(s.Record(0).data() + kLastCountAt), 0);
  EXPECT_FALSE(s.Cycle());
  // And it fills afresh with the newest first.
  s.Raise({1, 2, 3, 4, 5}, kEventBits);
  s.Cycle();
  EXPECT_EQ(s.First(), 4);
}

// A selected row too long for its row moves one character per step of more
// than 500 ms until its end is visible, then one back per step to the
// start, and again.
TEST(MessageList, LongSelectedRowScrolls) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(MessageList({.listRight = kListLeft + 120}), "msglist-scroll"));
  s.Raise({1, 9});
  s.Cycle();
  ASSERT_EQ(s.Flags() & kScrolls, kScrolls);
  EXPECT_EQ(s.ScrollChars(), 0);
  // Steps needed until the rest fits the row.
  std::u16string text(kLongText.begin(), kLongText.end());
  size_t steps = 0;
  while (s.graphic.TextWidth(1, std::u16string_view(text).substr(steps)) > 120) ++steps;
  ASSERT_GT(steps, 2u);

  auto pixels = [&] {
    std::vector<uint16_t> row;
    for (int x = kListLeft; x < kListLeft + 120; ++x) row.push_back(s.Px(x, kListTop + 8));
    return row;
  };
  // 500 ms is not yet a step; a cycle later it is.
  for (int i = 0; i < 49; ++i) s.Cycle();
  const std::vector<uint16_t> before = pixels();
  EXPECT_FALSE(s.Cycle()) << "500 ms";
  EXPECT_TRUE(s.Cycle());
  EXPECT_EQ(s.ScrollChars(), 1);
  EXPECT_NE(pixels(), before);
  auto step = [&] {
    for (int i = 0; i < 51; ++i) s.Cycle();
  };
  std::vector<int> seen{1};
  for (size_t i = 0; i < 2 * steps + 1; ++i) {
    step();
    seen.push_back(s.ScrollChars());
  }
  std::vector<int> want;
  for (size_t i = 1; i <= steps; ++i) want.push_back(int(i));
  for (size_t i = steps; i-- > 0;) want.push_back(int(i));
  want.push_back(1);
  want.push_back(2);
  EXPECT_EQ(seen, want);
  // A new message redraws the rows from the start.
  s.Raise({1, 2, 9});
  s.Cycle();
  EXPECT_EQ(s.ScrollChars(), 0);
  EXPECT_EQ(s.Flags() & (kScrolls | kScrollsBack), 0);
}

// The picture family: background picture, 3 rows and 2 messages show the
// newest first, the third row in the background colour; picture keys act by
// their functions.
TEST(MessageList, PictureListRowsAndKeys) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(PictureList(), "msglist-picture"));
  s.Raise({1, 2});
  EXPECT_TRUE(s.Cycle());
  EXPECT_EQ(s.Px(11, 11), kCyan) << "background picture";
  EXPECT_EQ(s.First(), 1);
  EXPECT_EQ(s.InUse(), 2);
  EXPECT_EQ(s.RowBack(0), kSelBack);
  EXPECT_EQ(s.RowBack(1), kOwnBack) << "own colours, not the state colours";
  EXPECT_EQ(s.RowBack(2), kOwnBack);
  EXPECT_EQ(s.Flags(), 0);

  // Key down: pressed picture while pressed, then the selection moves.
  s.Press(kKeyRects[1][0] + 5, kKeyRects[1][1] + 5);
  EXPECT_EQ(s.Px(kKeyRects[1][0] + 2, kKeyRects[1][1] + 2), kKeyPressed);
  s.Release(kKeyRects[1][0] + 5, kKeyRects[1][1] + 5);
  EXPECT_EQ(s.Px(kKeyRects[1][0] + 2, kKeyRects[1][1] + 2), kKeyDown);
  EXPECT_EQ(s.Selected(), 1);
  s.Cycle();
  EXPECT_EQ(s.RowBack(0), kOwnBack);
  EXPECT_EQ(s.RowBack(1), kSelBack);
  // Acknowledge: the alarm at first-row index - selected row.
  s.ClickKey(2);
  EXPECT_FALSE(s.Unacknowledged(0));
  EXPECT_TRUE(s.Unacknowledged(1));
  s.ClickKey(0);
  EXPECT_EQ(s.Selected(), 0);
  // A touch in the list area selects a row.
  s.Click(100, kListTop + kRowHeight + 3);
  EXPECT_EQ(s.Selected(), 1);
  EXPECT_EQ(s.Flags() & 1, 1);
}

// Picture list with more messages than rows: up shows the next newer message
// while there is one, down the next older one while the first row is past
// the rows.
TEST(MessageList, PictureListKeysMoveTheView) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(PictureList(), "msglist-picture-view"));
  s.Raise({1, 2, 3, 4, 5});
  s.Cycle();
  EXPECT_EQ(s.First(), 4);
  s.ClickKey(0);
  EXPECT_EQ(s.First(), 4) << "no newer message";
  s.SetView(4, 2);
  s.ClickKey(1);
  EXPECT_EQ(s.First(), 3);
  s.ClickKey(1);
  EXPECT_EQ(s.First(), 2) << "the rows show the oldest messages";
  s.ClickKey(1);
  EXPECT_EQ(s.First(), 2) << "the first row is not past the rows";
  s.ClickKey(0);
  EXPECT_EQ(s.Selected(), 1);
}

// The picture family takes no touch while no row is in use.
TEST(MessageList, PictureListIgnoresTouchWhenEmpty) {
  KV_REQUIRE_PFBUILD();
  ListRig s;
  ASSERT_TRUE(s.Start(PictureList(), "msglist-picture-empty"));
  s.Cycle();
  s.Press(kKeyRects[1][0] + 5, kKeyRects[1][1] + 5);
  EXPECT_EQ(s.Px(kKeyRects[1][0] + 2, kKeyRects[1][1] + 2), kCyan) << "not drawn pressed";
  EXPECT_EQ(s.ctx.focused, 0u);
  s.Press(100, kListTop + 5);
  EXPECT_EQ(s.ctx.focused, 0u);
}

// Damaged records: too short for the shared fields, more keys than three, a
// row height of 0, no rows. Nothing is read outside the record.
TEST(MessageList, BadRecords) {
  KV_REQUIRE_PFBUILD();
  {
    ListRig s;
    Json obj = MessageList();
    obj["fields"] = Json::array({F("u8", 0), F("u8", 0), F("rect", std::vector<int>{12, 12, 228, 72})});
    ASSERT_TRUE(s.Start(obj, "msglist-short"));
    s.Raise({1, 2});
    EXPECT_FALSE(s.Cycle());
    s.Click(100, 20);
    EXPECT_FALSE(s.Key(keys::kDown));
    EXPECT_FALSE(s.Cycle());
  }
  {
    ListRig s;
    ASSERT_TRUE(s.StartWithTwo(MessageList({.keys = 200}), "msglist-many-keys"));
    EXPECT_EQ(s.InUse(), 2);
    s.Press(100, kListTop + 5);
    EXPECT_EQ(s.Record(0)[kPressedAt], 3);
    s.Release(100, kListTop + kRowHeight + 5);
    EXPECT_EQ(s.Selected(), 1);
  }
  {
    ListRig s;
    Json obj = MessageList();
    obj["fields"][obj["fields"].size() - 2] = F("u8", 0);  // row height 0
    ASSERT_TRUE(s.StartWithTwo(obj, "msglist-zero-height"));
    s.Click(100, kListTop + 5);
    EXPECT_EQ(s.Selected(), 0);
  }
  {
    ListRig s;
    ASSERT_TRUE(s.StartWithTwo(MessageList({.rows = 0}), "msglist-no-rows"));
    EXPECT_EQ(s.InUse(), 0);
    EXPECT_TRUE(s.Key(keys::kEnter));
    EXPECT_EQ(alarms::UnacknowledgedCount(s.ctx), 2u);
  }
}
