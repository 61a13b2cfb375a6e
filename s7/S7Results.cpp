/*
 * Turns a result code into short log text. Named client results get fixed wording. Any other
 * positive value is split into the device error word's class (high byte) and code (low byte).
 * Anything else, zero or negative, is reported as unknown with its number.
 */
#include "s7/S7Results.h"

#include <cstdio>

namespace kv {

std::string S7ResultText(int code) {
  switch (code) {
    case kS7Ok: return "success";
    case kS7Refused: return "connection refused (link busy, no link, or a read is running)";
    case kS7NotConnected: return "not connected, or a job is running";
    case kS7HostUnknown: return "host name could not be resolved";
    case kS7Busy: return "another job is running";
    case kS7LinkEnded: return "the link ended while the job was running, or the PLC refused the job";
    case kS7TooSmall: return "argument too small, or an item larger than the PDU or the buffer";
    // One number, two causes: the text has to name both.
    case kS7MissingArgument:
      return "missing argument, or the device sent a block that does not match its announced size";
    case kS7NameTooLong: return "file name too long";
    default: break;
  }
  if (code > 0) {
    char buf[96];
    // Only the low 16 bits are printed. For example, 0xD209 prints as class 0xD2, code 0x09.
    std::snprintf(buf, sizeof buf, "PLC error: class 0x%02X, code 0x%02X", (code >> 8) & 0xFF, code & 0xFF);
    return buf;
  }
  return "unknown error " + std::to_string(code);
}

}  // namespace kv
