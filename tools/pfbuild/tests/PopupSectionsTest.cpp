// The popup windows and the login section: bytes at the offsets the runtime
// reads, defaults that make usable popups, refusals and the dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;

namespace {

// Level variable, an INT at byte 14 of block 1; the login section stores it as area 0x84, type 5,
// block 1, byte 14.
const Json kDbInt14{{"area", "DB"}, {"db", 1}, {"type", "INT"}, {"byte", 14}};

// Every popup with given rectangles and a few keys, so each byte is known.
Json AllSections() {
  // Device 0x07000000 writes raw pictures of 8 header bytes plus two bytes per pixel, so every
  // expected picture size below follows from its rectangle.
  Json d = kv::test::MinimalProject(0x07000000);
  d["project"]["width"] = 480;
  d["project"]["height"] = 272;
  d["fonts"] = Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 12}}});
  // logoutScreen -2 is stored as the 16-bit 0xFFFE, and 300 seconds as 30000 hundredths.
  d["login"] = {{"loginScreen", 5},
                {"logoutScreen", -2},
                {"autoLogoutSeconds", 300},
                {"levelVariable", kDbInt14},
                {"useLoginDialog", true},
                {"showUserList", true},
                {"users", Json::array({Json{{"level", 1}, {"name", "Operator"}, {"password", "1111"}},
                                       Json{{"level", 2}, {"name", "Ägineer12345"}, {"password", "20481234"}}})}};
  d["numericKeypad"] = {{"rect", {100, 20, 260, 140}}, {"display", {110, 30, 250, 60}}, {"keySize", {40, 30}},
                        {"gap", 4}, {"margin", 10}, {"font", 1},
                        {"keys", Json::array({Json::array({Json{{"label", "1"}, {"code", 1}},
                                                           Json{{"label", "OK"}, {"code", 13}}})})}};
  d["hexKeypad"] = {{"rect", {0, 0, 200, 150}}, {"display", {8, 8, 192, 38}}, {"text", {10, 10, 190, 36}},
                    {"keySize", {30, 20}}, {"margin", 8}, {"gap", 2}, {"font", 2}, {"colors", {{"popup", "0x1234"}}},
                    {"keys", Json::array({Json::array({Json{{"label", "A"}, {"code", 65}}})})}};
  d["dateTimeDialog"] = {{"rect", {10, 10, 170, 150}}, {"display", {16, 16, 164, 40}}, {"keySize", {30, 20}},
                         {"margin", 6}, {"gap", 2}, {"font", 3},
                         {"keys", Json::array({Json::array({Json{{"label", "1"}, {"code", 49}},
                                                            Json{{"label", "OK"}, {"code", 13}}})})}};
  d["ipAddressDialog"] = {{"rect", {10, 10, 170, 150}}, {"display", {16, 16, 164, 40}}, {"text", {18, 18, 162, 38}},
                          {"keySize", {30, 20}}, {"margin", 6}, {"gap", 2}, {"font", 4},
                          {"colors", {{"popup", "0x0F0F"}}},
                          {"keys", Json::array({Json::array({Json{{"label", "Del"}, {"code", 15}}})})}};
  d["keyboard"] = {{"rect", {0, 0, 300, 150}}, {"display", {6, 6, 294, 36}}, {"keySize", {30, 20}}, {"margin", 6},
                   {"gap", 2}, {"font", 5}, {"keyFont", 1}, {"colors", {{"popup", "0x1111"}, {"label", "0x2222"}}},
                   {"keys", Json::array({Json::array({Json{{"codes", {97, 65, 49}}},
                                                      Json{{"label", "OK"}, {"code", 13}}})})}};
  d["loginDialog"] = {{"rect", {0, 0, 160, 150}}, {"messageRect", {6, 6, 154, 26}}, {"display", {6, 30, 154, 56}},
                      {"keySize", {30, 20}}, {"margin", 6}, {"gap", 2}, {"font", 7},
                      {"keys", Json::array({Json::array({Json{{"label", "1"}, {"code", 1}}})})},
                      {"messages", {{"prompt", {{"1033", "PIN"}}}}}};
  d["userList"] = {{"rect", {0, 0, 200, 200}}, {"titleRect", {6, 6, 194, 26}}, {"rows", 2}, {"rowHeight", 20},
                   {"gap", 2}, {"margin", 6}, {"keySize", {40, 20}}, {"font", 1},
                   {"keys", Json::array({Json::array({Json{{"label", "Up"}, {"code", 38}},
                                                      Json{{"label", "Esc"}, {"code", 27}}})})}};
  return d;
}

