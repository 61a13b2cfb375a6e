// Alarm and event tables: their bytes in both formats, the messages for bad
// descriptions and what --dump makes of sound and damaged tables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/tests/PfBuild.h"
#include "tools/pfbuild/tests/ExpectedBytes.h"
#include "tools/pfbuild/ProjectDump.h"

using namespace kv;
using kv::test::Json;

namespace {

using kv::test::Bytes;

// The file offset the builder chose for a text block, read from the built
// definition (offsets depend on the layout; the block itself is checked apart).
uint32_t OffsetAt(std::span<const uint8_t> sec, size_t pos) { return sec.size() >= pos + 4 ? GetLE32(&sec[pos]) : 0; }

// Alarm bit area of 16 bytes at byte 0 of data block 10; kBitsRef below holds the 10 bytes the
// builder writes for it, which the dump prints as "area 0x84 type 2 DB 10 byte 0 (16 bytes)".
const Json kBits{{"area", "DB"}, {"db", 10}, {"type", "BYTE"}, {"byte", 0}, {"size", 16}};
// Acknowledge area: the 16 bytes right after the bit area, in the same block.
const Json kAck{{"area", "DB"}, {"db", 10}, {"type", "BYTE"}, {"byte", 16}, {"size", 16}};
const Json kBool{{"area", "M"}, {"type", "BOOL"}, {"byte", 3}, {"bit", 5}};
// An INT at byte 40 of block 10, so its reference records a size of 2 bytes.
const Json kInt{{"area", "DB"}, {"db", 10}, {"type", "INT"}, {"byte", 40}};

// Alarm table description with every header key set. In format 1 the header comes to 38 bytes: six
// zero bytes, three 16-bit status characters, the date and time format bytes, two 10-byte area
// references, then the 16-bit definition count and capacity.
Json Alarms(int format, const Json& messages) {
  return Json{{"format", format}, {"statusChars", {"K", "G", "Q"}}, {"dateFormat", 20}, {"timeFormat", 1},
              {"bits", kBits},    {"acknowledge", kAck},           {"capacity", 100},  {"messages", messages}};
}

// Event table description with two status characters and only a bit area, no acknowledge area, so
// the event header is 26 bytes (6 + 4 + 2 + 10 + 4), with the date format byte before the time
// format byte.
Json Events(int format, const Json& messages) {
  return Json{{"format", format}, {"statusChars", {"+", "-"}}, {"timeFormat", 0}, {"dateFormat", 3},
              {"bits", {{"area", "M"}, {"type", "BYTE"}, {"byte", 100}, {"size", 4}}},
              {"capacity", 500},  {"messages", messages}};
}

// A null table leaves its key out of the minimal project, so the builder writes no section for it.
Json WithTables(const Json& alarms, const Json& events) {
  Json d = kv::test::MinimalProject();
  if (!alarms.is_null()) d["alarms"] = alarms;
  if (!events.is_null()) d["events"] = events;
  return d;
}

// A built file loaded back through the runtime's ProjectFile; ok turns true only when Build got
// past both of its assertions.
struct Built {
  ProjectFile project;
  bool ok = false;
  // Returns the bytes of section id, or an empty span when the directory has no such entry, so a
  // size check on a missing section fails instead of reading nothing.
  std::span<const uint8_t> Section(uint16_t id) const {
    const DirectoryEntry* e = project.FindEntry(id);
    return e ? project.View(e->offset, e->size) : std::span<const uint8_t>{};
  }
};

// ASSERT_* in a void helper returns from the helper only, not from the test, so the caller has to
// check out->ok before using the project.
void Build(const Json& d, Built* out) {
  const auto r = kv::test::RunPfBuild(d, "messages");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ASSERT_EQ(out->project.LoadFromBytes(r.bytes), 0);
  out->ok = true;
}

// Copies a span into a vector so EXPECT_EQ can compare it with Bytes::b and print both sides on a
// mismatch.
std::vector<uint8_t> Vec(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// Header fields shared by the cases below.
const std::vector<uint8_t> kBitsRef{0x84, 2, 10, 0, 0, 0, 16, 0, 0, 0};
// Same layout as kBitsRef with byte 16: area code, type code, 16-bit block, byte and size, then
// two bytes that stay zero for a whole-byte area.
const std::vector<uint8_t> kAckRef{0x84, 2, 10, 0, 16, 0, 16, 0, 0, 0};
// Marker area 0x83, type 1, byte 3, size 1; the last two bytes hold 0x20, which equals 1 << 5, and
// the bit number 5.
const std::vector<uint8_t> kBoolRef{0x83, 1, 0, 0, 3, 0, 1, 0, 0x20, 5};
const std::vector<uint8_t> kIntRef{0x84, 5, 10, 0, 40, 0, 2, 0, 0, 0};
// Event bit area: marker byte 100, 4 bytes; the block field is zero because no block is named.
const std::vector<uint8_t> kEventBitsRef{0x83, 2, 0, 0, 100, 0, 4, 0, 0, 0};

// Appends v and hands b back, so a chain such as Ref(want, kBoolRef).U16(0) can go on writing.
Bytes& Ref(Bytes& b, const std::vector<uint8_t>& v) {
  b.b.insert(b.b.end(), v.begin(), v.end());
  return b;
}

}  // namespace

// Format 1 definitions are 18 bytes each: number byte, group byte, 10-byte value reference, 16-bit
// text size and 32-bit text offset.
TEST(PfBuildMessages, AlarmTableFormat1Bytes) {
  KV_REQUIRE_PFBUILD();
  // Numbers 1, 128 and 7 must stay in the order given; 128 is the top of the format 1 range.
  const Json msgs = Json::array({Json{{"number", 1}, {"group", 1}, {"text", {{"1033", "Pump"}, {"1031", "Pumpe"}}}},
                                 Json{{"number", 128}, {"group", 0}, {"value", kBool}},
                                 Json{{"number", 7}, {"group", 255}, {"value", kInt}, {"text", {{"1033", "Hi"}}}}});
  Built b;
  Build(WithTables(Alarms(1, msgs), nullptr), &b);
  ASSERT_TRUE(b.ok);
  // One format is written per table, so the format 2 alarm section must be absent.
  EXPECT_EQ(b.project.FindEntry(kSectionAlarms2), nullptr);
  const std::span<const uint8_t> sec = b.Section(kSectionAlarms1);
  // The 38-byte header plus three 18-byte definitions makes 92 bytes.
  ASSERT_EQ(sec.size(), 38u + 3 * 18u);

  Bytes want;
  want.Zeros(6).U16('K').U16('G').U16('Q').U8(20).U8(1);
  Ref(want, kBitsRef);
  Ref(want, kAckRef);
  // Count 3, capacity 100. Entry 0 starts at 38 and its text offset field at 38 + 14 = 52; that
  // offset is read back from the section itself, so this comparison checks everything except where
  // the block landed, and the block at that offset is compared on its own at the end of the test.
  want.U16(3).U16(100);
  // 1: group 1, no value, text of two translations (4 + 2 * 6 + 10 + 12 bytes).
  want.U8(1).U8(1).Zeros(10).U16(38).U32(OffsetAt(sec, 38 + 14));
  // 128: group 0, a BOOL value, no text.
  want.U8(128).U8(0);
  // No text: size 0 and offset 0.
  Ref(want, kBoolRef).U16(0).U32(0);
  // 7: group 255, an INT value, one translation (4 + 6 + 6 bytes).
  want.U8(7).U8(255);
  // Entry 2 begins at 38 + 2 * 18 = 74, so its offset field is at 88; 16 bytes are a 4-byte head,
  // one 6-byte translation entry and the 6 bytes written for "Hi".
  Ref(want, kIntRef).U16(16).U32(OffsetAt(sec, 38 + 36 + 14));
  EXPECT_EQ(Vec(sec), want.b);

  Bytes text1;
  // The head is a zero word and the translation count 2; each translation then takes six bytes
  // (language, byte length, start in the block), so "Pump" starts at 4 + 2 * 6 = 16 with 10 bytes
  // and "Pumpe" at 16 + 10 = 26.
  text1.U16(0).U16(2).U16(1033).U16(10).U16(16).U16(1031).U16(12).U16(26).Utf16(u"Pump").Utf16(u"Pumpe");
  EXPECT_EQ(Vec(b.project.View(OffsetAt(sec, 38 + 14), 38)), text1.b);
  Bytes text3;
  text3.U16(0).U16(1).U16(1033).U16(6).U16(10).Utf16(u"Hi");
  EXPECT_EQ(Vec(b.project.View(OffsetAt(sec, 38 + 36 + 14), 16)), text3.b);
}

// Format 2 definitions are 20 bytes: a 16-bit number, the group, a zero byte, then the same value
// reference, text size and offset as format 1; 32767 is the largest number accepted.
TEST(PfBuildMessages, AlarmTableFormat2Bytes) {
  KV_REQUIRE_PFBUILD();
  const Json msgs = Json::array({Json{{"number", 1000}, {"group", 7}, {"value", kInt}, {"text", {{"1033", "Hi"}}}},
                                 Json{{"number", 32767}, {"group", 0}, {"value", nullptr}, {"text", nullptr}}});
  Json alarms = Alarms(2, msgs);
  // Status characters given three ways: a one-character string, an integer code, and a string
  // holding a hexadecimal code, which the expected header takes as the code 0x41 rather than as
  // text.
  alarms["statusChars"] = {"Ä", 0x2192, "0x41"};
  // With dateFormat and capacity left out the header carries 0 for both.
  alarms.erase("dateFormat");
  alarms.erase("capacity");
  Built b;
  Build(WithTables(alarms, nullptr), &b);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.project.FindEntry(kSectionAlarms1), nullptr);
  const std::span<const uint8_t> sec = b.Section(kSectionAlarms2);
  // 38 + 2 * 20 = 78 bytes.
  ASSERT_EQ(sec.size(), 38u + 2 * 20u);

