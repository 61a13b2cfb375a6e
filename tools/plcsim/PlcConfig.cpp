/*
 * Reads the soft PLC's JSON configuration into a PlcConfig, checks every field, and reports the
 * first bad one by its path. ParsePlcConfig parses the text with nlohmann::json, and ParseDocument
 * hands each top-level section to its own parser. Each parser rejects unknown keys through
 * CheckKeys and reads fields through the Get* helpers, which apply defaults and upper bounds.
 * Errors are thrown as ConfigError with a dotted path such as "simulation.alarms[2].value.type"
 * and are caught only in ParsePlcConfig. The cross-section check CheckInsideAreas runs last,
 * because area sizes come from "areas" while the addresses that must fit come from "values" and
 * "simulation". LoadPlcConfig reads a file and passes its folder so relative block files and
 * medium folders resolve beside it.
 */
#include "tools/plcsim/PlcConfig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/ByteOrder.h"

namespace kv::plcsim {

namespace {

using nlohmann::json;

// Configuration errors travel as this exception inside this file only.
struct ConfigError {
  std::string message;
};

// Builds the whole message as "path: what", e.g. Fail("cpu.mode", "must be RUN or STOP") gives
// "cpu.mode: must be RUN or STOP"; being [[noreturn]] lets parsers such as ParseType end on it
// without a return.
[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw ConfigError{path + ": " + what}; }

// Requires an object and rejects any key outside `allowed`, so a misspelt key fails instead of
// being silently ignored; it never requires a key to be present.
void CheckKeys(const json& obj, const std::string& path, std::initializer_list<const char*> allowed) {
  if (!obj.is_object()) Fail(path, "must be an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string key = it.key();
    bool known = std::any_of(allowed.begin(), allowed.end(), [&key](const char* a) { return key == a; });
    if (!known) Fail(path, "unknown key \"" + key + "\"");
  }
}

// An absent key returns `def` unchecked against `max`; otherwise only a non-negative JSON integer
// or a numeric text is taken, and negative or fractional JSON numbers fail.
uint64_t GetUnsigned(const json& obj, const char* key, const std::string& path, uint64_t def, uint64_t max) {
  if (!obj.contains(key)) return def;
  const json& v = obj.at(key);
  uint64_t n = 0;
  if (v.is_number_unsigned()) {
    n = v.get<uint64_t>();
  } else if (v.is_string()) {
    // Error words read best in hexadecimal: "0x8104".
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    // Base 0 lets strtoull read "0x8104" as hexadecimal, "010" as octal and "10" as decimal; the
    // `*end` test rejects trailing text such as "12x", and empty text is refused separately.
    n = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0') Fail(path + "." + key, "must be a number");
  } else {
    Fail(path + "." + key, "must be a non-negative integer");
  }
  // The bound applies to both forms, so "0x10000" fails against a maximum of 0xFFFF exactly as
  // 65536 does.
  if (n > max) Fail(path + "." + key, "must be at most " + std::to_string(max));
  return n;
}

// Any JSON number is accepted, integer or fractional, negative included.
double GetDouble(const json& obj, const char* key, const std::string& path, double def) {
  if (!obj.contains(key)) return def;
  if (!obj.at(key).is_number()) Fail(path + "." + key, "must be a number");
  return obj.at(key).get<double>();
}

std::string GetString(const json& obj, const char* key, const std::string& path, const std::string& def) {
  if (!obj.contains(key)) return def;
  if (!obj.at(key).is_string()) Fail(path + "." + key, "must be a text");
  return obj.at(key).get<std::string>();
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

DataType ParseType(const std::string& name, const std::string& path) {
  static const std::pair<const char*, DataType> kTypes[] = {
      {"BOOL", DataType::Bool},   {"BYTE", DataType::Byte}, {"CHAR", DataType::Char}, {"WORD", DataType::Word},
      {"INT", DataType::Int},     {"DWORD", DataType::DWord}, {"DINT", DataType::DInt}, {"REAL", DataType::Real},
      {"STRING", DataType::String},
  };
  // Matching is case-insensitive, so "real" and "Real" both give REAL; a name matching no table
  // entry falls through to Fail.
  const std::string u = Upper(name);
  for (const auto& [n, t] : kTypes) {
    if (u == n) return t;
  }
  Fail(path, "unknown type \"" + name + "\"");
}

// A missing "address" is read as empty text and handed to ParseTextAddress. Timer and counter
// addresses pass only when the entry also has "bytes"; simulation entries forbid that key in
// CheckKeys, so timers and counters are always refused there.
TextAddress ParseAddressField(const json& obj, const std::string& path) {
  const std::string text = GetString(obj, "address", path, "");
  auto a = ParseTextAddress(text);
  if (!a || a->area == kAreaTimer || a->area == kAreaCounter) {
    // Timers and counters take raw bytes only.
    if (a && obj.contains("bytes")) return *a;
    Fail(path + ".address", "not a valid address: \"" + text + "\"");
  }
  return *a;
}

// The type used when an entry names none: a bit is BOOL, a byte BYTE, a word the signed INT, a
// double word the signed DINT; any other width gives WORD.
DataType DefaultType(const TextAddress& a) {
  switch (a.width) {
    case 'X': return DataType::Bool;
    case 'B': return DataType::Byte;
    case 'W': return DataType::Int;
    case 'D': return DataType::DInt;
    default: return DataType::Word;
  }
}

// Returns 0 for a bit address or an unknown width, so no sized type can match those.
size_t WidthBytes(char width) {
  switch (width) {
    case 'B': return 1;
    case 'W': return 2;
    case 'D': return 4;
    default: return 0;
  }
}

// Bit addresses take only BOOL and BOOL takes only bit addresses. STRING skips the size test
// because its length is its own; every other type must be exactly as wide as the address, so a
// two-byte type needs a W address.
void CheckTypeFits(const TextAddress& a, DataType t, const std::string& path) {
  if (a.width == 'X') {
    if (t != DataType::Bool) Fail(path, "a bit address holds only BOOL");
    return;
  }
  if (t == DataType::Bool) Fail(path, "BOOL needs a bit address such as M0.0");
  if (t == DataType::String) return;
  const size_t need = ItemByteSize(static_cast<uint8_t>(t), 1);
  if (need != WidthBytes(a.width)) Fail(path, "the type does not match the address width");
}

// Two forms: a JSON array of integers 0..255, or text of whitespace-separated hexadecimal bytes,
// e.g. "0A ff 3" gives {0x0A, 0xFF, 0x03}. Tokens longer than two characters fail, so "0x1" is
// refused; empty text or an empty array gives no bytes.
std::vector<uint8_t> ParseBytes(const json& v, const std::string& path) {
  std::vector<uint8_t> out;
  if (v.is_array()) {
    for (const auto& b : v) {
      if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) Fail(path, "bytes must be 0..255");
      out.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
    }
    return out;
  }
  if (!v.is_string()) Fail(path, "must be a list of bytes or hexadecimal text");
  std::istringstream in(v.get<std::string>());
  std::string tok;
  while (in >> tok) {
    char* end = nullptr;
    const unsigned long b = std::strtoul(tok.c_str(), &end, 16);
    if (*end != '\0' || b > 255 || tok.size() > 2) Fail(path, "\"" + tok + "\" is not a hexadecimal byte");
    out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

// An entry with "bytes" takes the raw path and any "type" or "value" in it is ignored; otherwise
// "value" is required and encoded according to the named or default type.
InitialValue ParseInitialValue(const json& v, const std::string& path) {
  CheckKeys(v, path, {"address", "type", "value", "bytes", "max_length"});
  InitialValue iv;
  iv.address = ParseAddressField(v, path);
  if (v.contains("bytes")) {
    iv.bytes = ParseBytes(v.at("bytes"), path + ".bytes");
    // A bit address stores one 0/1 byte, so raw bytes are refused there.
    if (iv.address.width == 'X') Fail(path, "raw bytes need a byte address");
    // Each timer or counter occupies two bytes, so the parsed index is doubled into a byte offset,
    // e.g. index 3 becomes byte 6; CheckInsideAreas measures these areas as count × 2 to match.
    if (iv.address.area == kAreaTimer || iv.address.area == kAreaCounter) iv.address.byte *= 2;
    return iv;
  }
  if (!v.contains("value")) Fail(path, "needs \"value\" or \"bytes\"");
  const DataType t = v.contains("type") ? ParseType(GetString(v, "type", path, ""), path + ".type") : DefaultType(iv.address);
  CheckTypeFits(iv.address, t, path);
  const json& value = v.at("value");
  if (t == DataType::Bool) {
    if (!value.is_boolean() && !value.is_number()) Fail(path + ".value", "must be true or false");
    // BOOL also accepts a number, and any nonzero number stores 1, e.g. 2.5 gives 1.
    iv.bytes = {static_cast<uint8_t>(value.is_boolean() ? value.get<bool>() : value.get<double>() != 0)};
  } else if (t == DataType::String) {
    if (!value.is_string()) Fail(path + ".value", "must be a text");
    const std::string s = value.get<std::string>();
    // max_length defaults to the text's own length, but at least 1, and is capped at 254. "abc"
    // gives {3, 3, 'a', 'b', 'c'}, or {10, 3, 'a', 'b', 'c'} with max_length 10; empty text gives
    // {1, 0}.
    const uint64_t max = GetUnsigned(v, "max_length", path, std::max<size_t>(s.size(), 1), 254);
    if (s.size() > max) Fail(path + ".value", "longer than max_length");
    // S7 STRING: maximum length, actual length, characters.
    iv.bytes = {static_cast<uint8_t>(max), static_cast<uint8_t>(s.size())};
    iv.bytes.insert(iv.bytes.end(), s.begin(), s.end());
  } else if (t == DataType::Char) {
    // Size is counted in bytes, so a character that takes several bytes in UTF-8 fails.
    if (!value.is_string() || value.get<std::string>().size() != 1) Fail(path + ".value", "must be one character");
    iv.bytes = {static_cast<uint8_t>(value.get<std::string>()[0])};
  } else {
    if (!value.is_number()) Fail(path + ".value", "must be a number");
    // Out-of-range numbers are clamped rather than refused, so 70000 as INT stores 32767.
    iv.bytes = EncodeNumber(t, value.get<double>());
  }
  return iv;
}

// "kind" is required: a missing one reads as empty text and fails the match below.
SimVariable ParseSimVariable(const json& v, const std::string& path) {
  CheckKeys(v, path, {"address", "type", "kind", "min", "max", "amplitude", "offset", "step", "period_ms"});
  SimVariable s;
  s.address = ParseAddressField(v, path);
  const std::string kind = GetString(v, "kind", path, "");
  if (kind == "ramp") s.kind = SimKind::Ramp;
  else if (kind == "sine") s.kind = SimKind::Sine;
  else if (kind == "toggle") s.kind = SimKind::Toggle;
  else if (kind == "counter") s.kind = SimKind::Counter;
  else Fail(path + ".kind", "must be ramp, sine, toggle or counter");
  s.type = v.contains("type") ? ParseType(GetString(v, "type", path, ""), path + ".type") : DefaultType(s.address);
  if (s.type == DataType::String || s.type == DataType::Char) Fail(path + ".type", "must be a number type or BOOL");
  CheckTypeFits(s.address, s.type, path);
  // A toggle must drive a BOOL, and ramp, sine and counter must drive a number; e.g. kind "ramp"
  // on a bit address with no type fails here.
  if ((s.kind == SimKind::Toggle) != (s.type == DataType::Bool)) Fail(path, "toggle drives BOOL addresses, the others numbers");
  s.min = GetDouble(v, "min", path, 0);
  s.max = GetDouble(v, "max", path, 100);
  s.amplitude = GetDouble(v, "amplitude", path, 1);
  s.offset = GetDouble(v, "offset", path, 0);
  s.step = GetDouble(v, "step", path, 1);
  // The period is at most one day in milliseconds; 0 passes the bound and is refused on the next
  // line.
  s.periodMs = static_cast<uint32_t>(GetUnsigned(v, "period_ms", path, 1000, 86400000));
  if (s.periodMs == 0) Fail(path + ".period_ms", "must be above 0");
  // Checked only after both ends are read, so the defaults 0..100 also apply when just one end is
  // given.
  if (s.max < s.min) Fail(path, "max below min");
  return s;
}

// Only JSON true or false is accepted, not 0 or 1.
bool GetBool(const json& obj, const char* key, const std::string& path, bool def) {
  if (!obj.contains(key)) return def;
  if (!obj.at(key).is_boolean()) Fail(path + "." + key, "must be true or false");
  return obj.at(key).get<bool>();
}

SimAlarm ParseSimAlarm(const json& v, const std::string& path, bool alarm) {
  // The key set decides what an event may carry: an event cannot name diagnostic_event,
  // ack_address, latch or ack_hold_ms, so those fields keep their defaults (no event, no ack, not
  // latched, 300 ms).
  if (alarm) {
    CheckKeys(v, path, {"address", "period_ms", "on_ms", "offset_ms", "times", "diagnostic_event", "value",
                        "ack_address", "latch", "ack_hold_ms"});
  } else {
    CheckKeys(v, path, {"address", "period_ms", "on_ms", "offset_ms", "times", "value"});
  }
  SimAlarm a;
  a.address = ParseAddressField(v, path);
  // The message text names which kind of entry failed.
  if (a.address.width != 'X') Fail(path + ".address", alarm ? "an alarm is a bit address" : "an event is a bit address");
  a.periodMs = static_cast<uint32_t>(GetUnsigned(v, "period_ms", path, 10000, 86400000));
  a.onMs = static_cast<uint32_t>(GetUnsigned(v, "on_ms", path, 2000, 86400000));
  a.offsetMs = static_cast<uint32_t>(GetUnsigned(v, "offset_ms", path, 0, 86400000));
  // 0 keeps the default meaning of repeating for ever.
  a.times = static_cast<uint32_t>(GetUnsigned(v, "times", path, 0, 0xFFFFFFFF));
  a.diagnosticEvent = static_cast<uint16_t>(GetUnsigned(v, "diagnostic_event", path, 0, 0xFFFF));
  if (a.periodMs == 0) Fail(path + ".period_ms", "must be above 0");
  if (v.contains("value")) {
    const json& val = v.at("value");
    const std::string vpath = path + ".value";
    if (!val.is_object()) Fail(vpath, "must be an object");
    // The carried value must be a number type, so BOOL is refused here as well, unlike in
    // simulated variables.
    CheckKeys(val, vpath, {"address", "type", "start", "step"});
    a.hasValue = true;
    a.value.address = ParseAddressField(val, vpath);
    a.value.type =
        val.contains("type") ? ParseType(GetString(val, "type", vpath, ""), vpath + ".type") : DefaultType(a.value.address);
    if (a.value.type == DataType::String || a.value.type == DataType::Char || a.value.type == DataType::Bool)
      Fail(vpath + ".type", "must be a number type");
    CheckTypeFits(a.value.address, a.value.type, vpath);
    a.value.start = GetDouble(val, "start", vpath, 0);
    a.value.step = GetDouble(val, "step", vpath, 1);
  }
  if (v.contains("ack_address")) {
    a.hasAck = true;
    // Read with ParseTextAddress directly because the key is "ack_address", and it must be a bit
    // address.
    const auto ack = ParseTextAddress(GetString(v, "ack_address", path, ""));
    if (!ack || ack->width != 'X') Fail(path + ".ack_address", "must be a bit address");
    a.ackAddress = *ack;
  }
  a.latch = GetBool(v, "latch", path, false);
  // A latched alarm can only clear through its acknowledge bit, so latching without one is
  // refused.
  if (a.latch && !a.hasAck) Fail(path + ".latch", "needs ack_address");
  a.ackHoldMs = static_cast<uint32_t>(GetUnsigned(v, "ack_hold_ms", path, 300, 86400000));
  return a;
}

// Relative file names in a configuration file name files beside it.
std::string Resolve(const std::string& baseDir, const std::string& name) {
  // Absolute names and an empty base pass unchanged; e.g. base "/etc/plc" with "db1.bin" gives
  // "/etc/plc/db1.bin".
  if (baseDir.empty() || name.empty() || name[0] == '/') return name;
  return baseDir + "/" + name;
}

// Calls `each` with every entry of the list at `path` and the entry's own path.
template <typename Each>
void ForEachEntry(const json& list, const std::string& path, const char* notAList, Each each) {
  if (!list.is_array()) Fail(path, notAList);
  // Each entry's path carries its index, e.g. "simulation.variables[3]", so errors point at the
  // exact entry.
  for (size_t k = 0; k < list.size(); ++k) each(list[k], path + "[" + std::to_string(k) + "]");
}

void ParseCpu(const json& cpu, PlcConfig& c) {
  CheckKeys(cpu, "cpu", {"mode", "pdu_size", "tpdu_size", "startup_ms", "max_connections"});
  const std::string mode = Upper(GetString(cpu, "mode", "cpu", "RUN"));
  if (mode == "RUN") c.mode = CpuMode::Run;
  else if (mode == "STOP") c.mode = CpuMode::Stop;
  else Fail("cpu.mode", "must be RUN or STOP");
  // The bound of 960 rejects larger numbers early; the next line then allows only the three listed
  // sizes.
  c.maxPduSize = static_cast<uint16_t>(GetUnsigned(cpu, "pdu_size", "cpu", 960, 960));
  if (c.maxPduSize != 240 && c.maxPduSize != 480 && c.maxPduSize != 960) Fail("cpu.pdu_size", "must be 240, 480 or 960");
  const uint64_t tpdu = GetUnsigned(cpu, "tpdu_size", "cpu", 1024, 8192);
  uint8_t code = 0;
  // Finds the exponent k with 2^k equal to the size, e.g. 1024 gives code 10; a size that is no
  // power in the range, such as 1000, leaves code at 0.
  for (uint8_t k = kCotpTpduCodeMin; k <= kCotpTpduCodeMax; ++k) {
    if ((1u << k) == tpdu) code = k;
  }
  if (code == 0) Fail("cpu.tpdu_size", "must be a power of two from 128 to 8192");
  c.tpduCode = code;
  c.startupMs = static_cast<uint32_t>(GetUnsigned(cpu, "startup_ms", "cpu", 0, 600000));
  c.maxConnections = GetUnsigned(cpu, "max_connections", "cpu", 32, 1024);
}

// Texts that are absent keep the Identity defaults.
void ParseIdentity(const json& id, Identity& i) {
  CheckKeys(id, "identity", {"as_name", "module_name", "plant_id", "copyright", "serial_number", "module_type",
                             "memory_card_serial", "location", "order_code", "version"});
  i.asName = GetString(id, "as_name", "identity", i.asName);
  i.moduleName = GetString(id, "module_name", "identity", i.moduleName);
  i.plantId = GetString(id, "plant_id", "identity", i.plantId);
  i.copyright = GetString(id, "copyright", "identity", i.copyright);
  i.serialNumber = GetString(id, "serial_number", "identity", i.serialNumber);
  i.moduleTypeName = GetString(id, "module_type", "identity", i.moduleTypeName);
  i.memoryCardSerial = GetString(id, "memory_card_serial", "identity", i.memoryCardSerial);
  i.location = GetString(id, "location", "identity", i.location);
  i.orderCode = GetString(id, "order_code", "identity", i.orderCode);
  const std::string version = GetString(id, "version", "identity", "1.0.0");
  unsigned a = 0, b = 0, d = 0;
  char tail = 0;
  // sscanf returns 4 when anything follows the third number, so "1.0.0-x" and "1.0.0 " fail, and
  // "1.0" fails with 2; each part must fit a byte.
  if (std::sscanf(version.c_str(), "%u.%u.%u%c", &a, &b, &d, &tail) != 3 || a > 255 || b > 255 || d > 255) {
    Fail("identity.version", "must look like 1.0.0");
  }
  i.versionMajor = static_cast<uint8_t>(a);
  i.versionMinor = static_cast<uint8_t>(b);
  i.versionPatch = static_cast<uint8_t>(d);
}

void ParseProtection(const json& p, Protection& pr) {
  CheckKeys(p, "protection", {"level", "switch", "password"});
  // Only the upper bound of 3 is applied here.
  pr.level = static_cast<uint16_t>(GetUnsigned(p, "level", "protection", 1, 3));
  const std::string sw = Upper(GetString(p, "switch", "protection", "RUN-P"));
  if (sw == "RUN") pr.switchPosition = 1;
  else if (sw == "RUN-P") pr.switchPosition = 2;
  else if (sw == "STOP") pr.switchPosition = 3;
  else if (sw == "MRES") pr.switchPosition = 4;
  else Fail("protection.switch", "must be RUN, RUN-P, STOP or MRES");
  pr.password = GetString(p, "password", "protection", "");
  // The limit counts bytes, not characters.
  if (pr.password.size() > 8) Fail("protection.password", "at most 8 characters");
}

// Absent sizes keep the AreaLayout defaults; timers and counters are counts that CheckInsideAreas
// doubles into bytes.
void ParseAreas(const json& a, AreaLayout& l) {
  CheckKeys(a, "areas", {"inputs", "outputs", "flags", "timers", "counters", "data_blocks"});
  l.inputs = GetUnsigned(a, "inputs", "areas", l.inputs, 65536);
  l.outputs = GetUnsigned(a, "outputs", "areas", l.outputs, 65536);
  l.flags = GetUnsigned(a, "flags", "areas", l.flags, 65536);
  l.timers = GetUnsigned(a, "timers", "areas", l.timers, 65536);
  l.counters = GetUnsigned(a, "counters", "areas", l.counters, 65536);
  if (!a.contains("data_blocks")) return;
  ForEachEntry(a.at("data_blocks"), "areas.data_blocks", "must be a list", [&l](const json& db, const std::string& path) {
    CheckKeys(db, path, {"number", "size"});
    // A missing number reads as 0 and is refused below, so every data block must give its number;
    // a missing size gives a block of 0 bytes.
    const uint64_t number = GetUnsigned(db, "number", path, 0, 65535);
    const uint64_t size = GetUnsigned(db, "size", path, 0, 65536);
    if (number == 0) Fail(path + ".number", "must be 1..65535");
    if (l.dataBlocks.count(static_cast<uint16_t>(number))) Fail(path + ".number", "defined twice");
    l.dataBlocks[static_cast<uint16_t>(number)] = size;
  });
}

// Values are kept in file order.
void ParseValues(const json& vals, std::vector<InitialValue>& out) {
  ForEachEntry(vals, "values", "must be a list",
               [&out](const json& v, const std::string& path) { out.push_back(ParseInitialValue(v, path)); });
}

void ParseSimulation(const json& s, Simulation& sim) {
  CheckKeys(s, "simulation", {"tick_ms", "variables", "alarms", "events"});
  // 1..60000 ms; 0 passes the bound and is refused below.
  sim.tickMs = static_cast<uint32_t>(GetUnsigned(s, "tick_ms", "simulation", 50, 60000));
  if (sim.tickMs == 0) Fail("simulation.tick_ms", "must be above 0");
  if (s.contains("variables")) {
    ForEachEntry(s.at("variables"), "simulation.variables", "must be a list",
                 [&sim](const json& v, const std::string& path) { sim.variables.push_back(ParseSimVariable(v, path)); });
  }
  if (s.contains("alarms")) {
    ForEachEntry(s.at("alarms"), "simulation.alarms", "must be a list",
                 [&sim](const json& v, const std::string& path) { sim.alarms.push_back(ParseSimAlarm(v, path, true)); });
  }
  if (s.contains("events")) {
    ForEachEntry(s.at("events"), "simulation.events", "must be a list",
                 [&sim](const json& v, const std::string& path) { sim.events.push_back(ParseSimAlarm(v, path, false)); });
  }
}

void ParseFaults(const json& f, Faults& fa) {
  CheckKeys(f, "faults", {"close_after_pdus", "close_with_dr", "delay_ms", "tcp_segment_bytes", "tcp_segment_pause_ms",
                          "tpdu_payload_bytes", "service_errors", "subscription_group_80",
                          "upload_length_mismatch", "silent"});
  fa.closeAfterPdus = static_cast<uint32_t>(GetUnsigned(f, "close_after_pdus", "faults", 0, 0xFFFFFFFF));
  fa.delayMs = static_cast<uint32_t>(GetUnsigned(f, "delay_ms", "faults", 0, 600000));
  fa.tcpSegmentBytes = GetUnsigned(f, "tcp_segment_bytes", "faults", 0, 65535);
  fa.tcpSegmentPauseMs = static_cast<uint32_t>(GetUnsigned(f, "tcp_segment_pause_ms", "faults", 20, 10000));
  fa.tpduPayloadBytes = GetUnsigned(f, "tpdu_payload_bytes", "faults", 0, 8192);
  fa.closeWithDr = GetBool(f, "close_with_dr", "faults", fa.closeWithDr);
  fa.subscriptionGroup80 = GetBool(f, "subscription_group_80", "faults", fa.subscriptionGroup80);
  fa.uploadLengthMismatch = GetBool(f, "upload_length_mismatch", "faults", fa.uploadLengthMismatch);
  fa.silent = GetBool(f, "silent", "faults", fa.silent);
  if (!f.contains("service_errors")) return;
  const json& se = f.at("service_errors");
  if (!se.is_object()) Fail("faults.service_errors", "must be an object of service: error word");
  // Each key must be one of FaultServiceNames, spelled exactly.
  for (const auto& [name, value] : se.items()) {
    const auto& known = FaultServiceNames();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      Fail("faults.service_errors", "unknown service \"" + name + "\"");
    }
    // Wrapping the lone value in a one-key object reuses GetUnsigned, so "0x8104" text works and
    // errors read "faults.service_errors.read".
    json holder = {{name, value}};
    const uint64_t code = GetUnsigned(holder, name.c_str(), "faults.service_errors", 0, 0xFFFF);
    // An error word of 0 is refused.
    if (code == 0) Fail("faults.service_errors." + name, "an error word is not 0");
    fa.serviceErrors[name] = static_cast<uint16_t>(code);
  }
}

void ParseMedium(const json& m, const std::string& baseDir, MediumConfig& mc) {
  CheckKeys(m, "medium", {"folder", "present", "capacity_bytes", "disabled_services"});
  mc.folder = GetString(m, "folder", "medium", "");
  // Once a "medium" section exists it must name a folder; without the section the MediumConfig
  // defaults stay.
  if (mc.folder.empty()) Fail("medium.folder", "names the folder that is the data medium");
  mc.folder = Resolve(baseDir, mc.folder);
  mc.present = GetBool(m, "present", "medium", mc.present);
  mc.capacityBytes = GetUnsigned(m, "capacity_bytes", "medium", 0, UINT64_MAX);
  if (!m.contains("disabled_services")) return;
  const json& ds = m.at("disabled_services");
  if (!ds.is_array()) Fail("medium.disabled_services", "must be a list of service names");
  for (const auto& v : ds) {
    const auto& known = MediumServiceNames();
    if (!v.is_string() || std::find(known.begin(), known.end(), v.get<std::string>()) == known.end()) {
      // dump() shows the offending JSON value as written, quotes included for text.
      Fail("medium.disabled_services", "unknown service " + v.dump());
    }
    mc.disabledServices.insert(v.get<std::string>());
  }
}

BlockConfig ParseBlock(const json& b, const std::string& path, const std::string& baseDir) {
  CheckKeys(b, path, {"type", "number", "file", "bytes", "pin", "upload_enabled"});
  BlockConfig bc;
  // Uppercasing first lets "0a" stand for "0A".
  const std::string type = Upper(GetString(b, "type", path, ""));
  if (type.size() != 2 || !std::isxdigit(static_cast<unsigned char>(type[0])) ||
      !std::isxdigit(static_cast<unsigned char>(type[1]))) {
    Fail(path + ".type", "is the two type characters, e.g. \"0A\" or \"0F\"");
  }
  // Packs the two characters' codes big-endian: "0A" gives 0x30 << 8 | 0x41 = 0x3041.
  bc.typeWord = static_cast<uint16_t>((uint8_t(type[0]) << 8) | uint8_t(type[1]));
  // Checked explicitly because the default 0 would otherwise pass as a valid number.
  if (!b.contains("number")) Fail(path + ".number", "is missing");
  bc.number = static_cast<uint16_t>(GetUnsigned(b, "number", path, 0, 65535));
  // Exactly one of the two sources: both or neither fail.
  if (b.contains("file") == b.contains("bytes")) Fail(path, "needs either \"file\" or \"bytes\"");
  if (b.contains("file")) {
    const std::string file = Resolve(baseDir, GetString(b, "file", path, ""));
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail(path + ".file", file + " cannot be read");
    // Reads the whole file as raw bytes.
    bc.bytes.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    bc.bytes = ParseBytes(b.at("bytes"), path + ".bytes");
  }
  if (bc.bytes.size() > 9999999) Fail(path, "a block holds at most 9999999 bytes");
  bc.pin = GetString(b, "pin", path, "");
  // The PIN may fill at most one PIN block of kPinBlockSize bytes.
  if (bc.pin.size() > kPinBlockSize) Fail(path + ".pin", "has at most 16 bytes");
  bc.uploadEnabled = GetBool(b, "upload_enabled", path, bc.uploadEnabled);
  return bc;
}

void ParseBlocks(const json& bl, const std::string& baseDir, std::vector<BlockConfig>& blocks) {
  ForEachEntry(bl, "blocks", "must be a list of blocks", [&](const json& b, const std::string& path) {
    BlockConfig bc = ParseBlock(b, path, baseDir);
    // Each new block is compared with all earlier ones, so a duplicate (type, number) pair fails
    // at its second occurrence.
    for (const auto& other : blocks)
      if (other.typeWord == bc.typeWord && other.number == bc.number) Fail(path, "the same block twice");
    blocks.push_back(std::move(bc));
  });
}

// Every initial value and simulated variable must land inside its area.
void CheckInsideAreas(const PlcConfig& c) {
  const AreaLayout& l = c.areas;
  // Sizes in bytes per area; a DB not declared under areas.data_blocks has size 0, so any address
  // in it fails.
  auto areaSize = [&l](const TextAddress& a) -> size_t {
    switch (a.area) {
      case kAreaInputs: return l.inputs;
      case kAreaOutputs: return l.outputs;
      case kAreaFlags: return l.flags;
      case kAreaTimer: return l.timers * 2;
      case kAreaCounter: return l.counters * 2;
      case kAreaDB: {
        auto it = l.dataBlocks.find(a.db);
        return it == l.dataBlocks.end() ? 0 : it->second;
      }
      default: return 0;
    }
  };
  for (size_t k = 0; k < c.initialValues.size(); ++k) {
    const auto& iv = c.initialValues[k];
    // A bit counts as one byte at its byte offset; raw bytes and strings count their actual
    // length. With 256 flag bytes, a two-byte value at byte 254 fits (254 + 2 = 256) and one at
    // byte 255 fails.
    const size_t n = iv.address.width == 'X' ? 1 : iv.bytes.size();
    if (iv.address.byte + n > areaSize(iv.address)) Fail("values[" + std::to_string(k) + "]", "outside its area");
  }
  for (size_t k = 0; k < c.simulation.variables.size(); ++k) {
    const auto& v = c.simulation.variables[k];
    const size_t n = std::max<size_t>(1, ItemByteSize(static_cast<uint8_t>(v.type), 1));
    if (v.address.byte + n > areaSize(v.address)) Fail("simulation.variables[" + std::to_string(k) + "]", "outside its area");
  }
  // Alarms and events get the same checks; the list name only selects the vector and the error
  // path.
  for (const char* list : {"alarms", "events"}) {
    const auto& bits = std::string(list) == "alarms" ? c.simulation.alarms : c.simulation.events;
    for (size_t k = 0; k < bits.size(); ++k) {
      const SimAlarm& a = bits[k];
      const std::string path = std::string("simulation.") + list + "[" + std::to_string(k) + "]";
      if (a.address.byte + 1 > areaSize(a.address)) Fail(path, "outside its area");
      if (a.hasAck && a.ackAddress.byte + 1 > areaSize(a.ackAddress)) Fail(path + ".ack_address", "outside its area");
      if (a.hasValue &&
          a.value.address.byte + std::max<size_t>(1, ItemByteSize(static_cast<uint8_t>(a.value.type), 1)) >
              areaSize(a.value.address))
        Fail(path + ".value", "outside its area");
    }
  }
}

// Sections are looked up by key, so their order in the file does not matter, and absent sections
// keep the PlcConfig defaults; "{}" yields the all-default configuration. CheckInsideAreas must
// come last because it needs both the areas and every address.
void ParseDocument(const json& doc, PlcConfig& c, const std::string& baseDir) {
  CheckKeys(doc, "config", {"cpu", "identity", "protection", "areas", "values", "simulation", "faults", "medium", "blocks"});
  if (doc.contains("cpu")) ParseCpu(doc.at("cpu"), c);
  if (doc.contains("identity")) ParseIdentity(doc.at("identity"), c.identity);
  if (doc.contains("protection")) ParseProtection(doc.at("protection"), c.protection);
  if (doc.contains("areas")) ParseAreas(doc.at("areas"), c.areas);
  if (doc.contains("values")) ParseValues(doc.at("values"), c.initialValues);
  if (doc.contains("simulation")) ParseSimulation(doc.at("simulation"), c.simulation);
  if (doc.contains("faults")) ParseFaults(doc.at("faults"), c.faults);
  if (doc.contains("medium")) ParseMedium(doc.at("medium"), baseDir, c.medium);
  if (doc.contains("blocks")) ParseBlocks(doc.at("blocks"), baseDir, c.blocks);
  CheckInsideAreas(c);
}

}  // namespace

std::vector<uint8_t> EncodeNumber(DataType type, double value) {
  // std::round rounds halves away from zero before clamping, e.g. 2.5 as BYTE gives 3; NaN becomes
  // 0.
  auto clampRound = [value](double lo, double hi) {
    if (std::isnan(value)) return 0.0;
    return std::clamp(std::round(value), lo, hi);
  };
  std::vector<uint8_t> b;
  switch (type) {
    case DataType::Bool:
      // Any nonzero value, NaN included, encodes as 1.
      return {static_cast<uint8_t>(value != 0)};
    case DataType::Byte:
    case DataType::Char:
      return {static_cast<uint8_t>(clampRound(0, 255))};
    case DataType::Word:
      b.resize(2);
      PutBE16(b.data(), static_cast<uint16_t>(clampRound(0, 65535)));
      return b;
    case DataType::Int:
      b.resize(2);
      // Going through int16_t keeps the two's-complement pattern: -1 gives 0xFFFF and -40000
      // clamps to -32768, giving 0x8000.
      PutBE16(b.data(), static_cast<uint16_t>(static_cast<int16_t>(clampRound(-32768, 32767))));
      return b;
    case DataType::DWord:
      b.resize(4);
      PutBE32(b.data(), static_cast<uint32_t>(clampRound(0, 4294967295.0)));
      return b;
    case DataType::DInt:
      b.resize(4);
      PutBE32(b.data(), static_cast<uint32_t>(static_cast<int32_t>(clampRound(-2147483648.0, 2147483647.0))));
      return b;
    case DataType::Real: {
      // Narrowed to float and sent as its big-endian bit pattern, e.g. 1.0 gives 3F 80 00 00.
      const float f = static_cast<float>(value);
      uint32_t bits = 0;
      std::memcpy(&bits, &f, 4);
      b.resize(4);
      PutBE32(b.data(), bits);
      return b;
    }
    // Types with no numeric encoding, such as STRING, give no bytes.
    default:
      return b;
  }
}

bool ParsePlcConfig(const std::string& jsonText, PlcConfig& out, std::string& error, const std::string& baseDir) {
  // Everything is built into a local copy, so `out` changes only on success.
  PlcConfig c;
  try {
    const json doc = json::parse(jsonText);
    ParseDocument(doc, c, baseDir);
  } catch (const ConfigError& e) {
    error = e.message;
    return false;
  } catch (const json::exception& e) {
    error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  out = std::move(c);
  return true;
}

bool LoadPlcConfig(const std::string& path, PlcConfig& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const size_t slash = path.rfind('/');
  // "conf/plc.json" gives "conf", "/plc.json" keeps the root "/", and "plc.json" gives empty text,
  // meaning the working directory.
  const std::string baseDir = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  if (!ParsePlcConfig(text.str(), out, error, baseDir)) {
    // Parse errors are prefixed with the file path, e.g. "plc.json: cpu.mode: must be RUN or
    // STOP".
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace kv::plcsim
