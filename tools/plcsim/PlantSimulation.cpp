#include "tools/plcsim/PlantSimulation.h"

#include <cmath>
#include <numbers>

namespace kv::plcsim {

double PlantSimulation::ValueAt(const SimVariable& v, uint64_t ms) {
  const double period = v.periodMs;
  switch (v.kind) {
    case SimKind::Ramp: {
      const double phase = static_cast<double>(ms % v.periodMs) / period;
      return v.min + (v.max - v.min) * phase;
    }
    case SimKind::Sine:
      return v.offset + v.amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(ms % v.periodMs) / period);
    case SimKind::Toggle:
      return static_cast<double>((ms / v.periodMs) % 2);
    case SimKind::Counter: {
      // Counts from min by step each period and wraps after max.
      const double steps = static_cast<double>(ms / v.periodMs);
      const double span = v.max - v.min + (v.step >= 1 ? 1 : v.step);
      if (span <= 0 || v.step == 0) return v.min;
      return v.min + std::fmod(steps * v.step, span);
    }
  }
  return 0;
}

bool PlantSimulation::AlarmAt(const SimAlarm& a, uint64_t ms) {
  if (ms < a.offsetMs) return false;
  return (ms - a.offsetMs) % a.periodMs < a.onMs;
}

void PlantSimulation::Apply(PlcMemory& memory, uint64_t ms) const {
  for (const auto& v : sim_.variables) {
    const double value = ValueAt(v, ms);
    if (v.type == DataType::Bool) {
      memory.StoreBit(v.address.area, v.address.db, v.address.byte, v.address.bit, value != 0);
    } else {
      memory.Store(v.address.area, v.address.db, v.address.byte, EncodeNumber(v.type, value));
    }
  }
  for (const auto& a : sim_.alarms) {
    memory.StoreBit(a.address.area, a.address.db, a.address.byte, a.address.bit, AlarmAt(a, ms));
  }
}

}  // namespace kv::plcsim
