/*
 * Exercises TSettings against real files in a throwaway configuration folder. Each fixture test
 * points the configuration environment variable at its own temporary tree, then writes or omits
 * the application-level Settings.ini and per-project .ini files. It then drives
 * LoadGlobal/SaveGlobal, LoadProjectSettings/SaveProjectSettings or Load/Save, and checks the
 * outcome through IniFile or the raw text. TestSettings pins the window rectangle that saving
 * picks up, so the [Window] values it writes are predictable. The tests fix which keys land at
 * which level depending on global and storewin, that comments and unknown keys survive a save, and
 * that unreadable files are reported at application level but fail quietly at project level.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Settings.h"
#include "platform/IniFile.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Settings whose main window sits at a known place.
class TestSettings : public TSettings {
 public:
  // Rectangle reported by the overridden CurrentWindowRect. Tests change it between saves to show
  // that saving takes the live window position, not the WindowRect that was loaded.
  TWindowRect Bounds{10, 20, 810, 620};

 protected:
  // Hook that saving consults for the window position; a fixed value keeps the tests independent
  // of any real window.
  TWindowRect CurrentWindowRect() const override { return Bounds; }
};

// Reads the whole file as raw bytes. A missing file yields an empty string because the failed
// stream inserts nothing.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates the parent folders first, so tests can place files in folders that do not exist yet;
// binary mode writes the text with no newline translation.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every test gets an empty machine: its own configuration folder.
class SettingsFiles : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Unique per process id and test name, so parallel test processes and other tests cannot see
    // each other's files; any leftover from an earlier run with the same id is removed first.
    root_ = fs::temp_directory_path() / ("kv-settings-" + std::to_string(::getpid())) / info->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
    // An unset variable is remembered as the empty string, and that is what TearDown restores.
    const char* old = std::getenv("KESTRALVIEW_CONFIG_DIR");
    oldConfig_ = old != nullptr ? old : "";
    ::setenv("KESTRALVIEW_CONFIG_DIR", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("KESTRALVIEW_CONFIG_DIR", oldConfig_.c_str(), 1);
    fs::remove_all(root_);
  }
  // The exact place below the configuration folder where TSettings keeps the application-level
  // file; every check of that file depends on this layout.
  fs::path GlobalFile() const { return root_ / "config" / "TARQUEL" / "Kestralview" / "Settings.ini"; }
  // Records a non-fatal test failure when the file does not load as Ok and returns the IniFile
  // either way, so one bad file does not stop the rest of the test.
  IniFile LoadIni(const fs::path& p) {
    IniFile ini;
    EXPECT_EQ(ini.Load(p.string()), IniFile::LoadResult::Ok) << p;
    return ini;
  }
  fs::path root_;
  std::string oldConfig_;
};

}  // namespace

TEST_F(SettingsFiles, FirstStartOnACleanMachine) {
  TestSettings s;
  std::string error;
  // With no file present, loading succeeds and leaves every field at the default its constructor
  // gave it.
  EXPECT_TRUE(s.LoadGlobal(&error));
  EXPECT_TRUE(s.StoreGlobal && s.ShowSplash && s.ShowStatusBar && s.ShowMenu && s.ShowToolbar && s.StoreWindow);
  EXPECT_EQ(s.Zoom, 100);
  EXPECT_EQ(s.RemoteTsap, "0202");
  EXPECT_EQ(s.LocalTsap, "0100");
  EXPECT_EQ(s.RemotePort, 102);
  EXPECT_FALSE(s.RemoteTime);
  EXPECT_EQ(s.HandoverPort, 102);
  EXPECT_FALSE(fs::exists(GlobalFile())) << "loading writes nothing";

  // Saving copies the live window rectangle into WindowRect and writes the six view switches as 1,
  // since all of them default to true.
  ASSERT_TRUE(s.SaveGlobal(&error)) << error;
  EXPECT_EQ(s.WindowRect, (TWindowRect{10, 20, 810, 620}));
  IniFile ini = LoadIni(GlobalFile());
  for (const char* key : {"global", "splash", "statusbar", "menu", "toolbar", "storewin"})
    EXPECT_EQ(ini.Get("Application", key), std::optional<std::string>("1")) << key;
  EXPECT_EQ(ini.Get("Window", "left"), std::optional<std::string>("10"));
  EXPECT_EQ(ini.Get("Window", "top"), std::optional<std::string>("20"));
  EXPECT_EQ(ini.Get("Window", "right"), std::optional<std::string>("810"));
  EXPECT_EQ(ini.Get("Window", "bottom"), std::optional<std::string>("620"));
  EXPECT_FALSE(ini.HasKey("Viewer", "zoom")) << "project values never go to the application file";
  EXPECT_FALSE(ini.HasKey("Pictoform", "remote_port"));

  // And the next start reads them back.
  TestSettings next;
  // Set to false first, so the check below proves the value came from the file and not from the
  // default.
  next.ShowSplash = false;
  ASSERT_TRUE(next.LoadGlobal());
  EXPECT_TRUE(next.ShowSplash);
  EXPECT_EQ(next.WindowRect, (TWindowRect{10, 20, 810, 620}));
}

TEST_F(SettingsFiles, LoadGlobalReadsValuesAndKeepsUnknownKeysOnSave) {
  WriteFile(GlobalFile(),
            "; written by the site's roll-out script\n[Application]\nglobal=1\nsplash=0\nstatusbar=7\nmenu=0\n"
            "toolbar=abc\nstorewin=1\nlicense=site-42\n[Window]\nleft=-5\ntop=6\nright=700\nbottom=500\n");
  TestSettings s;
  ASSERT_TRUE(s.LoadGlobal());
  EXPECT_FALSE(s.ShowSplash);
  EXPECT_TRUE(s.ShowStatusBar) << "any integer other than 0 is true";
  EXPECT_FALSE(s.ShowMenu);
  EXPECT_TRUE(s.ShowToolbar) << "not a number: the current value stays";
  // Negative coordinates are taken as read.
  EXPECT_EQ(s.WindowRect, (TWindowRect{-5, 6, 700, 500}));

  // The save rewrites known keys in place and carries the comment and the unknown license key
  // through. toolbar becomes 1 because the bad text left ShowToolbar at true, and left becomes 10
  // from Bounds, not the loaded -5.
  ASSERT_TRUE(s.SaveGlobal());
  const std::string text = ReadFile(GlobalFile());
  EXPECT_NE(text.find("; written by the site's roll-out script"), std::string::npos);
  EXPECT_NE(text.find("license=site-42"), std::string::npos);
  EXPECT_NE(text.find("toolbar=1"), std::string::npos);
  EXPECT_NE(text.find("left=10"), std::string::npos);
}

TEST_F(SettingsFiles, Global0KeepsViewOptionsInEachProject) {
  WriteFile(GlobalFile(), "[Application]\nglobal=0\n");
  const fs::path project = root_ / "plants" / "plant.pfbin";
  WriteFile(root_ / "plants" / "plant.ini",
            "[Application]\nsplash=0\nstatusbar=0\nmenu=1\ntoolbar=0\nstorewin=1\n"
            "[Window]\nleft=1\ntop=2\nright=3\nbottom=4\n");
  TestSettings s;
  ASSERT_TRUE(s.LoadGlobal());
  EXPECT_FALSE(s.StoreGlobal);
  EXPECT_TRUE(s.ShowSplash) << "not read from the application file while global=0";

  // The project's .ini sits beside the project file with the same stem, here plants/plant.ini. Its
  // [Application] and [Window] sections apply because global=0.
  ASSERT_TRUE(s.LoadProjectSettings(project.string()));
  EXPECT_FALSE(s.ShowSplash);
  EXPECT_FALSE(s.ShowStatusBar);
  EXPECT_FALSE(s.ShowToolbar);
  EXPECT_EQ(s.WindowRect, (TWindowRect{1, 2, 3, 4}));

  s.ShowMenu = false;
  s.Bounds = {100, 100, 500, 400};
  // Writes the changed menu switch and the current Bounds, not the loaded rectangle, into the
  // project file.
  ASSERT_TRUE(s.SaveProjectSettings(project.string()));
  IniFile pini = LoadIni(root_ / "plants" / "plant.ini");
  EXPECT_EQ(pini.Get("Application", "menu"), std::optional<std::string>("0"));
  EXPECT_EQ(pini.Get("Window", "right"), std::optional<std::string>("500"));
  EXPECT_FALSE(pini.HasKey("Application", "global")) << "global never lives in a project file";

  // With global=0 the application file holds nothing but that switch, so saving leaves its text
  // byte for byte as written.
  ASSERT_TRUE(s.SaveGlobal());
  EXPECT_EQ(ReadFile(GlobalFile()), "[Application]\nglobal=0\n") << "the application file keeps only global";
}

TEST_F(SettingsFiles, StoreWindow0NeitherReadsNorWritesTheRectangle) {
  WriteFile(GlobalFile(), "[Application]\nstorewin=0\n[Window]\nleft=50\ntop=50\nright=60\nbottom=60\n");
  TestSettings s;
  s.WindowRect = {1, 1, 2, 2};
  // storewin=0 in the file stops the [Window] section from being read even though it is present,
  // so the rectangle set beforehand survives.
  ASSERT_TRUE(s.LoadGlobal());
  EXPECT_FALSE(s.StoreWindow);
  EXPECT_EQ(s.WindowRect, (TWindowRect{1, 1, 2, 2}));
  // Deleting the file first makes the next check meaningful, since a save keeps keys already in
  // the file and would otherwise still show the old [Window] values.
  fs::remove(GlobalFile());
  ASSERT_TRUE(s.SaveGlobal());
  IniFile ini = LoadIni(GlobalFile());
  EXPECT_EQ(ini.Get("Application", "storewin"), std::optional<std::string>("0"));
  EXPECT_FALSE(ini.HasKey("Window", "left"));

  // Also at project level (global=0).
  s.StoreGlobal = false;
  // p.pfbin maps to p.ini in the same folder; with storewin still 0, the project file gets no
  // rectangle either.
  const fs::path project = root_ / "p.pfbin";
  ASSERT_TRUE(s.SaveProjectSettings(project.string()));
  EXPECT_FALSE(LoadIni(root_ / "p.ini").HasKey("Window", "left"));
}

TEST_F(SettingsFiles, ProjectWithoutIniResetsConnectionButKeepsTheRest) {
  TestSettings s;
  s.Zoom = 150;
  s.ArchivePath = "/srv/archives";
  s.RemoteAddr = "10.1.1.9";
  s.RemoteTsap = "0303";
  s.LocalTsap = "0101";
  s.RemotePort = 4000;
  // The project has no .ini. The call returns false and puts both TSAPs and the port back to their
  // defaults, while zoom, archive folder and remote address keep their values.
  EXPECT_FALSE(s.LoadProjectSettings((root_ / "none.pfbin").string()));
  EXPECT_EQ(s.RemoteTsap, "0202");
  EXPECT_EQ(s.LocalTsap, "0100");
  EXPECT_EQ(s.RemotePort, 102);
  EXPECT_EQ(s.Zoom, 150);
  EXPECT_EQ(s.ArchivePath, "/srv/archives");
  EXPECT_EQ(s.RemoteAddr, "10.1.1.9");

  // An empty project name changes nothing at all.
  s.RemotePort = 4000;
  // An empty name returns false before any reset, so the port of 4000 set just before is kept.
  EXPECT_FALSE(s.LoadProjectSettings(""));
  EXPECT_EQ(s.RemotePort, 4000);
}

TEST_F(SettingsFiles, ProjectValuesRoundTrip) {
  // The folder name contains a space, which must pass unchanged into the .ini path.
  const fs::path project = root_ / "line 3" / "press.pfbin";
  // An existing [Pictoform] section with an operator comment and a foreign key must come through
  // the save intact.
  WriteFile(root_ / "line 3" / "press.ini", "[Pictoform]\n; note by the operator\nowner=shift B\n");
  TestSettings s;
  s.Zoom = 250;
  s.ArchivePath = "/data/arch";
  s.RemoteAddr = "192.168.10.20";
  s.RemoteTsap = "0302";
  s.LocalTsap = "0101";
  s.RemotePort = 1102;
  s.RemoteTime = true;
  s.HandoverProject = "/x.pfbin";
  // Writes the project values into [Pictoform]. With global left at its default of 1, no
  // [Application] section is added, and HandoverProject is not written.
  ASSERT_TRUE(s.SaveProjectSettings(project.string()));
  const std::string text = ReadFile(root_ / "line 3" / "press.ini");
  EXPECT_NE(text.find("; note by the operator"), std::string::npos);
  EXPECT_NE(text.find("owner=shift B"), std::string::npos);
  EXPECT_NE(text.find("remote_time=1"), std::string::npos);
  EXPECT_EQ(text.find("Application"), std::string::npos) << "view options stay global while global=1";
  EXPECT_EQ(text.find("x.pfbin"), std::string::npos) << "hand-over values are never written";

  // A fresh object reads every value back, including RemoteTime written as 1.
  TestSettings t;
  ASSERT_TRUE(t.LoadProjectSettings(project.string()));
  EXPECT_EQ(t.Zoom, 250);
  EXPECT_EQ(t.ArchivePath, "/data/arch");
  EXPECT_EQ(t.RemoteAddr, "192.168.10.20");
  EXPECT_EQ(t.RemoteTsap, "0302");
  EXPECT_EQ(t.LocalTsap, "0101");
  EXPECT_EQ(t.RemotePort, 1102);
  EXPECT_TRUE(t.RemoteTime);
}

TEST_F(SettingsFiles, ArchiveInProjectFolderKeepsTheSavedCustomFolder) {
  const fs::path project = root_ / "plant.pfbin";
  TestSettings s;
  s.ArchivePath = "/custom/archives";
  ASSERT_TRUE(s.SaveProjectSettings(project.string()));
  // The user chooses "Archive in project data folder" and the project is closed.
  s.ArchivePath.clear();
  ASSERT_TRUE(s.SaveProjectSettings(project.string()));
  EXPECT_EQ(LoadIni(root_ / "plant.ini").Get("Pictoform", "archive_path"),
            std::optional<std::string>("/custom/archives"));
  // Opening the project again brings the custom folder back.
  TestSettings again;
  ASSERT_TRUE(again.LoadProjectSettings(project.string()));
  EXPECT_EQ(again.ArchivePath, "/custom/archives");
}

TEST_F(SettingsFiles, CorruptApplicationFileIsReportedAndDefaultsStay) {
  // Eighteen bytes including an embedded NUL and high bytes; the explicit length keeps std::string
  // from stopping at the first NUL.
  const std::string garbage("[Appl\0\x01\xff\xfe binary", 18);
  WriteFile(GlobalFile(), garbage);
  TestSettings s;
  std::string error;
  // The load fails, the error text names the file, and all defaults stay in place.
  EXPECT_FALSE(s.LoadGlobal(&error));
  EXPECT_NE(error.find("Settings.ini"), std::string::npos) << error;
  EXPECT_TRUE(s.StoreGlobal && s.ShowSplash && s.ShowMenu);

  // Saving writes a sound file and keeps the unreadable one aside.
  ASSERT_TRUE(s.SaveGlobal(&error)) << error;
  EXPECT_TRUE(LoadIni(GlobalFile()).ReadBool("Application", "global", false));
  EXPECT_EQ(ReadFile(GlobalFile().string() + ".bad"), garbage);
}

TEST_F(SettingsFiles, UnreadableApplicationFileIsAnError) {
  fs::create_directories(GlobalFile());  // a folder where the file should be
  TestSettings s;
  std::string error;
  // A folder in place of the file makes both load and save fail with a non-empty error text,
  // unlike a file that is merely corrupt.
  EXPECT_FALSE(s.LoadGlobal(&error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(s.SaveGlobal(&error));
  EXPECT_FALSE(error.empty());
}

TEST_F(SettingsFiles, ProjectErrorsAreSilent) {
  // Three NUL bytes make the project .ini unreadable.
  WriteFile(root_ / "bad.ini", std::string("\0\0\0", 3));
  TestSettings s;
  s.Zoom = 120;
  // The failure shows only in the return value: zoom keeps 120. RemoteTsap is at its default
  // either way.
  EXPECT_FALSE(s.LoadProjectSettings((root_ / "bad.pfbin").string()));
  EXPECT_EQ(s.Zoom, 120);
  EXPECT_EQ(s.RemoteTsap, "0202");
  // A project in a folder that does not exist cannot be written: no crash, no throw.
  EXPECT_FALSE(s.SaveProjectSettings((root_ / "missing" / "x.pfbin").string()));
  // The failed save creates no folders on its way.
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST(SettingsNames, ProjectFileName) {
  struct Case {
    const char* project;
    const char* ini;
  } cases[] = {
      {"/data/plant.pfbin", "/data/plant.ini"},
      {"/data/plant.x.pfbin", "/data/plant.x.ini"},
      {"/data.d/plant", "/data.d/plant.ini"},
      {"plant", "plant.ini"},
  };
  // Only the last extension is replaced by .ini, and a name without one gets .ini appended. A dot
  // in a folder name, as in /data.d/plant, is not taken as an extension.
  for (const Case& c : cases) EXPECT_EQ(TSettings::ProjectFileName(c.project), c.ini) << c.project;
}

// Reconnection and the response timeout live in [Connection] of the
// application-level file, whatever "global" says; the command line's
// /reconnect is never written.
TEST_F(SettingsFiles, ConnectionOptionsRoundTripAtApplicationLevel) {
  TestSettings s;
  ASSERT_TRUE(s.LoadGlobal());
  EXPECT_FALSE(s.Reconnect) << "off by default";
  EXPECT_EQ(s.ResponseTimeout, 10);
  // ReconnectForSession alone turns ReconnectEnabled on. It is not stored; the next load below
  // reads it back as false.
  s.ReconnectForSession = true;
  EXPECT_TRUE(s.ReconnectEnabled());
  ASSERT_TRUE(s.SaveGlobal());
  EXPECT_FALSE(LoadIni(GlobalFile()).HasKey("Connection", "reconnect")) << "defaults leave the file as it was";
  EXPECT_FALSE(LoadIni(GlobalFile()).HasKey("Connection", "response_timeout"));

  s.Reconnect = true;
  s.ResponseTimeout = 25;
  // StoreGlobal=false shows that [Connection] is written to the application file even while view
  // options belong to projects.
  s.StoreGlobal = false;
  ASSERT_TRUE(s.SaveGlobal());
  TestSettings next;
  ASSERT_TRUE(next.LoadGlobal());
  EXPECT_TRUE(next.Reconnect);
  EXPECT_FALSE(next.ReconnectForSession);
  EXPECT_EQ(next.ResponseTimeout, 25);
  IniFile ini = LoadIni(GlobalFile());
  EXPECT_EQ(ini.Get("Connection", "reconnect"), std::optional<std::string>("1"));
  EXPECT_EQ(ini.Get("Connection", "response_timeout"), std::optional<std::string>("25"));
  // Back to the defaults: the keys stay and say so.
  next.Reconnect = false;
  next.ResponseTimeout = 10;
  ASSERT_TRUE(next.SaveGlobal());
  ini = LoadIni(GlobalFile());
  EXPECT_EQ(ini.Get("Connection", "reconnect"), std::optional<std::string>("0"));
  EXPECT_EQ(ini.Get("Connection", "response_timeout"), std::optional<std::string>("10"));

  // Accepted values run from 1 to 300. A number outside that range gives the default of 10, while
  // text that is not a number leaves the preset 42.
  struct Case {
    const char* text;
    int expected;
  } cases[] = {// not a number keeps the current value, as every key does
               {"1", 1}, {"300", 300}, {"0", 10}, {"301", 10}, {"-5", 10}, {"ten", 42}};
  for (const Case& c : cases) {
    WriteFile(GlobalFile(), std::string("[Connection]\nresponse_timeout=") + c.text + "\n");
    TestSettings t;
    // 42 is neither a file value in the table nor the default, so finding it after the load shows
    // the field was left untouched.
    t.ResponseTimeout = 42;
    ASSERT_TRUE(t.LoadGlobal());
    EXPECT_EQ(t.ResponseTimeout, c.expected) << c.text;
  }
}

TEST_F(SettingsFiles, LoadAndSaveChooseTheLevel) {
  const fs::path project = root_ / "cell.pfbin";
  TestSettings s;
  s.Zoom = 80;
  // Save(true, project) writes only the project file; Save(false, project) then writes the
  // application file.
  ASSERT_TRUE(s.Save(true, project.string()));
  EXPECT_TRUE(fs::exists(root_ / "cell.ini"));
  EXPECT_FALSE(fs::exists(GlobalFile()));
  ASSERT_TRUE(s.Save(false, project.string()));
  EXPECT_TRUE(fs::exists(GlobalFile()));

  TestSettings t;
  // Load(true, project) reads the project file. Load(false, "") reads the application file, which
  // was saved with defaults, so ShowMenu goes back to true.
  ASSERT_TRUE(t.Load(true, project.string()));
  EXPECT_EQ(t.Zoom, 80);
  t.ShowMenu = false;
  ASSERT_TRUE(t.Load(false, ""));
  EXPECT_TRUE(t.ShowMenu);
}
