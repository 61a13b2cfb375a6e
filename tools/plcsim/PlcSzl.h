#pragma once
// System status lists (SZL) the soft PLC answers: whole answers with their
// 8-byte header (id, index, record length, record count) and the records.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/S7DateTime.h"
#include "tools/plcsim/PlcConfig.h"

namespace kv::plcsim {

struct SzlContext {
  const Identity* identity = nullptr;
  const Protection* protection = nullptr;
  CpuMode mode = CpuMode::Run;
  CpuMode previousMode = CpuMode::Stop;
  DateTime lastModeChange;
  bool passwordAccepted = false;  // the asking connection has entered the password
};

// nullopt when the list or index is not served.
std::optional<std::vector<uint8_t>> BuildSzl(uint16_t id, uint16_t index, const SzlContext& ctx);

}  // namespace kv::plcsim
