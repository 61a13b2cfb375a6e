#pragma once
// TKVPictoformRT: the one class through which the application uses the panel
// runtime. It holds a project in memory, connects to the PLC through its data
// manager and runs the project's screens in the host window on a 10 ms timer.
// Archive mode uses an instance that only holds a project for its look-ups.
//
// Threads: every call comes from the GUI thread. The data manager's RUN/STOP
// and disconnect notifications arrive on the connection's event thread and are
// handed to the GUI thread through RuntimeHost::PostToGui, so they never run
// inside a cycle.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Rect.h"
#include "runtime/recipes/RecipeTable.h"
#include "runtime/trends/TrendTable.h"
#include "s7/S7Results.h"

namespace kv {

class RuntimeHost;
class HostWindow;
class TKVDataManager;
class DataManagerPlcData;
class InputHooks;
namespace popups {
class PopupSet;
}

// Status codes shown by the frame: idle, connecting, stopped or failed, running.
enum RuntimeStatus : int { kStatusIdle = 0, kStatusConnecting = 1, kStatusStopped = 2, kStatusRunning = 3 };

// Points the context at the parts that run a project; the fonts are the
// graphic engine's (none without one). Wires the cycle's steps too.
void BindRuntimeContext(RuntimeContext& ctx, const ProjectFile* project, RuntimeImage* image, RetainStore* retain,
                        TPFRT_Graphic* graphic, HostWindow* host, PlcData* plc);
// The cycle's steps that live above the core: alarms, events and their
// archive files, the screen's objects and operator input.
void WireRuntimeSteps(RuntimeContext& ctx);

// Points the context at the project's sections after rebuilding the image
// from ctx.project (the load at connect), setting up the alarm and event
// state on the way. ctx.project, image, retain and fonts must be set.
// Returns the loader's result (0 success).
int LoadRuntimeImage(RuntimeContext& ctx);

class TKVPictoformRT {
 public:
  static constexpr int kCycleMs = 10;
  static constexpr uint32_t kPollCycles = 20;       // channels 0, 1 and 4
  static constexpr uint32_t kClockReadCycles = 34;  // PLC clock reads while connecting with time sync
  static constexpr uint32_t kTimeSyncCycles = 50;   // PLC clock reads after SetTimeSync(true)

  // `host` plays the owner window and must outlive the wrapper.
  explicit TKVPictoformRT(RuntimeHost& host);
  ~TKVPictoformRT();
  TKVPictoformRT(const TKVPictoformRT&) = delete;
  TKVPictoformRT& operator=(const TKVPictoformRT&) = delete;

  static bool CheckProjectFile(const std::string& path, bool showErrors, uint8_t* infoRecord = nullptr,
                               ProjectMessageSink* sink = nullptr) {
    return kv::CheckProjectFile(path, showErrors, infoRecord, sink);
  }

  // Unloads the current project, then loads `path` (an empty path only
  // unloads). False when the file cannot be read or is too short for a
  // project header; the wrapper is then without project.
  bool LoadProject(const std::string& path);
  // Writes the in-memory project file unchanged, whole or not at all.
  bool SaveProject(const std::string& path, bool showErrors, ProjectMessageSink* sink = nullptr) const;
  void SetArchivePath(const std::string& folder);

  void SetPlcAddress(const std::string& address);
  void SetPlcPort(int port);
  void SetTimeSync(bool on);
  void SetRemoteTsap(const std::string& tsap);
  void SetLocalTsap(const std::string& tsap);
  // How long a request to the PLC may stay unanswered before the link counts
  // as lost (0: for ever); see TKVDataManager::SetResponseTimeout.
  void SetResponseTimeout(uint32_t ms);
  uint32_t responseTimeout() const { return responseTimeoutMs_; }

  bool Connect();
  void Disconnect();
  void ResetConnection();

  std::string GetCaption() const;
  Rect GetScreenRect() const;
  int GetScreenWidth() const;
  int GetScreenHeight() const;

  // Look-ups for the archive subsystem, read from the project file itself
  // (archive mode never connects). Trends: kind 2 counts the
  // usable trends, and GetTrendDefinition walks them in table order (a
  // damaged or repeated definition is left out, as the runtime leaves it out).
  int GetArchiveCapacity(int kind) const;
  char16_t GetAlarmStatusChar(int index) const;
  char16_t GetEventStatusChar(int index) const;
  bool IsAlarmArchiveSignature(uint16_t value) const;
  bool IsEventArchiveSignature(uint16_t value) const;
  int GetAlarmFormat() const;
  int GetEventFormat() const;
  std::u16string GetAlarmText(int number, uint16_t lcid) const;
  std::u16string GetEventText(int number, uint16_t lcid) const;
  std::optional<trends::TrendDefinition> GetTrendDefinition(int index) const;
  std::optional<trends::TrendDefinition> FindTrendDefinition(int id) const;
  std::u16string GetTrendName(int id) const;
  // The channel's text in `lcid`, else its first translation; empty without one.
  std::u16string GetTrendChannelText(const trends::TrendChannel& channel, uint16_t lcid) const;
  // Recipes (the table of the last directory entry 96 or 102). Names are
  // the project's ANSI names; FindRecipeIndex and FindRecipeId ignore case.
  std::u16string GetRecipeName(int index) const;
  int FindRecipeIndex(const std::u16string& name) const;
  int FindRecipeId(const std::u16string& name) const;
  // The recipe read out (elements with limits, default values); nothing for
  // an unknown id or a damaged record.
  std::optional<recipes::Recipe> GetRecipe(int recipeId) const;
  // The recipe record from offset 60 on (elements, then default values);
  // empty for an unknown id.
  std::vector<uint8_t> GetRecipeElements(int recipeId) const;
  int GetRecipeElementCount(int recipeId) const;
  std::u16string GetRecipeElementName(int recipeId, int element) const;
  // Also makes `lcid` the current language.
  std::u16string GetRecipeElementText(int recipeId, int element, uint16_t lcid);
  std::u16string FormatRecipeValue(uint8_t type, size_t size, int decimals, std::span<const uint8_t> raw) const;
  // Appends a whole record file with the defaults of the recipe named
  // exactly `recipeName` (position 0); -1 when no recipe has that name.
  int WriteRecordHeader(const std::u16string& recipeName, std::vector<uint8_t>* stream) const;

