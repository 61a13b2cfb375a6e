// The message history (type 50) over real archive files written by the
// archive writer into a folder of the test: the order of the rows, rings that
// wrapped, pages longer than one file read, the paging keys, missing and
// broken files, the half-second re-reading and the pixels of the rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/alarms/MessageArchive.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/tests/AllocationCounter.h"
#include "runtime/tests/ScreenRig.h"
#include "runtime/tests/TraceCapture.h"

using namespace kv;
using namespace kv::test;
namespace fs = std::filesystem;
using alarms::MessageKind;

namespace {

// Offsets of the run-time fields in the record.
constexpr size_t kPositionAt = 144, kRowsInUseAt = 147, kCountAt = 154, kFlagsAt = 140;

constexpr uint16_t kFrame = kWhite, kKeyArea = kMagenta, kInk = kYellow, kPaper = kBlue;
constexpr uint16_t kReleasedKey = 0x8410, kPressedKey = kBlack;
constexpr int kRowHeight = 16;
constexpr int kListLeft = 12, kListTop = 12, kListRight = 208;
const Rect kObjectRect{10, 10, 210, 140};
// Four keys below the list: 35, 37, 39, 36.
const std::vector<std::vector<int>> kKeyRects{{14, 114, 54, 134}, {64, 114, 104, 134}, {114, 114, 154, 134},
                                              {164, 114, 204, 134}};
const std::vector<int> kKeyCodes{35, 37, 39, 36};

// State colours by state index: came, gone, acknowledged.
struct Colours {
  uint16_t text, back;
};
constexpr Colours kCame{kWhite, kRed}, kGone{kBlack, kGreen}, kAcked{kBlack, kCyan};

// Record i carries number i and one of three states, so each row shows both
// which record it is and the colours of its state.
constexpr uint8_t kStates[] = {alarms::kStateCame, alarms::kStateWent, alarms::kStateAcknowledged};
uint8_t StateOf(int number) { return kStates[number % 3]; }
Colours ColoursOf(int number) {
  const uint8_t s = StateOf(number);
  return s == alarms::kStateCame ? kCame : s == alarms::kStateWent ? kGone : kAcked;
}

alarms::MessageRecord Rec(int number) {
  alarms::MessageRecord r;
  r.stamp = {0x24, 0x05, 0x17, 0x09, 0x30, 0x05, 0, 6};
  r.state = StateOf(number);
  r.number = uint16_t(number);
  return r;
}

struct Options {
  int rows = 5;
  int rowHeight = kRowHeight;
  bool oldestFirst = false;
  int keys = 4;
  uint16_t archive = 20;
  uint8_t columns = alarms::kColumnNumber;
  bool stateColours = true;
};

int ListBottom(const Options& o) { return kListTop + o.rows * o.rowHeight; }

Json KeyFields(const std::string& name, const std::vector<int>& rect, int code) {
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  return Json::array({StoreSized((name + "r").c_str(), "image", Fill(kReleasedKey), w, h),
                      StoreSized((name + "p").c_str(), "image", Fill(kPressedKey), w, h), F("rect", rect),
                      F("u8", code), F("u8", 0), F("size16", name + "r"), F("offset", name + "r"),
                      F("offset", name + "p")});
}

// A type 50 record laid out field by field; the list area holds the rows.
Json History(const Options& o) {
  const int bottom = ListBottom(o);
  Json fields = Json::array({F("u8", 0), F("u8", 0), F("rect", {kListLeft, kListTop, kListRight, bottom}),
                             F("rect", {12, 112, 208, 136}), F("color", kFrame), F("color", kKeyArea),
                             F("color", kInk), F("color", kPaper), F("zeros", 4), F("u8", 1), F("u8", o.keys)});
  for (int k = 0; k < 4; ++k) {
    if (k < o.keys) {
      for (const Json& f : KeyFields("key" + std::to_string(k), kKeyRects[size_t(k)], kKeyCodes[size_t(k)]))
        fields.push_back(f);
    } else {
      fields.push_back(F("zeros", 20));
    }
  }
  for (const Json& f : Json::array({F("u8", o.columns | (o.oldestFirst ? 0x80 : 0)), F("u8", 255),
                                    F("u16", o.archive), F("u8", o.rows), F("u8", o.rowHeight), F("u16", 0),
                                    F("u16", 0), F("u16", 0), F("u8", 0), F("u8", 0), F("zeros", 6), F("u16", 0)}))
    fields.push_back(f);
  Json obj = InputObj(50, 7, {kObjectRect.left, kObjectRect.top, kObjectRect.right, kObjectRect.bottom}, fields);
  if (o.stateColours) {
    obj["attributeFlags"] = 0x0040;
    obj["attributes"] = Json::array(
        {Json{{"code", 157},
              {"fields", Json::array({F("u8", 3), F("u8", 2), F("u8", 0), F("color", kAcked.text),
                                      F("color", kAcked.back), F("u8", 0), F("u8", 0), F("color", kCame.text),
                                      F("color", kCame.back), F("u8", 1), F("u8", 0), F("color", kGone.text),
                                      F("color", kGone.back)})}}});
  }
  return obj;
}

Json Table(int capacity, bool alarm) {
  Json t{{"format", 2},
         {"statusChars", alarm ? Json::array({"K", "G", "Q"}) : Json::array({"K", "G"})},
         {"capacity", capacity},
         {"bits", Json{{"area", "M"}, {"type", "BYTE"}, {"byte", alarm ? 100 : 110}, {"size", 4}}},
         {"messages", Json::array({alarm ? Json{{"number", 1}, {"group", 1}} : Json{{"number", 1}}})}};
  if (alarm) t["acknowledge"] = Json{{"area", "M"}, {"type", "BYTE"}, {"byte", 120}, {"size", 4}};
  return t;
}

Json Project(const Json& objects, int height = 240) {
  Json d = WithTestFont(ScreenProject(objects, kRawDevice, kBlack));
  d["project"]["height"] = height;
  d["alarms"] = Table(100, true);
  d["events"] = Table(100, false);
  return d;
}

class MessageHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "kv_message_history_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(MessageKind kind = MessageKind::kAlarm) const { return folder_ + alarms::ArchiveFileName(kind); }

