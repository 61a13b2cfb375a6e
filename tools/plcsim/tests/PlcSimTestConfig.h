/*
 * Fixed sizes and numbers for the simulated memory areas and data blocks, plus the configuration
 * JSON that starts the simulator with those areas and a set of seeded values. Each constant must
 * agree with the matching figure in BaseConfig, since tests use the constants to aim reads at
 * areas and blocks the simulator was configured with.
 */
#pragma once
// The configuration the soft PLC tests start from, and the constants that
// name its areas. Tests that inject faults add a "faults" section to it.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace kv::plcsim::test {

// These sizes repeat the data_blocks entries in BaseConfig; changing one side without the other
// makes boundary tests aim at the wrong limit.
constexpr uint16_t kDbSmall = 1;       // 100 bytes
constexpr uint16_t kDbSmallSize = 100;
constexpr uint16_t kDbLarge = 2;       // 1000 bytes
constexpr uint16_t kDbLargeSize = 1000;
// Block 9 is absent from data_blocks, so requests for it address a block the simulator never
// created.
constexpr uint16_t kDbMissing = 9;
constexpr uint16_t kInputsSize = 64;
constexpr uint16_t kOutputsSize = 64;
constexpr uint16_t kFlagsSize = 256;
constexpr uint16_t kTimers = 32;
constexpr uint16_t kCounters = 32;

// Each call parses the raw text again and returns a fresh object, so a test can add or change
// sections without affecting other tests; nlohmann throws a parse_error if the text is ever made
// malformed.
inline nlohmann::json BaseConfig() {
  return nlohmann::json::parse(R"({
    "cpu": {"mode": "RUN", "pdu_size": 960, "tpdu_size": 1024},
    "identity": {"as_name": "Test station", "module_name": "Soft CPU", "plant_id": "Line 4",
                 "copyright": "Test copyright", "serial_number": "S-0042", "module_type": "SIM CPU",
                 "location": "Hall 2", "order_code": "KV-TEST-0001", "version": "2.5.1"},
    "protection": {"level": 2, "switch": "RUN"},
    "areas": {"inputs": 64, "outputs": 64, "flags": 256, "timers": 32, "counters": 32,
              "data_blocks": [{"number": 1, "size": 100}, {"number": 2, "size": 1000}]},
    "values": [
      {"address": "DB1.DBW0", "type": "INT", "value": 1234},
      {"address": "DB1.DBD2", "type": "REAL", "value": 3.5},
      {"address": "DB1.DBX6.3", "value": true},
      {"address": "DB1.DBB20", "type": "STRING", "value": "hello", "max_length": 10},
      {"address": "IB0", "bytes": "A5"},
      {"address": "QW2", "type": "WORD", "value": 48879},
      {"address": "MW10", "type": "INT", "value": -2},
      {"address": "T3", "bytes": "12 34"},
      {"address": "C5", "bytes": "00 99"}
    ]
  })");
}

}  // namespace kv::plcsim::test
