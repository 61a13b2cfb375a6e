#pragma once
// The small plant: variables that ramp, swing, toggle and count, and alarm
// bits on a schedule. Values are a pure function of the plant time (the time
// the CPU has spent in RUN), so a given time always gives the same image.
#include <cstdint>

#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcMemory.h"

namespace kv::plcsim {

class PlantSimulation {
 public:
  explicit PlantSimulation(const Simulation& sim) : sim_(sim) {}
  // Writes every simulated variable and alarm bit for plant time `ms`.
  void Apply(PlcMemory& memory, uint64_t ms) const;
  // The value a variable has at plant time `ms`.
  static double ValueAt(const SimVariable& v, uint64_t ms);
  static bool AlarmAt(const SimAlarm& a, uint64_t ms);
  bool Empty() const { return sim_.variables.empty() && sim_.alarms.empty(); }

 private:
  Simulation sim_;
};

}  // namespace kv::plcsim
