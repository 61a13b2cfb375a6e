// Alarms in the real visualization frame, offscreen: the soft PLC's plant
// raises latched alarms, the message list shows them, and a click on the
// acknowledge button acknowledges them through the PLC.
#include <vector>

#include "VisuPlcFixture.h"
#include "datamgr/Dmgr_s7data.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/Alarms.h"

using namespace kv;
using kv::test::Json;

namespace {

using kvtest::WaitFor;

// The list's rows and the acknowledge button, as the project places them.
constexpr int kRowsLeft = 10, kRowsTop = 42, kRowsRight = 470, kRowHeight = 20;
constexpr int kAckX = 384, kAckY = 250;
constexpr int kAlarmByte = 100, kAckByte = 102;
constexpr uint16_t kWhite = 0xFFFF;  // the list's background
// The plant raises its alarms this long after RUN: time enough to see the
// list empty first, even on a loaded machine.
constexpr int kComingMs = 8000;
constexpr int kLongWaitMs = 30000;

Json Bits(int byte) { return {{"area", "M"}, {"type", "BYTE"}, {"byte", byte}, {"size", 2}}; }

// One screen as the demo's alarm screen: a message list (id 50) of the alarms,
// newest first, and a button whose release sends Enter to it.
Json Project() {
  Json d = test::MinimalProject(0x07100002);
  d["project"]["width"] = 480;
  d["project"]["height"] = 272;
  d["project"]["ackThroughPlc"] = true;
  d["fonts"] = Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 14}}});
  d["alarms"] = {{"format", 1},
                 {"statusChars", Json::array({"C", "W", "A"})},
                 {"bits", Bits(kAlarmByte)},
                 {"acknowledge", Bits(kAckByte)},
                 {"messages", Json::array({Json{{"number", 1}, {"group", 1}, {"text", {{"1033", "Tank level high"}}}},
                                           Json{{"number", 2}, {"group", 1}, {"text", {{"1033", "Pump overload"}}}}})}};
  const Json list = Json::parse(R"({
    "type": 83, "id": 50, "rect": [8, 40, 472, 224], "input": true, "attributeFlags": 4,
    "fields": [
      {"u8": 1}, {"u8": 0}, {"rect": [10, 42, 470, 202]}, {"rect": [0, 0, 0, 0]},
      {"color": "#1e3a5f"}, {"color": "#dfe6ee"}, {"color": "#000000"}, {"color": "#ffffff"},
      {"color": "#ffffff"}, {"color": "#1e3a5f"}, {"u8": 1}, {"u8": 0}, {"zeros": 60},
      {"u8": 23}, {"u8": 255}, {"u16": 20}, {"u8": 8}, {"u8": 20}, {"zeros": 16}],
    "attributes": [{"code": 157, "fields": [
      {"u8": 3}, {"u8": 0}, {"u8": 0}, {"color": "#c00000"}, {"color": "#ffffff"},
      {"u8": 1}, {"u8": 0}, {"color": "#707070"}, {"color": "#ffffff"},
      {"u8": 2}, {"u8": 0}, {"color": "#000000"}, {"color": "#e4e8ec"}]}]
  })");
  const Json acknowledge = Json::parse(R"({
    "type": 106, "id": 54, "rect": [296, 234, 472, 266], "input": true,
    "fields": [
      {"var": null}, {"rect": [298, 235, 470, 265]}, {"u8": 2}, {"u8": 0}, {"u8": 0}, {"u8": 1},
      {"color": "#e8c060"}, {"color": "#000000"}, {"u16": "0x0111"},
      {"text32": {"1033": "Acknowledge"}}, {"zeros": 12}],
    "attributes": [{"code": 151, "fields": [{"actions": [{"action": "sendKey", "object": 50, "key": 13}]}]}]
  })");
  d["screens"] = Json::array(
      {Json{{"number", 1}, {"background", "#dfe6ee"}, {"objects", Json::array({list, acknowledge})}}});
  return d;
}

// A latched alarm on bit `bit` of the alarm byte: on for a moment after
// kComingMs, then held until the panel's acknowledge bit reaches the PLC,
// which keeps that bit long enough for every poll to see it.
nlohmann::json PlantAlarm(int bit) {
  const std::string b = std::to_string(bit);
  return {{"address", "M" + std::to_string(kAlarmByte) + "." + b},
          {"period_ms", 3600000},
          {"on_ms", 200},
          {"offset_ms", kComingMs},
          {"times", 1},
          {"latch", true},
          {"ack_address", "M" + std::to_string(kAckByte) + "." + b},
          {"ack_hold_ms", 3000}};
}

