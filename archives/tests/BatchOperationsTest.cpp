// The command-line archive operations without a device: argument rules, the
// device error to result table and the result texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archives/BatchOperations.h"
#include "s7/S7Results.h"

using namespace kv::batch;

// Parsing no arguments gives the defaults. The second call covers each recognised switch: only the
// first "=" separates name from value, the format value is lower-cased ("CsV" becomes "csv"), and
// the unknown "/unknown=1" leaves every other field as parsed.
TEST(BatchArguments, NamesValuesAndDefaults) {
  const BatchArguments none = ParseBatchArguments({});
  EXPECT_EQ(none.port, 102);
  EXPECT_EQ(none.trendId, 0);
  EXPECT_EQ(none.timeoutSeconds, kDefaultTimeoutSeconds);
  EXPECT_TRUE(none.timeoutValid);
  EXPECT_FALSE(none.verbose);

  const BatchArguments a = ParseBatchArguments({"/v=/p/x.pfbin", "/r=10.0.0.5", "/p=1102", "/o=out=1.csv", "/t=12",
                                                 "/recipe=Bread", "/record=R*.rec", "/format=CsV",
                                                 "/archive=log.dat", "/verbose", "/timeout=5", "/unknown=1"});
  EXPECT_EQ(a.project, "/p/x.pfbin");
  EXPECT_EQ(a.address, "10.0.0.5");
  EXPECT_EQ(a.port, 1102);
  EXPECT_EQ(a.output, "out=1.csv");  // split at the first "=" only
  EXPECT_EQ(a.trendId, 12);
  EXPECT_EQ(a.recipe, "Bread");
  EXPECT_EQ(a.record, "R*.rec");
  EXPECT_EQ(a.format, "csv");
  EXPECT_EQ(a.archive, "log.dat");
  EXPECT_TRUE(a.verbose);
  EXPECT_EQ(a.timeoutSeconds, 5);
}

// Each case gives one odd value. A port that is not a usable number, including "/p=70000", keeps
// the default 102, while the trend id takes the negative "-3" as it is. A timeout of zero, a
// negative one or text is not replaced by the default but flagged with timeoutValid = false; the
// last test shows RunBatchOperation answering such a flag with result 1.
TEST(BatchArguments, ValuesThatAreNoNumbers) {
  struct {
    const char* arg;
    int port, trend;
    bool timeoutValid;
  } cases[] = {
      {"/p=abc", 102, 0, true},   {"/p=70000", 102, 0, true}, {"/p=", 102, 0, true},
      {"/t=x4", 102, 0, true},    {"/t=-3", 102, -3, true},   {"/timeout=0", 102, 0, false},
      {"/timeout=soon", 102, 0, false}, {"/timeout=-1", 102, 0, false},
  };
  for (const auto& c : cases) {
    const BatchArguments a = ParseBatchArguments({c.arg});
    // Streaming c.arg into each expectation names the failing case in the test output.
    EXPECT_EQ(a.port, c.port) << c.arg;
    EXPECT_EQ(a.trendId, c.trend) << c.arg;
    EXPECT_EQ(a.timeoutValid, c.timeoutValid) << c.arg;
  }
  // Names are exact: "/verbose=1", "/V" and "/Recipe" are not ours.
  const BatchArguments a = ParseBatchArguments({"/verbose=1", "/V=x", "/Recipe=y"});
  EXPECT_FALSE(a.verbose);
  EXPECT_TRUE(a.project.empty());
  EXPECT_TRUE(a.recipe.empty());
}

