// The upload's decisions against a scripted device: the link records every
// request, and the test plays the device's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ProjectUpload.h"
#include "s7/S7Protocol.h"

using namespace kv;
using namespace kv::s7proto;

namespace {

// Logs each call in calls and answers with connectResult or uploadResult, so a test sets the
// device's reply before the call that gets it.
class ScriptedLink : public IProjectUploadLink {
 public:
  int Connect() override {
    calls.push_back("connect");
    return connectResult;
  }
  void Disconnect() override { calls.push_back("disconnect"); }
  int BlockUpload(uint16_t typeWord, uint16_t number) override {
    // Every upload request, with or without PIN, must carry type word 0x3046.
    EXPECT_EQ(typeWord, 0x3046);
    calls.push_back("upload " + std::to_string(number));
    return uploadResult;
  }
  int BlockUploadPin(uint16_t typeWord, uint16_t number, const std::string& pin) override {
    EXPECT_EQ(typeWord, 0x3046);
    // The logged form shows which block was asked for and which PIN was sent.
    calls.push_back("upload " + std::to_string(number) + " pin " + pin);
    return uploadResult;
  }

  int connectResult = 0;
  int uploadResult = 0;
  std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class ProjectUploadTest : public ::testing::Test {
 protected:
  // The user enters `pin`; an empty one cancels.
  TProjectUpload::PinQuery Pin(std::string pin) {
    // Counts each query; an empty PIN returns false, which the upload treats as cancelling.
    return [this, pin](std::string& out) {
      ++pinQueries;
      out = pin;
      return !pin.empty();
    };
  }
  void Piece(TProjectUpload& up, const std::string& bytes, uint32_t total) {
    up.OnPiece(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), total);
  }
  std::string BytesOf(const TProjectUpload& up) { return std::string(up.Bytes().begin(), up.Bytes().end()); }

  ScriptedLink link;
  int pinQueries = 0;
};

// Block 20550 is tried first; when it exists no PIN is asked and the link is disconnected once
// Done.
TEST_F(ProjectUploadTest, TheFirstBlockThatExistsIsKept) {
  TProjectUpload up(link, Pin("1"));
  up.Start();
  EXPECT_EQ(up.State(), TProjectUploadState::Connecting);
  up.OnConnected();
  EXPECT_EQ(up.State(), TProjectUploadState::Uploading);
  EXPECT_EQ(up.BlockNumber(), 20550);
  Piece(up, "abc", 6);
  Piece(up, "def", 6);
  EXPECT_EQ(up.Total(), 6u);
  up.OnEnd(0);
  EXPECT_EQ(up.State(), TProjectUploadState::Done);
  EXPECT_EQ(up.Fault(), TProjectUploadFault::None);
  EXPECT_EQ(BytesOf(up), "abcdef");
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "disconnect"}));
  EXPECT_EQ(pinQueries, 0);
}

TEST_F(ProjectUploadTest, AMissingBlockTriesTheNextInOrder) {
  TProjectUpload up(link, Pin("1"));
  up.Start();
  up.OnConnected();
  // kErrBlockMissing moves on to the next block in order, 18000, on the same connection.
  up.OnEnd(kErrBlockMissing);
  EXPECT_EQ(up.State(), TProjectUploadState::Uploading);
  EXPECT_EQ(up.BlockNumber(), 18000);
  Piece(up, "older", 5);
  up.OnEnd(0);
  EXPECT_EQ(up.State(), TProjectUploadState::Done);
  EXPECT_EQ(BytesOf(up), "older");
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "upload 18000", "disconnect"}));
}

TEST_F(ProjectUploadTest, NoBlockAtAllFailsAfterTheLastOne) {
  TProjectUpload up(link, Pin("1"));
  up.Start();
  up.OnConnected();
  up.OnEnd(kErrBlockMissing);
  up.OnEnd(kErrBlockMissing);
  EXPECT_EQ(up.State(), TProjectUploadState::Failed);
  EXPECT_EQ(up.Fault(), TProjectUploadFault::Result);
  EXPECT_EQ(up.Result(), kErrBlockMissing);
  // Connected() stays true: it tells whether the link had come up, not whether it is up now.
  EXPECT_TRUE(up.Connected());
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "upload 18000", "disconnect"}));
  EXPECT_EQ(pinQueries, 0);
}

