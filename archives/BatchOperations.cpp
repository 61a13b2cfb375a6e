/*
 * Runs command-line transfers between a device and local files. It reads alarm, event and trend
 * archives, recipe records and data archives from the device, and writes recipe records and data
 * archives to it. ParseBatchArguments turns "/name=value" arguments into BatchArguments.
 * RunBatchOperation picks the mode from a table, checks the arguments that mode needs, loads the
 * project if needed and runs the mode's function with a Context. Each operation opens its own
 * DeviceLink, whose connection handlers fill shared state under one mutex while the calling thread
 * waits with an inactivity limit.
 */
#include "archives/BatchOperations.h"

#include <arpa/inet.h>
#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "archives/BatchText.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/trends/TrendArchive.h"
#include "s7/S7Connection.h"
#include "s7/S7FileList.h"
#include "s7/S7Protocol.h"
#include "s7/S7Results.h"

namespace kv::batch {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- arguments and results ----------------------------------------------------

namespace {

// Accepts an optional sign followed by decimal digits only, so "", "+", "-" and any space or other
// character give false. At most 18 characters keeps the value below 10^18, so v cannot overflow
// long long. "-42" gives -42.
bool ParseInt(const std::string& text, long long& out) {
  if (text.empty() || text.size() > 18) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = text[0] == '-' ? -v : v;
  return true;
}

// Everything before the first '=' is the name. Without '=' the whole argument is the name and the
// value is empty. "/o=a=b" gives name "/o" and value "a=b".
void Split(const std::string& arg, std::string& name, std::string& value) {
  const size_t eq = arg.find('=');
  name = arg.substr(0, eq);
  value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
}

// Only ASCII letters change, so UTF-8 bytes of other characters pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Unknown names are ignored, and a later argument overwrites an earlier one with the same name.
// "/verbose" is matched whole before any split.
BatchArguments ParseBatchArguments(const std::vector<std::string>& args) {
  BatchArguments a;
  for (const std::string& arg : args) {
    if (arg == "/verbose") {
      a.verbose = true;
      continue;
    }
    std::string name, value;
    Split(arg, name, value);
    long long n = 0;
    if (name == "/v") a.project = value;
    else if (name == "/r") a.address = value;
    else if (name == "/p") a.port = ParseInt(value, n) && n >= 0 && n <= 65535 ? static_cast<uint16_t>(n) : 102;
    else if (name == "/o") a.output = value;
    else if (name == "/t") a.trendId = ParseInt(value, n) && n >= -2147483647 && n <= 2147483647 ? int(n) : 0;
    else if (name == "/recipe") a.recipe = value;
    else if (name == "/record") a.record = value;
    else if (name == "/format") a.format = Lower(value);
    else if (name == "/archive") a.archive = value;
    else if (name == "/timeout") {
      // The range is 1 to 86400 seconds. An invalid value makes RunBatchOperation refuse the run,
      // even though timeoutSeconds still receives the default.
      a.timeoutValid = ParseInt(value, n) && n > 0 && n <= 86400;
      a.timeoutSeconds = a.timeoutValid ? int(n) : kDefaultTimeoutSeconds;
    }
  }
  return a;
}

// kS7LinkEnded is tested on the whole value. Everything else is mapped by its low 16 bits, so an
// error word in a wider or sign-extended int maps the same way. Words not listed become
// kBatchNotSupported.
int DeviceResultToBatchResult(int r) {
  if (r == 0) return kBatchOk;
  if (r == kS7LinkEnded) return kBatchDisconnected;
  switch (r & 0xFFFF) {
    case kErrNoResources: return kBatchDeviceNoResources;
    case kErrInvalidRequest: return kBatchInvalidRequest;
    case kErrInvalidParameter: return kBatchInvalidParameter;
    case kErrNoMedium: return kBatchNoMedium;
    case kErrFileNotFound: return kBatchNotFound;
    case 0xFFFF: return kBatchNoConnection;
    default: return kBatchNotSupported;
  }
}

// 0 means the code has no text of its own, and BatchResultText then falls back to the generic
// return-code text.
int BatchResultTextId(int code) {
  switch (code) {
    case kBatchOk: return IDS_BATCH_RESULT_OK;
    case kBatchBadArguments: return IDS_BATCH_RESULT_ARGUMENTS;
    case kBatchBadProject: return IDS_BATCH_RESULT_PROJECT;
    case kBatchBadAddress: return IDS_BATCH_RESULT_ADDRESS;
    case kBatchNoConnection: return IDS_BATCH_RESULT_CONNECT;
    case kBatchNoMedium: return IDS_BATCH_RESULT_NO_MEDIUM;
    case kBatchNotFound: return IDS_BATCH_RESULT_NOT_FOUND;
    case kBatchNotSupported: return IDS_BATCH_RESULT_NOT_SUPPORTED;
    case kBatchInvalidData: return IDS_BATCH_RESULT_INVALID_DATA;
    case kBatchNoResources: return IDS_BATCH_RESULT_NO_RESOURCES;
    case kBatchDeviceNoResources: return IDS_BATCH_RESULT_DEVICE_RESOURCES;
    case kBatchWriteFailed: return IDS_BATCH_RESULT_WRITE;
    case kBatchDisconnected: return IDS_BATCH_RESULT_DISCONNECTED;
    case kBatchNothingToDownload: return IDS_BATCH_RESULT_NOTHING;
    case kBatchDownloadFailed: return IDS_BATCH_RESULT_DOWNLOAD;
    default: return 0;
  }
}

std::string BatchResultNumber(int code) {
  char text[48];
  // The code is shown in decimal and as four hex digits, so 26 gives "26 (001a)". A negative code
  // shows as its unsigned value.
  std::snprintf(text, sizeof text, "%u (%04x)", static_cast<unsigned>(code), static_cast<unsigned>(code));
  return text;
}

std::string BatchResultText(int code) {
  if (const int id = BatchResultTextId(code); id != 0) return DefaultText(id);
  char text[96];
  // The number text is placed into the localized return-code format; snprintf truncates anything
  // beyond 96 bytes.
  std::snprintf(text, sizeof text, DefaultText(IDS_BATCH_RETURN_CODE), BatchResultNumber(code).c_str());
  return text;
}

// --- the link to the device ---------------------------------------------------

namespace {

// Received data is capped so a device that never stops sending cannot use up
// the memory (the largest archive file of a panel is far below this).
constexpr size_t kMaxReceived = size_t(512) << 20;

// One connection used by one operation. The connection's event thread fills
// the stream and the job state; the operation's thread waits for the end of
// each step. A request that stays unanswered for the time limit closes the
// link: TCP keep-alive does not notice a partner that is there but silent.
class DeviceLink {
 public:
  // Every handler runs on the connection's event thread, takes m_ for each state change, and
  // notifies cv_ for the flags Wait looks at.
  explicit DeviceLink(const BatchArguments& a) : timeout_(std::chrono::seconds(a.timeoutSeconds)) {
    c_.SetHost(a.address);
    c_.SetRemoteTcpPort(a.port);
    c_.SetLocalTsap("0100");
    c_.SetRemoteTsap("0102");
    c_.OnConnected = [this](TS7Connection*) {
      std::lock_guard g(m_);
      connected_ = true;
      Touch();
      cv_.notify_all();
    };
    c_.OnDisconnected = [this](TS7Connection*, TS7ConnEvent why) {
      std::lock_guard g(m_);
      // A failed connect counts only while no connection has succeeded. Any other disconnect is a
      // lost link, which ends every pending wait.
      if (why == kS7ConnectFailed && !connected_) connectFailed_ = true;
      else linkLost_ = true;
      cv_.notify_all();
    };
    c_.OnWorkBegin = [this](TS7Connection*, int, const void*) {
      std::lock_guard g(m_);
      Touch();
    };
    // Each progress call refreshes the activity time, so a long transfer with steady progress
    // never reaches the time limit.
    c_.OnWorkProgress = [this](TS7Connection*, int id, const void* data) {
      std::lock_guard g(m_);
      Touch();
      if (id != kJobSynchData || data == nullptr) return;
      const auto* r = static_cast<const TS7DataRecord*>(data);
      if (r->data == nullptr || r->count == 0) return;
      // Once over the cap, further data is dropped and flagged instead of ending the job. ReadData
      // then reports kBatchNoResources after the job ends.
      if (stream_.size() + r->count > kMaxReceived) {
        overflow_ = true;
        return;
      }
      const auto* p = static_cast<const uint8_t*>(r->data);
      stream_.insert(stream_.end(), p, p + r->count);
    };
    c_.OnWorkEnd = [this](TS7Connection*, int id, const void* data) {
      std::lock_guard g(m_);
      Touch();
      // A job end without a record is treated as the end of the link.
      int result = kS7LinkEnded;
      if (data != nullptr) {
        if (id == kJobDownloadFile) result = static_cast<const TS7BlockRecord*>(data)->result;
        else result = static_cast<const TS7DataRecord*>(data)->result;
      }
      // Device error words arrive as 16-bit values; the client's own codes are small negatives.
      if (result < -255) result &= 0xFFFF;
      // For example, a word that arrives as -32768 is stored here as 32768 (0x8000).
      jobResult_ = result;
      jobDone_ = true;
      cv_.notify_all();
    };
  }
  // Every return path of an operation closes the link, because the DeviceLink goes out of scope
  // there.
  ~DeviceLink() { c_.Disconnect(); }
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // 0, or the result code that ends the operation.
  int Open() {
    in_addr ip{};
    // Only a numeric IPv4 address is accepted. Host names are refused as kBatchBadAddress before
    // any connect is tried.
    if (::inet_pton(AF_INET, c_.Host().c_str(), &ip) != 1) return kBatchBadAddress;
    {
      std::lock_guard g(m_);
      // The time limit counts from just before the connect.
      Touch();
    }
    const int r = c_.Connect();
    if (r == kS7HostUnknown) return kBatchBadAddress;
    // Any other immediate failure of Connect is reported as kBatchNoResources.
    if (r != 0) return kBatchNoResources;
    return Wait([this] { return connected_ || connectFailed_ || linkLost_; }, [this] {
      if (connected_) return 0;
      return connectFailed_ ? int(kBatchNoConnection) : int(kBatchDisconnected);
    });
  }