class VisuAlarm : public kvtest::VisuPlcFixture {
 protected:
  void SetUp() override {
    VisuPlcFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        Start(Project(), "visu-alarms",
              nlohmann::json{{"cpu", {{"mode", "RUN"}, {"startup_ms", 50}}},
                             {"areas", {{"flags", 256}}},
                             {"simulation", {{"alarms", nlohmann::json::array({PlantAlarm(0), PlantAlarm(1)})}}}}));
    if (IsSkipped()) return;
    rt_ = frame_->Runtime()->PanelRuntime();
    ASSERT_NE(rt_, nullptr);
  }

  size_t Active() { return alarms::ActiveCount(rt_->context(), alarms::MessageKind::kAlarm); }
  size_t Unacknowledged() { return alarms::UnacknowledgedCount(rt_->context()); }
  bool PlcBit(int byte, int bit) {
    uint8_t b[1] = {};
    EXPECT_TRUE(plc_->server().Memory().Load(kDmgrAreaFlags, 0, size_t(byte), b));
    return (b[0] >> bit) & 1;
  }
  // The last row shows the list's background rather than the screen's.
  bool ListDrawn() { return screen_->Screen().Pixel(kRowsLeft + 200, kRowsTop + 7 * kRowHeight + 10) == kWhite; }
  // The pixels of list row `row` in the frame buffer.
  std::vector<uint16_t> Row(int row) {
    std::vector<uint16_t> px;
    const int top = kRowsTop + row * kRowHeight;
    for (int y = top; y < top + kRowHeight; ++y)
      for (int x = kRowsLeft; x < kRowsRight; ++x) px.push_back(screen_->Screen().Pixel(x, y));
    return px;
  }

  TKVPictoformRT* rt_ = nullptr;
};

}  // namespace

TEST_F(VisuAlarm, PlantAlarmsFillTheListAndTheButtonAcknowledgesThemThroughThePlc) {
  // The empty list, drawn before the plant raises anything.
  ASSERT_TRUE(WaitFor([&] { return ListDrawn(); })) << "the list was not drawn";
  const std::vector<uint16_t> emptyFirst = Row(0), emptySecond = Row(1), emptyThird = Row(2);
  ASSERT_EQ(Active(), 0u) << "the plant raised its alarms before the empty list was seen";
  ASSERT_FALSE(PlcBit(kAlarmByte, 0));

  // Both alarms come, unacknowledged, and fill the first two rows.
  ASSERT_TRUE(WaitFor([&] { return Active() == 2 && Unacknowledged() == 2; }, kLongWaitMs))
      << Active() << " active, " << Unacknowledged() << " unacknowledged";
  ASSERT_TRUE(WaitFor([&] { return Row(0) != emptyFirst && Row(1) != emptySecond; }));
  EXPECT_EQ(Row(2), emptyThird);
  // Latched: the bits stay on past their on time until acknowledged.
  QTest::qWait(400);
  EXPECT_TRUE(PlcBit(kAlarmByte, 0));
  EXPECT_TRUE(PlcBit(kAlarmByte, 1));
  EXPECT_EQ(Unacknowledged(), 2u);

  // One click acknowledges the selected alarm's group, which holds both: the
  // panel writes both acknowledge bits, the plant lets its alarms go, and the
  // runtime learns of the acknowledgement from the bits it reads back.
  EXPECT_EQ(plc_->CountLines(": write "), 0);
  Click(kAckX, kAckY);
  ASSERT_TRUE(WaitFor([&] { return Unacknowledged() == 0; }, kLongWaitMs)) << Unacknowledged();
  EXPECT_EQ(plc_->CountLinesWhenAtLeast(": write 2 items: M102.0x1=FF,M102.1x1=FF", 1), 1);
  EXPECT_EQ(plc_->CountLines(": write "), 1);
  ASSERT_TRUE(WaitFor([&] { return !PlcBit(kAlarmByte, 0) && !PlcBit(kAlarmByte, 1); }, kLongWaitMs));

  // Gone and acknowledged: the list is empty again and drawn so.
  ASSERT_TRUE(WaitFor([&] { return Active() == 0; }, kLongWaitMs)) << Active();
  EXPECT_TRUE(WaitFor([&] { return Row(0) == emptyFirst && Row(1) == emptySecond; }));
}
