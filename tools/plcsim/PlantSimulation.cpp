/*
 * Writes the simulated plant into PLC memory from plant time alone. Apply sets each variable from
 * ValueAt, then steps each alarm and each event. Step combines the ComingAt schedule with the
 * per-bit BitRun state to write values, hold latched bits and take back acknowledge bits. The
 * BitRun vectors run parallel to the configured alarms and events.
 */
#include "tools/plcsim/PlantSimulation.h"

#include <cmath>
#include <numbers>

namespace kv::plcsim {

// There is one BitRun per alarm and per event, index for index. sim_ is a copy, so the passed
// configuration need not outlive the object.
PlantSimulation::PlantSimulation(const Simulation& sim)
    : sim_(sim), alarmRuns_(sim.alarms.size()), eventRuns_(sim.events.size()) {}

double PlantSimulation::ValueAt(const SimVariable& v, uint64_t ms) {
  const double period = v.periodMs;
  switch (v.kind) {
    case SimKind::Ramp: {
      // For example, min 0, max 100 and period 1000 at ms 2500 give phase 0.5 and value 50. The
      // ramp restarts at min each period.
      const double phase = static_cast<double>(ms % v.periodMs) / period;
      return v.min + (v.max - v.min) * phase;
    }
    case SimKind::Sine:
      return v.offset + v.amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(ms % v.periodMs) / period);
    case SimKind::Toggle:
      // The value is 0 in even periods and 1 in odd ones.
      return static_cast<double>((ms / v.periodMs) % 2);
    case SimKind::Counter: {
      // Counts from min by step each period and wraps after max.
      const double steps = static_cast<double>(ms / v.periodMs);
      // An integer step adds 1 so that max itself is reached. With min 0, max 9 and step 1 the
      // count runs 0..9, and period 12 gives fmod(12, 10) = 2. Step 0.5 from 0 to 1 gives span 1.5
      // and values 0, 0.5, 1.
      const double span = v.max - v.min + (v.step >= 1 ? 1 : v.step);
      if (span <= 0 || v.step == 0) return v.min;
      return v.min + std::fmod(steps * v.step, span);
    }
  }
  return 0;
}

std::optional<uint64_t> PlantSimulation::ComingAt(const SimAlarm& a, uint64_t ms) {
  if (ms < a.offsetMs) return std::nullopt;
  const uint64_t since = ms - a.offsetMs;
  const uint64_t coming = since / a.periodMs;
  // times 0 means the comings are unlimited. For example, with offset 1000, period 5000, on 2000
  // and times 2, ms 6500 is coming 1 (500 ms in), while ms 11000 would be coming 2 and yields
  // nothing.
  if (a.times != 0 && coming >= a.times) return std::nullopt;
  if (since % a.periodMs >= a.onMs) return std::nullopt;
  return coming;
}

bool PlantSimulation::AlarmAt(const SimAlarm& a, uint64_t ms) { return ComingAt(a, ms).has_value(); }

void PlantSimulation::Step(const SimAlarm& a, BitRun& run, PlcMemory& memory, uint64_t ms) {
  const std::optional<uint64_t> coming = ComingAt(a, ms);
  // Comparing with run.coming means the value is written, and acknowledgement reset, once per
  // coming rather than on every Apply.
  if (coming && coming != run.coming) {
    // A new coming: its value is in place before the bit shows it.
    run.coming = coming;
    run.acknowledged = false;
    if (a.hasValue) {
      // The stored value grows by step per coming: start, start + step, and so on.
      const double v = a.value.start + a.value.step * static_cast<double>(*coming);
      memory.Store(a.value.address.area, a.value.address.db, a.value.address.byte, EncodeNumber(a.value.type, v));
    }
  }
  if (a.hasAck) {
    uint8_t b = 0;
    const TextAddress& k = a.ackAddress;
    const bool set = memory.Load(k.area, k.db, k.byte, std::span<uint8_t>(&b, 1)) && ((b >> k.bit) & 1);
    // Releasing the acknowledge bit restarts its hold timer.
    if (!set) {
      run.ackSeen.reset();
    } else {
      if (!run.ackSeen) run.ackSeen = ms;
      run.acknowledged = true;
      // Held long enough for the panel to read it, then taken back, so the
      // next coming is not acknowledged by the same bit.
      if (ms - *run.ackSeen >= a.ackHoldMs) {
        memory.StoreBit(k.area, k.db, k.byte, k.bit, false);
        run.ackSeen.reset();
      }
    }
  }
  // A latched bit stays on after its schedule ends until it is acknowledged, and acknowledged is
  // reset only by a new coming.
  const bool on = coming.has_value() || (a.latch && run.on && !run.acknowledged);
  run.on = on;
  memory.StoreBit(a.address.area, a.address.db, a.address.byte, a.address.bit, on);
}

void PlantSimulation::Apply(PlcMemory& memory, uint64_t ms) {
  for (const auto& v : sim_.variables) {
    const double value = ValueAt(v, ms);
    if (v.type == DataType::Bool) {
      memory.StoreBit(v.address.area, v.address.db, v.address.byte, v.address.bit, value != 0);
    } else {
      memory.Store(v.address.area, v.address.db, v.address.byte, EncodeNumber(v.type, value));
    }
  }
  // Variables are written first, then alarms and events in their configured order.
  for (size_t i = 0; i < sim_.alarms.size(); ++i) Step(sim_.alarms[i], alarmRuns_[i], memory, ms);
  for (size_t i = 0; i < sim_.events.size(); ++i) Step(sim_.events[i], eventRuns_[i], memory, ms);
}

}  // namespace kv::plcsim
