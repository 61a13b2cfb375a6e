#pragma once
// The command-line archive operations: read the alarm, event or a trend
// archive, recipe records or data archives from the device into files, and
// write record or data files to it. Each runs one transfer to its end with no
// window and returns the process exit code. Plain C++: they run on machines
// without a display.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv::batch {

// The result codes, which are the process exit codes.
enum BatchResult : int {
  kBatchOk = 0,
  kBatchBadArguments = 1,
  kBatchBadProject = 2,
  kBatchBadAddress = 3,
  kBatchNoConnection = 4,
  kBatchNoMedium = 5,
  kBatchNotFound = 6,
  kBatchNotSupported = 7,
  kBatchInvalidData = 8,
  kBatchNoResources = 9,
  kBatchDeviceNoResources = 11,
  kBatchInvalidRequest = 12,
  kBatchInvalidParameter = 13,
  kBatchWriteFailed = 14,
  kBatchDisconnected = 15,
  kBatchNothingToDownload = 16,
  kBatchDownloadFailed = 17,
};

// Seconds a request may stay unanswered before the link is closed.
constexpr int kDefaultTimeoutSeconds = 60;

struct BatchArguments {
  std::string project;        // "/v"
  std::string address;        // "/r"
  uint16_t port = 102;        // "/p"; a value that is no port number gives 102
  std::string output;         // "/o"
  int trendId = 0;            // "/t"; a value that is no number gives 0
  std::string recipe;         // "/recipe"
  std::string record;         // "/record"
  std::string format;         // "/format", lower case
  std::string archive;        // "/archive"
  bool verbose = false;       // "/verbose"
  int timeoutSeconds = kDefaultTimeoutSeconds;  // "/timeout"
  bool timeoutValid = true;   // false for a "/timeout" that is no positive number
};

// Names are compared exactly; unknown arguments are ignored.
BatchArguments ParseBatchArguments(const std::vector<std::string>& args);

// The result of a device's answer at the end of a read job (0, a device
// error word, or the client's own negative code).
int DeviceResultToBatchResult(int deviceResult);

// The string-table id of a result's text; 0 for codes without one.
int BatchResultTextId(int code);
// The English text shown for a result: its own text, or for codes without
// one "\r\nReturn code: <decimal> (<4 hex digits>)\r\n".
std::string BatchResultText(int code);
// "12 (000c)": the number part of the text for codes without their own.
std::string BatchResultNumber(int code);

// Where the operations send their notes (names skipped, single files that
// could not be written). Standard error when not set.
using BatchNoteSink = std::function<void(const std::string& line)>;

// Runs the operation of a batch mode (6015, 6016, 6017, 6022, 6024, 6026,
// 6027); other modes give kBatchBadArguments.
int RunBatchOperation(int mode, const BatchArguments& args, const BatchNoteSink& notes = {});

}  // namespace kv::batch