// Empty span for a section the directory lacks.
std::span<const uint8_t> SectionOf(const ProjectFile& p, uint16_t id) {
  const DirectoryEntry* e = p.FindEntry(id);
  return e ? p.View(e->offset, e->size) : std::span<const uint8_t>{};
}

// Reads a 1-, 2- or 4-byte little-endian field; if it would run past the section it returns
// 0xDEADBEEF, which no case expects, so a short or missing section fails the check instead of
// being read beyond its end.
uint32_t ValueAt(std::span<const uint8_t> s, size_t at, int width) {
  if (at + size_t(width) > s.size()) return 0xDEADBEEF;
  return width == 1 ? s[at] : width == 2 ? GetLE16(s.data() + at) : GetLE32(s.data() + at);
}

// Returns stdout and stderr joined, so a message is found wherever the tool prints it; exitCode
// receives the exit code.
std::string Dump(const std::string& path, int* exitCode) {
  std::string out, err;
  *exitCode = kv::test::RunPfBuildArgs({"--dump", path}, &out, &err);
  return out + err;
}

}  // namespace

TEST(PopupSections, FieldsLieAtTheOffsetsTheRuntimeReads) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(AllSections(), "popups");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ProjectFile p;
  ASSERT_EQ(p.LoadFromBytes(r.bytes), 0);

  struct Size {
    uint16_t id;
    size_t size;
  } sizes[] = {{70, 400}, {114, 494}, {92, 400}, {94, 400}, {93, 1100}, {88, 362}, {53, 100}};
  for (const Size& s : sizes) EXPECT_EQ(SectionOf(p, s.id).size(), s.size) << "section " << s.id;

  // The numeric picture is 160 x 120 pixels, 8 + 38400 = 38408 bytes. Key 0 sits the 10-pixel
  // margin inside the popup and below the display, at (110,70)-(150,100), and key 1 starts 22
  // bytes on, at left 150 + gap 4 = 154. The hex keypad's only key starts at 36 with top 38 + 8 =
  // 46, and the zero bytes at 58 show an empty second slot.
  struct Case {
    uint16_t id;
    size_t at;
    int width;
    uint32_t want;
  } cases[] = {
      // Numeric keypad: rectangles, raw picture (8-byte header), 22-byte keys, font.
      {70, 6, 2, 100}, {70, 8, 2, 20}, {70, 10, 2, 260}, {70, 12, 2, 140}, {70, 14, 2, 110}, {70, 20, 2, 60},
      {70, 22, 2, 8 + 160 * 120 * 2}, {70, 28, 2, 110}, {70, 30, 2, 70}, {70, 32, 2, 150}, {70, 34, 2, 100},
      {70, 36, 1, 1}, {70, 38, 2, 8 + 40 * 30 * 2}, {70, 40, 2, 8 + 40 * 30 * 2}, {70, 50, 2, 154},
      {70, 58, 1, 13}, {70, 72, 4, 0}, {70, 398, 2, 1},
      // Hexadecimal keypad: text rectangle, popup colour, font, keys from 36.
      {114, 22, 2, 10}, {114, 26, 2, 190}, {114, 28, 2, 36}, {114, 30, 2, 0x1234}, {114, 34, 1, 2}, {114, 36, 2, 8}, {114, 38, 2, 46},
      {114, 44, 1, 65}, {114, 46, 2, 8 + 30 * 20 * 2}, {114, 48, 2, 8 + 30 * 20 * 2}, {114, 58, 4, 0},
      // Date and time: picture, 20-byte keys with one image size, font at 317.
      {92, 6, 2, 10}, {92, 22, 2, 8 + 160 * 140 * 2}, {92, 28, 2, 16}, {92, 30, 2, 46}, {92, 36, 1, 49},
      {92, 38, 2, 30 * 20 * 2}, {92, 48, 2, 48}, {92, 56, 1, 13}, {92, 317, 1, 3},
      // IP address: text rectangle, keys from 30, font at 344, colour at 345.
      {94, 22, 2, 18}, {94, 30, 2, 16}, {94, 32, 2, 46}, {94, 38, 1, 15}, {94, 40, 2, 30 * 20 * 2},
      {94, 344, 1, 4}, {94, 345, 2, 0x0F0F},
      // Keyboard: 24-byte keys with three codes and a label font, colours, font.
      {93, 30, 2, 6}, {93, 32, 2, 42}, {93, 38, 1, 97}, {93, 39, 1, 65}, {93, 40, 1, 49}, {93, 41, 1, 1},
      {93, 42, 2, 30 * 20 * 2}, {93, 44, 2, 0}, {93, 54, 2, 38}, {93, 62, 1, 13}, {93, 64, 1, 13},
      {93, 952, 2, 0x1111}, {93, 954, 2, 0x2222}, {93, 956, 1, 1}, {93, 959, 1, 5},
      // Login dialog: picture, keys, four messages at 268 (one language given, two by default), font at 332.
      {88, 22, 2, 8 + 160 * 150 * 2}, {88, 28, 2, 6}, {88, 30, 2, 62}, {88, 36, 1, 1}, {88, 268, 2, 6},
      {88, 270, 2, 6}, {88, 272, 2, 154}, {88, 274, 2, 26}, {88, 278, 2, 6 + 6}, {88, 294, 2, 6 + 12},
      {88, 332, 1, 7},
      // User list: rows shown, popup rectangle, six elements, the first right after the offsets.
      {113, 4, 2, 2}, {113, 20, 2, 0}, {113, 24, 2, 200}, {113, 30, 2, 6}, {113, 32, 2, 44},
      // Login: screens, hundredths of a second, level variable, flags, users of 36 bytes.
      {53, 4, 2, 5}, {53, 6, 2, 0xFFFE}, {53, 8, 4, 30000}, {53, 12, 4, 0}, {53, 16, 1, 0x84}, {53, 17, 1, 5},
      {53, 18, 2, 1}, {53, 20, 2, 14}, {53, 26, 1, 3}, {53, 27, 1, 2}, {53, 28, 1, 1}, {53, 30, 1, 4},
      {53, 31, 1, 8}, {53, 32, 4, 0x01010101}, {53, 40, 2, 'O'}, {53, 64, 1, 2}, {53, 66, 1, 8}, {53, 67, 1, 12},
      {53, 68, 4, 0x08040002}, {53, 72, 4, 0x04030201}, {53, 76, 2, 0xC4}, {53, 98, 2, '5'},
  };
  // User 0 begins at 28: level, password length 4, name length 8, eight password bytes with one
  // digit value each, so "1111" reads 0x01010101, then the name in 16-bit units from 40. User 1 at
  // 64 stores "2048" as bytes 2, 0, 4, 8, read as 0x08040002, and its last name character '5' at
  // 76 + 11 * 2 = 98.
  for (const Case& c : cases)
    EXPECT_EQ(ValueAt(SectionOf(p, c.id), c.at, c.width), c.want) << "section " << c.id << " offset " << c.at;

  // The pictures and images the records name are where they say, with their size.
  const auto numeric = SectionOf(p, 70);
  // Key 0's released-image offset is the 32-bit field 14 bytes into the key record at 28; the
  // image starts with its width 40 and height 30.
  const auto key0 = p.View(GetLE32(numeric.data() + 28 + 14), 8);
  ASSERT_EQ(key0.size(), 8u);
  EXPECT_EQ(GetLE16(key0.data()), 40);
  EXPECT_EQ(GetLE16(key0.data() + 2), 30);
  const auto login = SectionOf(p, 88);
  // Message 0's record at 268 holds its image-list size at 10 and the list's offset at 12.
  const auto prompt = p.View(GetLE32(login.data() + 268 + 12), GetLE16(login.data() + 268 + 10));
  // A 6-byte head (count, image size) and six bytes per language: 12 bytes for one language, 18
  // for two.
  ASSERT_EQ(prompt.size(), 12u);
  EXPECT_EQ(GetLE16(prompt.data()), 1);                   // one language
  // 148 x 20 is the message rectangle (154 - 6 by 26 - 6) at two bytes per pixel.
  EXPECT_EQ(GetLE32(prompt.data() + 2), 148u * 20 * 2);  // an image of the message rectangle
  EXPECT_EQ(GetLE16(prompt.data() + 6), 1033);

  // The user list's elements: frame, title, two rows of names, two image keys.
  const auto list = SectionOf(p, 113);
  ASSERT_GE(list.size(), 44u);
  // Element i lies at the 16-bit offset stored at 32 + 2 * i, counted from the start of the
  // section.
  auto el = [&](size_t i) { return list.subspan(GetLE16(list.data() + 32 + 2 * i)); };
  // Element byte 2 is its kind as this test uses it: 100 frame, 101 text, 102 image, 103 key.
  EXPECT_EQ(el(0)[2], 100);
  EXPECT_EQ(el(0)[12], 2);  // raised
  EXPECT_EQ(el(1)[2], 101);
  EXPECT_EQ(el(1)[3], 0);  // a static title
  for (size_t row = 0; row < 2; ++row) {
    const auto k = el(2 + row);
    EXPECT_EQ(k[2], 103);
    EXPECT_EQ(k[3], 2);  // pressable
    EXPECT_EQ(k[12], 13);
    // Each row key sends code 13 and carries its row index; bytes 14 and 16 count its released and
    // pressed elements, whose offsets follow from 18.
    EXPECT_EQ(k[13], row);
    ASSERT_EQ(GetLE16(k.data() + 14), 2);
    ASSERT_EQ(GetLE16(k.data() + 16), 2);
    const auto upFrame = list.subspan(GetLE16(k.data() + 18)), upName = list.subspan(GetLE16(k.data() + 20));
    const auto downFrame = list.subspan(GetLE16(k.data() + 22));
    EXPECT_EQ(upFrame[2], 100);
    EXPECT_EQ(upFrame[12], 2);
    EXPECT_EQ(downFrame[12], 1);  // sunken while pressed
    EXPECT_EQ(upName[2], 101);
    EXPECT_EQ(upName[3], 1);  // the user's name
    EXPECT_EQ(upName[13], row);
    EXPECT_EQ(GetLE16(upName.data() + 4), 9);  // the name's rectangle inside row `row`
    // Rows step by rowHeight 20 plus gap 2, so the name tops are 30 and 52, the first starting
    // below the title's bottom 26 plus gap 2.
    EXPECT_EQ(GetLE16(upName.data() + 6), 28 + 2 + 22 * row);
  }
  // The fifth element is the Up key; its 40 x 20 image takes 1600 bytes, and the sixth element is
  // Esc, code 27.
  const auto up = el(4);
  EXPECT_EQ(up[12], 38);
  const auto upImage = list.subspan(GetLE16(up.data() + 18));
  EXPECT_EQ(upImage[2], 102);
  EXPECT_EQ(GetLE16(upImage.data() + 12), 40 * 20 * 2);
  EXPECT_EQ(el(5)[12], 27);
}

