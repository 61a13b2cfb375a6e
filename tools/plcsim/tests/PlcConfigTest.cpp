/*
 * Tests configuration parsing: text addresses, whole configurations, errors that name the field,
 * paths relative to the file, fault settings and number encoding. Also tests the plant simulation
 * and the identification system status list. The simulation tests call PlantSimulation::Apply with
 * explicit millisecond times and read the results back from PlcMemory, so they depend only on the
 * plant time passed. MessageConfig, Bit and Word serve the message and alarm tests.
 */
#include "tools/plcsim/PlcConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlantSimulation.h"
#include "tools/plcsim/PlcSzl.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"
#include "tools/plcsim/tests/PlcTestClient.h"

namespace kv::plcsim {
namespace {

using test::Bytes;
using test::Hex;

struct AddressCase {
  const char* text;
  bool ok;
  uint8_t area;
  uint16_t db;
  uint32_t byte;
  uint8_t bit;
  char width;
};

// Both mnemonic sets are accepted (E/I for inputs, A/Q for outputs, Z/C for counters), as is
// lowercase text. Refused cases include bit 8, a missing width, a DB number past 16 bits, an
// unknown area letter, empty text and trailing text.
TEST(PlcAddress, ParsesTheConfigurationSyntax) {
  const AddressCase cases[] = {
      {"DB1.DBW4", true, kAreaDB, 1, 4, 0, 'W'},   {"db2.dbx0.3", true, kAreaDB, 2, 0, 3, 'X'},
      {"DB10.DBD100", true, kAreaDB, 10, 100, 0, 'D'}, {"MW10", true, kAreaFlags, 0, 10, 0, 'W'},
      {"M3.1", true, kAreaFlags, 0, 3, 1, 'X'},           {"IB0", true, kAreaInputs, 0, 0, 0, 'B'},
      {"EB1", true, kAreaInputs, 0, 1, 0, 'B'},           {"QD4", true, kAreaOutputs, 0, 4, 0, 'D'},
      {"A0.7", true, kAreaOutputs, 0, 0, 7, 'X'},         {"T5", true, kAreaTimer, 0, 5, 0, 'T'},
      {"Z7", true, kAreaCounter, 0, 7, 0, 'C'},          {"C7", true, kAreaCounter, 0, 7, 0, 'C'},
      {"M3.8", false, 0, 0, 0, 0, 0},                     {"M3", false, 0, 0, 0, 0, 0},
      {"DB1.W4", false, 0, 0, 0, 0, 0},                   {"DB70000.DBW0", false, 0, 0, 0, 0, 0},
      {"MW", false, 0, 0, 0, 0, 0},                       {"XW2", false, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0},                         {"MW10 INT", false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto a = ParseTextAddress(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->area, c.area) << c.text;
    EXPECT_EQ(a->db, c.db) << c.text;
    EXPECT_EQ(a->byte, c.byte) << c.text;
    EXPECT_EQ(a->bit, c.bit) << c.text;
    EXPECT_EQ(a->width, c.width) << c.text;
  }
}

TEST(PlcConfig, BaseConfigurationLoadsWithItsValues) {
  PlcConfig c;
  std::string error;
  ASSERT_TRUE(ParsePlcConfig(test::BaseConfig().dump(), c, error)) << error;
  EXPECT_EQ(c.areas.dataBlocks.at(2), 1000u);
  EXPECT_EQ(c.identity.location, "Hall 2");
  EXPECT_EQ(c.protection.switchPosition, 1);
  ASSERT_EQ(c.initialValues.size(), 9u);
  EXPECT_EQ(c.initialValues[0].bytes, Hex("04 D2"));
  EXPECT_EQ(c.initialValues[1].bytes, Hex("40 60 00 00"));
  EXPECT_EQ(c.initialValues[3].bytes, Hex("0A 05 68 65 6C 6C 6F"));
  // Timer 3 at byte 6 means each timer takes two bytes of its area.
  EXPECT_EQ(c.initialValues[7].address.byte, 6u) << "timer 3 starts at byte 6";
}

struct ErrorCase {
  const char* json;
  const char* mentions;
};

// Each configuration must fail, and the error text must contain the given substring, usually the
// path of the offending field.
TEST(PlcConfig, RefusesBadConfigurationsNamingTheField) {
  const ErrorCase cases[] = {
      {R"({"cpu": {"pdu_size": 512}})", "cpu.pdu_size"},
      {R"({"cpu": {"tpdu_size": 1000}})", "cpu.tpdu_size"},
      {R"({"cpu": {"mode": "HALT"}})", "cpu.mode"},
      {R"({"cpus": {}})", "unknown key"},
      {R"({"areas": {"data_blocks": [{"number": 1, "size": 10}, {"number": 1, "size": 20}]}})", "defined twice"},
      {R"({"areas": {"data_blocks": [{"number": 0, "size": 10}]}})", "number"},
      {R"({"values": [{"address": "DB3.DBW0", "value": 1}]})", "outside its area"},
      {R"({"values": [{"address": "MW1023", "value": 1}]})", "outside its area"},
      {R"({"values": [{"address": "MW0", "type": "REAL", "value": 1}]})", "does not match"},
      {R"({"values": [{"address": "M0.0", "type": "INT", "value": 1}]})", "bit address"},
      {R"({"values": [{"address": "MB0", "bytes": "1G"}]})", "hexadecimal"},
      {R"({"values": [{"address": "MB0"}]})", "value"},
      {R"({"values": [{"address": "DB1.DBB0", "type": "STRING", "value": "toolong", "max_length": 3}]})", "max_length"},
      {R"({"simulation": {"variables": [{"address": "MW0", "kind": "wobble"}]}})", "kind"},
      {R"({"simulation": {"variables": [{"address": "MW0", "kind": "toggle"}]}})", "toggle"},
      {R"({"simulation": {"variables": [{"address": "MW0", "kind": "ramp", "period_ms": 0}]}})", "period_ms"},
      {R"({"simulation": {"alarms": [{"address": "MW0"}]}})", "bit address"},
      {R"({"faults": {"service_errors": {"reed": 33028}}})", "unknown service"},
      {R"({"faults": {"service_errors": {"read": "0x1FFFF"}}})", "at most"},
      {R"({"faults": {"delay_ms": -1}})", "delay_ms"},
      {R"({"protection": {"password": "123456789"}})", "password"},
      {R"({"identity": {"version": "one"}})", "identity.version"},
      {R"({"medium": {"present": false}})", "medium.folder"},
      {R"({"medium": {"folder": "m", "disabled_services": ["file_delete"]}})", "unknown service"},
      {R"({"medium": {"folder": "m", "size": 3}})", "unknown key"},
      {R"({"blocks": [{"type": "F", "number": 1, "bytes": "00"}]})", "blocks[0].type"},
      {R"({"blocks": [{"type": "0A", "bytes": "00"}]})", "blocks[0].number"},
      {R"({"blocks": [{"type": "0A", "number": 1}]})", "either"},
      {R"({"blocks": [{"type": "0A", "number": 1, "file": "/nonexistent/x.pfbin"}]})", "cannot be read"},
      {R"({"blocks": [{"type": "0A", "number": 1, "bytes": "00", "pin": "12345678901234567"}]})", "pin"},
      {R"({"blocks": [{"type": "0A", "number": 1, "bytes": "00"}, {"type": "0a", "number": 1, "bytes": "01"}]})",
       "twice"},
      {R"({"simulation": {"alarms": [{"address": "M1.0", "latch": true}]}})", "needs ack_address"},
      {R"({"simulation": {"alarms": [{"address": "M1.0", "ack_address": "MW2"}]}})", "alarms[0].ack_address"},
      {R"({"simulation": {"alarms": [{"address": "M1.0", "ack_address": "M5000.0"}]}})", "alarms[0].ack_address"},
      {R"({"simulation": {"alarms": [{"address": "M1.0", "value": {"address": "M2.0"}}]}})", "number type"},
      {R"({"simulation": {"alarms": [{"address": "M1.0", "value": {"address": "MW2000"}}]}})", "alarms[0].value"},
      {R"({"simulation": {"events": [{"address": "M1.0", "ack_address": "M2.0"}]}})", "unknown key"},
      {R"({"simulation": {"events": [{"address": "MB1"}]}})", "an event is a bit address"},
      {R"([1, 2])", "object"},
      {R"({"cpu": )", "JSON"},
  };
  for (const auto& c : cases) {
    PlcConfig cfg;
    std::string error;
    EXPECT_FALSE(ParsePlcConfig(c.json, cfg, error)) << c.json;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.json << " -> " << error;
  }
}

// The type text "0f" is stored as the word of its upper-case characters: '0' = 0x30 and 'F' = 0x46
// give 0x3046.
TEST(PlcConfig, MediumAndBlocksLoad) {
  PlcConfig c;
  std::string error;
  ASSERT_TRUE(ParsePlcConfig(R"({"medium": {"folder": "card", "present": false, "capacity_bytes": 4096,
                                            "disabled_services": ["file_write"]},
                                 "blocks": [{"type": "0f", "number": 20550, "bytes": "01 02 03", "pin": "1234",
                                             "upload_enabled": false}]})",
                             c, error))
      << error;
  EXPECT_EQ(c.medium.folder, "card");
  EXPECT_FALSE(c.medium.present);
  EXPECT_EQ(c.medium.capacityBytes, 4096u);
  EXPECT_EQ(c.medium.disabledServices, std::set<std::string>{"file_write"});
  ASSERT_EQ(c.blocks.size(), 1u);
  EXPECT_EQ(c.blocks[0].typeWord, 0x3046);
  EXPECT_EQ(c.blocks[0].number, 20550);
  EXPECT_EQ(c.blocks[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(c.blocks[0].pin, "1234");
  EXPECT_FALSE(c.blocks[0].uploadEnabled);
}

TEST(PlcConfig, RelativeFilesAreTakenBesideTheConfigurationFile) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps parallel runs apart.
  const fs::path dir = fs::temp_directory_path() / ("kv-plcsim-cfg-" + std::to_string(::getpid()));
  fs::create_directories(dir / "card");
  std::ofstream(dir / "visu.bin", std::ios::binary) << "ABC";
  std::ofstream(dir / "plc.json") << R"({"medium": {"folder": "card"},
      "blocks": [{"type": "0F", "number": 20550, "file": "visu.bin"}]})";
  PlcConfig c;
  std::string error;
  ASSERT_TRUE(LoadPlcConfig((dir / "plc.json").string(), c, error)) << error;
  EXPECT_EQ(c.medium.folder, (dir / "card").string());
  ASSERT_EQ(c.blocks.size(), 1u);
  EXPECT_EQ(std::string(c.blocks[0].bytes.begin(), c.blocks[0].bytes.end()), "ABC");
  // Parsed text without a base keeps names relative to the working directory.
  ASSERT_TRUE(ParsePlcConfig(R"({"medium": {"folder": "card"}})", c, error)) << error;
  EXPECT_EQ(c.medium.folder, "card");
  fs::remove_all(dir);
}

