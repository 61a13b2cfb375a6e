// The "actions" field: the bytes of each action and the messages for bad ones.
#include <gtest/gtest.h>

#include <bit>

#include "runtime/ProjectFile.h"
#include "runtime/ScreenRecord.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;

namespace {

// One object of type 41 that takes input, with a single attribute of `code` whose only field is
// the given "actions" value; everything else comes from MinimalProject.
Json WithActions(const Json& actions, int code = 150) {
  Json d = kv::test::MinimalProject();
  d["screens"][0]["objects"] = Json::array({Json{
      {"type", 41},
      {"rect", {0, 0, 10, 10}},
      {"input", true},
      {"attributes", Json::array({Json{{"code", code}, {"fields", Json::array({Json{{"actions", actions}}})}}})}}});
  return d;
}

// The attribute's data (after its 3-byte head) and the object's attribute flags.
std::vector<uint8_t> Built(const Json& d, uint16_t* flags, int code = 150) {
  // A nonzero exit fails the test with the tool's stderr, but the lookups below still run.
  const auto r = kv::test::RunPfBuild(d, "actions");
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  ProjectFile p;
  // Each lookup returns an empty vector on failure, so the caller's comparison fails instead of
  // reading a missing entry.
  if (p.LoadFromBytes(r.bytes) != 0) return {};
  ScreenTable table;
  const DirectoryEntry* st = p.FindEntry(kSectionScreenTable);
  // Only the first screen-table entry and its single object are examined.
  if (st == nullptr || !ParseScreenTable(p.View(st->offset, st->size), &table) || table.entries.empty()) return {};
  const ScreenObjects objs = ListScreenObjects(p.View(table.entries[0].offset, table.entries[0].size));
  if (objs.objects.size() != 1) return {};
  *flags = objs.objects[0].attributeFlags;
  AttributeView a;
  if (!FindAttribute(objs.objects[0], uint8_t(code), &a)) return {};
  return {a.data.begin(), a.data.end()};
}

const Json kVar{{"area", "DB"}, {"db", 3}, {"type", "INT"}, {"byte", 8}};
// The ten bytes that every action naming kVar carries, as the cases below use them right after
// each action's two-byte head.
const std::vector<uint8_t> kVarBytes{0x84, 5, 3, 0, 8, 0, 2, 0, 0, 0};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(ActionListField, EachActionsBytes) {
  KV_REQUIRE_PFBUILD();
  // The bit pattern of 0.5f: a REAL action stores its step, low and high as raw float bits, as the
  // decrease case shows.
  const uint32_t half = std::bit_cast<uint32_t>(0.5f);
  const auto le32 = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  // Each action starts with its total size and its code: write with kVar is 2 + 10 + 4 = 16 bytes
  // with -2 as 0xFFFFFFFE, and increase adds step, low and high at 4 bytes each plus one limit
  // byte, 2 + 10 + 12 + 1 = 25.
  struct Case {
    const char* name;
    Json action;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"change screen", {{"action", "changeScreen"}, {"screen", 12}}, {4, 0, 12, 0}},
      {"back", {{"action", "changeScreen"}}, {4, 0, 0, 0}},
      {"language", {{"action", "language"}, {"language", "0x0407"}}, {4, 1, 0x07, 0x04}},
      {"write",
       {{"action", "write"}, {"var", kVar}, {"value", -2}},
       Cat({{16, 2}, kVarBytes, {0xFE, 0xFF, 0xFF, 0xFF}})},
      {"toggle bits",
       {{"action", "toggleBits"}, {"var", kVar}, {"value", "0x8001"}},
       Cat({{16, 7}, kVarBytes, le32(0x8001)})},
      {"increase",
       {{"action", "increase"}, {"var", kVar}, {"step", 2}, {"low", -5}, {"high", 50}, {"limit", "wrap"}},
       Cat({{25, 3}, kVarBytes, le32(2), le32(uint32_t(-5)), le32(50), {2}})},
      {"decrease REAL",
       {{"action", "decrease"},
        {"var", {{"area", "M"}, {"type", "REAL"}, {"byte", 0}}},
        {"step", 0.5},
        {"low", 0.5},
        {"high", 0.5},
        {"limit", "clamp"}},
       Cat({{25, 4}, {0x83, 8, 0, 0, 0, 0, 4, 0, 0, 0}, le32(half), le32(half), le32(half), {1}})},
      {"clear alarms", {{"action", "clearAlarms"}}, {2, 12}},
      {"send key", {{"action", "sendKey"}, {"object", 300}, {"key", 40}}, {6, 14, 0x2C, 0x01, 40, 0}},
      {"logout", {{"action", "logout"}, {"screen", 3}}, {4, 16, 3, 0}},
      {"login", {{"action", "login"}, {"level", 2}, {"screen", -3}}, {6, 15, 2, 0, 0xFD, 0xFF}},
      {"login any user, stay", {{"action", "login"}}, {6, 15, 0, 0, 0, 0}},
      {"change password", {{"action", "changePassword"}}, {2, 17}},
      {"level screen",
       {{"action", "levelScreen"}, {"screens", {2, 3, 0x104}}},
       {10, 22, 0, 3, 2, 0, 3, 0, 0x04, 0x01}},
      {"level screen, keep", {{"action", "levelScreen"}, {"keepScreen", true}, {"screens", Json::array()}}, {4, 22, 1, 0}},
      {"buzzer", {{"action", "buzzer"}, {"setting", 3}, {"operation", "toggle"}}, {4, 21, 3, 2}},
      {"delete events", {{"action", "deleteEventArchive"}}, {2, 24}},
      {"raw code", {{"action", 99}, {"hex", "AA BB"}}, {4, 99, 0xAA, 0xBB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t flags = 0;
    const auto data = Built(WithActions(Json::array({c.action})), &flags);
    // The attribute's data is the action count, here 1, followed by the action; an object with
    // code 150 gets the attribute flag 0x0002.
    EXPECT_EQ(data, Cat({{1}, c.bytes}));
    EXPECT_EQ(flags, 0x0002);
  }
  // Code 151 with two actions: count 2, then clearEvents {2, 13} and clearAlarms {2, 12} in the
  // order given, and the object's flag becomes 0x0004.
  uint16_t flags = 0;
  const auto two = Built(
      WithActions(Json::array({Json{{"action", "clearEvents"}}, Json{{"action", "clearAlarms"}}}), 151), &flags, 151);
  EXPECT_EQ(two, (std::vector<uint8_t>{2, 2, 13, 2, 12}));
  EXPECT_EQ(flags, 0x0004);
}

// Each bad list must make the build exit 1; messages are matched as substrings, so a case checks
// the tail of the JSON path down to the offending action or key, plus the start of the complaint.
TEST(ActionListField, BadActionsAreReportedWithTheirPath) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    Json actions;
    const char* message;
  } cases[] = {
      {Json::object(), "/fields/0/actions: expected an array of actions"},
      {Json::array({Json{{"action", "explode"}}}), "/actions/0/action: unknown action \"explode\""},
      {Json::array({Json{{"screen", 2}}}), "/actions/0: missing \"action\""},
      {Json::array({Json{{"action", "write"}, {"value", 1}}}), "/actions/0: missing \"var\""},
      {Json::array({Json{{"action", "changeScreen"}, {"screen", 2}, {"speed", 1}}}), "/actions/0/speed: unknown key"},
      {Json::array({Json{{"action", "language"}, {"language", 70000}}}), "/actions/0/language: value 70000 outside"},
      {Json::array({Json{{"action", "levelScreen"}}}), "/actions/0: missing \"screens\""},
      {Json::array({Json{{"action", "levelScreen"}, {"screens", {1}}, {"keepScreen", 1}}}),
       "/actions/0/keepScreen: expected true or false"},
      {Json::array({Json{{"action", "login"}, {"level", 256}}}), "/actions/0/level: value 256 outside"},
  };
  for (const Case& c : cases) {
    const auto r = kv::test::RunPfBuild(WithActions(c.actions), "bad-actions");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
  }
}

