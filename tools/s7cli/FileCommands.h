#pragma once
// kv-s7's commands for files on the device's data medium and for blocks.
#include <string>
#include <vector>

#include "s7/S7Connection.h"

namespace kv::cli {

bool IsTransferCommand(const std::string& command);
// Checks the arguments before any connection is made; empty when fine.
std::string CheckTransferArguments(const std::string& command, const std::vector<std::string>& args);

// State of a transfer command: collects what the progress events deliver and
// shows progress on a terminal once a transfer takes longer than a second.
class TransferSession {
 public:
  TransferSession();
  ~TransferSession();
  TransferSession(const TransferSession&) = delete;
  TransferSession& operator=(const TransferSession&) = delete;

  // Installs the work events; call before the connection is made.
  void Attach(TS7Connection& c);
  // Work that must happen before connecting (reading a PIN). Returns an exit
  // status other than 0 when the command cannot go on.
  int Prepare(const std::string& command, const std::vector<std::string>& args);
  // Runs the command on the established connection; returns the exit status.
  int Run(TS7Connection& c, const std::string& command, const std::vector<std::string>& args);

  struct State;

 private:
  State* s_;
};

// Two type characters as the big-endian type word for a block type written
// as OB, DB, SDB, FC, SFC, FB, SFB or two hexadecimal digits ("0A"); 0 when
// the text is none of these.
uint16_t ParseBlockType(const std::string& text);

}  // namespace kv::cli