TEST(PlcConfig, ServiceErrorsReadHexText) {
  PlcConfig c;
  std::string error;
  // Hex text and decimal numbers are both accepted: 54273 = 0xD401.
  ASSERT_TRUE(ParsePlcConfig(R"({"faults": {"service_errors": {"read": "0x8104", "szl": 54273}}})", c, error)) << error;
  EXPECT_EQ(c.faults.serviceErrors.at("read"), 0x8104);
  EXPECT_EQ(c.faults.serviceErrors.at("szl"), 0xD401);
}

TEST(PlcConfig, SilentFaultIsOffUnlessAskedFor) {
  PlcConfig c;
  std::string error;
  ASSERT_TRUE(ParsePlcConfig(R"({"faults": {"delay_ms": 1}})", c, error)) << error;
  EXPECT_FALSE(c.faults.silent);
  ASSERT_TRUE(ParsePlcConfig(R"({"faults": {"silent": true}})", c, error)) << error;
  EXPECT_TRUE(c.faults.silent);
  // A non-boolean value is refused, and the error names the key.
  EXPECT_FALSE(ParsePlcConfig(R"({"faults": {"silent": "yes"}})", c, error));
  EXPECT_NE(error.find("silent"), std::string::npos) << error;
}

// INT 40000 is clamped to 0x7FFF and WORD -5 to 0. A BYTE 12.6 is rounded to 13 (0x0D). REAL uses
// IEEE single precision.
TEST(PlcConfig, NumbersAreEncodedBigEndianAndClamped) {
  EXPECT_EQ(EncodeNumber(DataType::Int, -2), Hex("FF FE"));
  EXPECT_EQ(EncodeNumber(DataType::Int, 40000), Hex("7F FF"));
  EXPECT_EQ(EncodeNumber(DataType::Word, -5), Hex("00 00"));
  EXPECT_EQ(EncodeNumber(DataType::DInt, -1), Hex("FF FF FF FF"));
  EXPECT_EQ(EncodeNumber(DataType::Real, 1.0), Hex("3F 80 00 00"));
  EXPECT_EQ(EncodeNumber(DataType::Byte, 12.6), Hex("0D"));
}

