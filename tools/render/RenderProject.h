#pragma once
// Rendering one screen of a project without a PLC: the runtime runs against
// a table of fixed variable values and its frame buffer is the result.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/draw/FrameBuffer.h"

namespace kv::render {

// A value from the values file: a number (integers keep their bits, other
// numbers are converted by the variable's type) or the characters of a string.
struct VariableValue {
  std::variant<int64_t, double, std::string> value;
};

// Where a value goes: area (data manager codes), data block, byte address
// (timer or counter number) and bit (-1 when the address names no bit).
using VariableKey = std::tuple<uint8_t, uint16_t, uint16_t, int>;

struct ValueSet {
  std::map<VariableKey, VariableValue> values;
};

// Parses the values file text: a JSON object of S7 address -> value, or lines
// of "ADDRESS = VALUE" / "ADDRESS VALUE" (# starts a comment). False with a
// message naming the entry when something cannot be read.
bool ParseValues(const std::string& text, ValueSet* out, std::string* error);

// The key of an S7 address text ("DB1.DBW0", "M10.0", "T5"); false when it
// is no address.
bool KeyOfAddress(const std::string& address, VariableKey* key);

// The 32-bit exchange form of `v` for a variable of `ref`'s type.
int32_t ExchangeValue(const TDMGR_VarRef& ref, const VariableValue& v);

struct RenderOptions {
  int screen = 0;        // 0: the start screen
  uint16_t language = 0; // 0: the project's own
  ValueSet values;
};

// 0 and the frame buffer, else 1 with a message (the file cannot be read or
// is no project, the screen does not exist).
int RenderScreen(const std::string& projectPath, const RenderOptions& options, FrameBuffer* out,
                 std::string* error);

}  // namespace kv::render