// "{}" gives a usable popup centred on the screen, raw or compressed, on a small screen too.
TEST(PopupSections, DefaultsMakeCentredPopups) {
  KV_REQUIRE_PFBUILD();
  // 0x07000000 writes raw pictures and 0x07100002 compressed ones; both must build from empty
  // popup objects.
  for (uint32_t device : {0x07000000u, 0x07100002u}) {
    SCOPED_TRACE(device);
    Json d = kv::test::MinimalProject(device);
    for (const char* k : {"numericKeypad", "hexKeypad", "dateTimeDialog", "ipAddressDialog", "keyboard", "loginDialog",
                          "userList"})
      d[k] = Json::object();
    // One user with an empty password, which the dump reports as 0 digits.
    d["login"] = {{"users", Json::array({Json{{"level", 1}, {"name", "A"}, {"password", ""}}})}};
    const auto r = kv::test::RunPfBuild(d, "defaults");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    ProjectFile p;
    ASSERT_EQ(p.LoadFromBytes(r.bytes), 0);
    // The user list is left out here because its popup rectangle starts at 20, not at 6.
    for (uint16_t id : {70, 114, 92, 94, 93, 88}) {
      const auto s = SectionOf(p, id);
      ASSERT_GE(s.size(), 14u) << id;
      const int l = GetLE16(s.data() + 6), t = GetLE16(s.data() + 8), right = GetLE16(s.data() + 10),
                b = GetLE16(s.data() + 12);
      // Left plus right within one pixel of 320 means centred on the 320-pixel-wide default
      // screen; top plus bottom against 240 likewise.
      EXPECT_LE(std::abs((l + right) - 320), 1) << id;
      EXPECT_LE(std::abs((t + b) - 240), 1) << id;
      EXPECT_GT(right - l, 100) << id;
    }
    int code = 0;
    const std::string dump = Dump(r.path, &code);
    EXPECT_EQ(code, 0) << dump;
    // Default key counts of the popups, the default user list with 4 rows and its German title.
    for (const char* want : {"popup 70 numeric keypad: 400 bytes\n", "keys: 16\n", "keys: 20\n", "keys: 14\n",
                             "keys: 15\n", "keys: 36\n", "keys: 12\n", "rows shown 4", "password: 0 digits",
                             "text lang 1031: \"Benutzer wählen\"", "no damage found"})
      EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
  }
}