  // Reads a file (sub 1) or a folder listing (sub 2) into `out`. Returns the
  // device's result (0 or its error word) in *device; the function's own
  // result is 0 or the code that ends the operation (link lost, time-out).
  int ReadData(uint8_t sub, const std::string& devicePath, std::vector<uint8_t>* out, int* device) {
    {
      // The state is reset under the lock before the request, so data or a result left from the
      // previous job cannot be taken for this one.
      std::lock_guard g(m_);
      stream_.clear();
      overflow_ = false;
      jobDone_ = false;
      jobResult_ = 0;
      path_ = devicePath;
      Touch();
    }
    // The request uses path_ rather than the argument, so the buffer stays alive in the link for
    // as long as the job may use it.
    const int r = c_.PLC_SynchData(s7proto::kFileGroupRequest, sub, path_.data(), static_cast<int>(path_.size()),
                                   true, false);
    if (r != 0) return r == kS7NotConnected || r == kS7LinkEnded ? kBatchDisconnected : kBatchNoResources;
    const int w = WaitForJob();
    if (w != 0) return w;
    std::lock_guard g(m_);
    // Overflow is checked before the device's result, so a truncated stream is never handed out.
    if (overflow_) return kBatchNoResources;
    *device = jobResult_;
    // The swap hands over the data without copying. Whatever out held before lands in stream_ and
    // is dropped by the clear.
    out->swap(stream_);
    stream_.clear();
    return 0;
  }