  // Appends the records numbered from..to to the archive file as the
  // archive step does, in batches the write buffer holds.
  void Write(int from, int to, int capacity, MessageKind kind = MessageKind::kAlarm) {
    std::vector<uint8_t> buffer(alarms::kWriteBufferSize);
    for (int at = from; at <= to;) {
      alarms::ResetWriteBuffer(buffer);
      for (int i = 0; i < 200 && at <= to; ++i, ++at) alarms::AppendToWriteBuffer(buffer, Rec(at), 2);
      ASSERT_TRUE(alarms::WriteArchiveFile(Path(kind), kind, 2, uint16_t(capacity), buffer));
    }
  }

  bool Open(ScreenRig& s, const Options& o, int height = 240) {
    if (!s.Open(Project(Json::array({History(o)}), height), "history")) return false;
    s.ctx.archiveFolder = folder_;
    options_ = o;
    return true;
  }

  // A reading when due: the clock moves on past the half second.
  void ReadAgain(ScreenRig& s) {
    s.ctx.now += 500;
    s.Update();
  }

  // The list area shows `numbers` row by row, each in its state's colours,
  // and the background below them: the same texts laid out by the engine
  // over the screen change nothing. (A single line fills its row only beside
  // the text, so what lies under a short line's text stays as it was.)
  void ExpectRows(ScreenRig& s, const std::vector<int>& numbers) {
    const Rect list{kListLeft, kListTop, kListRight, ListBottom(options_)};
    const std::vector<uint16_t> shown = Grab(s, list);
    int top = list.top;
    for (size_t r = 0; r < numbers.size(); ++r, top += options_.rowHeight) {
      const Colours c = ColoursOf(numbers[r]);
      s.graphic.DrawTextAnsi({list.left, top, list.right, top + options_.rowHeight}, 1, layout::kFill, c.text, c.back,
                             std::to_string(numbers[r]));
    }
    s.host.Screen().FillRect(list.left, top, list.right, list.bottom, kPaper);
    const std::vector<uint16_t> want = Grab(s, list);
    EXPECT_TRUE(shown == want) << "expected rows " << ::testing::PrintToString(numbers);
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i] != shown[i]) {
        ADD_FAILURE() << "first difference at x " << list.left + int(i) % list.Width() << " y "
                      << list.top + int(i) / list.Width() << ": " << shown[i] << " instead of " << want[i];
        break;
      }
    (void)s.host.Screen().frame().TakeInvalid();
  }

  static std::vector<uint16_t> Grab(ScreenRig& s, const Rect& r) {
    std::vector<uint16_t> px;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) px.push_back(s.Px(x, y));
    return px;
  }

  static uint16_t Field16(ScreenRig& s, size_t at) { return GetLE16(s.Record(0).data() + at); }
  static uint16_t Position(ScreenRig& s) { return Field16(s, kPositionAt); }
  static uint8_t RowsInUse(ScreenRig& s) { return s.Record(0)[kRowsInUseAt]; }
  static uint16_t Count(ScreenRig& s) { return Field16(s, kCountAt); }

  void SendKey(ScreenRig& s, uint16_t code) {
    const ObjectTypeOps* ops = FindObjectType(50);
    ASSERT_TRUE(ops && ops->key);
    std::optional<ObjectCall> call = CallOnScreen(s.ctx, s.View(0));
    ASSERT_TRUE(call);
    EXPECT_TRUE(ops->key(*call, code));
  }

  bool Traced(const std::string& line) const {
    for (const auto& l : trace_)
      if (l == line) return true;
    return false;
  }

  std::string folder_;
  TraceCapture traceCapture_;
  std::vector<std::string>& trace_ = traceCapture_.lines;
  Options options_;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) v.push_back(i);
  return v;
}

}  // namespace