TEST(PlantSimulation, ValuesFollowThePlantTime) {
  SimVariable ramp;
  ramp.kind = SimKind::Ramp;
  ramp.min = 10;
  ramp.max = 20;
  ramp.periodMs = 1000;
  // The ramp climbs from min to max over each period and restarts. 500 of 1000 ms gives 15, and
  // 1250 ms is 250 into the next period, giving 12.5.
  EXPECT_DOUBLE_EQ(PlantSimulation::ValueAt(ramp, 0), 10);
  EXPECT_DOUBLE_EQ(PlantSimulation::ValueAt(ramp, 500), 15);
  EXPECT_DOUBLE_EQ(PlantSimulation::ValueAt(ramp, 1250), 12.5);

  SimVariable sine;
  sine.kind = SimKind::Sine;
  sine.offset = 50;
  sine.amplitude = 10;
  sine.periodMs = 4000;
  // Offset plus amplitude times the sine of the period fraction: a quarter period gives 60 and
  // three quarters give 40.
  EXPECT_NEAR(PlantSimulation::ValueAt(sine, 1000), 60, 1e-9);
  EXPECT_NEAR(PlantSimulation::ValueAt(sine, 3000), 40, 1e-9);

  SimVariable toggle;
  toggle.kind = SimKind::Toggle;
  toggle.periodMs = 100;
  // The value flips every period: 0..99 ms give 0 and 100..199 ms give 1.
  EXPECT_EQ(PlantSimulation::ValueAt(toggle, 50), 0);
  EXPECT_EQ(PlantSimulation::ValueAt(toggle, 150), 1);
  EXPECT_EQ(PlantSimulation::ValueAt(toggle, 250), 0);

  SimVariable counter;
  counter.kind = SimKind::Counter;
  counter.min = 0;
  counter.max = 9;
  counter.step = 1;
  counter.periodMs = 100;
  // One step per period. At 350 ms, three steps give 3. At 1050 ms, ten steps over the ten values
  // 0..9 wrap back to 0.
  EXPECT_EQ(PlantSimulation::ValueAt(counter, 350), 3);
  EXPECT_EQ(PlantSimulation::ValueAt(counter, 1050), 0) << "wraps after max";

  SimAlarm alarm;
  alarm.periodMs = 1000;
  alarm.onMs = 200;
  alarm.offsetMs = 500;
  // The alarm is on for onMs from offsetMs in each period, here 500..699 ms: off at 100 and 800,
  // on at 600 and at 1550 in the next period.
  EXPECT_FALSE(PlantSimulation::AlarmAt(alarm, 100));
  EXPECT_TRUE(PlantSimulation::AlarmAt(alarm, 600));
  EXPECT_FALSE(PlantSimulation::AlarmAt(alarm, 800));
  EXPECT_TRUE(PlantSimulation::AlarmAt(alarm, 1550));
}