  Bytes want;
  want.Zeros(6).U16(0xC4).U16(0x2192).U16(0x41).U8(0).U8(1);
  Ref(want, kBitsRef);
  Ref(want, kAckRef);
  want.U16(2).U16(0);
  want.U16(1000).U8(7).U8(0);
  Ref(want, kIntRef).U16(16).U32(OffsetAt(sec, 38 + 16));
  // A null value and a null text give an all-zero reference, text size 0 and offset 0.
  want.U16(32767).U8(0).U8(0).Zeros(10).U16(0).U32(0);
  EXPECT_EQ(Vec(sec), want.b);
  // Asks for language 1031, which this block lacks, and still expects its only translation.
  EXPECT_EQ(b.project.GetText(OffsetAt(sec, 38 + 16), 16, 1031), u"Hi");
}

TEST(PfBuildMessages, EventTableBytesInBothFormats) {
  KV_REQUIRE_PFBUILD();
  // Events have no group; the second message gives its text as an array of lang/text objects
  // rather than a language-keyed object.
  const Json msgs = Json::array({Json{{"number", 128}, {"value", kBool}},
                                 Json{{"number", 2}, {"text", Json::array({Json{{"lang", 1036}, {"text", "Porte"}}})}}});
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    Built b;
    Build(WithTables(nullptr, Events(format, msgs)), &b);
    ASSERT_TRUE(b.ok);
    // Definition size per format, 18 or 20 bytes, with the 26-byte event header in front.
    const size_t entry = format == 1 ? 18 : 20;
    EXPECT_EQ(b.project.FindEntry(format == 1 ? kSectionEvents2 : kSectionEvents1), nullptr);
    const std::span<const uint8_t> sec = b.Section(format == 1 ? kSectionEvents1 : kSectionEvents2);
    ASSERT_EQ(sec.size(), 26u + 2 * entry);

    Bytes want;
    want.Zeros(6).U16('+').U16('-').U8(3).U8(0);
    Ref(want, kEventBitsRef);
    want.U16(2).U16(500);
    // The byte after the number is zero; alarms keep their group there.
    if (format == 1) want.U8(128).U8(0);
    else want.U16(128).U8(0).U8(0);
    Ref(want, kBoolRef).U16(0).U32(0);
    if (format == 1) want.U8(2).U8(0);
    else want.U16(2).U8(0).U8(0);
    // The last definition's text offset is the section's final four bytes; 22 = 4-byte head +
    // 6-byte entry + 12 bytes for "Porte".
    want.Zeros(10).U16(22).U32(OffsetAt(sec, 26 + 2 * entry - 4));
    EXPECT_EQ(Vec(sec), want.b);

    Bytes text;
    text.U16(0).U16(1).U16(1036).U16(12).U16(10).Utf16(u"Porte");
    EXPECT_EQ(Vec(b.project.View(OffsetAt(sec, 26 + 2 * entry - 4), 22)), text.b);
  }
}