TEST(PopupSections, BadDescriptionsAreRefused) {
  KV_REQUIRE_PFBUILD();
  // A valid first user at level 1 plus a second user built from the arguments, so each case tests
  // one field of user 1.
  auto user = [](Json level, Json name, Json password) {
    Json d = kv::test::MinimalProject();
    d["login"] = {{"users", Json::array({Json{{"level", 1}, {"name", "First"}, {"password", "1"}},
                                         Json{{"level", level}, {"name", name}, {"password", password}}})}};
    return d;
  };
  // One popup object in a minimal project; the default device writes compressed pictures.
  auto popup = [](const char* key, Json j, uint32_t device = 0x07100002) {
    Json d = kv::test::MinimalProject(device);
    d[key] = std::move(j);
    return d;
  };
  Json seventeen = Json::array();
  // Seventeen keys in one row, one more than the 16 a keypad takes.
  for (int i = 0; i < 17; ++i) seventeen.push_back(Json{{"code", i % 10}});
  // "raw picture too big" needs 8 + 300 * 200 * 2 = 120008 bytes, past 16 bits; "level twice"
  // repeats the first user's level 1; "key outside" puts a 60-pixel key in a 50-pixel popup.
  struct Case {
    const char* name;
    Json description;
    const char* wantPath;
    const char* wantText;
  } cases[] = {
      {"long name", user(2, "Thirteen char", "1"), "/login/users/1/name", "1 .. 12 characters"},
      {"empty name", user(2, "", "1"), "/login/users/1/name", "1 .. 12 characters"},
      {"nine digits", user(2, "B", "123456789"), "/login/users/1/password", "up to 8 digits"},
      {"not a digit", user(2, "B", "12a4"), "/login/users/1/password", "up to 8 digits"},
      {"number", user(2, "B", 5678), "/login/users/1/password", "up to 8 digits"},
      {"level 0", user(0, "B", "1"), "/login/users/1/level", "level 0"},
      {"level twice", user(1, "B", "1"), "/login/users/1/level", "has a user already"},
      {"too many keys", popup("numericKeypad", {{"keys", Json::array({seventeen})}}), "/numericKeypad/keys",
       "at most 16"},
      {"key outside", popup("numericKeypad", {{"rect", {0, 0, 50, 50}}, {"keySize", {60, 20}}}), "/numericKeypad",
       "lies outside the popup"},
      {"popup off screen", popup("hexKeypad", {{"rect", {0, 0, 400, 100}}}), "/hexKeypad/rect", "does not fit"},
      {"unknown key", popup("hexKeypad", {{"messages", 1}}), "/hexKeypad/messages", "unknown key"},
      {"codes off the keyboard", popup("ipAddressDialog",
             {{"keys", Json::array({Json::array({Json{{"codes", Json::array({1, 2, 3})}}})})}}),
       "/ipAddressDialog/keys/0/0/codes", "only keyboard keys"},
      {"key without code", popup("keyboard", {{"keys", Json::array({Json::array({Json{{"label", "x"}}})})}}), "/keyboard/keys/0/0",
       "missing \"code\""},
      {"raw picture too big", popup("numericKeypad", {{"rect", {0, 0, 300, 200}}}, 0x07000000), "/numericKeypad",
       "larger than 65535"},
  };
  for (const Case& c : cases) {
    const auto r = kv::test::RunPfBuild(c.description, "bad-popup");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.stderrText.find(std::string(": ") + c.wantPath + ": "), std::string::npos) << c.name << ": "
                                                                                           << r.stderrText;
    // Besides path and reason, stderr must contain none of the refused passwords.
    EXPECT_NE(r.stderrText.find(c.wantText), std::string::npos) << c.name << ": " << r.stderrText;
    // A refused password is never repeated back.
    for (const char* secret : {"123456789", "12a4", "5678"})
      EXPECT_EQ(r.stderrText.find(secret), std::string::npos) << c.name << ": " << r.stderrText;
  }
}

