/*
 * Turns a JSON list of button actions into the byte form of an action list, and turns such bytes
 * back into a readable summary. EncodeActionList writes the action count and hands each element to
 * one Encoder, which is reused from action to action. Encoder::Action finds the action code,
 * writes a size placeholder and the code, then adds either raw "hex" bytes or the data that Data
 * lays out for that code, rejects keys it never read, and finally patches the size. Numbers,
 * variables, hex text and errors all go through the caller's ActionFieldReaders. The code relies
 * on `fail` throwing, so no step runs on past an error. DescribeActionList walks the same layout
 * and reports damage instead of failing.
 */
#include "tools/pfbuild/ActionListField.h"

#include <bit>
#include <cstring>

namespace kv::pfbuild {

namespace {

using Json = nlohmann::ordered_json;

// One entry of the table of action names and their codes, used both for encoding and for
// describing.
struct Named {
  const char* name;
  uint8_t code;
};
// The codes have gaps (8, 9, 19, 20 and 26 have no name). An action without a name here must be
// given as a number, and its data as "hex".
constexpr Named kActions[] = {
    {"changeScreen", 0},
    {"language", 1},
    {"write", 2},
    {"increase", 3},
    {"decrease", 4},
    {"setBits", 5},
    {"maskBits", 6},
    {"toggleBits", 7},
    {"startTrend", 10},
    {"stopTrend", 11},
    {"clearAlarms", 12},
    {"clearEvents", 13},
    {"sendKey", 14},
    {"login", 15},
    {"logout", 16},
    {"changePassword", 17},
    {"continueTrend", 18},
    {"buzzer", 21},
    {"levelScreen", 22},
    {"deleteAlarmArchive", 23},
    {"deleteEventArchive", 24},
    {"deleteTrendArchive", 25},
    {"trendChannels", 27},
};

// State for one action at a time: path_, obj_, used_ and out_ are all reset at the start of each
// Action call, so one Encoder can encode a whole list. Action returns a copy of out_.
class Encoder {
 public:
  Encoder(const ActionFieldReaders& r) : r_(r) {}

  std::vector<uint8_t> Action(const Json& a, const std::string& path) {
    if (!a.is_object())
      r_.fail(path, "expected an action object such as {\"action\": \"changeScreen\", \"screen\": 2}");
    auto it = a.find("action");
    // The next line dereferences `it`, which is only valid because `fail` throws when the key is
    // missing.
    if (it == a.end()) r_.fail(path, "missing \"action\"");
    const std::string ap = path + "/action";
    int code = -1;
    if (it->is_string()) {
      // A linear search through the name table; -1 stays as the marker for "no name matched".
      for (const Named& n : kActions)
        if (*it == n.name) code = n.code;
      if (code < 0) r_.fail(ap, "unknown action \"" + it->get<std::string>() + "\" (give a number with \"hex\" data)");
    } else {
      // Any numeric code from 0 to 255 is accepted, including codes that are not in the table.
      // Such codes reach the `default` case of Data and get no data unless "hex" is given.
      code = int(r_.integer(*it, ap, 0, 255));
    }
    path_ = path;
    obj_ = &a;
    // "action" and "$comment" count as read from the start. Take adds every other key it reads,
    // and the unknown-key check below compares the object against this list.
    used_ = {"action", "$comment"};
    out_.clear();
    // Index 0 is a placeholder for the size byte, which is patched after all data is written.
    // Index 1 holds the code.
    out_.push_back(0);
    out_.push_back(uint8_t(code));
    // "hex" replaces the structured data entirely. Data is never called, so keys such as "screen"
    // stay unread and are then rejected as unknown.
    if (a.contains("hex")) {
      Take("hex");
      if (!a["hex"].is_string()) r_.fail(path + "/hex", "expected a string of hexadecimal bytes");
      const auto bytes = r_.hex(a["hex"].get<std::string>(), path + "/hex");
      out_.insert(out_.end(), bytes.begin(), bytes.end());
    } else {
      Data(code);
    }
    // The check runs after encoding. A key counts only if the chosen code actually read it, so an
    // optional key that belongs to another action fails here.
    for (auto k = a.begin(); k != a.end(); ++k) {
      bool ok = false;
      for (const std::string& u : used_) ok = ok || k.key() == u;
      if (!ok) r_.fail(path + "/" + k.key(), "unknown key \"" + k.key() + "\" for this action");
    }
    // The size includes the two head bytes. For example, changeScreen with a screen gives 2 + 2 =
    // 4.
    if (out_.size() > 255) r_.fail(path, "action larger than 255 bytes");
    out_[0] = uint8_t(out_.size());
    return out_;
  }