// A number given twice is written twice, in order; the runtime has to cope.
TEST(PfBuildMessages, RepeatedNumbersAreWrittenAsGiven) {
  KV_REQUIRE_PFBUILD();
  const Json msgs = Json::array({Json{{"number", 5}, {"group", 1}}, Json{{"number", 5}, {"group", 2}}});
  Built b;
  Build(WithTables(Alarms(1, msgs), nullptr), &b);
  ASSERT_TRUE(b.ok);
  const std::span<const uint8_t> sec = b.Section(kSectionAlarms1);
  ASSERT_EQ(sec.size(), 38u + 2 * 18u);
  // The definition count is the 16-bit field at header offset 34; the two entries start at 38 and
  // at 38 + 18 = 56.
  EXPECT_EQ(GetLE16(&sec[34]), 2u);
  EXPECT_EQ(sec[38], 5);
  EXPECT_EQ(sec[39], 1);
  EXPECT_EQ(sec[56], 5);
  EXPECT_EQ(sec[57], 2);
}

// Message lines draw the texts and the status characters: the fonts hold them.
TEST(PfBuildMessages, FontsHoldMessageTextsAndStatusCharacters) {
  KV_REQUIRE_PFBUILD();
  Json alarms = Alarms(1, Json::array({Json{{"number", 1}, {"group", 0}, {"text", {{"1033", "Zz"}}}}}));
  alarms["statusChars"] = {"Ä", "Ö", "Ü"};
  Json d = WithTables(alarms, nullptr);
  // ascii false keeps the font to the characters the project itself uses.
  d["fonts"] = Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 12}, {"ascii", false}}});
  const auto r = kv::test::RunPfBuild(d, "message-fonts");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string dump;
  ASSERT_EQ(kv::test::RunPfBuildArgs({"--dump", r.path}, &dump, nullptr), 0) << dump;
  // Z, z and the three umlauts make five glyphs, the lowest U+005A and the highest U+00DC; "Zz"
  // alone would give only two.
  EXPECT_NE(dump.find("5 glyphs U+005A .. U+00DC"), std::string::npos) << dump;
}