  // Writes `data` as the device file `devicePath`; *device as for ReadData.
  int WriteData(const std::string& devicePath, const std::string& data, int* device) {
    {
      // A write job produces no stream, so stream_ and overflow_ are not reset here.
      std::lock_guard g(m_);
      jobDone_ = false;
      jobResult_ = 0;
      path_ = devicePath;
      Touch();
    }
    const int r = c_.PLC_DownloadFile(path_.c_str(), data.data(), static_cast<int>(data.size()), 1, true, false);
    if (r == kS7NotConnected || r == kS7LinkEnded) return kBatchDisconnected;
    // An immediate failure other than a lost link is returned as the device's result, so the
    // caller handles it like a refusal by the device.
    if (r != 0) {
      *device = r;
      return 0;
    }
    const int w = WaitForJob();
    if (w != 0) return w;
    std::lock_guard g(m_);
    *device = jobResult_;
    return 0;
  }

 private:
  // Callers hold m_.
  void Touch() { lastActivity_ = Clock::now(); }

  int WaitForJob() {
    return Wait([this] { return jobDone_ || linkLost_; }, [this] {
      // A lost link wins even when the job also reported its end.
      return jobDone_ && !linkLost_ ? 0 : int(kBatchDisconnected);
    });
  }

  // Waits until `done` holds; a wait of the time limit without any sign of
  // the partner closes the link and gives kBatchDisconnected.
  template <class Done, class Result>
  int Wait(Done done, Result result) {
    std::unique_lock lock(m_);
    // The deadline is recomputed from lastActivity_ on every pass, so each Touch by a handler
    // moves it. With a 30 s limit, progress at 20 s moves the deadline to 50 s. An early or
    // spurious wake-up just rechecks done.
    while (!done()) {
      const auto deadline = lastActivity_ + timeout_;
      if (Clock::now() >= deadline) {
        // The lock is released before Disconnect because the connection's handlers take m_.
        lock.unlock();
        c_.Disconnect();
        return kBatchDisconnected;
      }
      cv_.wait_until(lock, deadline);
    }
    return result();
  }