// The first drawing: frame, background, key area in its colour, the keys
// released; the file is read at once.
TEST_F(MessageHistory, FirstDrawing) {
  KV_REQUIRE_PFBUILD();
  Write(1, 7, 20);
  ScreenRig s;
  ASSERT_TRUE(Open(s, {}));
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(kObjectRect.left, kObjectRect.top), kFrame);
  EXPECT_EQ(s.Px(kObjectRect.right - 1, kObjectRect.bottom - 1), kFrame);
  EXPECT_EQ(s.Px(11, 100), kPaper) << "inside the frame";
  EXPECT_EQ(s.Px(13, 113), kKeyArea);
  for (const auto& k : kKeyRects) EXPECT_EQ(s.Px(k[0] + 1, k[1] + 1), kReleasedKey);
  EXPECT_EQ(s.Px(100, 5), kBlack) << "nothing outside the object";
  ExpectRows(s, {7, 6, 5, 4, 3});
  EXPECT_EQ(Count(s), 7);
  EXPECT_EQ(RowsInUse(s), 5);
  EXPECT_EQ(Position(s), 0);
  EXPECT_EQ(Field16(s, kFlagsAt) & 1, 0) << "the reading is done";
  EXPECT_TRUE(trace_.empty());
}

// A key area in the background colour is not filled; its keys are drawn.
TEST_F(MessageHistory, KeyAreaInTheBackgroundColourStaysUnfilled) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  Json obj = History({});
  obj["fields"][5] = F("color", kPaper);
  ASSERT_TRUE(s.Open(Project(Json::array({obj})), "history-keyarea"));
  s.ctx.archiveFolder = folder_;
  s.Update();
  EXPECT_EQ(s.Px(13, 113), kPaper);
  EXPECT_EQ(s.Px(15, 115), kReleasedKey);
}

// Newest or oldest first, with fewer records than rows (the rest of the list
// is background) and with more.
TEST_F(MessageHistory, OrderOfTheRows) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    int records;
    bool oldestFirst;
    std::vector<int> rows;
  } const cases[] = {
      {"newest first", 7, false, {7, 6, 5, 4, 3}},
      {"oldest first", 7, true, {1, 2, 3, 4, 5}},
      {"newest first, fewer than the rows", 3, false, {3, 2, 1}},
      {"oldest first, fewer than the rows", 3, true, {1, 2, 3}},
      {"as many as the rows", 5, false, {5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path());
    Write(1, c.records, 20);
    ScreenRig s;
    Options o;
    o.oldestFirst = c.oldestFirst;
    ASSERT_TRUE(Open(s, o));
    s.Update();
    ExpectRows(s, c.rows);
    EXPECT_EQ(RowsInUse(s), c.rows.size());
    EXPECT_EQ(Count(s), c.records);
  }
}