TEST(PfBuildMessages, BadTablesNameTheJsonPath) {
  KV_REQUIRE_PFBUILD();
  const Json one = Json::array({Json{{"number", 1}, {"group", 1}}});
  const Json a1 = WithTables(Alarms(1, one), nullptr);
  const Json a2 = WithTables(Alarms(2, one), nullptr);
  const Json e1 = WithTables(nullptr, Events(1, Json::array({Json{{"number", 1}}})));
  // Writes value at a JSON pointer in a copy, so every case starts from an untouched description.
  const auto with = [](Json d, const std::string& pointer, const Json& value) {
    d[Json::json_pointer(pointer)] = value;
    return d;
  };
  const auto without = [](Json d, const std::string& table, const char* key) {
    d[table].erase(key);
    return d;
  };
  Json many = Json::array();
  // 3700 format 1 definitions take 38 + 3700 * 18 = 66638 bytes, past the 16-bit section size;
  // numbers cycle through 1 .. 128 and groups are 0, so nothing but the size is wrong.
  for (int i = 0; i < 3700; ++i) many.push_back(Json{{"number", 1 + i % 128}, {"group", 0}});
  struct Case {
    const char* name;
    Json description;
    const char* wantPath;
    const char* wantText;
  } const cases[] = {
      {"format", with(a1, "/alarms/format", 3), "/alarms/format", "outside 1 .. 2"},
      {"no format", without(a1, "alarms", "format"), "/alarms", "missing \"format\""},
      {"format 1 number 0", with(a1, "/alarms/messages/0/number", 0), "/alarms/messages/0/number", "outside 1 .. 128"},
      {"format 1 number 129", with(a1, "/alarms/messages/0/number", 129), "/alarms/messages/0/number",
       "outside 1 .. 128"},
      {"format 1 event number 129", with(e1, "/events/messages/0/number", 129), "/events/messages/0/number",
       "outside 1 .. 128"},
      {"format 2 number 0", with(a2, "/alarms/messages/0/number", 0), "/alarms/messages/0/number",
       "outside 1 .. 32767"},
      {"format 2 number too big", with(a2, "/alarms/messages/0/number", 32768), "/alarms/messages/0/number",
       "outside 1 .. 32767"},
      {"number missing", with(a1, "/alarms/messages/0", Json{{"group", 1}}), "/alarms/messages/0",
       "missing \"number\""},
      {"alarm group missing", with(a1, "/alarms/messages/0", Json{{"number", 1}}), "/alarms/messages/0",
       "missing \"group\""},
      {"group range", with(a2, "/alarms/messages/0/group", 256), "/alarms/messages/0/group", "outside 0 .. 255"},
      {"event group", with(e1, "/events/messages/0/group", 1), "/events/messages/0/group", "unknown key"},
      {"event acknowledge area", with(e1, "/events/acknowledge", kAck), "/events/acknowledge", "unknown key"},
      {"two alarm characters", with(a1, "/alarms/statusChars", {"K", "G"}), "/alarms/statusChars",
       "three status characters"},
      {"three event characters", with(e1, "/events/statusChars", {"+", "-", "!"}), "/events/statusChars",
       "two status characters"},
      {"long character", with(a1, "/alarms/statusChars/1", "GG"), "/alarms/statusChars/1", "one character"},
      {"character code", with(a1, "/alarms/statusChars/2", 70000), "/alarms/statusChars/2", "outside 0 .. 65535"},
      {"no bit area", without(a1, "alarms", "bits"), "/alarms", "missing \"bits\""},
      {"no acknowledge area", without(a1, "alarms", "acknowledge"), "/alarms", "missing \"acknowledge\""},
      {"bad bit area", with(a1, "/alarms/bits/area", "X"), "/alarms/bits/area", "expected an integer"},
      {"bad value", with(a1, "/alarms/messages/0/value", Json{{"area", "M"}}), "/alarms/messages/0/value",
       "missing \"type\""},
      {"bad text", with(a1, "/alarms/messages/0/text", 5), "/alarms/messages/0/text", "a text is"},
      {"empty text", with(a1, "/alarms/messages/0/text", Json::object()), "/alarms/messages/0/text",
       "at least one translation"},
      {"unknown message key", with(a1, "/alarms/messages/0/colour", 1), "/alarms/messages/0/colour", "unknown key"},
      {"unknown table key", with(a1, "/alarms/ackGroups", 1), "/alarms/ackGroups", "unknown key"},
      {"messages not an array", with(a1, "/alarms/messages", Json::object()), "/alarms/messages",
       "expected an array of messages"},
      {"capacity", with(a1, "/alarms/capacity", 65536), "/alarms/capacity", "outside 0 .. 65535"},
      {"date format", with(e1, "/events/dateFormat", -1), "/events/dateFormat", "outside 0 .. 255"},
      {"table too big", with(a1, "/alarms/messages", many), "/alarms", "at most 65535"},
  };
  // Every description must fail with exit code 1 and stderr must name both the JSON path and the
  // reason.
  for (const Case& c : cases) {
    const auto r = kv::test::RunPfBuild(c.description, "messages-bad");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    // The path must sit between ": " and ": ", so /alarms does not match inside a message about
    // /alarms/format.
    EXPECT_NE(r.stderrText.find(std::string(": ") + c.wantPath + ": "), std::string::npos) << c.name << ": " << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.wantText), std::string::npos) << c.name << ": " << r.stderrText;
  }
}

