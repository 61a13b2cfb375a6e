#pragma once
// The soft PLC speaks the same wire as the client library: its constants come
// from s7/S7Protocol.h. Only the typed views the server works with live here.
#include <cstdint>

#include "s7/S7Protocol.h"

namespace kv::plcsim {

using namespace kv::s7proto;

// S7 data type codes of an ANY address.
enum class DataType : uint8_t {
  Bool = kTypeBool, Byte = kTypeByte, Char = kTypeChar, Word = kTypeWord, Int = kTypeInt,
  DWord = kTypeDWord, DInt = kTypeDInt, Real = kTypeReal, Date = kTypeDate, Tod = kTypeTod,
  Time = kTypeTime, S5Time = kTypeS5Time, DateAndTime = kTypeDateTime, String = kTypeString,
  Counter = kTypeCounter, Timer = kTypeTimer,
};

// CPU operating modes as the mode SZL record codes them.
enum class CpuMode : uint8_t { Stop = kModeStop, Startup = kModeStartup, Run = kModeRun };

inline const char* ModeName(CpuMode m) {
  switch (m) {
    case CpuMode::Stop: return "STOP";
    case CpuMode::Startup: return "STARTUP";
    case CpuMode::Run: return "RUN";
  }
  return "?";
}

// The mode byte of a mode notification and of the answer to a subscription.
inline uint8_t ModePushCode(CpuMode m) {
  switch (m) {
    case CpuMode::Stop: return 0;
    case CpuMode::Startup: return 1;
    case CpuMode::Run: return 2;
  }
  return 0;
}

}  // namespace kv::plcsim