TEST(PopupSections, DumpShowsPopupsAndUsersButNoPassword) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(AllSections(), "dump-popups");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  int code = 0;
  const std::string dump = Dump(r.path, &code);
  EXPECT_EQ(code, 0) << dump;
  // Key 1 starts at 110 + 40 + 4 = 154 and its released image is 8 + 40 * 30 * 2 = 2408 bytes; the
  // flags print as 0x03 with both login options on.
  for (const char* want :
       {"login: login screen 5, logout screen -2, automatic logout 30000 (1/100 s), level variable area 0x84 type 5 "
        "DB 1 byte 14 (2 bytes), flags 0x03 (login dialog: yes, user list: yes), users 2\n",
        "  user level 1 \"Operator\", password: 4 digits\n", "  user level 2 \"Ägineer12345\", password: 8 digits\n",
        "popup 70 numeric keypad: 400 bytes\n  popup (100,20)-(260,140), display (110,30)-(250,60), font 1\n",
        "  keys: 2\n", "  key 1: code 13 rect (154,70)-(194,100) released 2408 bytes at ",
        "popup 114 hexadecimal keypad: 494 bytes\n  popup (0,0)-(200,150), display (8,8)-(192,38), text "
        "(10,10)-(190,36), font 2, popup colour 0x1234\n",
        "  key 0: codes 97/65/49 label font 1 rect (6,42)-(36,62) released 1200 bytes at ",
        "label colour 0x2222", "  message 0 (prompt): rect (6,6)-(154,26), image list 12 bytes at ",
        "  message 3 (repeat new password): rect (6,6)-(154,26), image list 18 bytes at ",
        "popup 113 user list: ", "  rows shown 2, popup (0,0)-(200,200), elements 6\n",
        ", code 13, row 1, 2 released and 2 pressed elements\n", "text lang 1033: \"Select user\"",
        "no damage found"})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
  // The longest password must not appear anywhere in the dump.
  EXPECT_EQ(dump.find("20481234"), std::string::npos);
}