TEST(PfBuildMessages, DumpListsBothTables) {
  KV_REQUIRE_PFBUILD();
  // Number 2 is defined twice to draw the duplicate note, once with group 0, which the dump labels
  // as needing no acknowledgement.
  const Json alarms = Alarms(1, Json::array({Json{{"number", 1}, {"group", 1}, {"text", {{"1033", "Pump"}, {"1031", "Pumpe"}}}},
                                             Json{{"number", 2}, {"group", 0}, {"value", kInt}},
                                             Json{{"number", 2}, {"group", 3}}}));
  // A 4-byte bit area holds 32 bits, so event 33 has no bit and the dump notes it; notes are not
  // damage, as "no damage found" still has to appear.
  const Json events = Events(2, Json::array({Json{{"number", 33}, {"value", kBool}, {"text", {{"1036", "Porte"}}}}}));
  const auto r = kv::test::RunPfBuild(WithTables(alarms, events), "messages-dump");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string dump;
  ASSERT_EQ(kv::test::RunPfBuildArgs({"--dump", r.path}, &dump, nullptr), 0) << dump;
  // Each string is a stretch of dump output that has to appear whole; those ending in "text at "
  // stop before the file offset, which depends on the layout.
  for (const char* want : {
           "alarm definitions (format 1)",
           "event definitions (format 2)",
           "alarm table: format 1, status characters \"K\" \"G\" \"Q\", date format 20, time format 1, archive capacity 100\n"
           "  bit area: area 0x84 type 2 DB 10 byte 0 (16 bytes)\n"
           "  acknowledge area: area 0x84 type 2 DB 10 byte 16 (16 bytes)\n"
           "  definitions: 3\n"
           "  alarm 1: group 1, value none, text at ",
           "        text lang 1033: \"Pump\"\n        text lang 1031: \"Pumpe\"\n"
           "  alarm 2: group 0 (no acknowledgement), value area 0x84 type 5 DB 10 byte 40 (2 bytes), no text\n"
           "  alarm 2: group 3, value none, no text\n"
           "        note: number 2 is defined more than once\n",
           "event table: format 2, status characters \"+\" \"-\", date format 3, time format 0, archive capacity 500\n"
           "  bit area: area 0x83 type 2 DB 0 byte 100 (4 bytes)\n"
           "  definitions: 1\n"
           "  event 33: value area 0x83 type 1 DB 0 byte 3 bit 5 (1 byte), text at ",
           "        text lang 1036: \"Porte\"\n"
           "        note: the 4-byte bit area has no bit for number 33\n",
           "text languages: 1031 1033 1036", "no damage found"})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
}

