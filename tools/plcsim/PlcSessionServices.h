#pragma once
// Inside of PlcSession, shared by its source files (one per group of services).
#include <cstdint>
#include <string>

#include "tools/plcsim/PlcPdu.h"

namespace kv::plcsim {

// Error words and ids read best in hexadecimal in the log: "0x8104".
std::string Hex16(uint16_t v);
// Names from the network go into the log with control characters masked.
std::string Printable(std::string s);
// An answer to `u`: same group and subfunction, same sequence number.
UserDataAnswer AnswerTo(const UserDataRequest& u);

}  // namespace kv::plcsim
