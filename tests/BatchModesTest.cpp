// The command-line archive modes of the real kestralview executable, run
// without a display against the soft PLC with a prepared data medium: every
// mode, its argument rules and default outputs, the device's errors and a
// partner that drops the link or never answers. Each case checks the exit
// code and the bytes of every file it expects (or expects to be absent).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "runtime/ProjectFile.h"
#include "runtime/alarms/MessageArchive.h"
#include "runtime/recipes/RecipeTable.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/trends/TrendArchive.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

namespace fs = std::filesystem;
using kv::test::Json;

namespace {

// Returns the executable's path from KV_KESTRALVIEW, or an empty string when the variable is
// unset; the test is skipped on empty.
std::string KestralviewPath() {
  const char* p = std::getenv("KV_KESTRALVIEW");
  return p != nullptr ? p : "";
}

// Reads the whole file as raw bytes. A missing file gives an empty string, which the text checks
// then report as a failure.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates any missing parent folders first, so a case can write deep into the medium or source
// tree without preparing folders.
void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The bytes are deterministic for a given seed, so the fixtures are the same in every run. Seeds
// 1, 2 and 3 give the three data archives.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// The exit code, or -1 when the child did not exit normally (for example, killed at the time
// limit), plus everything it wrote to stderr.
struct RunResult {
  int code = -1;
  std::string err;
};

// Runs the executable in `cwd` with no display; `platform` set or unset as
// QT_QPA_PLATFORM. Killed after `limitSeconds` (then the code is -1).
RunResult RunKestralview(const std::vector<std::string>& args, const fs::path& cwd, const char* platform,
                         int limitSeconds = 120) {
  // If the pipe cannot be created, the result keeps code -1 and no child is started.
  RunResult r;
  int fds[2];
  if (::pipe(fds) != 0) return r;
  const pid_t pid = ::fork();
  // In the child, stderr goes into the pipe and both pipe ends are closed, so the parent sees
  // end-of-file once the program exits.
  if (pid == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // Exit 126 marks a working folder that could not be entered, and 127 (after execv) an
    // executable that could not be started. Both differ from every code the cases expect.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Without DISPLAY or WAYLAND_DISPLAY, the run must work both with QT_QPA_PLATFORM set to
    // "offscreen" and with it absent.
    if (platform != nullptr) ::setenv("QT_QPA_PLATFORM", platform, 1);
    else ::unsetenv("QT_QPA_PLATFORM");
    // argv[0] is the executable's path, followed by the case's expanded arguments. The char
    // pointers stay valid because `all` is not changed after they are taken.
    std::vector<std::string> all{KestralviewPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // Reads stderr in one-second select rounds until end-of-file. The deadline is checked every
  // round, so a child that stays silent is still killed within about a second of the limit.
  const auto start = std::chrono::steady_clock::now();
  char buf[4096];
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fds[0], &set);
    timeval tv{1, 0};
    if (::select(fds[0] + 1, &set, nullptr, nullptr, &tv) > 0) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      // A read of zero means the child closed stderr, normally because it exited. A negative read
      // also ends the loop.
      if (n <= 0) break;
      r.err.append(buf, size_t(n));
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(fds[0]);
  // Always reaps the child, including after SIGKILL, so no zombie is left. A killed child is not
  // WIFEXITED, so its code becomes -1.
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The UTF-8 form of an export file; empty when it does not start with FF FE
// or has an odd length.
std::string DecodeExport(const std::string& bytes) {
  // The file needs the FF FE mark and whole 16-bit units; any other shape decodes to empty, and
  // the caller treats empty as a failed check.
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return {};
  // Builds each unit little-endian: the bytes 41 00 give U+0041.
  std::u16string u;
  for (size_t i = 2; i < bytes.size(); i += 2)
    u.push_back(static_cast<char16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return kv::Utf16ToUtf8(u);
}

// A loopback port nobody listens on.
uint16_t ClosedPort() {
  // Binds to port 0 on loopback so the kernel picks a free port, reads that port back, then closes
  // the socket. A connection to it then finds no listener.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// The project every case uses: alarms, events, one trend and two recipes.
Json ProjectDescription() {
  // Starts from the minimal project and adds the four sections the modes export. The alarm texts
  // exist in both 1033 and 1031, while message 2 and the event have only a 1033 text; the CSV
  // cases expect that text repeated in both language columns.
  Json d = kv::test::MinimalProject();
  d["alarms"] = Json::parse(R"({
    "format": 1, "statusChars": ["K", "G", "Q"], "capacity": 10,
    "bits": { "area": "DB", "db": 10, "type": "BYTE", "byte": 0, "size": 2 },
    "acknowledge": { "area": "DB", "db": 10, "type": "BYTE", "byte": 2, "size": 2 },
    "messages": [ { "number": 1, "group": 1, "text": { "1033": "Pump overload", "1031": "Pumpe überlastet" } },
                  { "number": 2, "group": 0, "text": { "1033": "Tank \"high\"" } } ] })");
  d["events"] = Json::parse(R"({
    "format": 2, "statusChars": ["+", "-"], "capacity": 10,
    "bits": { "area": "M", "type": "BYTE", "byte": 100, "size": 2 },
    "messages": [ { "number": 3, "text": { "1033": "Door open" } } ] })");
  d["trends"] = Json::parse(R"([
    { "id": 4, "dataType": "INT", "ringCapacity": 20, "name": "Mixer",
      "channels": [ { "var": { "area": "M", "type": "INT", "byte": 20 }, "upper": 1000, "lower": -1000,
                      "decimals": 1, "color": "#ff0000", "text": { "1033": "Level" } } ] } ])");
  d["recipes"] = Json::parse(R"([
    { "id": 3, "name": "Bread",
      "elements": [ { "name": "Flour", "var": { "area": "DB", "db": 5, "type": "INT", "byte": 0 },
                      "lower": 0, "upper": 5000, "default": 2500 },
                    { "name": "Water", "var": { "area": "DB", "db": 5, "type": "INT", "byte": 2 },
                      "lower": 0, "upper": 5000, "default": 700 } ] },
    { "id": 9, "name": "Cake",
      "elements": [ { "name": "Sugar", "var": { "area": "DB", "db": 6, "type": "INT", "byte": 0 },
                      "lower": 0, "upper": 900, "default": 300 } ] } ])");
  return d;
}

// What the cases put on the medium and compare with, built once.
struct Fixtures {
  // Each field holds the exact bytes a FileCheck compares against through a pointer to member.
  std::string project;  // project file bytes
  std::string alarm, event, trend;
  // rec1, rec2 and recUpper are valid Bread records that differ only in their first value byte.
  // shortRec and otherRec are records the recipe mode must reject.
  std::string rec1, rec2, recUpper, shortRec, otherRec;
  std::string data1, data2, bigData;
};

// Builds a real archive with three records stamped one second apart and values 0, 100 and 200. The
// alarm text case expects the first two as 08:30:10 with value 0 and 08:30:11 with value 100.
std::string MessageArchive(kv::alarms::MessageKind kind, int format, const fs::path& scratch) {
  std::vector<uint8_t> buffer(kv::alarms::kWriteBufferSize);
  kv::alarms::ResetWriteBuffer(buffer);
  for (uint16_t i = 0; i < 3; ++i) {
    kv::alarms::MessageRecord r;
    r.stamp = {0x24, 0x05, 0x17, 0x08, 0x30, uint8_t(0x10 + i), 0, 6};
    r.state = kv::alarms::kStateCame;
    // For alarms, i = 0, 1, 2 gives numbers 1, 2, 1, so both configured messages appear. Every
    // event record uses number 3.
    r.number = static_cast<uint16_t>(kind == kv::alarms::MessageKind::kAlarm ? 1 + i % 2 : 3);
    r.value = 100u * i;
    kv::alarms::AppendToWriteBuffer(buffer, r, format);
  }
  // The archive is written through the library's own writer, so the comparison checks that the
  // executable transfers these exact bytes.
  const fs::path p = scratch / kv::alarms::ArchiveFileName(kind);
  EXPECT_TRUE(kv::alarms::WriteArchiveFile(p.string(), kind, format, 10, buffer));
  return ReadFile(p);
}

std::string TrendArchive(const fs::path& scratch) {
  kv::trends::ArchiveTarget t{4, 1, 12, 1, 20};
  // Uses a ring of six 12-byte slots, of which five are filled. Each slot holds an 8-byte time
  // stamp followed by its data bytes.
  std::vector<uint8_t> ring(6 * 12);
  for (size_t i = 0; i < 5; ++i) {
    uint8_t* r = ring.data() + i * 12;
    const uint8_t stamp[8] = {0x24, 0x05, 0x17, 0x08, 0x30, uint8_t(i), 0, 6};
    std::memcpy(r, stamp, 8);
    r[8] = 1;
    // Slot i holds i*7 at byte 10. For i = 1 that is 7, which the Level channel's one decimal
    // turns into the 0.7 that the trend text case expects for sample 2 at 08:30:01.
    r[10] = static_cast<uint8_t>(i * 7);
  }
  const fs::path p = scratch / "trend_4.bin";
  EXPECT_EQ(kv::trends::AppendToArchive(p.c_str(), t, ring, 6, 0, 5), kv::trends::WriteResult::kOk);
  return ReadFile(p);
}

// Built on first use and reused by every case and both platform instantiations. EXPECT failures
// inside the builder are reported in whichever test first calls it.
const Fixtures& GetFixtures() {
  static Fixtures f = [] {
    Fixtures x;
    const auto built = kv::test::RunPfBuild(ProjectDescription(), "batch-modes");
    EXPECT_EQ(built.exitCode, 0) << built.stderrText;
    x.project = AsString(built.bytes);
    const fs::path scratch = kv::test::ScratchFolder("batch-modes-archives");
    x.alarm = MessageArchive(kv::alarms::MessageKind::kAlarm, 1, scratch);
    x.event = MessageArchive(kv::alarms::MessageKind::kEvent, 2, scratch);
    x.trend = TrendArchive(scratch);
    kv::ProjectFile pf;
    // The recipes are looked up in the built project so the encoded records match the layout the
    // executable will parse.
    EXPECT_EQ(pf.LoadFromBytes(built.bytes), 0);
    const auto bread = kv::recipes::FindProjectRecipe(pf, 3);
    const auto cake = kv::recipes::FindProjectRecipe(pf, 9);
    EXPECT_TRUE(bread && cake);
    if (bread && cake) {
      // The value bytes start from the recipe's defaults. Flour's 2500 is 0x09C4, and setting the
      // first byte to 0x11 turns it into 0x0911 = 2321, which the text cases expect for rec2.
      std::vector<uint8_t> v = bread->defaults;
      x.rec1 = AsString(kv::recipes::EncodeRecordFile(*bread, v));
      v[0] = 0x11;
      x.rec2 = AsString(kv::recipes::EncodeRecordFile(*bread, v));
      v[0] = 0x22;
      x.recUpper = AsString(kv::recipes::EncodeRecordFile(*bread, v));
      // A valid Cake record, later stored under Bread, must be refused as belonging to another
      // recipe.
      x.otherRec = AsString(kv::recipes::EncodeRecordFile(*cake, cake->defaults));
    }
    // The first 8 bytes of a valid record, too short to be one record.
    x.shortRec = x.rec1.substr(0, 8);
    x.data1 = RandomBytes(3000, 1);
    x.data2 = RandomBytes(17, 2);
    // 200000 bytes is large enough that the transfer runs over many 240-byte PDUs, so the fault
    // that drops the link after 6 PDUs hits it mid-transfer.
    x.bigData = RandomBytes(200000, 3);
    return x;
  }();
  return f;
}

// One case's folders: the data medium, the project's folder, the working
// folder the program starts in, and local files to download.
struct CaseDirs {
  fs::path root, medium, proj, cwd, src;
  // The project file path that $P expands to.
  std::string projectFile() const { return (proj / "panel.pfbin").string(); }
};

// Every case starts from this same medium and source folder, before its own prepare step changes
// anything.
void FillMedium(const CaseDirs& d, const Fixtures& f) {
  WriteFile(d.medium / "alarm.bin", f.alarm);
  WriteFile(d.medium / "event.bin", f.event);
  WriteFile(d.medium / "trend_4.bin", f.trend);
  WriteFile(d.medium / "Recipes" / "Bread" / "Rec1.rec", f.rec1);
  WriteFile(d.medium / "Recipes" / "Bread" / "Rec2.rec", f.rec2);
  // The name Rec1.REC.rec checks that a record name ending in .REC is not taken as already
  // carrying the extension.
  WriteFile(d.medium / "Recipes" / "Bread" / "Rec1.REC.rec", f.recUpper);
  WriteFile(d.medium / "Recipes" / "Bread" / "Short.rec", f.shortRec);
  WriteFile(d.medium / "Recipes" / "Bread" / "Other.rec", f.otherRec);
  // A non-record file in the recipe folder, which the list-all case must not copy.
  WriteFile(d.medium / "Recipes" / "Bread" / "notes.txt", "not a record");
  WriteFile(d.medium / "UserData" / "log1.dat", f.data1);
  WriteFile(d.medium / "UserData" / "log2.csv", f.data2);
  // Cake's folder exists but is empty, so the "recipe with no records" case gets code 6 rather
  // than a missing-folder error.
  fs::create_directories(d.medium / "Recipes" / "Cake");
  // The download sources are crossed over: New1 carries rec2 and up1 carries data2. A file placed
  // under the wrong name would therefore fail its byte check.
  WriteFile(d.src / "New1.rec", f.rec2);
  WriteFile(d.src / "New2.rec", f.rec1);
  // A non-matching file in the source folder, so the download patterns must filter.
  WriteFile(d.src / "skip.txt", "x");
  WriteFile(d.src / "up1.dat", f.data2);
  WriteFile(d.src / "up2.dat", f.data1);
}

// Where a case expects a file: a path below one of the case folders.
enum class Under { kProj, kCwd, kMedium, kRoot };

struct FileCheck {
  // Selects the case folder that `path` is relative to.
  Under under;
  std::string path;
  // A pointer to a Fixtures member. The file must exist and equal that member's bytes.
  std::string Fixtures::*bytes;  // nullptr: the file must not exist
};

// A text output: UTF-16LE with the byte-order mark, holding these lines
// (UTF-8 here, each checked with its CR LF).
struct TextCheck {
  // Only the listed lines are checked, each as a substring of the decoded text followed by CR LF.
  // Other lines and their order are not checked.
  Under under;
  std::string path;
  std::vector<std::string> lines;
};

struct Case {
  // Used in SCOPED_TRACE so a failure names its case.
  const char* name;
  // Placeholders are replaced per case by Expand. $CLOSED is replaced separately in the test body.
  std::vector<std::string> args;  // $P project file, $PORT, $ROOT, $SRC, $PROJDIR
  Json medium;                    // keys added to the soft PLC's "medium" (or "faults")
  // The exit code the executable must return.
  int code;
  std::vector<FileCheck> files;
  // Runs after FillMedium and before the medium is snapshotted, so its changes count as the
  // medium's starting state.
  void (*prepare)(const CaseDirs&) = nullptr;
  // When set, this must appear somewhere in the captured stderr.
  const char* stderrHas = nullptr;
  std::vector<TextCheck> texts = {};
};

// The order matters because $P is a prefix of $PORT and $PROJDIR. Those two are replaced first, so
// "$PORT" never becomes the project path followed by "ORT".
std::string Expand(std::string s, const CaseDirs& d, uint16_t port) {
  const std::pair<const char*, std::string> subst[] = {
      {"$PORT", std::to_string(port)}, {"$PROJDIR", d.proj.string()}, {"$P", d.projectFile()},
      {"$ROOT", d.root.string()},      {"$SRC", d.src.string()}};
  // Replaces every occurrence of each token, searching again from the start after each
  // replacement.
  for (const auto& [from, to] : subst)
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  return s;
}

// A fresh soft-PLC configuration whose medium is this case's folder, with a PDU size of 240.
Json PlcConfig(const CaseDirs& d, const Json& extra) {
  nlohmann::json j = kv::plcsim::test::BaseConfig();
  j["cpu"]["pdu_size"] = 240;
  j["medium"] = {{"folder", d.medium.string()}};
  // A "faults" key goes to the top level of the configuration; every other key is added under
  // "medium". Each value is copied through its JSON text.
  for (auto& [k, v] : extra.items()) {
    if (k == "faults") j["faults"] = nlohmann::json::parse(v.dump());
    else j["medium"][k] = nlohmann::json::parse(v.dump());
  }
  return j;
}

// Lists regular files only, as paths relative to `dir`. The list is sorted so two snapshots
// compare equal whatever order the directory walk returns.
std::vector<std::string> AllFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

using F = Fixtures;
// Address and port of the soft PLC, appended by Args to almost every case. The address-error cases
// write their own /r and /p instead.
const std::vector<std::string> kR = {"/r=127.0.0.1", "/p=$PORT"};

// Returns the given arguments followed by kR.
std::vector<std::string> Args(std::initializer_list<std::string> a) {
  std::vector<std::string> v(a);
  v.insert(v.end(), kR.begin(), kR.end());
  return v;
}

// Cases run in this order inside one test. Each one gets fresh folders, a freshly filled medium
// and its own soft PLC, so no case depends on another.
const Case kCases[] = {
    // Reading one archive: default outputs beside the project, raw bytes.
    {"alarm default output", Args({"/mode=alarm_archive", "/v=$P"}), Json::object(), 0,
     {{Under::kProj, "alarm.bin", &F::alarm}}},
    {"alarm .bin output is raw", Args({"/mode=alarm_archive", "/v=$P", "/o=$ROOT/out/a.bin"}), Json::object(), 0,
     {{Under::kRoot, "out/a.bin", &F::alarm}}, [](const CaseDirs& d) { fs::create_directories(d.root / "out"); }},
    {"alarm .CSV output is text", Args({"/mode=alarm_archive", "/v=$P", "/o=$ROOT/A.CSV"}), Json::object(), 0, {},
     nullptr, nullptr,
     {{Under::kRoot, "A.CSV",
       {"\"Id\";\"Status\";\"Time stamp\";\"Value\";\"1033 English\";\"1031 German\"",
        "\"1\";\"K\";\"2024-05-17 08:30:10\";\"0\";\"Pump overload\";\"Pumpe überlastet\"",
        "\"2\";\"K\";\"2024-05-17 08:30:11\";\"100\";\"Tank \"\"high\"\"\";\"Tank \"\"high\"\"\""}}}},
    {"damaged alarm archive as text", Args({"/mode=alarm_archive", "/v=$P", "/o=$ROOT/a.csv"}), Json::object(), 8,
     {{Under::kRoot, "a.csv", nullptr}}, [](const CaseDirs& d) { WriteFile(d.medium / "alarm.bin", "short"); }},
    {"event .txt output is text", Args({"/mode=event_archive", "/v=$P", "/o=$ROOT/e.txt"}), Json::object(), 0, {},
     nullptr, nullptr, {{Under::kRoot, "e.txt", {"\"3\";\"+\";\"2024-05-17 08:30:12\";\"0\";\"Door open\";\"Door open\""}}}},
    {"trend as text", Args({"/mode=trend_archive", "/v=$P", "/t=4", "/o=$ROOT/t.csv"}), Json::object(), 0, {},
     nullptr, nullptr,
     {{Under::kRoot, "t.csv",
       {"//Trend ID number: 4", "//Channels: 1", "//Samples: 5", "\"No\";\"Date\";\"Time\";\"Level\"",
        "\"2\";\"2024-05-17\";\"08:30:01\";\"0.7\""}}}},
    {"event default output", Args({"/mode=event_archive", "/v=$P"}), Json::object(), 0,
     {{Under::kProj, "event.bin", &F::event}}},
    {"trend default output", Args({"/mode=trend_archive", "/v=$P", "/t=4"}), Json::object(), 0,
     {{Under::kProj, "trend_4.bin", &F::trend}}},
    {"trend without /t", Args({"/mode=trend_archive", "/v=$P"}), Json::object(), 1,
     {{Under::kProj, "trend_4.bin", nullptr}}},
    {"trend id the project lacks", Args({"/mode=trend_archive", "/v=$P", "/t=7"}), Json::object(), 1, {}},
    {"trend id not a number", Args({"/mode=trend_archive", "/v=$P", "/t=four"}), Json::object(), 1, {}},
    // Recipe records.
    {"record Rec1 reads Rec1.rec", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Rec1"}), Json::object(), 0,
     {{Under::kProj, "Recipes/Bread/Rec1.rec", &F::rec1}}},
    {"record Rec1.REC reads Rec1.REC.rec", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Rec1.REC"}),
     Json::object(), 0, {{Under::kProj, "Recipes/Bread/Rec1.REC.rec", &F::recUpper}}},
    {"record as text by /format", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Rec1", "/format=CSV"}),
     Json::object(), 0, {{Under::kProj, "Recipes/Bread/Rec1.rec", nullptr}}, nullptr, nullptr,
     {{Under::kProj, "Recipes/Bread/Rec1.csv", {"\"No\";\"Name\";\"Type\";\"Value\";\"1033 English\";\"1031 German\"",
                                                "1;\"Flour\";5;\"2500\";\"Flour\";\"Flour\"", "2;\"Water\";5;\"700\";\"Water\";\"Water\""}}}},
    {"record as text by extension", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Rec2", "/o=$ROOT/r/x.txt"}),
     Json::object(), 0, {}, nullptr, nullptr, {{Under::kRoot, "r/x.txt", {"1;\"Flour\";5;\"2321\";\"Flour\";\"Flour\""}}}},
    {"record .rec output with /format=csv becomes .csv", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Rec2",
                                                        "/o=$ROOT/r/y.rec", "/format=csv"}),
     Json::object(), 0, {{Under::kRoot, "r/y.rec", nullptr}}, nullptr, nullptr,
     {{Under::kRoot, "r/y.csv", {"1;\"Flour\";5;\"2321\";\"Flour\";\"Flour\""}}}},
    {"record shorter than a record", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Short"}),
     Json::object(), 8, {{Under::kProj, "Recipes/Bread/Short.rec", nullptr}}},
    {"record of another recipe", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Other"}), Json::object(), 8,
     {{Under::kProj, "Recipes/Bread/Other.rec", nullptr}}},
    {"record that is missing", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/record=Nope"}), Json::object(), 6,
     {{Under::kProj, "Recipes/Bread/Nope.rec", nullptr}}},
    {"all records of a recipe", Args({"/mode=recipe", "/v=$P", "/recipe=Bread"}), Json::object(), 0,
     {{Under::kProj, "Recipes/Bread/Rec1.rec", &F::rec1},
      {Under::kProj, "Recipes/Bread/Rec2.rec", &F::rec2},
      {Under::kProj, "Recipes/Bread/Rec1.REC.rec", &F::recUpper},
      {Under::kProj, "Recipes/Bread/Short.rec", nullptr},
      {Under::kProj, "Recipes/Bread/Other.rec", nullptr},
      {Under::kProj, "Recipes/Bread/notes.txt", nullptr}}},
    {"all records into /o", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/o=$ROOT/recs"}), Json::object(), 0,
     {{Under::kRoot, "recs/Rec2.rec", &F::rec2}}},
    {"all records as text", Args({"/mode=recipe", "/v=$P", "/recipe=Bread", "/format=csv"}), Json::object(), 0,
     {{Under::kProj, "Recipes/Bread/Rec1.rec", nullptr}, {Under::kProj, "Recipes/Bread/Short.csv", nullptr}}, nullptr,
     nullptr,
     {{Under::kProj, "Recipes/Bread/Rec1.csv", {"1;\"Flour\";5;\"2500\";\"Flour\";\"Flour\""}},
      {Under::kProj, "Recipes/Bread/Rec2.csv", {"1;\"Flour\";5;\"2321\";\"Flour\";\"Flour\""}}}},
    {"record name in the listing that leaves the folder", Args({"/mode=recipe", "/v=$P", "/recipe=Bread",
                                                               "/o=$ROOT/recs/inner"}),
     Json::object(), 0, {{Under::kRoot, "recs/inner/Rec1.rec", &F::rec1}, {Under::kRoot, "recs/evil.rec", nullptr}},
     [](const CaseDirs& d) { WriteFile(d.medium / "Recipes" / "Bread" / "..\\evil.rec", GetFixtures().rec1); },
     "..\\evil.rec"},
    {"recipe with no records", Args({"/mode=recipe", "/v=$P", "/recipe=Cake"}), Json::object(), 6, {}},
    {"recipe missing", Args({"/mode=recipe", "/v=$P", "/record=Rec1"}), Json::object(), 1, {}},
    // Data archives: the default folder is the working folder.
    {"one data archive", Args({"/mode=data_archive", "/archive=log1.dat"}), Json::object(), 0,
     {{Under::kCwd, "log1.dat", &F::data1}}},
    {"all data archives", Args({"/mode=data_archive"}), Json::object(), 0,
     {{Under::kCwd, "UserData/log1.dat", &F::data1}, {Under::kCwd, "UserData/log2.csv", &F::data2}}},
    {"empty UserData", Args({"/mode=data_archive"}), Json::object(), 6, {},
     [](const CaseDirs& d) {
       // UserData is removed and recreated, so the folder exists but lists nothing. This must give
       // code 6, not a listing error.
       fs::remove_all(d.medium / "UserData");
       // Recreated empty, so the mode sees an existing but empty folder.
       fs::create_directories(d.medium / "UserData");
     }},
    {"listing name that leaves the folder", Args({"/mode=data_archive", "/o=$ROOT/data/inner"}), Json::object(), 0,
     {{Under::kRoot, "data/inner/log1.dat", &F::data1}, {Under::kRoot, "data/evil.dat", nullptr}},
     [](const CaseDirs& d) { WriteFile(d.medium / "UserData" / "..\\evil.dat", "evil"); },
     "..\\evil.dat"},
    // Writing to the device.
    {"records to the device", Args({"/mode=recipe_download", "/v=$P", "/recipe=Bread", "/record=$SRC/New*.rec"}),
     Json::object(), 0,
     {{Under::kMedium, "Recipes/Bread/New1.rec", &F::rec2}, {Under::kMedium, "Recipes/Bread/New2.rec", &F::rec1}}},
    {"records of an unknown recipe", Args({"/mode=recipe_download", "/v=$P", "/recipe=Pie", "/record=$SRC/*.rec"}),
     Json::object(), 2, {}},
    {"data files to the device", Args({"/mode=data_download", "/archive=$SRC/*.dat"}), Json::object(), 0,
     {{Under::kMedium, "UserData/up1.dat", &F::data2}, {Under::kMedium, "UserData/up2.dat", &F::data1}}},
    {"pattern that matches nothing", Args({"/mode=data_download", "/archive=$SRC/*.none"}), Json::object(), 16, {}},
    {"device refuses the write", Args({"/mode=data_download", "/archive=$SRC/*.dat"}),
     Json{{"faults", {{"service_errors", {{"file_write", 0xF003}}}}}}, 17, {{Under::kMedium, "UserData/up1.dat", nullptr}}},
    {"medium full", Args({"/mode=data_download", "/archive=$SRC/*.dat"}), Json{{"capacity_bytes", 3100}}, 17, {}},
    // The device's errors.
    {"no medium", Args({"/mode=alarm_archive", "/v=$P"}), Json{{"present", false}}, 5,
     {{Under::kProj, "alarm.bin", nullptr}}},
    {"archive missing", Args({"/mode=alarm_archive", "/v=$P"}), Json::object(), 6, {{Under::kProj, "alarm.bin", nullptr}},
     [](const CaseDirs& d) { fs::remove(d.medium / "alarm.bin"); }},
    {"read service switched off", Args({"/mode=event_archive", "/v=$P"}), Json{{"disabled_services", {"file_read"}}}, 7,
     {}},
    {"listing service switched off", Args({"/mode=data_archive"}), Json{{"disabled_services", {"file_list"}}}, 7, {}},
    {"device short of resources", Args({"/mode=alarm_archive", "/v=$P"}),
     Json{{"faults", {{"service_errors", {{"file_read", 0x8404}}}}}}, 11, {}},
    {"invalid request, verbose", Args({"/mode=alarm_archive", "/v=$P", "/verbose"}),
     Json{{"faults", {{"service_errors", {{"file_read", 0xD0A5}}}}}}, 12, {}, nullptr, "\r\nReturn code: 12 (000c)\r\n"},
    {"invalid parameter", Args({"/mode=trend_archive", "/v=$P", "/t=4"}),
     Json{{"faults", {{"service_errors", {{"file_read", 0xD804}}}}}}, 13, {}},
    {"success, verbose", Args({"/mode=event_archive", "/v=$P", "/verbose"}), Json::object(), 0,
     {{Under::kProj, "event.bin", &F::event}}, nullptr, "Successful"},
    // The link.
    {"link dropped mid-transfer", Args({"/mode=data_archive", "/archive=big.dat"}),
     Json{{"faults", {{"close_after_pdus", 6}}}}, 15, {{Under::kCwd, "big.dat", nullptr}},
     [](const CaseDirs& d) { WriteFile(d.medium / "UserData" / "big.dat", GetFixtures().bigData); }},
    {"silent partner", Args({"/mode=alarm_archive", "/v=$P", "/timeout=2"}), Json{{"faults", {{"silent", true}}}}, 15,
     {{Under::kProj, "alarm.bin", nullptr}}},
    {"silent partner while writing", Args({"/mode=data_download", "/archive=$SRC/*.dat", "/timeout=1"}),
     Json{{"faults", {{"silent", true}}}}, 15, {}},
    {"timeout not a number", Args({"/mode=alarm_archive", "/v=$P", "/timeout=soon"}), Json::object(), 1, {}},
    {"nobody listening", {"/mode=alarm_archive", "/v=$P", "/r=127.0.0.1", "/p=$CLOSED"}, Json::object(), 4, {}},
    {"address not IPv4", {"/mode=alarm_archive", "/v=$P", "/r=plc.example", "/p=$PORT"}, Json::object(), 3, {}},
    {"address out of range", {"/mode=data_archive", "/r=300.1.2.3", "/p=$PORT"}, Json::object(), 3, {}},
    {"no address", {"/mode=data_archive"}, Json::object(), 1, {}},
    {"project not a project", Args({"/mode=alarm_archive", "/v=$ROOT/junk.pfbin"}), Json::object(), 2, {},
     [](const CaseDirs& d) { WriteFile(d.root / "junk.pfbin", "not a project at all"); }},
    {"project missing", Args({"/mode=alarm_archive", "/v=$ROOT/none.pfbin"}), Json::object(), 2, {}},
    {"no project", Args({"/mode=event_archive"}), Json::object(), 1, {}},
    {"output not writable", Args({"/mode=alarm_archive", "/v=$P", "/o=$P/alarm.bin"}), Json::object(), 14, {}},
    {"output folder not writable", Args({"/mode=data_archive", "/o=$P/UserData"}), Json::object(), 14, {}},
};

