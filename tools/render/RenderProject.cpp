/*
 * Reads a values file into a map from variable keys to values, then renders one project screen
 * against that map without a PLC. ParseValues takes a JSON object or text lines and turns each
 * address into a VariableKey through KeyOfAddress. RenderScreen checks and loads the project and
 * binds a runtime context to an in-memory window and a PlcValueTable. It runs one cycle so the
 * screen registers its variables, writes the values into the table, and runs three more cycles
 * before copying the frame. ExchangeValue turns each number into the 32-bit form the table takes,
 * according to the variable's type.
 */
#include "tools/render/RenderProject.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <sstream>

#include "platform/AtomicFile.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/draw/Graphic.h"
#include "s7/S7Address.h"
#include "s7/S7Protocol.h"

namespace kv::render {

namespace {

std::string Trim(const std::string& s) {
  // If the text is empty or only whitespace, find_first_not_of gives npos, so the result is an
  // empty string.
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A boolean becomes integer 1 or 0, so JSON true gives the same value as the text line "M10.3 1".
// Arrays, objects and null return false, and the caller names the entry in its message.
bool ValueOfJson(const nlohmann::json& j, VariableValue* v) {
  if (j.is_boolean()) {
    v->value = int64_t(j.get<bool>() ? 1 : 0);
  } else if (j.is_number_integer()) {
    v->value = j.get<int64_t>();
  } else if (j.is_number_float()) {
    v->value = j.get<double>();
  } else if (j.is_string()) {
    v->value = j.get<std::string>();
  } else {
    return false;
  }
  return true;
}

// A value written in a text line: a number when it reads as one, a string in
// double quotes, else the text as it stands.
VariableValue ValueOfText(const std::string& text) {
  VariableValue v;
  // The quote test comes first, so "42" in quotes stays the string 42 and is not read as a number.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    v.value = text.substr(1, text.size() - 2);
    return v;
  }
  try {
    size_t used = 0;
    // Base 0 also accepts "0x08" as 8 and reads a leading 0 as octal. The value is taken only when
    // the whole text is used, so for "1.5" stoll stops after "1" and stod reads it instead.
    const long long i = std::stoll(text, &used, 0);
    if (used == text.size()) {
      v.value = int64_t(i);
      return v;
    }
    const double d = std::stod(text, &used);
    if (used == text.size()) {
      v.value = d;
      return v;
    }
  } catch (const std::exception&) {
  }
  v.value = text;
  return v;
}

bool AddValue(const std::string& address, VariableValue v, ValueSet* out, std::string* error) {
  VariableKey key;
  if (!KeyOfAddress(address, &key)) {
    *error = "\"" + Trim(address) + "\" is not an S7 address";
    return false;
  }
  // Map assignment means a later entry for the same key replaces an earlier one.
  out->values[key] = std::move(v);
  return true;
}

}  // namespace

bool KeyOfAddress(const std::string& address, VariableKey* key) {
  s7_any any;
  // Surrounding whitespace is trimmed first, because text lines hand over the address part before
  // the '=' untrimmed.
  if (S7StrToAny(Trim(address).c_str(), &any) != 0) return false;
  uint8_t area = any.area;
  // The byte address is the bit address shifted right by 3. For M10.3 the bit address is 83, which
  // gives byte 10, and 83 & 7 gives bit 3. A bit is kept only for BOOL types, so DB1.DBW0 gets -1.
  uint16_t number = static_cast<uint16_t>(any.BitAddress() >> 3);
  int bit = any.type == kDmgrBool ? static_cast<int>(any.BitAddress() & 7) : -1;
  // Timers and counters are keyed by their own number in data manager area codes, so T5 gives
  // (timers, 0, 5, -1).
  if (any.area == s7proto::kAreaTimer || any.area == s7proto::kAreaCounter) {
    area = any.area == s7proto::kAreaTimer ? kDmgrAreaTimers : kDmgrAreaCounters;
    number = any.Number();
    bit = -1;
  }
  *key = {area, any.DbNumber(), number, bit};
  return true;
}

bool ParseValues(const std::string& text, ValueSet* out, std::string* error) {
  const std::string trimmed = Trim(text);
  if (!trimmed.empty() && trimmed.front() == '{') {
    // Exceptions are turned off, so broken JSON comes back as a discarded value rather than a
    // throw. Entries are added in object order, and the first bad one stops parsing after the
    // earlier ones are already in out.
    const auto j = nlohmann::json::parse(trimmed, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      *error = "not a JSON object of address and value";
      return false;
    }
    for (const auto& [address, value] : j.items()) {
      VariableValue v;
      if (!ValueOfJson(value, &v)) {
        *error = "\"" + address + "\": expected a number, true/false or a string";
        return false;
      }
      if (!AddValue(address, std::move(v), out, error)) return false;
    }
    return true;
  }
  std::istringstream in(text);
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    // A '#' cuts the line only when no double quote comes before it, so DB3.DBB0 = "a#b" keeps its
    // whole value.
    if (const size_t hash = line.find('#'); hash != std::string::npos && line.find('"') > hash)
      line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t split = line.find('=');
    // Without '=', the line splits at its last space or tab: "M10.3 1" gives the address M10.3 and
    // the value 1. A split at 0 would leave no address.
    if (split == std::string::npos) split = line.find_last_of(" \t");
    if (split == std::string::npos || split == 0) {
      *error = "line " + std::to_string(lineNo) + ": expected ADDRESS = VALUE";
      return false;
    }
    const std::string value = Trim(line.substr(split + 1));
    if (value.empty()) {
      *error = "line " + std::to_string(lineNo) + ": no value";
      return false;
    }
    std::string message;
    if (!AddValue(line.substr(0, split), ValueOfText(value), out, &message)) {
      *error = "line " + std::to_string(lineNo) + ": " + message;
      return false;
    }
  }
  return true;
}