// Once the ring is full the oldest record sits at the next-write offset and
// the order wraps from the end of the file to its start, in both orders and
// on every page.
TEST_F(MessageHistory, FullRingThatWrapped) {
  KV_REQUIRE_PFBUILD();
  Write(1, 23, 10);  // records 14..23; 21, 22, 23 in the first slots
  for (bool oldest : {false, true}) {
    SCOPED_TRACE(oldest ? "oldest first" : "newest first");
    ScreenRig s;
    Options o;
    o.oldestFirst = oldest;
    ASSERT_TRUE(Open(s, o));
    s.Update();
    EXPECT_EQ(Count(s), 10);
    ExpectRows(s, oldest ? Range(14, 18) : Range(23, 19));
    SendKey(s, 40);
    s.Update();
    ExpectRows(s, oldest ? Range(19, 23) : Range(18, 14));
  }
}

// A page longer than one file read takes several, also across the wrap:
// 70 rows of a full ring of 100 whose newest record is in slot 49.
TEST_F(MessageHistory, PageOfMoreRecordsThanOneRead) {
  KV_REQUIRE_PFBUILD();
  Write(1, 150, 100);  // records 51..150
  for (bool oldest : {false, true}) {
    SCOPED_TRACE(oldest ? "oldest first" : "newest first");
    ScreenRig s;
    Options o;
    o.rows = 70;
    o.rowHeight = 14;
    o.keys = 0;
    o.oldestFirst = oldest;
    ASSERT_TRUE(Open(s, o, 1000));
    s.Update();
    EXPECT_EQ(RowsInUse(s), 70);
    ExpectRows(s, oldest ? Range(51, 120) : Range(150, 81));
    SendKey(s, 40);
    s.Update();
    EXPECT_EQ(Position(s), 70);
    ExpectRows(s, oldest ? Range(121, 150) : Range(80, 51));
  }
}

// The paging keys, given as key codes: the position they lead to from the
// first page, and the rows shown there (23 records, 5 rows).
TEST_F(MessageHistory, PagingKeys) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    std::vector<uint16_t> codes;
    uint16_t position;
  } const cases[] = {
      {"down one page", {40}, 5},
      {"right one page", {39}, 5},
      {"down to the last full page", {40, 40, 40, 40}, 20},
      {"down stops before the end", {40, 40, 40, 40, 40}, 20},
      {"end", {35}, 18},
      {"end, then down", {35, 40}, 18},
      {"end, then up", {35, 38}, 13},
      {"end, then left", {35, 37}, 13},
      {"up not below 0", {40, 38, 38}, 0},
      {"up from inside the first page", {35, 38, 38, 38, 38}, 0},
      {"home", {40, 40, 36}, 0},
  };
  Write(1, 23, 50);
  for (bool oldest : {false, true}) {
    ScreenRig s;
    Options o;
    o.oldestFirst = oldest;
    ASSERT_TRUE(Open(s, o));
    s.Update();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (oldest ? ", oldest first" : ", newest first"));
      SendKey(s, 36);
      s.Update();
      for (uint16_t code : c.codes) SendKey(s, code);
      s.Update();
      EXPECT_EQ(Position(s), c.position);
      const int first = oldest ? 1 + c.position : 23 - c.position;
      const int shown = std::min(5, 23 - c.position);
      ExpectRows(s, oldest ? Range(first, first + shown - 1) : Range(first, first - shown + 1));
    }
  }
}

// Codes that are no paging keys are not taken; a key without records only
// asks for a reading.
TEST_F(MessageHistory, KeysWithoutRecordsAndOtherCodes) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(Open(s, {}));
  s.Update();
  const ObjectTypeOps* ops = FindObjectType(50);
  std::optional<ObjectCall> call = CallOnScreen(s.ctx, s.View(0));
  ASSERT_TRUE(call);
  for (uint16_t code : {13, 34, 41}) EXPECT_FALSE(ops->key(*call, code)) << code;
  EXPECT_EQ(Field16(s, kFlagsAt) & 1, 0);
  EXPECT_TRUE(ops->key(*call, 40));
  EXPECT_EQ(Field16(s, kFlagsAt) & 1, 1) << "a new reading";
  EXPECT_EQ(Position(s), 0);
  Write(1, 3, 10);
  s.Update();
  ExpectRows(s, {3, 2, 1});
}