  Clock::duration timeout_;
  std::mutex m_;  // guards everything below except c_
  std::condition_variable cv_;
  Clock::time_point lastActivity_;
  // These flags are set only by the handlers and never reset, so one DeviceLink serves one
  // connection.
  bool connected_ = false, connectFailed_ = false, linkLost_ = false;
  bool jobDone_ = false, overflow_ = false;
  // Holds 0, a device error word, or one of the client's small negative codes.
  int jobResult_ = 0;
  std::vector<uint8_t> stream_;
  std::string path_;  // the path of the running job, kept alive until it ends
  // Last, so the event thread ends before the members its handlers use.
  TS7Connection c_;
};

// --- helpers ------------------------------------------------------------------

void Note(const BatchNoteSink& sink, const std::string& line) {
  // Without a sink, each note goes to standard error with a program prefix.
  if (sink) sink(line);
  else std::fprintf(stderr, "kestralview: %s\n", line.c_str());
}

std::string NoteFmt(int id, const std::string& arg) {
  // The buffer holds the format plus the argument plus the terminator, which is enough for one
  // string placeholder, since the placeholder itself is dropped.
  std::vector<char> text(std::string(DefaultText(id)).size() + arg.size() + 1);
  std::snprintf(text.data(), text.size(), DefaultText(id), arg.c_str());
  return text.data();
}

std::string Extension(const std::string& path) {
  // Only the last dot of the file-name part counts, so dots in folder names are ignored.
  // "data.CSV" gives ".csv", and a name without a dot gives "".
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

bool IsTextExtension(const std::string& path) {
  // A .csv or .txt output is converted to text with the project; any other name receives the raw
  // bytes.
  const std::string e = Extension(path);
  return e == ".csv" || e == ".txt";
}

std::string ProjectFolder(const std::string& project) {
  const fs::path parent = fs::path(project).parent_path();
  // A project path without a folder part, including an empty one, resolves to the current folder.
  return parent.empty() ? std::string(".") : parent.string();
}

std::string Join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// A name from the command line or a device listing that becomes one file name
// in a folder: never a path that leaves it.
bool IsSafeFileName(const std::string& utf8) {
  if (!IsValidUtf8(utf8)) return false;
  // The name must be valid UTF-8 and pass the recipe name check with a limit of 255, and "." is
  // refused on its own.
  return recipes::IsSafeName(Utf8ToUtf16(utf8), 255) && utf8 != ".";
}

// The device's 8-bit form of a name; false when it has no such form.
bool ToDeviceText(const std::string& utf8, std::string* out) {
  // The round trip fails for any character that code page lacks, so such a name is refused instead
  // of being sent altered.
  if (!IsValidUtf8(utf8)) return false;
  *out = Utf8ToCp1252(utf8);
  return Cp1252ToUtf8(*out) == utf8;
}

int WriteOutput(const std::string& path, std::string_view bytes) {
  try {
    // Exceptions from the writer, including allocation failures, become kBatchWriteFailed instead
    // of leaving this function.
    return WriteFileAtomic(path, bytes) ? kBatchOk : kBatchWriteFailed;
  } catch (const std::exception&) {
    return kBatchWriteFailed;
  }
}

int WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteOutput(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The project of the modes that need one, loaded for its look-ups only.
class BatchProject {
 public:
  // The members are built in declaration order, clock, host, runtime, so each is ready before the
  // next one uses it.
  BatchProject() : host_(clock_), rt_(host_) {}
  // 0 or kBatchBadProject.
  int Load(const std::string& path) {
    // The file check comes before loading, and either failure gives kBatchBadProject.
    if (!TKVPictoformRT::CheckProjectFile(path, false)) return kBatchBadProject;
    if (!rt_.LoadProject(path)) return kBatchBadProject;
    rt_.SetArchivePath(std::string());
    return kBatchOk;
  }
  TKVPictoformRT& rt() { return rt_; }

 private:
  SystemClock clock_;
  ManualRuntimeHost host_;
  TKVPictoformRT rt_;
};

// The context holds references to the caller's arguments and note sink, so it must not outlive one
// RunBatchOperation call.
struct Context {
  const BatchArguments& a;
  const BatchNoteSink& notes;
  BatchProject* project = nullptr;
};

// --- reading one file ---------------------------------------------------------

// Reads one device file; 0 with the bytes, or the operation's result code.
int ReadOneFile(const Context& ctx, const std::string& devicePath, std::vector<uint8_t>* bytes) {
  DeviceLink link(ctx.a);
  // Transport failures return before the device's word is mapped. A device refusal is mapped only
  // after the transfer completes.
  if (const int r = link.Open(); r != 0) return r;
  int device = 0;
  if (const int r = link.ReadData(s7proto::kSubFileRead, devicePath, bytes, &device); r != 0) return r;
  return DeviceResultToBatchResult(device);
}

int ReadMessageArchive(const Context& ctx, MessageArchiveKind kind) {
  const char* file = kind == MessageArchiveKind::kAlarm ? "alarm.bin" : "event.bin";
  // Without /o the raw file goes next to the project, under the device's own file name.
  const std::string out = ctx.a.output.empty() ? Join(ProjectFolder(ctx.a.project), file) : ctx.a.output;
  std::vector<uint8_t> bytes;
  if (const int r = ReadOneFile(ctx, file, &bytes); r != 0) return r;
  if (!IsTextExtension(out)) return WriteOutput(out, bytes);
  std::string text;
  // ctx.project is set here because every mode that reaches this function requires a project.
  if (const int r = MessageArchiveText(ctx.project->rt(), kind, bytes, &text); r != 0) return r;
  return WriteOutput(out, text);
}

int ReadTrendArchive(const Context& ctx) {
  // The id must fit the 16-bit file name (1 to 65535) and be defined by the project. Both checks
  // happen before any connection is made.
  if (ctx.a.trendId == 0 || ctx.a.trendId < 0 || ctx.a.trendId > 0xFFFF) return kBatchBadArguments;
  if (!ctx.project->rt().FindTrendDefinition(ctx.a.trendId)) return kBatchBadArguments;
  const std::string file = trends::ArchiveFileName(static_cast<uint16_t>(ctx.a.trendId));
  const std::string out = ctx.a.output.empty() ? Join(ProjectFolder(ctx.a.project), file) : ctx.a.output;
  std::vector<uint8_t> bytes;
  if (const int r = ReadOneFile(ctx, file, &bytes); r != 0) return r;
  if (!IsTextExtension(out)) return WriteOutput(out, bytes);
  std::string text;
  if (const int r = TrendArchiveText(ctx.project->rt(), ctx.a.trendId, bytes, &text); r != 0) return r;
  return WriteOutput(out, text);
}

// --- recipe records -------------------------------------------------------------

// A record the recipe accepts: at least the header and one byte, of its id.
bool AcceptRecord(int recipeId, const std::vector<uint8_t>& bytes) {
  // A negative recipe id, from a recipe the project does not know, refuses every record.
  if (recipeId < 0 || bytes.size() < recipes::kRecordHeaderSize + 1) return false;
  recipes::RecordFile rec;
  return recipes::ParseRecordFile(bytes, recipeId, &rec) == recipes::RecordCheck::kOk;
}

std::string ReplaceExtension(const std::string& path, const char* ext) {
  fs::path p(path);
  p.replace_extension(ext);
  return p.string();
}

int ReadOneRecord(const Context& ctx, const std::string& recipeDevice, int recipeId) {
  const std::string& record = ctx.a.record;
  // ".rec" is appended unless already present (case-sensitive), and the name is checked before it
  // reaches any path.
  const bool endsRec = record.size() >= 4 && record.compare(record.size() - 4, 4, ".rec") == 0;
  const std::string fileName = endsRec ? record : record + ".rec";
  std::string recordDevice;
  if (!IsSafeFileName(fileName) || !ToDeviceText(fileName, &recordDevice)) return kBatchBadArguments;
  std::string out = ctx.a.output.empty()
                        ? Join(Join(Join(ProjectFolder(ctx.a.project), "Recipes"), ctx.a.recipe), fileName)
                        : ctx.a.output;
  std::vector<uint8_t> bytes;
  // Device paths use backslashes, and the device's 8-bit names go into them.
  if (const int r = ReadOneFile(ctx, "Recipes\\" + recipeDevice + "\\" + recordDevice, &bytes); r != 0) return r;
  // A record of another recipe, or too short to be one, is never written.
  if (!AcceptRecord(recipeId, bytes)) return kBatchInvalidData;
  const std::string parent = fs::path(out).parent_path().string();
  // Missing folders of the output path are created before the write.
  if (!parent.empty() && !MakeFolders(parent)) return kBatchWriteFailed;
  const bool csv = ctx.a.format == "csv";
  const std::string ext = Extension(out);
  // A .rec output stays raw unless csv is asked for. A .csv or .txt output is always converted.
  // With csv any other name becomes .csv, so "x.rec" is written as "x.csv" converted. Otherwise
  // the raw bytes are written as named.
  bool convert;
  if (ext == ".rec" && !csv) convert = false;
  else if (ext == ".csv" || ext == ".txt") convert = true;
  else if (csv) {
    out = ReplaceExtension(out, ".csv");
    convert = true;
  } else {
    convert = false;
  }
  if (!convert) return WriteOutput(out, bytes);
  std::string text;
  if (const int r = RecordText(ctx.project->rt(), recipeId, bytes, &text); r != 0)
    return r;
  return WriteOutput(out, text);
}

int ReadAllRecords(const Context& ctx, const std::string& recipeDevice, int recipeId) {
  // The folder is created before connecting, so a folder that cannot be made ends the run without
  // any transfer.
  const std::string folder = ctx.a.output.empty()
                                 ? Join(Join(ProjectFolder(ctx.a.project), "Recipes"), ctx.a.recipe)
                                 : ctx.a.output;
  if (!MakeFolders(folder)) return kBatchWriteFailed;
  DeviceLink link(ctx.a);
  if (const int r = link.Open(); r != 0) return r;
  std::vector<uint8_t> listing;
  int device = 0;
  if (const int r = link.ReadData(s7proto::kSubFileList, "Recipes\\" + recipeDevice, &listing, &device); r != 0)
    return r;
  // A listing the device refuses ends the run with the mapped result.
  if (device != 0) return DeviceResultToBatchResult(device);
  std::vector<S7FileEntry> entries;
  if (!DecodeDeviceFileList(listing.data(), listing.size(), &entries)) return kBatchInvalidData;
  struct Record {
    std::string deviceName;  // without ".rec"
    std::string name;        // UTF-8, without ".rec"
    std::vector<uint8_t> bytes;
  };
  std::vector<Record> records;
  for (const S7FileEntry& e : entries) {
    // Only names longer than ".rec" that end in exactly ".rec" are taken.
    if (e.name.size() <= 4 || e.name.compare(e.name.size() - 4, 4, ".rec") != 0) continue;
    const std::string utf8 = Cp1252ToUtf8(e.name);
    if (!IsSafeFileName(utf8)) {
      Note(ctx.notes, NoteFmt(IDS_BATCH_NOTE_NAME_SKIPPED, utf8));
      continue;
    }
    // Each record keeps the device's 8-bit name for requests and the UTF-8 name for the local
    // file.
    records.push_back({e.name.substr(0, e.name.size() - 4), utf8.substr(0, utf8.size() - 4), {}});
  }
  if (records.empty()) return kBatchNotFound;
  // Every record is read before anything is written, so a lost link in the middle leaves no local
  // files.
  for (Record& rec : records) {
    std::vector<uint8_t> bytes;
    const std::string path = "Recipes\\" + recipeDevice + "\\" + rec.deviceName + ".rec";
    if (const int r = link.ReadData(s7proto::kSubFileRead, path, &bytes, &device); r != 0) return r;
    // A record that vanished between listing and reading is skipped.
    if ((device & 0xFFFF) == kErrFileNotFound) continue;
    if (device != 0) return DeviceResultToBatchResult(device);
    if (AcceptRecord(recipeId, bytes)) rec.bytes = std::move(bytes);
    else Note(ctx.notes, NoteFmt(IDS_BATCH_NOTE_RECORD_REFUSED, rec.name + ".rec"));
  }
  const bool csv = ctx.a.format == "csv";
  // Records that are empty or refused are skipped, and a failed write only adds a note. The run
  // still ends with kBatchOk.
  for (const Record& rec : records) {
    if (rec.bytes.empty()) continue;
    const std::string out = Join(folder, rec.name + (csv ? ".csv" : ".rec"));
    int r = kBatchOk;
    if (csv) {
      std::string text;
      r = RecordText(ctx.project->rt(), recipeId, rec.bytes, &text);
      if (r == kBatchOk) r = WriteOutput(out, text);
    } else {
      r = WriteOutput(out, rec.bytes);
    }
    if (r != kBatchOk) Note(ctx.notes, NoteFmt(IDS_BATCH_NOTE_NOT_WRITTEN, out));
  }
  return kBatchOk;
}

int ReadRecords(const Context& ctx) {
  if (ctx.a.recipe.empty()) return kBatchBadArguments;
  std::string recipeDevice;
  if (!IsSafeFileName(ctx.a.recipe) || !ToDeviceText(ctx.a.recipe, &recipeDevice)) return kBatchBadArguments;
  // The recipe id may be negative for a recipe the project lacks, which makes AcceptRecord refuse
  // every record.
  const int recipeId = ctx.project->rt().FindRecipeId(Utf8ToUtf16(ctx.a.recipe));
  return ctx.a.record.empty() ? ReadAllRecords(ctx, recipeDevice, recipeId)
                              : ReadOneRecord(ctx, recipeDevice, recipeId);
}

// --- data archives ----------------------------------------------------------------

int ReadDataArchives(const Context& ctx) {
  if (!ctx.a.archive.empty()) {
    std::string device;
    if (!IsSafeFileName(ctx.a.archive) || !ToDeviceText(ctx.a.archive, &device)) return kBatchBadArguments;
    // The current folder stands in for the program's folder, which an installed program cannot write.
    const std::string out = ctx.a.output.empty() ? Join(".", ctx.a.archive) : ctx.a.output;
    std::vector<uint8_t> bytes;
    if (const int r = ReadOneFile(ctx, "UserData\\" + device, &bytes); r != 0) return r;
    return WriteOutput(out, bytes);
  }
  // Without /o the archives go into a "UserData" folder under the current folder.
  const std::string folder = ctx.a.output.empty() ? std::string("UserData") : ctx.a.output;
  if (!MakeFolders(folder)) return kBatchWriteFailed;
  DeviceLink link(ctx.a);
  if (const int r = link.Open(); r != 0) return r;
  std::vector<uint8_t> listing;
  int device = 0;
  if (const int r = link.ReadData(s7proto::kSubFileList, "UserData\\", &listing, &device); r != 0) return r;
  if (device != 0) return DeviceResultToBatchResult(device);
  std::vector<S7FileEntry> entries;
  if (!DecodeDeviceFileList(listing.data(), listing.size(), &entries)) return kBatchInvalidData;
  // Unlike recipe records, every listed name is taken, whatever its extension.
  if (entries.empty()) return kBatchNotFound;
  struct Archive {
    std::string deviceName, name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Archive> archives;
  for (const S7FileEntry& e : entries) {
    const std::string utf8 = Cp1252ToUtf8(e.name);
    if (!IsSafeFileName(utf8)) {
      Note(ctx.notes, NoteFmt(IDS_BATCH_NOTE_NAME_SKIPPED, utf8));
      continue;
    }
    archives.push_back({e.name, utf8, {}});
  }
  // As with records, every archive is read before any is written.
  for (Archive& arch : archives) {
    if (const int r = link.ReadData(s7proto::kSubFileRead, "UserData\\" + arch.deviceName, &arch.bytes, &device);
        r != 0)
      return r;
    // A file that vanished after listing is skipped. A zero-length file also ends up with empty
    // bytes and is not written.
    if ((device & 0xFFFF) == kErrFileNotFound) {
      arch.bytes.clear();
      continue;
    }
    if (device != 0) return DeviceResultToBatchResult(device);
  }
  for (const Archive& arch : archives) {
    if (arch.bytes.empty()) continue;
    const std::string out = Join(folder, arch.name);
    // A failed write adds a note, and the remaining archives are still written.
    if (WriteOutput(out, arch.bytes) != kBatchOk) Note(ctx.notes, NoteFmt(IDS_BATCH_NOTE_NOT_WRITTEN, out));
  }
  return kBatchOk;
}

// --- writing files to the device --------------------------------------------------

// The regular files of the pattern's folder whose names match it, in name order.
std::vector<fs::path> FindFiles(const std::string& pattern) {
  // Only the file-name part is a wildcard mask; the folder part is used as written. FNM_PERIOD
  // makes "*" skip names starting with a dot. A missing folder yields no files.
  const fs::path p(pattern);
  fs::path folder = p.parent_path();
  if (folder.empty()) folder = ".";
  const std::string mask = p.filename().string();
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    if (::fnmatch(mask.c_str(), it->path().filename().c_str(), FNM_PERIOD) == 0) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Each local file sent to the device is limited to 1 GiB.
constexpr size_t kMaxUploadFile = size_t(1) << 30;

int WriteFiles(const Context& ctx, const std::string& pattern, const std::string& deviceFolder) {
  // The connect comes before the search, so a wrong address fails even when no file matches. Files
  // go in name order and the run stops at the first failure.
  DeviceLink link(ctx.a);
  if (const int r = link.Open(); r != 0) return r;
  const std::vector<fs::path> files = FindFiles(pattern);
  if (files.empty()) return kBatchNothingToDownload;
  for (const fs::path& file : files) {
    std::string name;
    std::string bytes;
    if (!ToDeviceText(file.filename().string(), &name) || !ReadWholeFile(file.string(), bytes, nullptr, kMaxUploadFile))
      return kBatchDownloadFailed;
    int device = 0;
    if (const int r = link.WriteData(deviceFolder + name, bytes, &device); r != 0) return r;
    // A write the device refuses ends the run; the files before it stay written.
    if (device != 0) {
      Note(ctx.notes, NoteFmt(IDS_BATCH_NOTE_WRITE_REFUSED, file.filename().string()) + " (" + S7ResultText(device) +
                          ")");
      return kBatchDownloadFailed;
    }
  }
  return kBatchOk;
}

int WriteRecords(const Context& ctx) {
  if (ctx.a.recipe.empty() || ctx.a.record.empty()) return kBatchBadArguments;
  // The recipe must exist in the project; otherwise the result is kBatchBadProject. The record
  // argument is a local file pattern.
  if (ctx.project->rt().FindRecipeIndex(Utf8ToUtf16(ctx.a.recipe)) < 0) return kBatchBadProject;
  std::string recipeDevice;
  if (!IsSafeFileName(ctx.a.recipe) || !ToDeviceText(ctx.a.recipe, &recipeDevice)) return kBatchBadArguments;
  return WriteFiles(ctx, ctx.a.record, "Recipes\\" + recipeDevice + "\\");
}

int WriteDataArchives(const Context& ctx) {
  if (ctx.a.archive.empty()) return kBatchBadArguments;
  // No project is needed: the archive argument is a local file pattern sent into the device's
  // UserData folder.
  return WriteFiles(ctx, ctx.a.archive, "UserData\\");
}

}  // namespace

int RunBatchOperation(int mode, const BatchArguments& a, const BatchNoteSink& notes) {
  enum Needs : unsigned { kProject = 1, kTrend = 2, kRecipe = 4, kRecord = 8, kArchive = 16 };
  struct Mode {
    int code;
    unsigned needs;
    int (*run)(const Context&);
  };
  // Each mode code is listed with the arguments it needs and its function. Codes not listed give
  // kBatchBadArguments.
  static constexpr Mode kModes[] = {
      {6015, kProject, [](const Context& c) { return ReadMessageArchive(c, MessageArchiveKind::kAlarm); }},
      {6016, kProject, [](const Context& c) { return ReadMessageArchive(c, MessageArchiveKind::kEvent); }},
      {6017, kProject | kTrend, ReadTrendArchive},
      {6022, kProject | kRecipe, ReadRecords},
      {6024, 0, ReadDataArchives},
      {6026, kProject | kRecipe | kRecord, WriteRecords},
      {6027, kArchive, WriteDataArchives},
  };
  const Mode* m = nullptr;
  for (const Mode& each : kModes)
    if (each.code == mode) m = &each;
  // Every mode needs an address and a valid time-out, whatever its other needs.
  if (m == nullptr || a.address.empty() || !a.timeoutValid) return kBatchBadArguments;
  // Every argument a mode needs is checked before the project is loaded or the device contacted.
  if (((m->needs & kProject) && a.project.empty()) || ((m->needs & kTrend) && a.trendId == 0) ||
      ((m->needs & kRecipe) && a.recipe.empty()) || ((m->needs & kRecord) && a.record.empty()) ||
      ((m->needs & kArchive) && a.archive.empty()))
    return kBatchBadArguments;
  // Only allocation failures are caught here, and they are reported as kBatchNoResources.
  try {
    std::unique_ptr<BatchProject> project;
    if (m->needs & kProject) {
      project = std::make_unique<BatchProject>();
      // A project that fails to load ends the run with its code before any connection.
      if (const int r = project->Load(a.project); r != 0) return r;
    }
    Context ctx{a, notes, project.get()};
    return m->run(ctx);
  } catch (const std::bad_alloc&) {
    return kBatchNoResources;
  }
}

}  // namespace kv::batch