int32_t ExchangeValue(const TDMGR_VarRef& ref, const VariableValue& v) {
  // An integer keeps its bits for non-REAL types; static_cast keeps the low 32 bits of the int64.
  // For REAL it becomes the bit pattern of the matching float.
  if (const auto* i = std::get_if<int64_t>(&v.value)) {
    if (ref.type == kDmgrReal) return std::bit_cast<int32_t>(static_cast<float>(*i));
    return static_cast<int32_t>(*i);
  }
  if (const auto* d = std::get_if<double>(&v.value)) {
    if (ref.type == kDmgrReal) return std::bit_cast<int32_t>(static_cast<float>(*d));
    // For non-REAL types, NaN and infinity give 0. Other values are rounded half away from zero
    // and clamped, so 2.6 gives 3 and 1e12 gives INT32_MAX.
    if (!std::isfinite(*d)) return 0;
    const double r = std::round(*d);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
  }
  // Strings give 0. The callers send strings through SetString instead.
  return 0;
}

namespace {

// Gives every registered variable that the values name its value, in the
// registered variable's own type.
void ApplyValues(PlcValueTable& table, const ValueSet& values) {
  for (int channel : {kChannelScreen, kChannelBackground, kChannelPopup}) {
    for (const TDMGR_VarRef& ref : table.Registered(channel)) {
      // A registered variable is matched with bit -1 unless it is BOOL, the same rule KeyOfAddress
      // uses. Values that no registered variable names are ignored.
      const int bit = ref.type == kDmgrBool ? ref.bit : -1;
      auto it = values.values.find({ref.area, ref.db, ref.address, bit});
      if (it == values.values.end()) continue;
      if (const auto* s = std::get_if<std::string>(&it->second.value)) {
        table.SetString(ref, *s);
      } else {
        table.Set(ref, ExchangeValue(ref, it->second));
      }
    }
  }
}

// Bit areas (the alarm and event bits) are read as bytes: every byte of an
// area takes the value given for its byte address ("MB100 = 5", low eight
// bits) with the bits given one by one ("M100.3 = 1") set on top; bytes
// without a value are 0, so the messages of a values file come at once.
void ApplyAreaBytes(PlcValueTable& table, const ValueSet& values) {
  // Only non-BOOL variables of the background channel are filled this way, and each one is rebuilt
  // from zeros on every call.
  std::vector<uint8_t> bytes;
  for (const TDMGR_VarRef& ref : table.Registered(kChannelBackground)) {
    if (ref.type == kDmgrBool) continue;
    bytes.assign(ref.size, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto address = static_cast<uint16_t>(ref.address + i);
      if (auto it = values.values.find({ref.area, ref.db, address, -1}); it != values.values.end()) {
        // A byte-typed copy of the variable makes a REAL-typed area take the plain number, not
        // float bits. The uint8 cast keeps the low eight bits, so "MB101 = 0x08" stores 8.
        TDMGR_VarRef byteRef = ref;
        byteRef.type = kDmgrByte;
        byteRef.size = 1;
        bytes[i] = static_cast<uint8_t>(ExchangeValue(byteRef, it->second));
      }
      for (int bit = 0; bit < 8; ++bit) {
        auto it = values.values.find({ref.area, ref.db, address, bit});
        // Bits are ORed onto the byte value: MB100 = 5 together with M100.3 = 1 gives 5 | 8 = 13.
        if (it != values.values.end() && ExchangeValue(ref, it->second) != 0) bytes[i] |= uint8_t(1u << bit);
      }
    }
    table.SetBytes(ref, bytes);
  }
}

}  // namespace