TEST_F(ProjectUploadTest, ThePinIsAskedOnlyWhenTheDeviceWantsIt) {
  TProjectUpload up(link, Pin("4711"));
  up.Start();
  up.OnConnected();
  up.OnEnd(kErrBlockMissing);
  // Bytes received before the PIN request must be discarded when the block restarts.
  Piece(up, "stale", 100);
  // The PIN retry asks for the same block, 18000 here, not the first one again.
  up.OnEnd(kErrPinRequired);
  EXPECT_EQ(pinQueries, 1);
  EXPECT_EQ(up.State(), TProjectUploadState::Uploading);
  // The protected block is asked for again, now with the PIN, from the start.
  EXPECT_TRUE(up.Bytes().empty());
  Piece(up, "protected", 9);
  up.OnEnd(0);
  EXPECT_EQ(up.State(), TProjectUploadState::Done);
  EXPECT_EQ(BytesOf(up), "protected");
  EXPECT_EQ(pinQueries, 1);
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "upload 18000", "upload 18000 pin 4711", "disconnect"}));
}

TEST_F(ProjectUploadTest, AWrongPinEndsTheUploadWithoutAskingAgain) {
  TProjectUpload up(link, Pin("1234"));
  up.Start();
  up.OnConnected();
  up.OnEnd(kErrPinRequired);
  // One PIN query per upload: an invalid PIN fails with its code instead of asking again.
  up.OnEnd(kErrPinInvalid);
  EXPECT_EQ(up.State(), TProjectUploadState::Failed);
  EXPECT_EQ(up.Fault(), TProjectUploadFault::Result);
  EXPECT_EQ(up.Result(), kErrPinInvalid);
  EXPECT_EQ(pinQueries, 1);
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "upload 20550 pin 1234", "disconnect"}));
}

TEST_F(ProjectUploadTest, CancellingThePinEndsQuietly) {
  TProjectUpload up(link, Pin(""));
  up.Start();
  up.OnConnected();
  // Cancelling gives Cancelled with no fault and sends no PIN request.
  up.OnEnd(kErrPinRequired);
  EXPECT_EQ(pinQueries, 1);
  EXPECT_EQ(up.State(), TProjectUploadState::Cancelled);
  EXPECT_EQ(up.Fault(), TProjectUploadFault::None);
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "disconnect"}));
}

TEST_F(ProjectUploadTest, OtherDeviceAnswersFailWithTheirCode) {
  // Any other answer, including the unlisted 0x1234, fails with that code and tries no further
  // block.
  for (int code : {int(kErrUploadDisabled), int(kErrNoMedium), int(kErrServiceNotSupported), 0x1234}) {
    ScriptedLink l;
    TProjectUpload up(l, Pin("1"));
    up.Start();
    up.OnConnected();
    up.OnEnd(code);
    EXPECT_EQ(up.State(), TProjectUploadState::Failed) << code;
    EXPECT_EQ(up.Fault(), TProjectUploadFault::Result) << code;
    EXPECT_EQ(up.Result(), code);
    EXPECT_EQ(l.calls, (Calls{"connect", "upload 20550", "disconnect"})) << code;
  }
  EXPECT_EQ(pinQueries, 0);
}

TEST_F(ProjectUploadTest, AConnectionThatCannotStart) {
  // Refused and NotConnected give InvalidState, while other connect codes are kept as the Result.
  for (int code : {int(kS7Refused), int(kS7NotConnected)}) {
    ScriptedLink l;
    l.connectResult = code;
    TProjectUpload up(l, Pin("1"));
    up.Start();
    EXPECT_EQ(up.State(), TProjectUploadState::Failed);
    EXPECT_EQ(up.Fault(), TProjectUploadFault::InvalidState) << code;
  }
  ScriptedLink l;
  l.connectResult = kS7HostUnknown;
  TProjectUpload up(l, Pin("1"));
  up.Start();
  EXPECT_EQ(up.Fault(), TProjectUploadFault::Result);
  EXPECT_EQ(up.Result(), kS7HostUnknown);
  EXPECT_FALSE(up.Connected());
  // Even a connect that failed is followed by a disconnect call.
  EXPECT_EQ(l.calls, (Calls{"connect", "disconnect"}));
}

