#pragma once
// The soft PLC's configuration, read from a JSON file (format in README.md).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/plcsim/PlcAddress.h"
#include "tools/plcsim/PlcBlocks.h"
#include "tools/plcsim/PlcMedium.h"
#include "tools/plcsim/PlcMemory.h"
#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

// Texts of the component identification list; the field widths are those of
// its 34-byte records (longer texts are cut).
struct Identity {
  std::string asName = "KV-PLCSIM";
  std::string moduleName = "Kestralview soft PLC";
  std::string plantId;
  std::string copyright = "Kestralview soft PLC";
  std::string serialNumber = "KVSIM-000001";
  std::string moduleTypeName = "KV-PLCSIM CPU";
  std::string memoryCardSerial;
  std::string location;
  std::string orderCode = "KV-PLCSIM-0001";
  uint8_t versionMajor = 1, versionMinor = 0, versionPatch = 0;
};

struct Protection {
  uint16_t level = 1;        // protection level set by the mode switch (1..3)
  uint16_t switchPosition = 2;  // 1 RUN, 2 RUN-P, 3 STOP, 4 MRES
  std::string password;      // empty: no password protection; at most 8 bytes
};

// A value written once at start, already encoded as PLC bytes.
struct InitialValue {
  TextAddress address;
  std::vector<uint8_t> bytes;  // for a bit address: one byte, 0 or 1
};

enum class SimKind { Ramp, Sine, Toggle, Counter };

struct SimVariable {
  TextAddress address;
  DataType type = DataType::Int;
  SimKind kind = SimKind::Ramp;
  double min = 0, max = 100;        // ramp range, counter wrap range
  double amplitude = 1, offset = 0;  // sine
  double step = 1;                   // counter increment per period
  uint32_t periodMs = 1000;          // ramp and sine cycle, toggle half cycle, counter step
};

// The value a message bit carries: written when the bit comes, start + step
// x the number of comings before this one.
struct SimMessageValue {
  TextAddress address;
  DataType type = DataType::Int;
  double start = 0, step = 1;
};

// A bit that is on for onMs of every periodMs, starting offsetMs after RUN,
// `times` times (0: for ever). With a diagnostic event id, each change of the
// bit is also pushed to the connections that subscribed to diagnostic events.
// Alarm and event bits of a panel project are such bits; an alarm may name the
// bit that acknowledges it: a latched alarm stays on after its on time until
// that bit is set, and the PLC clears the acknowledge bit ackHoldMs after it
// saw it, so the panel has time to read it.
struct SimAlarm {
  TextAddress address;
  uint32_t periodMs = 10000;
  uint32_t onMs = 2000;
  uint32_t offsetMs = 0;
  uint32_t times = 0;            // 0: for ever
  uint16_t diagnosticEvent = 0;  // 0: none
  bool hasValue = false;
  SimMessageValue value;
  bool hasAck = false;
  TextAddress ackAddress;
  bool latch = false;            // needs hasAck
  uint32_t ackHoldMs = 300;
};

struct Simulation {
  uint32_t tickMs = 50;
  std::vector<SimVariable> variables;
  std::vector<SimAlarm> alarms;
  std::vector<SimAlarm> events;  // as alarms, without acknowledgement or diagnostic events
};

// Services a fault can name, as the configuration spells them.
inline const std::vector<std::string>& FaultServiceNames() {
  static const std::vector<std::string> names = {"setup", "read", "write", "szl", "clock_read", "clock_set",
                                                 "led", "start", "stop", "subscribe", "password",
                                                 "file_read", "file_list", "file_info", "file_write"};
  return names;
}

struct Faults {
  uint32_t closeAfterPdus = 0;      // 0 never; else the link drops when PDU N+1 arrives
  bool closeWithDr = false;         // send a DR before that close
  uint32_t delayMs = 0;             // every answer waits this long
  size_t tcpSegmentBytes = 0;       // 0 off; else frames leave in TCP writes of this size
  uint32_t tcpSegmentPauseMs = 20;  // pause between those writes
  size_t tpduPayloadBytes = 0;      // 0 off; else answers go out as DT TPDUs of this payload
  std::map<std::string, uint16_t> serviceErrors;  // service name -> error word
  bool subscriptionGroup80 = false;  // answer the subscription with group byte 0x80
  bool uploadLengthMismatch = false;  // a start upload announces one byte more than the block has
  bool silent = false;               // start silent: requests are read, nothing is sent back
};

struct PlcConfig {
  AreaLayout areas;
  std::vector<InitialValue> initialValues;
  Identity identity;
  Protection protection;
  CpuMode mode = CpuMode::Run;
  uint16_t maxPduSize = 960;   // 240, 480 or 960
  uint8_t tpduCode = 10;       // 2^10 = 1024
  uint32_t startupMs = 0;      // time spent in STARTUP on the way to RUN
  size_t maxConnections = 32;
  Simulation simulation;
  Faults faults;
  MediumConfig medium;
  std::vector<BlockConfig> blocks;
};

// Reads and checks a configuration; on failure returns false with a message
// naming the offending field.
// Relative medium folders and block files are taken from `baseDir` (the
// working directory when it is empty); LoadPlcConfig passes the folder of
// the configuration file, so a configuration can name files beside it.
bool ParsePlcConfig(const std::string& jsonText, PlcConfig& out, std::string& error,
                    const std::string& baseDir = {});
bool LoadPlcConfig(const std::string& path, PlcConfig& out, std::string& error);

// Encodes a number as a PLC value of `type` (big-endian, REAL as IEEE 754);
// integers are rounded and clamped to the type's range.
std::vector<uint8_t> EncodeNumber(DataType type, double value);

}  // namespace kv::plcsim
