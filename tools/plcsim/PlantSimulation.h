#pragma once
// The small plant: variables that ramp, swing, toggle and count, and alarm and
// event bits on a schedule. Values are a pure function of the plant time (the
// time the CPU has spent in RUN), so a given time always gives the same image;
// only acknowledgement depends on what a client wrote: a latched alarm waits
// for its acknowledge bit, which the plant clears again after a while.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcMemory.h"

namespace kv::plcsim {

class PlantSimulation {
 public:
  explicit PlantSimulation(const Simulation& sim);
  // Writes every simulated variable, alarm and event bit for plant time `ms`
  // (which never goes back) and handles the acknowledge bits.
  void Apply(PlcMemory& memory, uint64_t ms);
  // The value a variable has at plant time `ms`.
  static double ValueAt(const SimVariable& v, uint64_t ms);
  // Whether the schedule has the bit on at `ms`, and which coming that is
  // (0 the first); nothing while it is off.
  static bool AlarmAt(const SimAlarm& a, uint64_t ms);
  static std::optional<uint64_t> ComingAt(const SimAlarm& a, uint64_t ms);
  // The alarm bit as the last Apply wrote it (a latched alarm may outlast its schedule).
  bool AlarmOn(size_t index) const { return index < alarmRuns_.size() && alarmRuns_[index].on; }
  bool Empty() const { return sim_.variables.empty() && sim_.alarms.empty() && sim_.events.empty(); }

 private:
  struct BitRun {
    bool on = false;
    std::optional<uint64_t> coming;   // the coming the bit belongs to
    bool acknowledged = false;        // the PLC saw the acknowledge bit during this coming
    std::optional<uint64_t> ackSeen;  // plant time the acknowledge bit was first seen set
  };
  static void Step(const SimAlarm& a, BitRun& run, PlcMemory& memory, uint64_t ms);

  Simulation sim_;
  std::vector<BitRun> alarmRuns_, eventRuns_;
};

}  // namespace kv::plcsim
