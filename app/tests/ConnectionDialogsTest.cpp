/*
 * Checks the connection dialogs in an offscreen app: the TSAP text helpers, the connection
 * parameter dialog that turns rack, slot and resource boxes into a TSAP and controls OK and the
 * port box, the address dialog whose Execute writes address and port back, and the PIN dialog.
 * Modal dialogs are driven through SetModalDialogHook, whose lambda runs while Execute or
 * ExecModal waits. Each test therefore sets the hook before the call and clears it afterwards.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "GuiTest.h"
#include "app/dialogs/FormAddress.h"
#include "app/dialogs/FormConnParam.h"
#include "discovery/Dcp.h"
#include "app/dialogs/FormPass.h"

using namespace kv;
using kvtest::AppFixture;

namespace {
class ConnectionDialogs : public AppFixture {};

// Typing goes through focus and key events rather than setText, so the box's validator and length
// limit act as they do for a user.
void Type(QWidget* w, const QString& text) {
  w->setFocus();
  QTest::keyClicks(w, text);
}
}  // namespace

TEST(Tsap, TextValueAndDisplay) {
  struct Case {
    const char* text;
    int fallback;
    int value;
  } cases[] = {
      {"0202", 0x0100, 0x0202}, {"0323", 0x0202, 0x0323}, {"", 0x0202, 0x0202},   {"0000", 0x0100, 0x0100},
      {"zz", 0x0202, 0x0202},   {"1Fx9", 0x0202, 0x001F}, {"10FFAB", 0x0100, 0xFFAB},
  };
  // Per the table, leading hex digits are read and the rest is ignored ("1Fx9" gives 0x001F), only
  // the low 16 bits are kept ("10FFAB" gives 0xFFAB), and empty, non-hex or all-zero text yields
  // the fallback.
  for (const Case& c : cases) EXPECT_EQ(TsapValueOf(QString::fromLatin1(c.text), c.fallback), c.value) << c.text;
  // The second byte packs rack * 32 + slot: rack 1, slot 3 gives 35, hex 23; rack 7, slot 31 gives
  // 255, hex FF.
  EXPECT_EQ(TsapText(3, 1, 3), "0323");
  EXPECT_EQ(TsapText(0, 7, 31), "00FF");
  EXPECT_EQ(TsapDisplayText(2, 0, 2), "02.02");
  EXPECT_EQ(TsapDisplayText(0x1A, 7, 31), "1A.FF");
}

TEST_F(ConnectionDialogs, ConnParamFillsRackSlotAndResourceFromTsaps) {
  // Partner TSAP 0202 splits into resource 02 and second byte 02, that is rack 0, slot 2; the
  // second argument comes back from GetTimeSync.
  TFormConnParam dlg(nullptr, true, 102, "0202", "", "10.0.0.5");
  EXPECT_EQ(dlg.partner.seRack->value(), 0);
  EXPECT_EQ(dlg.partner.seSlot->value(), 2);
  EXPECT_EQ(dlg.partner.edResource->text(), "02");
  EXPECT_EQ(dlg.partner.edTsap->text(), "02.02");
  EXPECT_TRUE(dlg.partner.edTsap->isReadOnly());
  // An empty local TSAP falls back to resource 01, rack 0, slot 0.
  EXPECT_EQ(dlg.local.edResource->text(), "01");
  EXPECT_EQ(dlg.local.seSlot->value(), 0);
  EXPECT_EQ(dlg.GetTsap(false), "0100");
  EXPECT_TRUE(dlg.GetTimeSync());
  EXPECT_EQ(dlg.GetPartnerAddress(), "10.0.0.5");
  // The search shows where raw frames may be used (DeviceDialogsTest covers both ways).
  EXPECT_EQ(dlg.btSearch->isVisibleTo(&dlg), static_cast<int>(DCP_DriverState(false)) > 0);
}

TEST_F(ConnectionDialogs, ConnParamBuildsTsapFromControls) {
  TFormConnParam dlg(nullptr, false, 102, "0202", "0100", "plc");
  dlg.partner.seRack->setValue(1);
  dlg.partner.seSlot->setValue(3);
  dlg.partner.edResource->setText("03");
  // Rack 1, slot 3 and resource 03 give 0323, and the read-only TSAP box follows with a dot
  // between the bytes.
  EXPECT_EQ(dlg.GetTsap(true), "0323");
  EXPECT_EQ(dlg.partner.edTsap->text(), "03.23");
  // Rack 7, slot 31 fill the second byte; a rack above 7 cannot be set.
  dlg.partner.seRack->setValue(7);
  dlg.partner.seSlot->setValue(31);
  EXPECT_EQ(dlg.GetTsap(true), "03FF");
  // The spin boxes clamp, rack at 7 and slot at 31, so no value can overflow its bits in the
  // packed byte.
  dlg.partner.seRack->setValue(9);
  EXPECT_EQ(dlg.partner.seRack->value(), 7);
  dlg.partner.seSlot->setValue(40);
  EXPECT_EQ(dlg.partner.seSlot->value(), 31);
  // An empty resource box counts as 00.
  dlg.partner.edResource->clear();
  EXPECT_EQ(dlg.GetTsap(true), "00FF");
  EXPECT_EQ(dlg.partner.edTsap->text(), "00.FF");
}

TEST_F(ConnectionDialogs, ResourceBoxTakesHexDigitsOnlyInUpperCase) {
  TFormConnParam dlg(nullptr, false, 102, "0202", "0100", "plc");
  dlg.show();
  QLineEdit* box = dlg.local.edResource;
  box->clear();
  Type(box, "g-1 z");
  EXPECT_EQ(box->text(), "1");
  box->clear();
  Type(box, "ab9");  // at most two characters
  EXPECT_EQ(box->text(), "AB");
  // Local rack and slot are both 0, so resource AB gives AB00.
  EXPECT_EQ(dlg.GetTsap(false), "AB00");
  QTest::keyClick(box, Qt::Key_Backspace);
  EXPECT_EQ(box->text(), "A");
}

// Port 102 is the default: the box is checked, and the spin box enabled, only for another port,
// with 0 and 65535 included.
TEST_F(ConnectionDialogs, PortCheckBoxAndSpinBoxRules) {
  struct Case {
    int port;
    bool checked;
  } cases[] = {{102, false}, {4000, true}, {0, true}, {65535, true}};
  for (const Case& c : cases) {
    TFormConnParam dlg(nullptr, false, c.port, "0202", "0100", "plc");
    EXPECT_EQ(dlg.cbPort->isChecked(), c.checked) << c.port;
    EXPECT_EQ(dlg.sePort->isEnabled(), c.checked) << c.port;
    EXPECT_EQ(dlg.sePort->value(), c.port);
    EXPECT_EQ(dlg.GetPort(), c.port);
  }
  TFormConnParam dlg(nullptr, false, 4000, "0202", "0100", "plc");
  EXPECT_EQ(dlg.sePort->maximum(), 65535);
  // Unchecking puts the spin box back to 102, which GetPort then returns.
  dlg.cbPort->setChecked(false);
  EXPECT_FALSE(dlg.sePort->isEnabled());
  EXPECT_EQ(dlg.sePort->value(), 102);
  EXPECT_EQ(dlg.GetPort(), 102);
  dlg.cbPort->setChecked(true);
  dlg.sePort->setValue(5000);
  EXPECT_EQ(dlg.GetPort(), 5000);
}

TEST_F(ConnectionDialogs, ConnParamOkFollowsTheAddress) {
  TFormConnParam dlg(nullptr, false, 102, "0202", "0100", "");
  dlg.show();
  // OK needs a non-empty address, so the empty address given to the constructor starts it
  // disabled.
  EXPECT_FALSE(dlg.btOk->isEnabled());
  Type(dlg.edAddress, "192.168.0.1");
  EXPECT_TRUE(dlg.btOk->isEnabled());
  dlg.edAddress->clear();
  EXPECT_FALSE(dlg.btOk->isEnabled());
}

// Execute takes address and port by reference and changes them only when the dialog is accepted;
// on Cancel both keep their input even after the boxes were edited.
TEST_F(ConnectionDialogs, AddressDialogWritesBackOnOkOnly) {
  struct Case {
    bool ok;
    int portIn;
    bool changePort;
    const char* addressOut;
    int portOut;
  } cases[] = {
      {true, 102, false, "10.1.1.1", 102},
      {true, 102, true, "10.1.1.1", 4000},
      {false, 4000, true, "old", 4000},
  };
  for (const Case& c : cases) {
    QString address = "old";
    int port = c.portIn;
    auto* dlg = new TFormAddress;
    SetModalDialogHook([&](QDialog* d) {
      auto* a = qobject_cast<TFormAddress*>(d);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->edAddress->text(), "old");
      // The port box starts checked just when the given port differs from 102.
      EXPECT_EQ(a->cbPort->isChecked(), c.portIn != 102);
      a->edAddress->setText("10.1.1.1");
      if (c.changePort) {
        a->cbPort->setChecked(true);
        a->sePort->setValue(4000);
      }
      (c.ok ? a->btOk : a->btCancel)->click();
    });
    const int result = dlg->Execute(address, port);
    // The hook captures this iteration's locals by reference, so it is cleared before they go out
    // of scope.
    SetModalDialogHook(nullptr);
    EXPECT_EQ(result, c.ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(address, c.addressOut);
    EXPECT_EQ(port, c.portOut);
    delete dlg;
  }
}

TEST_F(ConnectionDialogs, AddressDialogEnterClosesOnlyWithText) {
  TFormAddress dlg;
  QString address;
  int port = 102;
  SetModalDialogHook([&](QDialog* d) {
    auto* a = static_cast<TFormAddress*>(d);
    EXPECT_FALSE(a->btOk->isEnabled());
    QTest::keyClick(a->edAddress, Qt::Key_Return);
    EXPECT_TRUE(a->isVisible()) << "Enter with an empty box keeps the dialog open";
    QTest::keyClicks(a->edAddress, "plc1");
    EXPECT_TRUE(a->btOk->isEnabled());
    // With text present, Return accepts the dialog, and Execute ends with Accepted.
    QTest::keyClick(a->edAddress, Qt::Key_Return);
  });
  EXPECT_EQ(dlg.Execute(address, port), QDialog::Accepted);
  EXPECT_EQ(address, "plc1");
}

TEST_F(ConnectionDialogs, PinTakesDigitsOnlyAtMostSixteenMasked) {
  TFormPass dlg;
  dlg.show();
  EXPECT_FALSE(dlg.btOk->isEnabled());
  EXPECT_EQ(dlg.edPin->echoMode(), QLineEdit::Password);
  // The validator drops the letters, leaving 123.
  Type(dlg.edPin, "12ab3");
  EXPECT_EQ(dlg.edPin->text(), "123");
  EXPECT_TRUE(dlg.btOk->isEnabled());
  // 123 plus sixteen more digits makes 19 characters; the box stops at kMaxPinLength, so the last
  // three are lost.
  Type(dlg.edPin, "4567890123456789");
  EXPECT_EQ(dlg.edPin->text().size(), TFormPass::kMaxPinLength);
  EXPECT_EQ(dlg.GetPin(), "1234567890123456");
  // The show box only switches the echo mode between Password and Normal.
  dlg.cbShow->setChecked(true);
  EXPECT_EQ(dlg.edPin->echoMode(), QLineEdit::Normal);
  dlg.cbShow->setChecked(false);
  EXPECT_EQ(dlg.edPin->echoMode(), QLineEdit::Password);
  dlg.edPin->clear();
  EXPECT_FALSE(dlg.btOk->isEnabled());
}

TEST_F(ConnectionDialogs, PinEnterClosesWithOk) {
  TFormPass dlg;
  SetModalDialogHook([&](QDialog* d) {
    auto* p = static_cast<TFormPass*>(d);
    // Return on an empty PIN leaves the dialog open; only after digits are typed does Return
    // accept it.
    QTest::keyClick(p->edPin, Qt::Key_Return);
    EXPECT_TRUE(p->isVisible());
    QTest::keyClicks(p->edPin, "4711");
    QTest::keyClick(p->edPin, Qt::Key_Return);
  });
  EXPECT_EQ(ExecModal(&dlg), QDialog::Accepted);
  EXPECT_EQ(dlg.GetPin(), "4711");
}