// Touch on the keys: pressed while held, the code of the key's record sent
// on release; a move off lets go; a key action reaches the object too.
TEST_F(MessageHistory, TouchAndKeyAction) {
  KV_REQUIRE_PFBUILD();
  Write(1, 23, 50);
  const Json sendDown = Json::array({Json{{"action", "sendKey"}, {"object", 7}, {"key", 40}}});
  ScreenRig s;
  ASSERT_TRUE(s.Open(Project(Json::array({History({}), TouchArea(1, {250, 200, 300, 230}, nullptr, sendDown)})),
                     "history-touch"));
  s.ctx.archiveFolder = folder_;
  s.Update();
  const size_t offset = s.View(0).offset;
  s.Press(120, 120);  // the key sending 39
  EXPECT_EQ(s.Px(120, 120), kPressedKey);
  EXPECT_EQ(s.ctx.focused, offset);
  s.Release(121, 121);
  EXPECT_EQ(s.Px(120, 120), kReleasedKey);
  EXPECT_EQ(s.ctx.focused, 0u);
  s.Update();
  EXPECT_EQ(Position(s), 5);
  ExpectRows(s, Range(18, 14));

  s.Press(20, 120);  // 35
  s.Move(20, 100);
  EXPECT_EQ(s.Px(20, 120), kReleasedKey);
  s.Release(20, 120);
  s.Update();
  EXPECT_EQ(Position(s), 5) << "let go before the release";

  s.Click(20, 120);
  s.Update();
  EXPECT_EQ(Position(s), 18);
  s.Click(180, 120);  // 36
  s.Update();
  EXPECT_EQ(Position(s), 0);

  s.Click(260, 210);
  s.Update();
  EXPECT_EQ(Position(s), 5);
  EXPECT_TRUE(s.hooks.keys.empty()) << "taken by the object";
}

// A missing file blanks the list that showed records and starts over; open
// and read errors are traced and leave the object as it was.
TEST_F(MessageHistory, MissingFileBlanksTheList) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(Open(s, {}));
  s.Update();
  ExpectRows(s, {});
  EXPECT_EQ(RowsInUse(s), 0);
  Write(1, 23, 50);
  ReadAgain(s);
  SendKey(s, 40);
  s.Update();
  ExpectRows(s, Range(18, 14));
  fs::remove(Path());
  ReadAgain(s);
  ExpectRows(s, {});
  EXPECT_EQ(Position(s), 0);
  EXPECT_EQ(RowsInUse(s), 0);
  EXPECT_EQ(Count(s), 0);
  EXPECT_TRUE(trace_.empty()) << "no file is no error";
  // Nothing shown: the list is left alone.
  s.host.Screen().FillRect(kListLeft, kListTop, kListRight, kListTop + 4, kGreen);
  ReadAgain(s);
  EXPECT_EQ(s.Px(kListLeft, kListTop), kGreen);
  // No archive folder at all counts as no file.
  Write(1, 2, 50);
  ReadAgain(s);
  ExpectRows(s, {2, 1});
  s.ctx.archiveFolder.clear();
  ReadAgain(s);
  ExpectRows(s, {});
}

TEST_F(MessageHistory, BrokenFilesAreTracedAndLeaveTheObject) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* trace;
  } const cases[] = {
      {"header cut short",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::trunc) << "AX";
       },
       "VISU: Error msg archive file read"},
      {"fewer records than the header counts",
       [](const std::string& p) { fs::resize_file(p, alarms::kFileHeaderSize + alarms::kRecordSize); },
       "VISU: Error msg archive file read"},
      {"a folder in its place",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "VISU: Error msg archive file read"},
      {"a pipe in its place",
       [](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       "VISU: Error msg archive file pos set"},
      {"a link to itself",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_symlink(p, p);
       },
       "VISU: Error msg archive file open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path());
    Write(1, 7, 20);
    ScreenRig s;
    ASSERT_TRUE(Open(s, {}));
    s.Update();
    ExpectRows(s, Range(7, 3));
    SendKey(s, 40);
    s.Update();
    ExpectRows(s, {2, 1});
    c.make(Path());
    trace_.clear();
    ReadAgain(s);
    EXPECT_TRUE(Traced(c.trace)) << ::testing::PrintToString(trace_);
    ExpectRows(s, {2, 1});
    EXPECT_EQ(Position(s), 5);
    EXPECT_EQ(RowsInUse(s), 5);
    EXPECT_EQ(Count(s), 7);
  }
}