 private:
  // The key is marked as used before its presence is checked. A missing key fails with the path of
  // the object, not the path of the key.
  const Json& Take(const char* key) {
    used_.push_back(key);
    auto it = obj_->find(key);
    if (it == obj_->end()) r_.fail(path_, std::string("missing \"") + key + "\"");
    return *it;
  }
  int64_t Int(const char* key, int64_t lo, int64_t hi) { return r_.integer(Take(key), path_ + "/" + key, lo, hi); }
  int64_t IntOr(const char* key, int64_t lo, int64_t hi, int64_t def) {
    return obj_->contains(key) ? Int(key, lo, hi) : def;
  }
  // The helpers append values little-endian: U16(0x1234) appends 34 12, and U32 appends its low
  // half first.
  void U8(uint32_t v) { out_.push_back(uint8_t(v)); }
  void U16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // The variable; its type decides how the numbers of the action are read.
  uint8_t Var() {
    // The type is read from byte 1 of the encoded reference. A reference shorter than two bytes
    // gives type 0.
    const auto ref = r_.variable(Take("var"), path_ + "/var");
    out_.insert(out_.end(), ref.begin(), ref.end());
    return ref.size() > 1 ? ref[1] : 0;
  }
  // A 32-bit number: float bits for REAL variables, else an integer.
  void Number(const char* key, uint8_t type) {
    const Json& v = Take(key);
    // Only JSON numbers take the float path, so 1.5 becomes IEEE bits. Strings such as
    // "0x3F800000" go through integer parsing even for REAL.
    if (type == 8 && v.is_number()) {
      U32(std::bit_cast<uint32_t>(v.get<float>()));
      return;
    }
    // The range runs from INT32_MIN to UINT32_MAX, so -1 and 4294967295 both give the bytes FF FF
    // FF FF.
    U32(uint32_t(r_.integer(v, path_ + "/" + key, INT32_MIN, UINT32_MAX)));
  }

  void Data(int code) {
    switch (code) {
      // The screen is signed 16-bit, masked to two bytes, so -1 is written as FF FF. A missing
      // screen writes 0.
      case 0: U16(uint32_t(IntOr("screen", -32768, 32767, 0)) & 0xFFFF); break;
      case 1: U16(uint32_t(Int("language", 0, 0xFFFF))); break;
      case 2:
      case 5:
      case 6:
      // Var() is evaluated before Number runs, so the variable reference comes before the 32-bit
      // value.
      case 7: Number("value", Var()); break;
      case 3:
      // increase and decrease write the variable, then step, low and high (each read by the
      // variable's type), then one limit byte.
      case 4: {
        const uint8_t type = Var();
        Number("step", type);
        Number("low", type);
        Number("high", type);
        uint32_t flags = 0;
        if (obj_->contains("limit")) {
          const Json& l = Take("limit");
          // The limit names map to 1 (clamp), 2 (wrap) and 0 (none). Any other value must be an
          // integer from 0 to 255. A missing "limit" writes 0.
          if (l == "clamp")
            flags = 1;
          else if (l == "wrap")
            flags = 2;
          else if (l == "none")
            flags = 0;
          else
            flags = uint32_t(r_.integer(l, path_ + "/limit", 0, 255));
        }
        U8(flags);
        break;
      }
      case 14:
        // sendKey writes two u16 values, the object and then the key, both required.
        U16(uint32_t(Int("object", 0, 0xFFFF)));
        U16(uint32_t(Int("key", 0, 0xFFFF)));
        break;
      case 15:
        // u8 level (0 = any user), u8 not used, i16 screen after the login (0 = stay).
        U8(uint32_t(IntOr("level", 0, 255, 0)));
        U8(0);
        U16(uint32_t(IntOr("screen", -32768, 32767, 0)) & 0xFFFF);
        break;
      case 16: U16(uint32_t(IntOr("screen", -32768, 32767, 0)) & 0xFFFF); break;
      case 22: {
        // u8 flags (bit 0 keeps the screen), u8 n, then the screens of levels 1 .. n.
        bool keep = false;
        if (obj_->contains("keepScreen")) {
          const Json& k = Take("keepScreen");
          if (!k.is_boolean()) r_.fail(path_ + "/keepScreen", "expected true or false");
          keep = k.get<bool>();
        }
        U8(keep ? 1 : 0);
        const Json& screens = Take("screens");
        // The cap of 125 keeps the action within 255 bytes: 2 head bytes, the flags byte and the
        // count byte, plus 125 × 2 screen bytes, come to 254.
        if (!screens.is_array() || screens.size() > 125)
          r_.fail(path_ + "/screens", "expected an array of at most 125 screens, one per level from 1 on");
        U8(uint32_t(screens.size()));
        for (size_t i = 0; i < screens.size(); ++i)
          U16(uint32_t(r_.integer(screens[i], path_ + "/screens/" + std::to_string(i), -32768, 32767)) & 0xFFFF);
        break;
      }
      case 10:
      case 18: {
        // u16 trend, u8 run mode, u8 flags (bit 0: interval from the variable),
        // u16 interval in seconds, u16 sample count, the interval variable.
        U16(uint32_t(Int("trend", 0, 0xFFFF)));
        uint32_t mode = 0;
        // Only startTrend reads "mode" (a name or a number). continueTrend writes mode 0 and count
        // 0.
        if (code == 10) {
          const Json& m = Take("mode");
          static const char* kModes[] = {"counted", "continuous", "countedArchive", "continuousArchive"};
          bool named = false;
          for (uint32_t i = 0; i < 4; ++i)
            if (m == kModes[i]) mode = i, named = true;
          if (!named) mode = uint32_t(r_.integer(m, path_ + "/mode", 0, 255));
        }
        U8(mode);
        // When "intervalVar" is given, the flag byte is 1 and the interval field is 0. "interval"
        // is then never read, so giving it as well fails the unknown-key check.
        const bool fromVar = obj_->contains("intervalVar");
        U8(fromVar ? 1 : 0);
        U16(fromVar ? 0 : uint32_t(Int("interval", 0, 0xFFFF)));
        U16(code == 10 ? uint32_t(IntOr("count", 0, 0xFFFF, 0)) : 0);
        if (fromVar) {
          const auto ref = r_.variable(Take("intervalVar"), path_ + "/intervalVar");
          out_.insert(out_.end(), ref.begin(), ref.end());
        } else {
          // Without an interval variable, 10 zero bytes fill the slot where the reference would
          // go.
          out_.insert(out_.end(), 10, 0);
        }
        break;
      }
      case 11:
      // stopTrend (11) and deleteTrendArchive (25) carry only the trend number.
      case 25: U16(uint32_t(Int("trend", 0, 0xFFFF))); break;
      case 27:
        U16(uint32_t(Int("trend", 0, 0xFFFF)));
        U16(uint32_t(Int("mask", 0, 0xFFFF)));
        break;
      // buzzer writes the setting byte, then the operation byte: set = 0, clear = 1, toggle = 2,
      // or a number from 0 to 255.
      case 21: {
        U8(uint32_t(Int("setting", 0, 255)));
        const Json& op = Take("operation");
        if (op == "set")
          U8(0);
        else if (op == "clear")
          U8(1);
        else if (op == "toggle")
          U8(2);
        else
          U8(uint32_t(r_.integer(op, path_ + "/operation", 0, 255)));
        break;
      }
      default: break;  // no data
    }
  }

