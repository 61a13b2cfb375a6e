/*
 * Loads a project file and runs it against a remote PLC. LoadProject builds the data manager, the
 * PLC data that wraps it, the host window, the graphic on the window's screen, the retain store
 * and the cycle timer, and BindContext hands raw pointers to all of them to `ctx_`. Connect
 * reloads the runtime image and gives the data manager closures that post mode and disconnect
 * reports to the GUI thread; each report carries a weak pointer to the wrapper and the generation
 * it was made in. Unload, Connect, Disconnect and ResetConnection each bump `generation_`, so
 * reports posted earlier are dropped when they are handled. CycleTick steps by `ctx_.runState`,
 * and the const look-ups read messages, trends, recipes and languages straight from the project
 * file.
 */
#include "runtime/TKVPictoformRT.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "datamgr/Datamgr.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "runtime/PlcData.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeHost.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/draw/Graphic.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/popups/Popups.h"
#include "runtime/objects/recipe/RecipeObject.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/trends/Trends.h"

namespace kv {

namespace {

// Parent folder of `path` with a trailing '/', e.g. "proj/line1.bin" gives "proj/". Used as the
// default archive folder.
std::string FolderWithDelimiter(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// The operator-input hooks the wrapper serves: keypads and dialogs, and
// clearing the alarm and event state (actions 12 and 13).
class WrapperInputHooks final : public InputHooks {
 public:
  // Each hook only forwards the shared context to the popup or alarm module, so this class holds
  // no state of its own.
  void OpenObjectPopup(RuntimeContext& ctx, const ObjectView& object) override { popups::OpenObjectPopup(ctx, object); }
  void ClearAlarms(RuntimeContext& ctx) override { alarms::ClearMessages(ctx, alarms::MessageKind::kAlarm); }
  void ClearEvents(RuntimeContext& ctx) override { alarms::ClearMessages(ctx, alarms::MessageKind::kEvent); }
  void OpenLoginDialog(RuntimeContext& ctx, const LoginRequest& request) override { popups::OpenLogin(ctx, request); }
};

// Breaks the build when the manager's default stops being 10000 ms, so the timeout the wrapper
// keeps and passes to each new manager in LoadProject gets looked at again.
static_assert(TKVDataManager::kDefaultResponseTimeoutMs == 10000, "the wrapper starts with the manager's default");

namespace {

// The stages that set up what the loader meets: message tables and trends.
class RuntimeLoader final : public LoaderHost {
 public:
  // Lives only for one LoadRuntimeImage call and routes the loader's section callbacks to the
  // message and trend loaders, both built on the same context.
  explicit RuntimeLoader(RuntimeContext& ctx) : messages_(ctx), trends_(ctx) {}
  void TrendsLoaded(std::span<uint8_t> block) override { trends_.TrendsLoaded(block); }
  void AlarmsLoaded(int format, std::span<uint8_t> section) override { messages_.AlarmsLoaded(format, section); }
  void EventsLoaded(int format, std::span<uint8_t> section) override { messages_.EventsLoaded(format, section); }

 private:
  alarms::MessageLoader messages_;
  trends::TrendLoader trends_;
};

// Alarm and event records, then trend samples.
void ArchiveFiles(RuntimeContext& ctx) {
  // Installed as `ctx.steps.archives` by WireRuntimeSteps.
  alarms::ArchiveStep(ctx);
  trends::ArchiveStep(ctx);
}

}  // namespace

// Returns -3 without loading when the project, image or retain store is not bound. Otherwise it
// returns LoadAtConnect's code, but AttachLoadedProject runs whatever that code is.
int LoadRuntimeImage(RuntimeContext& ctx) {
  if (!ctx.project || !ctx.image || !ctx.retain) return -3;
  RuntimeLoader loader(ctx);
  const int rc = LoadAtConnect(*ctx.project, *ctx.image, *ctx.retain, &ctx.loaded, ctx.fonts, &loader);
  AttachLoadedProject(ctx);
  return rc;
}

// `self_` owns a pointer to this wrapper, and the closures and posted tasks keep only weak copies
// of it. ClearRuntimeState then BindContext leave `ctx_` pointing at the members, which stay null
// until LoadProject.
TKVPictoformRT::TKVPictoformRT(RuntimeHost& host)
    : host_(host),
      inputHooks_(std::make_unique<WrapperInputHooks>()),
      popups_(std::make_unique<popups::PopupSet>()),
      self_(std::make_shared<TKVPictoformRT*>(this)) {
  ClearRuntimeState(ctx_);
  BindContext();
}

// Nulling the shared pointer first makes any GUI task already queued find null and do nothing,
// even while Unload is still tearing down.
TKVPictoformRT::~TKVPictoformRT() {
  *self_ = nullptr;
  Unload();
}

// Fonts come from the graphic and are null without one. Every bind also rewires the step table, so
// a cleared context gets its steps back.
void BindRuntimeContext(RuntimeContext& ctx, const ProjectFile* project, RuntimeImage* image, RetainStore* retain,
                        TPFRT_Graphic* graphic, HostWindow* host, PlcData* plc) {
  ctx.project = project;
  ctx.image = image;
  ctx.retain = retain;
  ctx.graphic = graphic;
  ctx.host = host;
  ctx.plc = plc;
  ctx.fonts = graphic ? &graphic->fonts() : nullptr;
  WireRuntimeSteps(ctx);
}

// The function table the runtime cycle calls into. InstallRecipeObject runs again on every bind.
void WireRuntimeSteps(RuntimeContext& ctx) {
  ctx.steps.alarms = alarms::AlarmStep;
  ctx.steps.events = alarms::EventStep;
  ctx.steps.trends = trends::SamplingStep;
  ctx.steps.archives = ArchiveFiles;
  ctx.steps.trendNotification = trends::SampleNotification;
  ctx.steps.registerObjects = RegisterScreenObjects;
  ctx.steps.updateObjects = UpdateScreenObjects;
  ctx.steps.input = ProcessInputEvent;
  InstallRecipeObject();
}

// Must run after any member is created or reset, because `ctx_` keeps raw pointers and would
// otherwise point at freed objects.
void TKVPictoformRT::BindContext() {
  BindRuntimeContext(ctx_, project_.get(), &image_, retain_.get(), graphic_.get(), window_, plc_.get());
  ctx_.inputHooks = inputHooks_.get();
  popups_->Install(ctx_);
  ctx_.timeSync = timeSync_;
}

// Bumping the generation first makes queued reports fail their check. The timer goes before the
// members so CycleTick cannot run on freed objects.
void TKVPictoformRT::Unload() {
  ++generation_;
  host_.DestroyTimer();
  // The data manager goes first: its event thread ends with it, so nothing
  // posts after this point.
  plc_.reset();
  // The PLC data above holds a reference to this manager, which is why it is reset first.
  dm_.reset();
  // The graphic draws on the window's screen, so it must go before the window is destroyed.
  graphic_.reset();
  if (window_) host_.DestroyHostWindow(window_);
  window_ = nullptr;
  project_.reset();
  retain_.reset();
  fileName_.clear();
  archiveFolder_.clear();
  statusText_.clear();
  statusCode_ = kStatusIdle;
  compressedBitmaps_ = false;
  // Clearing and rebinding leaves `ctx_` with null pointers rather than dangling ones.
  ClearRuntimeState(ctx_);
  ctx_.runState = kRunIdle;
  BindContext();
}

// Any loaded project is unloaded first, and an empty path stops there and returns true. A file
// that fails to load returns false with the wrapper left empty; otherwise objects are built in
// dependency order and bound only once all exist.
bool TKVPictoformRT::LoadProject(const std::string& path) {
  if (project_ || window_ || dm_) Unload();
  if (path.empty()) return true;

  auto project = std::make_unique<ProjectFile>();
  std::string error;
  if (project->LoadFromFile(path, &error) != 0) {
    TraceFmt("VISU: cannot load %s: %s", path.c_str(), error.c_str());
    return false;
  }
  fileName_ = path;
  project_ = std::move(project);
  // Replaces any folder chosen by SetArchivePath before this load, because Unload cleared it.
  archiveFolder_ = FolderWithDelimiter(path);
  compressedBitmaps_ = project_->CompressedBitmaps();

  // Connection settings kept by the setters are applied here, so setters called before a project
  // is loaded still take effect.
  dm_ = std::make_unique<TKVDataManager>(host_.clock());
  dm_->SetAddress(address_);
  dm_->SetTsap(false, localTsap_);
  dm_->SetTsap(true, remoteTsap_);
  dm_->SetPort(port_);
  dm_->SetResponseTimeout(responseTimeoutMs_);
  for (int slot : {TKVDataManager::kScreenSlot, TKVDataManager::kPopupSlot, TKVDataManager::kBackgroundSlot})
    dm_->SetPollInterval(slot, kPollCycles);
  plc_ = std::make_unique<DataManagerPlcData>(*dm_);

  window_ = host_.CreateHostWindow();
  // Pixel byte order and screen size are set on the window before the graphic is built on its
  // screen.
  window_->Screen().SetSwapPixelBytes(project_->SwapPixels());
  if (project_->hasInfo()) window_->SetScreenSize(project_->info().screenWidth, project_->info().screenHeight);
  graphic_ = std::make_unique<TPFRT_Graphic>(window_->Screen());
  graphic_->SetProjectData(project_->bytes());
  retain_ = std::make_unique<RetainStore>();

  // The callback captures `this`, so Unload destroys the timer before anything the cycle uses.
  host_.CreateTimer([this] { CycleTick(); }, kCycleMs);
  BindContext();
  host_.ShowHostWindow(window_);
  SetStatus("Visualization data initialized.", kStatusIdle);
  return true;
}

// Writes the project's bytes as held in memory through WriteFileAtomic. A missing or empty project
// or a failed write is traced, shown through `sink` only when asked, and returns false.
bool TKVPictoformRT::SaveProject(const std::string& path, bool showErrors, ProjectMessageSink* sink) const {
  std::string error;
  if (!project_ || project_->size() == 0) {
    error = "Visualization binary is not found.";
  } else {
    const auto bytes = project_->bytes();
    if (WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
      return true;
  }
  TraceFmt("VISU: cannot save %s: %s", path.c_str(), error.c_str());
  if (showErrors && sink) sink->ShowProjectError(error);
  return false;
}

// An empty folder falls back to the project's folder, or to empty with no project. Only
// `ctx_.archiveFolder` is updated, with no rebind.
void TKVPictoformRT::SetArchivePath(const std::string& folder) {
  if (!folder.empty()) {
    archiveFolder_ = folder;
    if (archiveFolder_.back() != '/') archiveFolder_ += '/';
  } else {
    archiveFolder_ = fileName_.empty() ? std::string() : FolderWithDelimiter(fileName_);
  }
  ctx_.archiveFolder = archiveFolder_;
}

// Each setter keeps its value for the next LoadProject and also applies it to a live manager.
void TKVPictoformRT::SetPlcAddress(const std::string& address) {
  address_ = address;
  if (dm_) dm_->SetAddress(address);
}

void TKVPictoformRT::SetPlcPort(int port) {
  port_ = port;
  if (dm_) dm_->SetPort(port);
}

// Passes 0 cycles to the manager when sync is off. Connect later passes kClockReadCycles instead
// of this value.
void TKVPictoformRT::SetTimeSync(bool on) {
  timeSync_ = on;
  ctx_.timeSync = on;
  if (dm_) dm_->SetClockSync(on ? kTimeSyncCycles : 0, true);
}

void TKVPictoformRT::SetResponseTimeout(uint32_t ms) {
  responseTimeoutMs_ = ms;
  if (dm_) dm_->SetResponseTimeout(ms);
}

void TKVPictoformRT::SetRemoteTsap(const std::string& tsap) {
  remoteTsap_ = tsap;
  if (dm_) dm_->SetTsap(true, tsap);
}

void TKVPictoformRT::SetLocalTsap(const std::string& tsap) {
  localTsap_ = tsap;
  if (dm_) dm_->SetTsap(false, tsap);
}

// Needs a loaded project. Every call clears the runtime state and reloads the image, so a
// reconnect starts fresh; LoadRuntimeImage's return code is not checked.
bool TKVPictoformRT::Connect() {
  if (!dm_ || !window_ || !graphic_ || !project_) return false;
  ++generation_;
  ClearRuntimeState(ctx_);
  BindContext();
  LoadRuntimeImage(ctx_);
  // Actions that delete the message archive files work in the archive folder.
  ctx_.archiveFolder = archiveFolder_;

  const std::string address = dm_->GetAddress();
  // Without an address the status reads stopped, the run state keeps the value cleared above, and
  // the manager is never asked to connect.
  if (address.empty()) {
    SetStatus("Remote PLC address is not assigned.", kStatusStopped);
    return false;
  }
  SetStatus("Connecting to remote PLC (" + address + ").", kStatusConnecting);
  ctx_.runState = kRunConnecting;

  // Notifications carry the connection they belong to.
  std::weak_ptr<TKVPictoformRT*> self = self_;
  RuntimeHost* host = &host_;
  const uint64_t gen = generation_.load();
  // The closures keep the generation of this connect, so a report from an older connection
  // compares lower and is dropped in the handler.
  dm_->SetModeClosure([self, host, gen](int run) { PostPlcMode(self, *host, run, gen); });
  dm_->SetDisconnectClosure([self, host, gen](bool failed) { PostDisconnected(self, *host, failed, gen); });
  dm_->SetClockSync(timeSync_ ? kClockReadCycles : 0, true);
  dm_->SetConnect(true);
  host_.EnableTimer(true);
  return true;
}

// Uses the generation current at posting time, so only a bump between posting and handling drops
// it.
void TKVPictoformRT::OnPlcMode(int run) { PostPlcMode(self_, host_, run, generation_.load()); }

void TKVPictoformRT::OnDisconnected(bool attemptFailed) {
  PostDisconnected(self_, host_, attemptFailed, generation_.load());
}

// The posted task does nothing when the wrapper's shared pointer has expired or the destructor has
// already nulled it.
void TKVPictoformRT::PostPlcMode(const std::weak_ptr<TKVPictoformRT*>& self, RuntimeHost& host, int run,
                                 uint64_t generation) {
  host.PostToGui([self, run, generation] {
    if (auto p = self.lock(); p && *p) (*p)->HandlePlcMode(run, generation);
  });
}

void TKVPictoformRT::PostDisconnected(const std::weak_ptr<TKVPictoformRT*>& self, RuntimeHost& host,
                                      bool attemptFailed, uint64_t generation) {
  host.PostToGui([self, attemptFailed, generation] {
    if (auto p = self.lock(); p && *p) (*p)->HandleDisconnected(attemptFailed, generation);
  });
}

// Drops stale or project-less reports. A repeated RUN while running or STOP while stopped is
// ignored, so StartRuntime and StopRuntime run once per change and onStateChange fires only on a
// real change.
void TKVPictoformRT::HandlePlcMode(int run, uint64_t generation) {
  if (generation != generation_ || !project_) return;
  if (run) {
    if (ctx_.runState == kRunRunning) return;
    SetStatus("Remote PLC is RUN", kStatusRunning);
    // The clock is refreshed before StartRuntime so the runtime starts from the current time, not
    // the last tick's.
    ctx_.now = host_.clock().NowMs();
    StartRuntime(ctx_);
    ctx_.runState = kRunRunning;
  } else {
    if (ctx_.runState == kRunStopped) return;
    SetStatus("Remote PLC is STOP", kStatusStopped);
    StopRuntime(ctx_);
    ctx_.runState = kRunStopped;
  }
  if (onStateChange) onStateChange();
}

// Going idle makes the next CycleTick turn the timer off.
void TKVPictoformRT::HandleDisconnected(bool attemptFailed, uint64_t generation) {
  if (generation != generation_ || !project_) return;
  ctx_.runState = kRunIdle;
  SetStatus(attemptFailed ? "Could not connect to remote PLC." : "Disconnected the remote PLC", kStatusIdle);
  if (onConnectionLost) onConnectionLost();
}

// The generation bump drops reports still queued from the closed connection before the screen is
// cleared.
void TKVPictoformRT::Disconnect() {
  ++generation_;
  if (dm_) dm_->SetConnect(false);
  if (window_) {
    window_->Screen().Clear();
    window_->RepaintAll();
  }
  host_.EnableTimer(false);
  ctx_.runState = kRunIdle;
  SetStatus(std::string(), kStatusIdle);
}

// Unlike Disconnect, the timer stays armed here. The idle state turns it off on the next tick, and
// window input is disabled and queued input flushed.
void TKVPictoformRT::ResetConnection() {
  ++generation_;
  ctx_.runState = kRunIdle;
  if (dm_) dm_->ResetChannels();
  if (window_) {
    window_->Screen().Clear();
    window_->RepaintAll();
    window_->EnableInput(false);
    window_->FlushInput();
  }
}

// Without a project the timer stops. `tickTime_` keeps the low 16 bits of the clock, e.g. 70000 ms
// gives 4464, and `inCycle_` is true only while the state's step runs.
void TKVPictoformRT::CycleTick() {
  if (!project_) {
    host_.EnableTimer(false);
    ctx_.runState = kRunIdle;
    return;
  }
  const uint32_t now = host_.clock().NowMs();
  ctx_.now = now;
  tickTime_ = static_cast<uint16_t>(now);
  inCycle_ = true;
  switch (ctx_.runState) {
    case kRunIdle:
      host_.EnableTimer(false);
      break;
    case kRunConnecting:
      // The cycle waits for the first mode report; a PLC that never sends
      // one must not leave the status on "connecting" for good.
      dm_->CheckResponse();
      break;
    case kRunStopped:
      // While stopped, only the manager is cycled and no screens are processed.
      dm_->Cycle();
      break;
    case kRunRunning:
      // The cycle shows what it drew itself; a cycle that drew nothing
      // costs the window nothing.
      RuntimeCycle(ctx_);
      dm_->Cycle();
      break;
    default:
      break;
  }
  inCycle_ = false;
}

// File stem, plus the PLC address in brackets while connected, e.g. "line1.bin" gives "line1
// [address]". No file gives an empty caption.
std::string TKVPictoformRT::GetCaption() const {
  if (fileName_.empty()) return {};
  std::string caption = std::filesystem::path(fileName_).stem().string();
  if (dm_ && !address_.empty() && dm_->Connection().GetConnected()) caption += " [" + address_ + "]";
  return caption;
}

// Right and bottom are the width and height themselves.
Rect TKVPictoformRT::GetScreenRect() const { return {0, 0, GetScreenWidth(), GetScreenHeight()}; }

// Without a window both sizes fall back to the frame buffer defaults.
int TKVPictoformRT::GetScreenWidth() const {
  return window_ ? window_->Screen().Width() : FrameBuffer::kDefaultWidth;
}

int TKVPictoformRT::GetScreenHeight() const {
  return window_ ? window_->Screen().Height() : FrameBuffer::kDefaultHeight;
}

// --- look-ups ------------------------------------------------------------------------
// The message tables are read from the project file itself: archive mode
// holds a project without ever connecting.

namespace {

// False with no project or when the project has no table of that kind.
bool ProjectTable(const ProjectFile* project, alarms::MessageKind kind, alarms::MessageTable* table) {
  return project && alarms::FindProjectTable(*project, kind, table);
}

// Empty when there is no table, no definition with `number`, or no text. LookupText then picks the
// translation for `lcid`.
std::u16string MessageText(const ProjectFile* project, alarms::MessageKind kind, int number, uint16_t lcid) {
  alarms::MessageTable table;
  alarms::MessageDefinition d;
  if (!ProjectTable(project, kind, &table) || !table.Find(number, &d) || d.textSize == 0) return {};
  return LookupText(project->View(d.textOffset, d.textSize), lcid);
}

// Every translation's language of every text of the table, in table order.
void EnumMessageLanguages(const ProjectFile* project, alarms::MessageKind kind,
                          TKVPictoformRT::LanguageCallback callback, void* data) {
  alarms::MessageTable table;
  if (!ProjectTable(project, kind, &table)) return;
  for (size_t i = 0; i < table.count(); ++i) {
    alarms::MessageDefinition d;
    // Definitions that cannot be read or have no text are skipped. The same language is reported
    // once per text that has it.
    if (!table.Definition(i, &d) || d.textSize == 0) continue;
    for (const TextTranslation& t : ListTranslations(project->View(d.textOffset, d.textSize))) callback(t.lcid, data);
  }
}

}  // namespace

// Kind 0 is alarms and 1 is events, read from the table's capacity. Kind 2 counts trends, kind 3
// counts recipes, and any other kind gives 0.
int TKVPictoformRT::GetArchiveCapacity(int kind) const {
  if (kind == 2) return project_ ? int(trends::ProjectTrends(*project_).size()) : 0;
  if (kind == 3) return project_ ? int(recipes::ProjectRecipeTable(*project_).size()) : 0;
  if (kind != 0 && kind != 1) return 0;
  alarms::MessageTable table;
  return ProjectTable(project_.get(), kind == 0 ? alarms::MessageKind::kAlarm : alarms::MessageKind::kEvent, &table)
             ? table.capacity()
             : 0;
}

// Alarms have status characters 0 to 2 and events 0 to 1. An index outside that range or a missing
// table gives a space.
char16_t TKVPictoformRT::GetAlarmStatusChar(int index) const {
  alarms::MessageTable table;
  if (index < 0 || index > 2 || !ProjectTable(project_.get(), alarms::MessageKind::kAlarm, &table)) return u' ';
  return table.StatusChar(index);
}

char16_t TKVPictoformRT::GetEventStatusChar(int index) const {
  alarms::MessageTable table;
  if (index < 0 || index > 1 || !ProjectTable(project_.get(), alarms::MessageKind::kEvent, &table)) return u' ';
  return table.StatusChar(index);
}

// Format 0 means no table, so with no table no value counts as a signature.
bool TKVPictoformRT::IsAlarmArchiveSignature(uint16_t value) const {
  const int format = GetAlarmFormat();
  return format != 0 && value == alarms::ArchiveSignature(alarms::MessageKind::kAlarm, format);
}

bool TKVPictoformRT::IsEventArchiveSignature(uint16_t value) const {
  const int format = GetEventFormat();
  return format != 0 && value == alarms::ArchiveSignature(alarms::MessageKind::kEvent, format);
}

int TKVPictoformRT::GetAlarmFormat() const {
  alarms::MessageTable table;
  return ProjectTable(project_.get(), alarms::MessageKind::kAlarm, &table) ? table.format() : 0;
}

int TKVPictoformRT::GetEventFormat() const {
  alarms::MessageTable table;
  return ProjectTable(project_.get(), alarms::MessageKind::kEvent, &table) ? table.format() : 0;
}

std::u16string TKVPictoformRT::GetAlarmText(int number, uint16_t lcid) const {
  return MessageText(project_.get(), alarms::MessageKind::kAlarm, number, lcid);
}

std::u16string TKVPictoformRT::GetEventText(int number, uint16_t lcid) const {
  return MessageText(project_.get(), alarms::MessageKind::kEvent, number, lcid);
}

// Parses every trend of the project on each call and moves the one asked for out of that list.
std::optional<trends::TrendDefinition> TKVPictoformRT::GetTrendDefinition(int index) const {
  if (!project_ || index < 0) return std::nullopt;
  std::vector<trends::TrendDefinition> all = trends::ProjectTrends(*project_);
  if (size_t(index) >= all.size()) return std::nullopt;
  return std::move(all[size_t(index)]);
}

// The first trend whose id matches wins.
std::optional<trends::TrendDefinition> TKVPictoformRT::FindTrendDefinition(int id) const {
  if (!project_) return std::nullopt;
  for (trends::TrendDefinition& d : trends::ProjectTrends(*project_))
    if (d.id == id) return std::move(d);
  return std::nullopt;
}

// Ids are checked to fit in 16 bits before the look-up.
std::u16string TKVPictoformRT::GetTrendName(int id) const {
  if (!project_ || id < 0 || id > 0xFFFF) return {};
  return trends::ProjectTrendName(*project_, uint16_t(id));
}

std::u16string TKVPictoformRT::GetTrendChannelText(const trends::TrendChannel& channel, uint16_t lcid) const {
  if (!project_ || channel.textSize == 0) return {};
  return LookupText(project_->View(channel.textOffset, channel.textSize), lcid);
}

// --- recipes ---------------------------------------------------------------------

std::u16string TKVPictoformRT::GetRecipeName(int index) const {
  // The name is read from the record's head. The view is clipped to the header size, and a head
  // shorter than byte 8 plus the name field gives an empty name.
  if (!project_ || index < 0) return {};
  const std::vector<recipes::RecipeEntry> table = recipes::ProjectRecipeTable(*project_);
  if (size_t(index) >= table.size()) return {};
  // The name is in the record; a record outside the file has none.
  const recipes::RecipeEntry& e = table[size_t(index)];
  const std::span<const uint8_t> head = project_->View(e.offset, std::min<size_t>(e.size, recipes::kRecipeHeaderSize));
  if (head.size() < 8 + recipes::kRecipeNameBytes) return {};
  return Cp1252ToUtf16(recipes::NameField(head.subspan(8, recipes::kRecipeNameBytes)));
}

// Case is ignored and the first match in table order wins; no match gives -1.
int TKVPictoformRT::FindRecipeIndex(const std::u16string& name) const {
  if (!project_) return -1;
  const size_t n = recipes::ProjectRecipeTable(*project_).size();
  for (size_t i = 0; i < n; ++i)
    if (recipes::EqualIgnoringCase(GetRecipeName(int(i)), name)) return int(i);
  return -1;
}

int TKVPictoformRT::FindRecipeId(const std::u16string& name) const {
  const int i = FindRecipeIndex(name);
  if (i < 0) return -1;
  // Safe to index because FindRecipeIndex has just found `i` in the same table.
  return recipes::ProjectRecipeTable(*project_)[size_t(i)].id;
}

std::optional<recipes::Recipe> TKVPictoformRT::GetRecipe(int recipeId) const {
  // Ids that do not fit in 16 bits give no recipe.
  if (!project_ || recipeId < 0 || recipeId > 0xFFFF) return std::nullopt;
  return recipes::FindProjectRecipe(*project_, uint16_t(recipeId));
}

std::vector<uint8_t> TKVPictoformRT::GetRecipeElements(int recipeId) const {
  const auto r = GetRecipe(recipeId);
  return r ? r->elementBytes : std::vector<uint8_t>{};
}

int TKVPictoformRT::GetRecipeElementCount(int recipeId) const {
  const auto r = GetRecipe(recipeId);
  return r ? int(r->elements.size()) : 0;
}

std::u16string TKVPictoformRT::GetRecipeElementName(int recipeId, int element) const {
  const auto r = GetRecipe(recipeId);
  if (!r || element < 0 || size_t(element) >= r->elements.size()) return {};
  return Cp1252ToUtf16(r->elements[size_t(element)].name);
}

std::u16string TKVPictoformRT::GetRecipeElementText(int recipeId, int element, uint16_t lcid) {
  // Sets the language of the project and of a connected image before the look-up, so this getter
  // changes global state.
  SetLanguage(lcid);
  const auto r = GetRecipe(recipeId);
  if (!r || element < 0 || size_t(element) >= r->elements.size()) return {};
  const recipes::RecipeElement& e = r->elements[size_t(element)];
  // An element without its own text shows its name instead.
  if (e.textSize == 0) return Cp1252ToUtf16(e.name);
  return LookupText(project_->View(e.textOffset, e.textSize), lcid);
}

std::u16string TKVPictoformRT::FormatRecipeValue(uint8_t type, size_t size, int decimals,
                                                  std::span<const uint8_t> raw) const {
  return Cp1252ToUtf16(recipes::FormatRecipeValue(type, size, decimals, raw));
}

// The name match is exact here, unlike FindRecipeIndex. The recipe's default values are encoded as
// a record file and appended to `stream`, which is left untouched on any failure; returns 0 on
// success, -1 otherwise.
int TKVPictoformRT::WriteRecordHeader(const std::u16string& recipeName, std::vector<uint8_t>* stream) const {
  if (!project_ || !stream) return -1;
  const size_t n = recipes::ProjectRecipeTable(*project_).size();
  for (size_t i = 0; i < n; ++i) {
    if (GetRecipeName(int(i)) != recipeName) continue;
    const auto r = recipes::ProjectRecipe(*project_, i);
    if (!r) return -1;
    std::vector<uint8_t> bytes = recipes::EncodeRecordFile(*r, r->defaults, 0);
    if (bytes.empty()) return -1;
    stream->insert(stream->end(), bytes.begin(), bytes.end());
    return 0;
  }
  return -1;
}

// --- languages -------------------------------------------------------------------

uint16_t TKVPictoformRT::GetLanguage() const {
  // Once a loaded directory of at least 2 bytes is present the image's language is reported.
  // Otherwise the project's is used, or 0 with no project.
  if (ctx_.loaded.directory.size >= 2) return ctx_.Language();
  return project_ ? project_->Language() : 0;
}

// Ignored without a project.
void TKVPictoformRT::SetLanguage(uint16_t lcid) {
  if (!project_) return;
  project_->SetLanguage(lcid);
  // The image holds its own copy of the directory once connected.
  if (ctx_.loaded.directory.present()) ctx_.SetLanguage(lcid);
}

void TKVPictoformRT::EnumTextLanguages(LanguageCallback callback, void* data) const {
  if (!callback) return;
  // The current language is reported first, so GetLanguages lists it first.
  callback(GetLanguage(), data);
  EnumMessageLanguages(project_.get(), alarms::MessageKind::kAlarm, callback, data);
  EnumMessageLanguages(project_.get(), alarms::MessageKind::kEvent, callback, data);
  if (!project_) return;
  for (const trends::TrendDefinition& d : trends::ProjectTrends(*project_))
    for (const trends::TrendChannel& c : d.channels) {
      if (c.textSize == 0) continue;
      // Channels without text are skipped, and languages repeat here as they do for messages.
      for (const TextTranslation& t : ListTranslations(project_->View(c.textOffset, c.textSize))) callback(t.lcid, data);
    }
}

// Keeps each language once, in first-seen order. A language the host cannot name gets its hex
// code, e.g. 1031 becomes "0x0407".
std::vector<TKVPictoformRT::Language> TKVPictoformRT::GetLanguages() const {
  std::vector<Language> out;
  EnumTextLanguages(
      [](uint16_t lcid, void* d) {
        auto* list = static_cast<std::vector<Language>*>(d);
        for (const auto& l : *list)
          if (l.lcid == lcid) return;
        list->push_back({std::string(), lcid});
      },
      &out);
  for (auto& l : out) {
    l.name = host_.LanguageName(l.lcid);
    if (l.name.empty()) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%04X", l.lcid);
      l.name = hex;
    }
  }
  return out;
}

}  // namespace kv