// The file is read again once more than 500 ms (16-bit time) have passed
// since the last reading, also when the millisecond clock wraps.
TEST_F(MessageHistory, ReadAgainAfterHalfASecond) {
  KV_REQUIRE_PFBUILD();
  for (uint32_t start : {1000u, 65300u}) {
    SCOPED_TRACE(start);
    fs::remove(Path());
    Write(1, 3, 20);
    ScreenRig s;
    ASSERT_TRUE(Open(s, {}));
    s.ctx.now = start - 10;
    s.Update();  // the clock moves on 10 ms to `start`
    ExpectRows(s, {3, 2, 1});
    Write(4, 4, 20);
    s.ctx.now = start + 490;
    EXPECT_FALSE(s.Update()) << "500 ms";
    ExpectRows(s, {3, 2, 1});
    EXPECT_TRUE(s.Update()) << "510 ms";
    ExpectRows(s, {4, 3, 2, 1});
  }
}

// Without the state colour attribute the rows take the object's colours;
// the column mask chooses the parts of the line.
TEST_F(MessageHistory, ObjectColoursAndColumns) {
  KV_REQUIRE_PFBUILD();
  Write(1, 2, 20);
  ScreenRig s;
  Options o;
  o.stateColours = false;
  o.columns = alarms::kColumnStatus | alarms::kColumnNumber;
  ASSERT_TRUE(Open(s, o));
  s.Update();
  const Rect list{kListLeft, kListTop, kListRight, ListBottom(o)};
  const std::vector<uint16_t> shown = Grab(s, list);
  s.host.Screen().FillRect(list.left, list.top + 2 * kRowHeight, list.right, list.bottom, kPaper);
  s.graphic.DrawTextAnsi({list.left, list.top, list.right, list.top + kRowHeight}, 1, layout::kFill, kInk, kPaper,
                         "  Q 2");
  s.graphic.DrawTextAnsi({list.left, list.top + kRowHeight, list.right, list.top + 2 * kRowHeight}, 1, layout::kFill,
                         kInk, kPaper, " G  1");
  EXPECT_TRUE(shown == Grab(s, list));
}

// Any other archive code than 20 reads the event archive.
TEST_F(MessageHistory, EventArchive) {
  KV_REQUIRE_PFBUILD();
  Write(1, 9, 20);
  Write(101, 102, 20, MessageKind::kEvent);
  ScreenRig s;
  Options o;
  o.archive = 22;
  ASSERT_TRUE(Open(s, o));
  s.Update();
  ExpectRows(s, {102, 101});
}

// Once drawn, the readings allocate nothing, however many pieces they take.
TEST_F(MessageHistory, ReadingsAllocateNothing) {
  KV_REQUIRE_PFBUILD();
  Write(1, 150, 100);
  ScreenRig s;
  Options o;
  o.rows = 70;
  o.rowHeight = 14;
  o.keys = 0;
  ASSERT_TRUE(Open(s, o, 1000));
  s.Update();
  CountAllocations(true);
  for (int i = 0; i < 3; ++i) {
    s.ctx.now += 500;
    s.Update();
  }
  CountAllocations(false);
  EXPECT_EQ(Allocations(), 0);
  ExpectRows(s, Range(150, 81));
}

// A record too short for its fields is never drawn.
TEST_F(MessageHistory, ShortRecordIsNotDrawn) {
  KV_REQUIRE_PFBUILD();
  Write(1, 3, 20);
  ScreenRig s;
  Json obj = History({});
  obj["fields"].erase(obj["fields"].size() - 1);  // the count field
  obj.erase("attributes");
  obj.erase("attributeFlags");
  ASSERT_TRUE(s.Open(Project(Json::array({obj})), "history-short"));
  s.ctx.archiveFolder = folder_;
  EXPECT_FALSE(s.Update());
  EXPECT_EQ(s.Px(kObjectRect.left, kObjectRect.top), kBlack);
}