TEST(PlantSimulation, WritesVariablesAndAlarmsIntoMemory) {
  PlcConfig c;
  std::string error;
  ASSERT_TRUE(ParsePlcConfig(R"({"areas": {"data_blocks": [{"number": 1, "size": 10}]},
    "simulation": {"variables": [{"address": "DB1.DBD0", "type": "REAL", "kind": "ramp", "min": 0, "max": 8, "period_ms": 1000},
                                 {"address": "DB1.DBX4.2", "kind": "toggle", "period_ms": 250}],
                   "alarms": [{"address": "M1.1", "period_ms": 1000, "on_ms": 500}]}})",
                             c, error))
      << error;
  PlcMemory m(c.areas);
  PlantSimulation sim(c.simulation);
  // At 250 ms the ramp 0..8 stands at 2.0, which is 40 00 00 00. The 250 ms toggle is 1, setting
  // bit 2 of byte 4 (0x04). The alarm with 500 ms on time sets bit 1 of flag byte 1 (0x02), and it
  // is off again at 700 ms.
  sim.Apply(m, 250);
  Bytes b(5);
  m.Load(kAreaDB, 1, 0, b);
  EXPECT_EQ(b, Hex("40 00 00 00 04"));
  Bytes flag(1);
  m.Load(kAreaFlags, 0, 1, flag);
  EXPECT_EQ(flag[0], 0x02);
  sim.Apply(m, 700);
  m.Load(kAreaFlags, 0, 1, flag);
  EXPECT_EQ(flag[0], 0x00);
}