// Several device errors fold into one batch result: service not supported, medium full and archive
// not found all give 7, and kErrNoMedium gives 5. The 0xF002 row passes the value sign-extended to
// a negative int, the way a signed 16-bit record field delivers it, and still expects 6, so the
// mapping must match such negative values as well.
TEST(BatchResults, DeviceErrorsMapToResultCodes) {
  const struct {
    int device, result;
  } cases[] = {
      {0, 0},
      {kv::kErrNoResources, 11},
      {kv::kErrInvalidRequest, 12},
      {kv::kErrInvalidParameter, 13},
      {kv::kErrNoMedium, 5},
      {kv::kErrFileNotFound, 6},
      {0xFFFF, 4},
      {kv::kErrServiceNotSupported, 7},
      {kv::kErrMediumFull, 7},
      {kv::kErrArchiveNotFound, 7},
      {static_cast<int16_t>(0xF002), 6},  // as a signed 16-bit record field
      {kv::kS7LinkEnded, 15},
  };
  // std::hex prints a failing device code in the same hex form the 0xFFFF and 0xF002 rows are
  // written in.
  for (const auto& c : cases) EXPECT_EQ(DeviceResultToBatchResult(c.device), c.result) << std::hex << c.device;
}

// Codes with their own text return it. Codes 10, 12, 13 and an unknown one such as 127 return a CR
// LF framed line with the decimal code and its four-digit lower-case hex form: 12 gives
// "\r\nReturn code: 12 (000c)\r\n".
TEST(BatchResults, TextsAndTheReturnCodeForm) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "Successful"},
      {1, "Parameters are invalid or missing"},
      {2, "Project binary file not found or is invalid"},
      {3, "Remote IP address is invalid"},
      {4, "Could not connect to Remote"},
      {5, "Data medium (e.g microSD) is not available in Remote"},
      {6, "Archive data not found in Remote"},
      {7, "Remote does not support archive read service"},
      {8, "Invalid archive data"},
      {9, "Not enough system resource"},
      {10, "\r\nReturn code: 10 (000a)\r\n"},
      {11, "Not enough system resource in Remote"},
      {12, "\r\nReturn code: 12 (000c)\r\n"},
      {13, "\r\nReturn code: 13 (000d)\r\n"},
      {14, "Could not write file"},
      {15, "Connection is disconnected"},
      {16, "Archive not found to download"},
      {17, "Could not download archive"},
      {127, "\r\nReturn code: 127 (007f)\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(BatchResultText(c.code), c.text) << c.code;
}

// Each case must be refused while the arguments are checked. Mode 6006 is no batch mode, and each
// batch mode has its own required arguments: 6017 and 6022 fail even with address and project,
// 6026 even with a recipe added. A missing project file gives 2, the malformed address "1.2.3"
// gives 3, and an archive name with "../" or a backslash gives 1, like a missing argument.
TEST(BatchOperations, ArgumentRulesBeforeAnyConnection) {
  // None of these reach a device: the address is one nobody answers on.
  const struct {
    int mode;
    std::vector<std::string> args;
    int result;
  } cases[] = {
      {6006, {"/r=127.0.0.1"}, 1},  // not a batch mode
      {6015, {"/v=x.pfbin"}, 1},    // no address
      {6015, {"/r=127.0.0.1"}, 1},  // no project
      {6017, {"/r=127.0.0.1", "/v=x.pfbin"}, 1},
      {6022, {"/r=127.0.0.1", "/v=x.pfbin"}, 1},
      {6026, {"/r=127.0.0.1", "/v=x.pfbin", "/recipe=R"}, 1},
      {6027, {"/r=127.0.0.1"}, 1},
      {6024, {"/r=127.0.0.1", "/timeout=never"}, 1},
      {6015, {"/r=127.0.0.1", "/v=/nonexistent/x.pfbin"}, 2},
      {6024, {"/r=1.2.3", "/archive=a.dat"}, 3},
      {6024, {"/r=127.0.0.1", "/archive=../a.dat"}, 1},  // an archive name is one file name
      {6024, {"/r=127.0.0.1", "/archive=a\\b.dat"}, 1},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The arguments are joined with spaces only to label a failing case in the output.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(RunBatchOperation(c.mode, ParseBatchArguments(c.args)), c.result) << c.mode << " " << joined;
  }
}