  struct Language {
    std::string name;
    uint16_t lcid = 0;
  };
  // The current language first, then every other language of the alarm,
  // event and trend channel texts, each once.
  std::vector<Language> GetLanguages() const;
  using LanguageCallback = void (*)(uint16_t lcid, void* data);
  // The current language, then the language of every translation of every
  // alarm, event and trend channel text (duplicates included).
  void EnumTextLanguages(LanguageCallback callback, void* data) const;
  uint16_t GetLanguage() const;
  // Overwrites the current language without redrawing.
  void SetLanguage(uint16_t lcid);

  // The timer's work: the runtime cycle in RUN, the data manager's cycle.
  void CycleTick();

  // Notifications from the data manager (its event thread); they only post.
  void OnPlcMode(int run);
  void OnDisconnected(bool attemptFailed);

  // Installed by the frame; called on the GUI thread.
  std::function<void()> onConnectionLost;
  std::function<void()> onStateChange;

  // Read by the frame.
  const std::string& projectFileName() const { return fileName_; }
  const std::string& statusText() const { return statusText_; }
  int statusCode() const { return statusCode_; }
  int runState() const { return ctx_.runState; }
  const std::string& archiveFolder() const { return archiveFolder_; }
  const std::string& plcAddress() const { return address_; }
  const std::string& remoteTsap() const { return remoteTsap_; }
  const std::string& localTsap() const { return localTsap_; }
  int plcPort() const { return port_; }
  bool timeSync() const { return timeSync_; }
  bool compressedBitmaps() const { return compressedBitmaps_; }
  uint16_t tickTime() const { return tickTime_; }
  // True while CycleTick runs (notifications must never see it set).
  bool inCycle() const { return inCycle_; }

  HostWindow* hostWindow() const { return window_; }
  TKVDataManager* dataManager() const { return dm_.get(); }
  const ProjectFile* project() const { return project_.get(); }
  RuntimeContext& context() { return ctx_; }
  const RetainStore* retainStore() const { return retain_.get(); }

 private:
  void Unload();
  void BindContext();
  // The handlers on the GUI thread; `generation` drops notifications of an
  // earlier connection.
  void HandlePlcMode(int run, uint64_t generation);
  void HandleDisconnected(bool attemptFailed, uint64_t generation);
  // Hand a report of the connection's thread to the GUI thread, where it is
  // dropped when the wrapper is gone.
  static void PostPlcMode(const std::weak_ptr<TKVPictoformRT*>& self, RuntimeHost& host, int run,
                          uint64_t generation);
  static void PostDisconnected(const std::weak_ptr<TKVPictoformRT*>& self, RuntimeHost& host, bool attemptFailed,
                               uint64_t generation);
  void SetStatus(std::string text, int code) {
    statusText_ = std::move(text);
    statusCode_ = code;
  }

  RuntimeHost& host_;
  std::unique_ptr<InputHooks> inputHooks_;
  std::unique_ptr<popups::PopupSet> popups_;
  std::string fileName_;
  std::string address_;
  std::string remoteTsap_ = "0202";
  std::string localTsap_ = "0100";
  int port_ = kIsoTcpPort;
  bool timeSync_ = false;
  uint32_t responseTimeoutMs_ = 10000;  // the data manager's default
  std::string archiveFolder_;
  std::string statusText_;
  int statusCode_ = kStatusIdle;
  bool compressedBitmaps_ = false;
  uint16_t tickTime_ = 0;
  bool inCycle_ = false;

  std::unique_ptr<ProjectFile> project_;
  std::unique_ptr<TKVDataManager> dm_;
  std::unique_ptr<DataManagerPlcData> plc_;
  HostWindow* window_ = nullptr;  // made and destroyed by the host
  std::unique_ptr<TPFRT_Graphic> graphic_;
  std::unique_ptr<RetainStore> retain_;
  RuntimeImage image_;
  RuntimeContext ctx_;

  // Bumped by every Connect, Disconnect, ResetConnection and load, so that a
  // notification still on its way from an earlier connection does nothing.
  std::atomic<uint64_t> generation_{0};
  // Lets posted work find out that the wrapper is gone (checked on the GUI
  // thread, where the wrapper is also destroyed).
  std::shared_ptr<TKVPictoformRT*> self_;
};

}  // namespace kv