  const ActionFieldReaders& r_;
  std::string path_;
  const Json* obj_ = nullptr;
  std::vector<std::string> used_;
  std::vector<uint8_t> out_;
};

}  // namespace

// Writes the u8 action count and then each action record in order. More than 255 actions cannot be
// counted in the first byte and are refused.
std::vector<uint8_t> EncodeActionList(const Json& actions, const std::string& path, const ActionFieldReaders& readers) {
  if (!actions.is_array()) readers.fail(path, "expected an array of actions");
  if (actions.size() > 255) readers.fail(path, "an action list holds at most 255 actions");
  std::vector<uint8_t> out{uint8_t(actions.size())};
  Encoder enc(readers);
  for (size_t i = 0; i < actions.size(); ++i) {
    const auto a = enc.Action(actions[i], path + "/" + std::to_string(i));
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}

// `*damaged` is cleared first and set on empty data or on the first record that does not fit. The
// text collected up to that point is still returned. Bytes left over after the counted actions are
// not reported. For example, {1, 4, 0, 2, 0} gives one line: "action 0 changeScreen (2 bytes
// data)".
std::string DescribeActionList(std::span<const uint8_t> data, bool* damaged) {
  *damaged = false;
  if (data.empty()) {
    *damaged = true;
    return {};
  }
  std::string out;
  size_t pos = 1;
  for (size_t i = 0; i < data[0]; ++i) {
    // The checks run in this order so data[pos] is read only when at least two bytes remain.
    // Requiring size ≥ 2 and size ≤ the remaining bytes means pos never moves past the end.
    if (data.size() - pos < 2 || data[pos] < 2 || data[pos] > data.size() - pos) {
      *damaged = true;
      break;
    }
    const uint8_t code = data[pos + 1];
    const char* name = "unknown";
    // The search has no break, so the last table entry with the code gives the name. Codes that
    // are not in the table show as "unknown".
    for (const Named& n : kActions)
      if (n.code == code) name = n.name;
    out +=
        "        action " + std::to_string(code) + " " + name + " (" + std::to_string(data[pos] - 2) + " bytes data)\n";
    pos += data[pos];
  }
  return out;
}

}  // namespace kv::pfbuild