int RenderScreen(const std::string& projectPath, const RenderOptions& options, FrameBuffer* out,
                 std::string* error) {
  // The project file is checked before loading. Every failure path in this function returns 1 with
  // a message that starts with the project path.
  const ProjectCheckResult check = CheckProjectFileDetailed(projectPath);
  if (!check.ok()) {
    std::string message = check.message;
    // The dialog text puts the path after an empty line; one line here.
    for (size_t p; (p = message.find("\r\n\r\n")) != std::string::npos;) message.replace(p, 4, ": ");
    // The system's message for an unreadable file does not name it.
    if (message.find(projectPath) == std::string::npos) message = projectPath + ": " + message;
    *error = message;
    return 1;
  }
  ProjectFile project;
  std::string loadError;
  if (project.LoadFromFile(projectPath, &loadError) != 0) {
    *error = projectPath + ": " + loadError;
    return 1;
  }

  // The window, graphic, runtime image, retain store and value table must stay alive until the
  // function returns, because BindRuntimeContext receives their addresses.
  MemoryHostWindow window;
  window.SetScreenSize(project.info().screenWidth, project.info().screenHeight);
  window.Screen().SetSwapPixelBytes(project.SwapPixels());
  TPFRT_Graphic graphic(window.Screen());
  graphic.SetProjectData(project.bytes());
  auto image = std::make_unique<RuntimeImage>();
  auto retain = std::make_unique<RetainStore>();
  PlcValueTable plc;

  RuntimeContext ctx;
  ClearRuntimeState(ctx);
  BindRuntimeContext(ctx, &project, image.get(), retain.get(), &graphic, &window, &plc);
  // A non-zero result from LoadRuntimeImage stops the render here, before any screen number is
  // checked.
  if (LoadRuntimeImage(ctx) != 0) {
    *error = projectPath + ": the project holds nothing to show";
    return 1;
  }
  if (options.language != 0) ctx.SetLanguage(options.language);

  // The number is checked against the project's screen table before the runtime starts. A missing
  // or unreadable table counts as the screen not existing.
  if (options.screen != 0) {
    ScreenTable table;
    const auto* entry = project.FindEntry(kSectionScreenTable);
    bool found = false;
    if (entry && ParseScreenTable(project.View(entry->offset, entry->size), &table))
      for (const auto& e : table.entries) found = found || e.number == options.screen;
    if (!found) {
      *error = projectPath + ": screen " + std::to_string(options.screen) + " does not exist";
      return 1;
    }
  }

  StartRuntime(ctx);
  // The request is set after StartRuntime, so the first cycle opens this screen instead of the
  // start screen.
  if (options.screen != 0) ctx.requestedScreen = static_cast<int16_t>(options.screen);
  // The first cycle opens the screen and registers its variables; once they
  // have values the next cycles draw the objects as they would show them.
  RuntimeCycle(ctx);
  ApplyValues(plc, options.values);
  // Area bytes are written only once, while ApplyValues runs again after each later cycle, so
  // variables registered during those cycles also receive their values.
  ApplyAreaBytes(plc, options.values);
  for (int i = 0; i < 3; ++i) {
    // The clock moves forward by one cycle length before each cycle.
    ctx.now += TKVPictoformRT::kCycleMs;
    RuntimeCycle(ctx);
    ApplyValues(plc, options.values);
  }
  if (ctx.Screen().empty()) {
    *error = projectPath + ": no screen could be opened";
    return 1;
  }
  *out = window.Screen().frame();
  return 0;
}

}  // namespace kv::render
