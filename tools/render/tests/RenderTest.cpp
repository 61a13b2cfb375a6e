/*
 * Tests the built kv-render executable, whose path comes from KV_RENDER, on projects built from
 * JSON descriptions. They check the pixels of the PNG it writes, its exit codes and its error
 * messages. RunRender forks and execs the tool with standard error sent to a scratch file. The
 * RenderTool fixture skips when the tool is not built and builds the two-screen project most cases
 * use. The RenderValues tests call ParseValues, KeyOfAddress and ExchangeValue directly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/tests/PfBuild.h"
#include "runtime/tests/ScreenRig.h"
#include "s7/S7Address.h"
#include "tools/render/RenderProject.h"

namespace kv::render {
namespace {

using test::Json;

struct RunResult {
  int exitCode = -1;
  std::string err;
};

// Runs kv-render with `args`; its standard error is kept.
RunResult RunRender(const std::vector<std::string>& args) {
  RunResult r;
  const char* exe = std::getenv("KV_RENDER");
  // Without KV_RENDER, or when fork or waitpid fails, the result keeps exit code -1 and no error
  // text.
  if (!exe) return r;
  const std::string errPath = test::ScratchFolder("render-run") + "/stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child exits with 127 when the error file cannot be opened or execv fails, so the test
    // sees a failure rather than a hang.
    if (e < 0) _exit(127);
    dup2(e, 2);
    // argv[0] is the executable path, and the list ends with nullptr as execv requires. The
    // argument strings outlive the call because the parent's vector is copied into the child.
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe, argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  std::ifstream f(errPath);
  std::stringstream ss;
  ss << f.rdbuf();
  r.err = ss.str();
  // A run killed by a signal is reported as 128 plus the signal number, as a shell reports it.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Two screens: the start screen 3 in dark red, screen 7 with a picture per
// language (blue for English, green for German) over a grey background.
Json TwoScreens() {
  Json d = test::MinimalProject();
  d["project"]["width"] = 200;
  d["project"]["height"] = 100;
  // The 100 x 50 picture starts at the rectangle's corner (20, 10), so it covers pixels 20..119 by
  // 10..59. The language test checks exactly these two corners.
  d["screens"] = Json::array(
      {Json{{"number", 3}, {"background", "#800000"}},
       Json{{"number", 7},
            {"background", "#808080"},
            {"rect", {20, 10, 120, 60}},
            {"picture", {{"languages", Json::array({Json{{"lang", 1033}, {"fill", "#0000ff"}, {"width", 100}, {"height", 50}},
                                                     Json{{"lang", 1031}, {"fill", "#00ff00"}, {"width", 100}, {"height", 50}}})}}}}});
  return d;
}

// A numeric field and a bar graph over DB1.DBW0 and DB1.DBW2 (INT).
Json ValueScreen() {
  Json d = test::MinimalProject();
  d["project"]["width"] = 200;
  d["project"]["height"] = 100;
  d["fonts"] = Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 14}}});
  // Field values are given by position in the list. The test reads only the inner rectangle
  // 12..108 by 12..38 and the variable DB1.DBW0.
  const Json field = {{"type", 87}, {"id", 1}, {"rect", {10, 10, 110, 40}},
                      {"fields", Json::array({Json{{"color", "#404040"}}, Json{{"u8", 1}}, Json{{"u8", 1}},
                                              Json{{"color", "#ffffff"}}, Json{{"color", "#000000"}},
                                              Json{{"u16", "0x0011"}}, Json{{"u8", 5}}, Json{{"u8", 0}},
                                              Json{{"rect", {12, 12, 108, 38}}},
                                              Json{{"var", {{"area", "DB"}, {"db", 1}, {"type", "INT"}, {"byte", 0}}}},
                                              Json{{"u32", 0}}})}};
  const Json bar = {{"type", 35}, {"id", 2}, {"rect", {130, 10, 160, 90}},
                    {"fields", Json::array({Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"u16", 0}},
                                            Json{{"u16", "0x0011"}}, Json{{"rect", {132, 12, 158, 88}}},
                                            Json{{"color", "#202020"}}, Json{{"color", "#00ff00"}},
                                            Json{{"var", {{"area", "DB"}, {"db", 1}, {"type", "INT"}, {"byte", 2}}}},
                                            Json{{"i32", 1000}}, Json{{"i32", 0}}, Json{{"u32", 1000}}, Json{{"u32", 0}},
                                            Json{{"color", "#00ff00"}}, Json{{"color", "#00ff00"}},
                                            Json{{"color", "#00ff00"}}, Json{{"u16", 0}}, Json{{"u16", 0}}})}};
  d["screens"] = Json::array({Json{{"number", 1}, {"background", "#000080"}, {"objects", {field, bar}}}});
  return d;
}

class RenderTool : public testing::Test {
 protected:
  void SetUp() override {
    KV_REQUIRE_PFBUILD();
    // Without the executable the whole suite is skipped rather than failed.
    if (!std::getenv("KV_RENDER")) GTEST_SKIP() << "kv-render is not built";
    const auto built = test::RunPfBuild(TwoScreens(), "render-two-screens");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    project_ = built.path;
    dir_ = test::ScratchFolder("render-out");
  }
  std::string project_, dir_;
};

TEST_F(RenderTool, DrawsTheStartScreenAtTheProjectSize) {
  const std::string out = dir_ + "/start.png";
  const auto r = RunRender({project_, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  QImage png(QString::fromStdString(out));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(200, 100));
  // 0x80 keeps 16 in the five red bits. Expanding those bits back to eight gives (16 << 3) | (16
  // >> 2) = 132, which is 0x84.
  EXPECT_EQ(png.pixelColor(0, 0), QColor(0x84, 0, 0));  // #800000 through RGB565
  EXPECT_EQ(png.pixelColor(199, 99), QColor(0x84, 0, 0));
}

TEST_F(RenderTool, ScreenAndLanguageChooseWhatIsDrawn) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    QColor inPicture;
  } cases[] = {
      {"own language", {"--screen", "7"}, QColor(0, 0, 0xFF)},
      {"German", {"--screen", "7", "--language", "1031"}, QColor(0, 0xFF, 0)},
      {"unknown language falls back to the first picture", {"--screen", "7", "--language", "0x040C"}, QColor(0, 0, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes the same file, so each run overwrites the picture from the previous case.
    const std::string out = dir_ + "/screen7.png";
    std::vector<std::string> args{project_, "-o", out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = RunRender(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QImage png(QString::fromStdString(out));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.pixelColor(20, 10), c.inPicture);
    EXPECT_EQ(png.pixelColor(119, 59), c.inPicture);
    // Outside the screen rectangle the runtime draws nothing.
    EXPECT_EQ(png.pixelColor(150, 80), QColor(0, 0, 0));
  }
}

TEST_F(RenderTool, ValuesReachTheObjectsOfTheScreen) {
  const auto built = test::RunPfBuild(ValueScreen(), "render-values");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  struct Case {
    const char* name;
    const char* values;  // empty: no values file
    int barTop;          // first green row of the bar, 0 when no bar is drawn
    bool digits;         // dark text pixels in the field
  } cases[] = {
      {"no values", "", 0, false},
      {"JSON", R"({"DB1.DBW0": 4242, "DB1.DBW2": 500})", 50, true},
      {"text lines", "DB1.DBW0 = 7\nDB1.DBW2 = 1000 # full\n", 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir_ + "/values.png";
    std::vector<std::string> args{built.path, "-o", out};
    if (*c.values) {
      const std::string values = dir_ + "/values.in";
      // The temporary stream is flushed and closed at the end of this statement, before the tool
      // reads the file.
      std::ofstream(values) << c.values;
      args.insert(args.end(), {"--values", values});
    }
    const auto r = RunRender(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QImage png(QString::fromStdString(out));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.pixelColor(5, 5), QColor(0, 0, 0x84));  // the background stays
    // The field: black digits on white once it has a value.
    int dark = 0;
    for (int y = 12; y < 38; ++y)
      for (int x = 12; x < 108; ++x) {
        const QColor px = png.pixelColor(x, y);
        dark += px.red() < 64 && px.green() < 64 && px.blue() < 64 ? 1 : 0;
      }
    EXPECT_EQ(dark > 0, c.digits) << dark;
    if (c.barTop == 0) {
      // With no values, the middle of the bar's column still shows the screen background.
      EXPECT_EQ(png.pixelColor(145, 80), QColor(0, 0, 0x84));
    } else {
      // A vertical bar rising from the lower limit: green from its top row down.
      EXPECT_EQ(png.pixelColor(145, 87), QColor(0, 0xFF, 0));
      EXPECT_EQ(png.pixelColor(145, c.barTop + 1), QColor(0, 0xFF, 0));
      // A bar that reaches the top row 12 has no row above it inside the rectangle to check.
      if (c.barTop > 12) {
        EXPECT_NE(png.pixelColor(145, c.barTop - 2), QColor(0, 0xFF, 0));
      }
    }
  }
}

// An alarm table whose bits are MB100-MB101 and a message line (type 81)
// showing the text of the newest active alarm in white on black.
Json AlarmLineScreen() {
  Json d = test::WithTestFont(test::MinimalProject());
  d["project"]["width"] = 200;
  d["project"]["height"] = 40;
  d["alarms"] = {{"format", 1},
                 {"statusChars", {"K", "G", "Q"}},
                 {"bits", {{"area", "M"}, {"type", "BYTE"}, {"byte", 100}, {"size", 2}}},
                 {"acknowledge", {{"area", "M"}, {"type", "BYTE"}, {"byte", 102}, {"size", 2}}},
                 {"messages",
                  {{{"number", 1}, {"group", 1}, {"text", {{"1033", "Pump"}}}},
                   {{"number", 12}, {"group", 0}, {"text", {{"1033", "Tank level high"}}}}}}};
  // Wraps one value as a field object whose key is its kind, e.g. {"u8": 0}.
  auto f = [](const char* kind, Json v) { return Json{{kind, std::move(v)}}; };
  d["screens"][0]["background"] = "#000080";
  d["screens"][0]["objects"] = Json::array(
      {Json{{"type", 81},
            {"id", 1},
            {"rect", {0, 0, 200, 40}},
            {"fields", Json::array({f("rect", {2, 2, 198, 38}), f("u8", 0), f("u8", 0), f("color", "#000000"),
                                    f("color", "#ffffff"), f("color", "#000000"), f("u8", 1), f("u8", 0x10),
                                    f("u16", 20)})}}});
  return d;
}

TEST_F(RenderTool, BitAreasOfTheValuesFileRaiseTheirMessages) {
  const auto built = test::RunPfBuild(AlarmLineScreen(), "render-alarm-line");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  // White text pixels of the line for a values file.
  auto light = [&](const char* values) {
    const std::string out = dir_ + "/alarm.png", in = dir_ + "/alarm.in";
    std::ofstream(in) << values;
    const auto r = RunRender({built.path, "-o", out, "--values", in});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QImage png(QString::fromStdString(out));
    int n = 0;
    for (int y = 2; y < 38 && !png.isNull(); ++y)
      for (int x = 2; x < 198; ++x) n += png.pixelColor(x, y).red() > 128 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(light("M100.2 = 1\n"), 0) << "a bit without a message";
  // Cases here show alarm n tied to bit n-1 counted from M100.0: M100.0 raises alarm 1, and bit 3
  // of MB101 (bit 11) raises alarm 12.
  const int pump = light("M100.0 = 1\n");
  EXPECT_GT(pump, 0) << "alarm 1 by its bit";
  // Alarm 12 is bit 3 of the second byte; "Tank level high" outweighs "Pump".
  EXPECT_GT(light("MB101 = 0x08\n"), pump) << "alarm 12 by its byte";
}

TEST_F(RenderTool, FailuresGiveAMessageAndAnExitCode) {
  const std::string bad = dir_ + "/bad.pfbin";
  // 100 bytes of 0x55 fail the project file check, so RenderScreen stops with the check's message.
  ASSERT_TRUE(test::WriteBytes(bad, std::vector<uint8_t>(100, 0x55)));
  const std::string values = dir_ + "/values.txt";
  std::ofstream(values) << "XYZ12 = 3\n";
  const std::string out = dir_ + "/never.png";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {"bad project file", {bad, "-o", out}, 1, "Invalid binary file: "},
      {"missing project file", {dir_ + "/missing.pfbin", "-o", out}, 1, "missing.pfbin"},
      {"unknown screen", {project_, "--screen", "9", "-o", out}, 1, "screen 9 does not exist"},
      {"no output", {project_}, 2, "no output file"},
      {"bad screen number", {project_, "--screen", "x", "-o", out}, 2, "not a valid number"},
      {"unknown option", {project_, "--zoom", "2", "-o", out}, 2, "unknown option --zoom"},
      {"bad values file", {project_, "--values", values, "-o", out}, 2, "line 1: \"XYZ12\" is not an S7 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunRender(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // No case may leave a picture behind, since every failure happens before the output is
    // written.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The message of a bad project names the file.
  EXPECT_NE(RunRender({bad, "-o", out}).err.find(bad), std::string::npos);
}

TEST(RenderValues, JsonAndTextFormsGiveTheSameValues) {
  ValueSet fromJson, fromText;
  std::string error;
  // Both forms give the same five keys and values. true and "1" are both integer 1, 1.5 stays a
  // double and "hello" stays a string.
  ASSERT_TRUE(ParseValues(R"({"DB1.DBW0": 42, "M10.3": true, "DB2.DBD4": 1.5, "DB3.DBB0": "hello", "T5": 300})",
                          &fromJson, &error))
      << error;
  ASSERT_TRUE(ParseValues("# plant values\nDB1.DBW0 = 42\nM10.3 1\nDB2.DBD4 = 1.5\nDB3.DBB0 = \"hello\"\nT5 = 300\n",
                          &fromText, &error))
      << error;
  ASSERT_EQ(fromJson.values.size(), 5u);
  ASSERT_EQ(fromText.values.size(), 5u);
  for (const auto& [key, v] : fromJson.values) {
    ASSERT_TRUE(fromText.values.count(key));
    EXPECT_EQ(fromText.values.at(key).value, v.value);
  }
  VariableKey k;
  ASSERT_TRUE(KeyOfAddress("M10.3", &k));
  EXPECT_EQ(k, VariableKey(kDmgrAreaFlags, 0, 10, 3));
  ASSERT_TRUE(KeyOfAddress("DB1.DBW0", &k));
  EXPECT_EQ(k, VariableKey(kDmgrAreaDataBlock, 1, 0, -1));
  ASSERT_TRUE(KeyOfAddress("T5", &k));
  EXPECT_EQ(k, VariableKey(kDmgrAreaTimers, 0, 5, -1));
}

TEST(RenderValues, BadFilesAreRefusedWithTheEntry) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"MW4": [1, 2]})", "\"MW4\": expected a number"},
      {R"({"MW4": 1)", "not a JSON object"},
      {"MW4 = 1\nMW6 =\n", "line 2: no value"},
      {"justoneword\n", "line 1: expected ADDRESS = VALUE"},
  };
  for (const auto& c : cases) {
    ValueSet v;
    std::string error;
    EXPECT_FALSE(ParseValues(c.text, &v, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(RenderValues, NumbersTakeTheVariableType) {
  TDMGR_VarRef real{kDmgrAreaDataBlock, kDmgrReal, 2, 4, 4, 0, 0};
  TDMGR_VarRef word{kDmgrAreaDataBlock, 4, 1, 0, 2, 0, 0};
  // 1.5 and integer 2 both become float bit patterns for REAL. For the other type, 2.6 rounds to 3
  // and 1e12 clamps to INT32_MAX.
  EXPECT_EQ(ExchangeValue(real, {1.5}), std::bit_cast<int32_t>(1.5f));
  EXPECT_EQ(ExchangeValue(real, {int64_t(2)}), std::bit_cast<int32_t>(2.0f));
  EXPECT_EQ(ExchangeValue(word, {int64_t(42)}), 42);
  EXPECT_EQ(ExchangeValue(word, {2.6}), 3);
  EXPECT_EQ(ExchangeValue(word, {1e12}), INT32_MAX);
}

}  // namespace
}  // namespace kv::render