PlcConfig MessageConfig() {
  PlcConfig c;
  std::string error;
  EXPECT_TRUE(ParsePlcConfig(R"({"simulation": {
      "alarms": [{"address": "M1.0", "period_ms": 1000, "on_ms": 200, "offset_ms": 100, "times": 2,
                  "value": {"address": "MW10", "type": "INT", "start": 50, "step": 5}},
                 {"address": "M1.1", "period_ms": 1000, "on_ms": 200, "latch": true, "ack_address": "M2.1",
                  "ack_hold_ms": 100}],
      "events": [{"address": "M3.7", "period_ms": 500, "on_ms": 100, "value": {"address": "MD20", "type": "DINT"}}]}})",
                             c, error))
      << error;
  return c;
}

// Reads one flag byte and returns the bit.
bool Bit(const PlcMemory& m, size_t byte, int bit) {
  Bytes b(1);
  m.Load(kAreaFlags, 0, byte, b);
  return (b[0] >> bit) & 1;
}

// Reads two flag bytes as a signed big-endian INT.
int Word(const PlcMemory& m, size_t byte) {
  Bytes b(2);
  m.Load(kAreaFlags, 0, byte, b);
  return static_cast<int16_t>(GetBE16(b.data()));
}

TEST(PlantSimulation, MessageBitsComeWithTheirValueAndStopAfterTheirTimes) {
  const PlcConfig c = MessageConfig();
  ASSERT_EQ(c.simulation.alarms.size(), 2u);
  ASSERT_EQ(c.simulation.events.size(), 1u);
  PlcMemory m(c.areas);
  PlantSimulation sim(c.simulation);
  // The first alarm is on from 100 to 299 ms of each second and comes at most twice. Its value
  // starts at 50 and grows by 5 with each coming.
  sim.Apply(m, 0);
  EXPECT_FALSE(Bit(m, 1, 0));
  EXPECT_EQ(Word(m, 10), 0) << "no value before the first coming";
  sim.Apply(m, 150);
  EXPECT_TRUE(Bit(m, 1, 0));
  EXPECT_TRUE(sim.AlarmOn(0));
  EXPECT_EQ(Word(m, 10), 50);
  sim.Apply(m, 400);
  EXPECT_FALSE(Bit(m, 1, 0));
  EXPECT_EQ(Word(m, 10), 50) << "the value stays until the next coming";
  // At the second coming the value goes up by one step, to 55.
  sim.Apply(m, 1150);
  EXPECT_TRUE(Bit(m, 1, 0));
  EXPECT_EQ(Word(m, 10), 55);
  sim.Apply(m, 2150);  // a third coming would be here
  EXPECT_FALSE(Bit(m, 1, 0));
  EXPECT_EQ(Word(m, 10), 55);
  // The event bit follows its own schedule.
  sim.Apply(m, 2550);
  EXPECT_TRUE(Bit(m, 3, 7));
  Bytes d(4);
  m.Load(kAreaFlags, 0, 20, d);
  // The event comes every 500 ms from 0, so 2550 ms is its sixth coming.
  EXPECT_EQ(d, Hex("00 00 00 05")) << "0 + 1 x the five comings before this one";
}