// Parameterized on the QT_QPA_PLATFORM setting: "offscreen" sets it, and any other value unsets
// it.
class BatchModes : public ::testing::TestWithParam<const char*> {};

// Runs every case in one test body, so a failure in one case does not stop the rest.
TEST_P(BatchModes, EveryCase) {
  // Skips when the project builder is unavailable, since the fixtures depend on it.
  KV_REQUIRE_PFBUILD();
  if (KestralviewPath().empty()) GTEST_SKIP() << "kestralview is not built";
  const Fixtures& fx = GetFixtures();
  // Without project bytes no case can pass, so the test stops here.
  ASSERT_FALSE(fx.project.empty());
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CaseDirs d;
    // Folder names combine the platform parameter and the case index, so both instantiations and
    // all cases use separate folders.
    d.root = kv::test::ScratchFolder(std::string("batch-") + GetParam() + "-" + std::to_string(n++));
    d.medium = d.root / "medium";
    d.proj = d.root / "proj";
    d.cwd = d.root / "cwd";
    d.src = d.root / "src";
    for (const auto& p : {d.medium, d.proj, d.cwd, d.src}) fs::create_directories(p);
    // Every case gets the same project bytes in proj/panel.pfbin, which $P points to.
    WriteFile(d.projectFile(), fx.project);
    FillMedium(d, fx);
    if (c.prepare != nullptr) c.prepare(d);
    // Taken after prepare, so the later comparison checks only what the run itself changed.
    const auto mediumBefore = AllFiles(d.medium);

    // The PLC lives until the end of this loop iteration, covering the whole run. Its port is
    // known only once it is started, which is why expansion happens after.
    kv::test::InProcessPlc plc(PlcConfig(d, c.medium));
    std::vector<std::string> args;
    // A new closed port is found for each case, just before use, and replaces $CLOSED in the
    // arguments.
    const std::string closed = std::to_string(ClosedPort());
    for (const auto& a : c.args) {
      std::string e = Expand(a, d, plc.port());
      for (size_t at; (at = e.find("$CLOSED")) != std::string::npos;) e.replace(at, 7, closed);
      args.push_back(e);
    }
    // "offscreen" sets the variable; the other parameter passes nullptr so the child removes it.
    const RunResult r = RunKestralview(args, d.cwd, std::strcmp(GetParam(), "offscreen") == 0 ? "offscreen" : nullptr);
    // Stderr is attached so a wrong code shows the program's own message.
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.stderrHas != nullptr) {
      EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
    for (const FileCheck& f : c.files) {
      // Chooses the folder this check's path is relative to.
      const fs::path base = f.under == Under::kProj ? d.proj : f.under == Under::kCwd ? d.cwd
                            : f.under == Under::kMedium ? d.medium : d.root;
      // A null member pointer means the file must be absent.
      if (f.bytes == nullptr) {
        EXPECT_FALSE(fs::exists(base / f.path)) << f.path;
      } else {
        EXPECT_TRUE(fs::exists(base / f.path)) << f.path;
        // Compares the file's bytes with the fixture member this check names.
        EXPECT_EQ(ReadFile(base / f.path), fx.*f.bytes) << f.path;
      }
    }
    for (const TextCheck& t : c.texts) {
      const fs::path base = t.under == Under::kProj ? d.proj : t.under == Under::kCwd ? d.cwd
                            : t.under == Under::kMedium ? d.medium : d.root;
      // A missing file, a wrong encoding and an empty export all decode to empty and fail the next
      // check.
      const std::string text = DecodeExport(ReadFile(base / t.path));
      EXPECT_FALSE(text.empty()) << t.path;
      // Each expected line must appear followed by CR LF; the decoded text is printed on failure.
      for (const auto& line : t.lines) EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << "\n" << text;
    }
    // A run that fails leaves the medium as it was, and never a half-written file.
    if (c.code != 0 && c.code != 17) {
      EXPECT_EQ(AllFiles(d.medium), mediumBefore);
    }
    // Walks every file the case produced, in all four folders.
    for (const auto& name : AllFiles(d.root)) {
      // Temporary names containing ".kvwrite-" must be gone after the run, whatever its outcome.
      EXPECT_EQ(name.find(".kvwrite-"), std::string::npos) << name;
      for (const FileCheck& f : c.files) {
        const fs::path base = f.under == Under::kProj ? d.proj : f.under == Under::kCwd ? d.cwd
                              : f.under == Under::kMedium ? d.medium : d.root;
        // Builds the expected path plus a dot, relative to the root. A leftover such as
        // "out/a.bin.part" starts with "out/a.bin." and fails.
        const std::string partial = (base / f.path).lexically_relative(d.root).string() + ".";
        // rfind(prefix, 0) == 0 is a starts-with test.
        EXPECT_NE(name.rfind(partial, 0), 0u) << name;
      }
    }
  }
}

// Without a display the outcome must not depend on the Qt platform setting.
INSTANTIATE_TEST_SUITE_P(Platforms, BatchModes, ::testing::Values("unset", "offscreen"));

}  // namespace