TEST(PopupSections, DumpReportsDamage) {
  KV_REQUIRE_PFBUILD();
  // A project whose only extra content is the given raw sections, so the builder's popup checks
  // are bypassed and the dump meets damaged layouts.
  auto raw = [](Json sections) {
    Json d = kv::test::MinimalProject();
    d["sections"] = std::move(sections);
    return d;
  };
  // One raw section: its id and its list of fields.
  auto fields = [](uint16_t id, Json f) { return Json{{"id", id}, {"fields", std::move(f)}}; };
  // A user of level 0 with 9 "digits" of which one is no digit value, and a count of 3.
  const Json badUser = Json::array({Json{{"zeros", 26}}, Json{{"u8", 0}}, Json{{"u8", 3}}, Json{{"u8", 0}},
                                    Json{{"u8", 0}}, Json{{"u8", 9}}, Json{{"u8", 13}}, Json{{"hex", "0102030C"}},
                                    Json{{"zeros", 28}}});
  // The 100-byte keypad holds keys at 28 + 22 * k, so key 3 would end at 116; the date and time
  // key at 28 spans 300 .. 340 on a 320-wide screen; 0x7FFFFFF0 is 2147483632; the user list's
  // count 3 sits at 30 in a 32-byte section; badUser is 26 + 6 + 4 + 28 = 64 bytes, one 36-byte
  // user after the 28-byte head.
  struct Case {
    const char* name;
    Json description;
    std::vector<const char*> want;
  } cases[] = {
      {"short keypad",
       raw(Json::array({fields(70, Json::array({Json{{"zeros", 100}}}))})),
       {"numeric keypad (section 70) is 100 bytes; the runtime needs at least 400", "key 3 runs past the section"}},
      {"key off screen",
       raw(Json::array({fields(92, Json::array({Json{{"zeros", 28}}, Json{{"rect", {300, 0, 340, 20}}},
                                               Json{{"zeros", 364}}}))})),
       {"date and time dialog (section 92) key 0 (300,0)-(340,20) lies outside the 320 x 240 screen", "keys: 1\n"}},
      {"image past the end",
       raw(Json::array({fields(94, Json::array({Json{{"zeros", 30}}, Json{{"rect", {0, 0, 10, 10}}}, Json{{"u8", 48}},
                                               Json{{"u8", 0}}, Json{{"u16", 200}}, Json{{"u32", 0x7FFFFFF0}},
                                               Json{{"u32", 0}}, Json{{"zeros", 350}}}))})),
       {"IP address dialog (section 94) key 0 released image at 2147483632 (200 bytes) runs past the end"}},
      {"short user list",
       raw(Json::array({fields(113, Json::array({Json{{"zeros", 30}}, Json{{"u16", 3}}}))})),
       {"user list (section 113) promises 3 elements but its offset table ends after 0"}},
      {"short login", raw(Json::array({fields(53, Json::array({Json{{"zeros", 20}}}))})),
       {"login section is 20 bytes, shorter than its 28-byte head"}},
      {"bad users",
       raw(Json::array({fields(53, badUser)})),
       {"login section promises 3 users but holds only 1", "login user 0 has level 0",
        "password length 9 is above 8", "name length 13 is above 12", "password holds a byte that is not a digit"}},
  };
  for (const Case& c : cases) {
    const auto r = kv::test::RunPfBuild(c.description, "damaged-popup");
    // The builder accepts the raw sections as given, so every build succeeds and only the dump,
    // exiting 1, reports the damage.
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.stderrText;
    int code = 0;
    const std::string dump = Dump(r.path, &code);
    EXPECT_EQ(code, 1) << c.name << "\n" << dump;
    for (const char* w : c.want) EXPECT_NE(dump.find(w), std::string::npos) << c.name << ": " << w << "\n" << dump;
  }
}