// --dump names each action and reports a list whose sizes do not fit.
TEST(ActionListField, DumpListsTheActions) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(
      WithActions(Json::array({Json{{"action", "changeScreen"}, {"screen", 2}}, Json{{"action", 77}, {"hex", "01"}}})),
      "dump-actions");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string out, err;
  // Dumping the built file with the tool must exit 0, meaning no damage was found.
  EXPECT_EQ(kv::test::RunPfBuildArgs({"--dump", r.path}, &out, &err), 0) << out << err;
  // The dump counts data bytes without the two-byte head: changeScreen is 4 bytes, so 2, and
  // action 77 with hex "01" is 3 bytes, so 1.
  EXPECT_NE(out.find("action 0 changeScreen (2 bytes data)"), std::string::npos) << out;
  EXPECT_NE(out.find("action 77 unknown (1 bytes data)"), std::string::npos) << out;

  // A list given as raw hex under code 151: count 2, then one four-byte action 04 00 02 00 and
  // nothing left for the second, so --dump must exit 1 and call the list damaged.
  Json d = kv::test::MinimalProject();
  d["screens"][0]["objects"] = Json::array({Json{
      {"type", 41},
      {"rect", {0, 0, 10, 10}},
      {"attributes", Json::array({Json{{"code", 151}, {"fields", Json::array({Json{{"hex", "02 04 00 02 00"}}})}}})}}});
  const auto bad = kv::test::RunPfBuild(d, "dump-bad-actions");
  ASSERT_EQ(bad.exitCode, 0) << bad.stderrText;
  out.clear();
  EXPECT_EQ(kv::test::RunPfBuildArgs({"--dump", bad.path}, &out, &err), 1);
  EXPECT_NE(out.find("action list 151 is damaged"), std::string::npos) << out;
}