// Damaged tables are made with raw sections (the documented way) or by
// changing bytes of a built file; the dump reports them and reads no further.
TEST(PfBuildMessages, DumpReportsDamagedTables) {
  KV_REQUIRE_PFBUILD();
  // Runs the dump in process and returns its text; damage receives the count DumpProject returns,
  // 0 for a sound file.
  const auto dumpOf = [](const std::vector<uint8_t>& bytes, int* damage) {
    std::ostringstream o;
    *damage = pfbuild::DumpProject(bytes, o);
    return o.str();
  };
  const Json alarms = Alarms(1, Json::array({Json{{"number", 1}, {"group", 1}, {"text", {{"1033", "Pump"}}}},
                                             Json{{"number", 2}, {"group", 0}, {"text", {{"1033", "Valve"}}}}}));
  // The event table is in format 2, so its one definition starts at 26 and its text offset field
  // lies at 26 + 16.
  const Json events = Events(2, Json::array({Json{{"number", 3}, {"text", {{"1033", "Door"}}}}}));
  const auto r = kv::test::RunPfBuild(WithTables(alarms, events), "messages-damage");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<uint8_t> good = r.bytes;
  ProjectFile p;
  ASSERT_EQ(p.LoadFromBytes(good), 0);
  const DirectoryEntry* al = p.FindEntry(kSectionAlarms1);
  const DirectoryEntry* ev = p.FindEntry(kSectionEvents2);
  ASSERT_TRUE(al && ev);
  int damage = -1;
  dumpOf(good, &damage);
  ASSERT_EQ(damage, 0);

  {  // A count beyond the section: the definitions that fit are listed.
    std::vector<uint8_t> bad = good;
    // The count at header offset 34 claims 9 definitions while the 74-byte section (38 + 2 * 18)
    // holds 2.
    PutLE16(&bad[al->offset + 34], 9);
    const std::string text = dumpOf(bad, &damage);
    EXPECT_EQ(damage, 1) << text;
    EXPECT_NE(text.find("  alarm 2: group 0 (no acknowledgement), value none, text at "), std::string::npos) << text;
    EXPECT_NE(text.find("DAMAGE: alarm table promises 9 definitions but its section holds only 2"), std::string::npos)
        << text;
  }
  {  // A text block outside the file.
    std::vector<uint8_t> bad = good;
    // 0xFFFFFFF0 is 4294967280; the block keeps its size of 20 bytes (4 + 6 + 10 for "Door").
    PutLE32(&bad[ev->offset + 26 + 16], 0xFFFFFFF0u);
    const std::string text = dumpOf(bad, &damage);
    EXPECT_EQ(damage, 1) << text;
    EXPECT_NE(text.find("DAMAGE: event table definition 0: text block (offset 4294967280, 20 bytes) runs past the end"),
              std::string::npos)
        << text;
  }
  {  // A section shorter than its header.
    std::vector<uint8_t> bad = good;
    // Directory entries are 8 bytes after a 4-byte directory head; byte 2 of the entry is the
    // 16-bit section size, set one below the 38-byte header.
    const size_t dirEntry = kProjectHeaderSize + 4 + 8 * size_t(al - p.entries().data());
    PutLE16(&bad[dirEntry + 2], 37);
    const std::string text = dumpOf(bad, &damage);
    EXPECT_EQ(damage, 1) << text;
    EXPECT_NE(text.find("DAMAGE: alarm table (section 20) is 37 bytes, shorter than its 38-byte header"),
              std::string::npos)
        << text;
  }
  // Every cut of the file and every byte of both tables overwritten: reported
  // or read within bounds, never past them.
  for (size_t len = 0; len < good.size(); ++len) {
    // Every prefix of the file, down to the empty one, must count as damaged.
    dumpOf(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(len)), &damage);
    EXPECT_GT(damage, 0) << "length " << len;
  }
  // Many overwritten values are still legal, so these runs check only that the dump finishes.
  for (const DirectoryEntry* e : {al, ev})
    for (size_t i = e->offset; i < size_t(e->offset) + e->size; ++i)
      for (uint8_t v : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF)}) {
        std::vector<uint8_t> bad = good;
        bad[i] = v;
        dumpOf(bad, &damage);
      }
}

