#pragma once
// The project upload from a device: which visualization blocks are tried and
// in what order, when the PIN is asked for, and what an end result means.
// The dialog around it only shows progress and texts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "s7/S7Connection.h"

namespace kv {

// The device operations an upload needs. Each call starts a job (0 started)
// whose outcome comes back through TProjectUpload's On... calls.
class IProjectUploadLink {
 public:
  virtual ~IProjectUploadLink() = default;
  virtual int Connect() = 0;
  virtual void Disconnect() = 0;
  virtual int BlockUpload(uint16_t typeWord, uint16_t number) = 0;
  virtual int BlockUploadPin(uint16_t typeWord, uint16_t number, const std::string& pin) = 0;
};

enum class TProjectUploadState { Idle, Connecting, Uploading, Done, Cancelled, Failed };

// Why an upload failed: the connection could not start in its present state,
// a request could not be sent, or the device or the link ended it with Result().
enum class TProjectUploadFault { None, InvalidState, RequestFailed, Result };

// One upload, driven by its owner: Start, then the link's events in the order
// they arrive, all on the owner's thread. Every end disconnects the link;
// events after the end are ignored.
class TProjectUpload {
 public:
  static constexpr uint16_t kBlockType = 0x3046;  // "0F"
  // Newer devices keep the binary in the first block, older ones in the second.
  static constexpr uint16_t kBlockNumbers[] = {20550, 18000};

  // Asks the user for the PIN; false when the user cancelled.
  using PinQuery = std::function<bool(std::string& pin)>;

  TProjectUpload(IProjectUploadLink& link, PinQuery askPin);

  void Start();
  void OnConnected();
  // `ev` kS7ConnectFailed: the link never came up.
  void OnDisconnected(TS7ConnEvent ev);
  void OnPiece(const uint8_t* data, size_t len, uint32_t total);
  void OnEnd(int result);

  TProjectUploadState State() const { return state_; }
  bool Finished() const;
  TProjectUploadFault Fault() const { return fault_; }
  // The device's or the link's code of a failure (fault Result).
  int Result() const { return result_; }
  // The link had come up (and, after a failure, was not lost before it did).
  bool Connected() const { return connected_; }
  // The block being uploaded now.
  uint16_t BlockNumber() const { return kBlockNumbers[candidate_]; }
  // The block's size as the device announced it (0 not yet known).
  uint32_t Total() const { return total_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Upload();
  void AskPin();
  void Finish(TProjectUploadState state, TProjectUploadFault fault = TProjectUploadFault::None, int result = 0);

  IProjectUploadLink& link_;
  PinQuery askPin_;
  TProjectUploadState state_ = TProjectUploadState::Idle;
  TProjectUploadFault fault_ = TProjectUploadFault::None;
  int result_ = 0;
  int candidate_ = 0;
  bool connected_ = false;
  uint32_t total_ = 0;
  std::vector<uint8_t> bytes_;
};

// A TS7Connection as the upload's link, with the programming device's TSAPs.
class TS7ProjectUploadLink : public IProjectUploadLink {
 public:
  TS7ProjectUploadLink(TS7Connection& conn, const std::string& host, uint16_t port);
  int Connect() override;
  void Disconnect() override;
  int BlockUpload(uint16_t typeWord, uint16_t number) override;
  int BlockUploadPin(uint16_t typeWord, uint16_t number, const std::string& pin) override;

 private:
  TS7Connection& conn_;
};

// The result an upload job's OnWorkEnd carries: a block record for the block
// uploads, a data record for every other job.
int ProjectUploadEndResult(int aid, const void* data);

}  // namespace kv
