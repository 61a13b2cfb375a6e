// The login and the keyboard through the runtime wrapper against the soft
// PLC on loopback: the wrapper's input hooks open the login dialog for a
// button above the level, the level reaches the PLC, and the keyboard writes
// a STRING variable there.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/popups/tests/LoginFixture.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::popups;
using namespace std::chrono_literals;

namespace {

class WrapperLogin : public ::testing::Test {
 protected:
  bool Pump(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      host_.Tick();
      host_.RunPosted();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  void Touch(int x, int y, uint8_t kind) {
    host_.window()->mouse().queue().Push({x, y, kind});
    host_.Tick();
  }
  std::vector<uint8_t> PlcBytes(uint8_t area, uint16_t db, size_t offset, size_t n) {
    std::vector<uint8_t> b(n);
    EXPECT_TRUE(plc_.server().Memory().Load(area, db, offset, b));
    return b;
  }

  SystemClock clock_;
  ManualRuntimeHost host_{clock_};
  InProcessPlc plc_{plcsim::test::BaseConfig()};
};

}  // namespace

TEST_F(WrapperLogin, LevelReachesThePlcAndTheKeyboardWritesAString) {
  KV_REQUIRE_PFBUILD();
  LoginSpec spec;
  spec.users = {{1, u"Anna", "1234"}, {2, u"Ben", "90817263"}};
  const Json write = Json::array({Json{{"action", "write"}, {"var", Var{"M", "INT", 60}.json()}, {"value", 77}}});
  Json button = TouchArea(9, {10, 150, 60, 200}, nullptr, write);
  button["level"] = 2;
  Json field = StringField({100, 150, 200, 180});
  field["fields"][9] = F("var", Json{{"area", "DB"}, {"db", 1}, {"type", 19}, {"byte", 20}, {"size", 12},
                                     {"stringLength", 10}});
  const PfBuildResult built =
      RunPfBuild(PopupProject(spec, {LoginDialogSection(), KeyboardSection()}, Json::array({button, field})),
                 "wrapper-login");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;

  TKVPictoformRT rt(host_);
  ASSERT_TRUE(rt.LoadProject(built.path));
  rt.SetPlcAddress("127.0.0.1");
  rt.SetPlcPort(plc_.port());
  ASSERT_TRUE(rt.Connect());
  RuntimeContext& ctx = rt.context();
  ASSERT_TRUE(Pump([&] { return rt.runState() == kRunRunning && ctx.screenSize != 0; })) << rt.statusText();

  // Level 0 touching the level-2 button: the dialog, not the button's write.
  Touch(30, 170, kInputPress);
  ASSERT_TRUE(Pump([&] { return ctx.popups[kPopupLogin]->IsOpen(); }));
  Touch(30, 170, kInputRelease);
  auto* keys = dynamic_cast<PopupKeyHandler*>(ctx.popups[kPopupLogin]);
  for (char16_t c : std::u16string(u"90817263\r")) keys->KeyPress(c);
  EXPECT_FALSE(ctx.popups[kPopupLogin]->IsOpen());
  EXPECT_EQ(ctx.accessLevel, 2);
  ASSERT_TRUE(Pump([&] { return GetBE16(PlcBytes(kDmgrAreaFlags, 0, 40, 2).data()) == 2; }))
      << "the level variable MW40";
  EXPECT_EQ(GetBE16(PlcBytes(kDmgrAreaFlags, 0, 60, 2).data()), 0) << "the button did not act";

  // The STRING field's keyboard starts with the PLC's text and writes it back.
  ObjectWalk walk(ctx.Screen());
  ObjectView text;
  while (walk.Next(&text) && text.type != 87) {
  }
  ASSERT_EQ(text.type, 87);
  ASSERT_TRUE(Pump([&] {
    uint8_t s[12] = {};
    return ctx.plc->GetString(*RecordReader(text.bytes).Var(42), s, sizeof s) == 0 && s[1] == 5;
  }));
  // Keys typed here skip the cycle's event dispatch, which holds input back
  // while a write is on its way (a write then would be dropped): wait as it does.
  ASSERT_TRUE(Pump([&] { return !ctx.plc->IsWriteBusy(); }));
  ASSERT_TRUE(kv::popups::OpenTextObject(ctx, text));
  auto* kb = dynamic_cast<PopupKeyHandler*>(ctx.popups[kPopupKeyboard]);
  for (char16_t c : std::u16string(u"!\r")) kb->KeyPress(c);
  EXPECT_FALSE(ctx.popups[kPopupKeyboard]->IsOpen());
  ASSERT_TRUE(Pump([&] { return PlcBytes(kDmgrAreaDataBlock, 1, 21, 1)[0] == 6; }));
  const std::vector<uint8_t> s = PlcBytes(kDmgrAreaDataBlock, 1, 20, 8);
  EXPECT_EQ(s[0], 10);
  EXPECT_EQ(std::string(s.begin() + 2, s.end()), "hello!");
  rt.Disconnect();
}