// The raw-section recipe of the README: a format 1 number the builder refuses.
TEST(PfBuildMessages, RawSectionMakesAnOutOfRangeNumber) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  // A hand-laid format 1 alarm section 20: the header fields one by one, count 1, capacity 0, then
  // one definition with number 200, group 1, no value and the stored text "t" referred to by its
  // size and offset.
  d["sections"] = Json::parse(R"([ { "id": 20, "fields": [
      { "store": { "name": "t", "text": { "1033": "Bad" } } },
      { "zeros": 6 }, { "u16": 75 }, { "u16": 71 }, { "u16": 81 }, { "u8": 0 }, { "u8": 0 },
      { "var": { "area": "DB", "db": 10, "type": "BYTE", "size": 16 } }, { "var": null },
      { "u16": 1 }, { "u16": 0 },
      { "u8": 200 }, { "u8": 1 }, { "var": null }, { "size16": "t" }, { "offset": "t" } ] } ])");
  // The builder writes raw sections without checking the number range, so this build succeeds.
  const auto r = kv::test::RunPfBuild(d, "messages-raw");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string dump;
  // The dump still lists the definition and its text, then reports the number as damage and exits
  // 1.
  EXPECT_EQ(kv::test::RunPfBuildArgs({"--dump", r.path}, &dump, nullptr), 1);
  EXPECT_NE(dump.find("  alarm 200: group 1, value none, text at "), std::string::npos) << dump;
  EXPECT_NE(dump.find("        text lang 1033: \"Bad\"\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DAMAGE: alarm table definition 0: number 200 outside 1 .. 128"), std::string::npos) << dump;
}