TEST_F(ProjectUploadTest, ARequestThatCannotBeSent) {
  // A non-zero return from the link's request gives RequestFailed, on the first request as on the
  // PIN retry.
  link.uploadResult = kS7Busy;
  TProjectUpload up(link, Pin("1"));
  up.Start();
  up.OnConnected();
  EXPECT_EQ(up.State(), TProjectUploadState::Failed);
  EXPECT_EQ(up.Fault(), TProjectUploadFault::RequestFailed);

  ScriptedLink l;
  TProjectUpload withPin(l, Pin("1"));
  withPin.Start();
  withPin.OnConnected();
  l.uploadResult = kS7Busy;
  withPin.OnEnd(kErrPinRequired);
  EXPECT_EQ(withPin.Fault(), TProjectUploadFault::RequestFailed);
  EXPECT_EQ(l.calls, (Calls{"connect", "upload 20550", "upload 20550 pin 1", "disconnect"}));
}

TEST_F(ProjectUploadTest, TheEndOfTheLinkSaysWhetherItHadComeUp) {
  TProjectUpload never(link, Pin("1"));
  never.Start();
  // Both link ends report kS7LinkEnded; only Connected() tells the two apart.
  never.OnDisconnected(kS7ConnectFailed);
  EXPECT_EQ(never.State(), TProjectUploadState::Failed);
  EXPECT_EQ(never.Result(), kS7LinkEnded);
  EXPECT_FALSE(never.Connected());

  ScriptedLink l;
  TProjectUpload lost(l, Pin("1"));
  lost.Start();
  lost.OnConnected();
  lost.OnDisconnected(kS7LinkLost);
  EXPECT_EQ(lost.Result(), kS7LinkEnded);
  EXPECT_TRUE(lost.Connected());
}

TEST_F(ProjectUploadTest, ALinkLostWhileThePinIsAskedSendsNoPin) {
  TProjectUpload* current = nullptr;
  // The query drops the link while it runs; the upload must notice this afterwards and send no PIN
  // request.
  TProjectUpload up(link, [&](std::string& pin) {
    current->OnDisconnected(kS7LinkLost);
    pin = "4711";
    return true;
  });
  // Set after construction because the query needs the upload it belongs to.
  current = &up;
  up.Start();
  up.OnConnected();
  up.OnEnd(kErrPinRequired);
  EXPECT_EQ(up.State(), TProjectUploadState::Failed);
  EXPECT_EQ(up.Result(), kS7LinkEnded);
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "disconnect"}));
}

TEST_F(ProjectUploadTest, EventsAfterTheEndAreIgnored) {
  TProjectUpload up(link, Pin("1"));
  up.Start();
  up.OnConnected();
  Piece(up, "done", 4);
  up.OnEnd(0);
  // After Done, later pieces, ends and disconnects change neither the state, the bytes nor the
  // log.
  Piece(up, "late", 8);
  up.OnEnd(kErrPinRequired);
  up.OnDisconnected(kS7LinkLost);
  EXPECT_EQ(up.State(), TProjectUploadState::Done);
  EXPECT_EQ(BytesOf(up), "done");
  EXPECT_EQ(pinQueries, 0);
  EXPECT_EQ(link.calls, (Calls{"connect", "upload 20550", "disconnect"}));
}

TEST_F(ProjectUploadTest, TheEndResultComesFromTheJobsRecord) {
  TS7BlockRecord block;
  block.result = kErrPinRequired;
  TS7DataRecord data;
  data.result = -5;
  // Both upload jobs take the end result from the block record, and kJobSynchData takes it from
  // the data record.
  EXPECT_EQ(ProjectUploadEndResult(kJobUpload, &block), kErrPinRequired);
  EXPECT_EQ(ProjectUploadEndResult(kJobUploadPin, &block), kErrPinRequired);
  EXPECT_EQ(ProjectUploadEndResult(kJobSynchData, &data), -5);
}

}  // namespace