TEST(PlantSimulation, LatchedAlarmWaitsForItsAcknowledgeBit) {
  const PlcConfig c = MessageConfig();
  PlcMemory m(c.areas);
  PlantSimulation sim(c.simulation);
  // The latched alarm has no offset. It comes at 0 ms and is acknowledged through M2.1, and the
  // acknowledge bit is cleared 100 ms after it was seen.
  sim.Apply(m, 50);
  EXPECT_TRUE(Bit(m, 1, 1));
  sim.Apply(m, 500);
  EXPECT_TRUE(Bit(m, 1, 1)) << "on past its on time while unacknowledged";
  EXPECT_TRUE(sim.AlarmOn(1));
  // A client sets the acknowledge bit: the alarm goes, the bit is held a while.
  m.StoreBit(kAreaFlags, 0, 2, 1, true);
  // The acknowledgement is seen at 550 ms: the alarm goes at once, and the acknowledge bit is held
  // until 650 ms.
  sim.Apply(m, 550);
  EXPECT_FALSE(Bit(m, 1, 1));
  EXPECT_TRUE(Bit(m, 2, 1));
  sim.Apply(m, 600);
  EXPECT_TRUE(Bit(m, 2, 1));
  sim.Apply(m, 650);
  EXPECT_FALSE(Bit(m, 2, 1)) << "cleared ack_hold_ms after it was seen";
  // The next coming waits for a new acknowledgement.
  sim.Apply(m, 1050);
  EXPECT_TRUE(Bit(m, 1, 1));
  sim.Apply(m, 1800);
  EXPECT_TRUE(Bit(m, 1, 1));
  // Acknowledged while still on: it goes when its on time is over.
  sim.Apply(m, 2050);
  m.StoreBit(kAreaFlags, 0, 2, 1, true);
  // The acknowledgement is seen at 2100 ms, inside the 2000..2199 on time, so the alarm stays on
  // until that time is over. By 2300 ms the hold has also run out.
  sim.Apply(m, 2100);
  EXPECT_TRUE(Bit(m, 1, 1));
  sim.Apply(m, 2300);
  EXPECT_FALSE(Bit(m, 1, 1));
  EXPECT_FALSE(Bit(m, 2, 1));
}

TEST(PlcSzl, IdentificationRecordsCarryTheTexts) {
  Identity id;
  id.asName = "Station";
  id.location = "A very long location text that is cut at 32";
  SzlContext ctx;
  ctx.identity = &id;
  auto list = BuildSzl(0x001C, 0, ctx);
  ASSERT_TRUE(list);
  // Ten records of 34 bytes follow the 8-byte header. The first record's index is at offset 8 and
  // its text at offset 10. The tenth record, index 11, starts at 8 + 9 * 34.
  ASSERT_EQ(list->size(), 8u + 10 * 34);
  EXPECT_EQ(GetBE16(list->data() + 4), 34);
  EXPECT_EQ(GetBE16(list->data() + 6), 10);
  EXPECT_EQ(GetBE16(list->data() + 8), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->data() + 10)), "Station");
  const uint8_t* last = list->data() + 8 + 9 * 34;
  EXPECT_EQ(GetBE16(last), 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last + 2), 32), "A very long location text that i");
  // The single-record list serves a known index such as 5. Index 6 has no entry and is refused.
  // The mode list serves index 0 only, and an unknown list id gets nothing.
  auto one = BuildSzl(0x011C, 5, ctx);
  ASSERT_TRUE(one);
  EXPECT_EQ(GetBE16(one->data() + 6), 1);
  EXPECT_FALSE(BuildSzl(0x011C, 6, ctx));
  EXPECT_FALSE(BuildSzl(0x0424, 1, ctx));
  EXPECT_FALSE(BuildSzl(0x0F12, 0, ctx));
}

}  // namespace
}  // namespace kv::plcsim
