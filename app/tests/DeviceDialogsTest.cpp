// The accessible devices and device IP configuration dialogs, offscreen: the
// rules of the IP configuration boxes, the search buttons of the address
// boxes, and the whole dialog against kv-dcp-responder on a veth pair in
// network namespaces made by the test (root only; skips elsewhere).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/dialogs/DialogParts.h"
#include "app/dialogs/FormAddress.h"
#include "app/dialogs/FormConnParam.h"
#include "app/visu/Fr_visu.h"
#include "discovery/Dcp.h"
#include "discovery/ui/DcpUi.h"
#include "discovery/ui/FormAddrChange.h"
#include "discovery/ui/FormNodes.h"
#include "s7/S7Results.h"
#include "tests/support/InProcessPlc.h"
#include "tools/dcp/tests/DcpVethRig.h"

using namespace kv;
using kvtest::WaitFor;

namespace {

// Looks up a string resource by its id, so tests compare against the same text the dialogs load.
QString Text(int id) { return LoadText(id); }

// ---------------------------------------------------------------------------
// The boxes of "Device IP Configuration"

struct AddrStep {
  // One action on the IP configuration dialog; text is used only by the Set kinds.
  enum Kind { SetIp, SetNetmask, SetRouter, Check, Uncheck, EnterIp } kind;
  const char* text = "";
};

// A BoxRules row: the three addresses handed to the constructor, the steps to apply, then the
// expected router box state, box texts, Assign state and GetAddressValue results.
struct AddrCase {
  const char* name;
  const char* ip;
  const char* netmask;
  const char* router;
  std::vector<AddrStep> steps;
  bool routerChecked;
  bool routerEnabled;
  const char* ipText;
  const char* netmaskText;
  const char* routerText;
  bool assign;
  // GetAddressValue of the three boxes, dotted; "none" for all ones.
  const char* values[3];
};

// Takes .value() of the parse, so only well-formed dotted addresses may be passed here.
uint32_t Addr(const char* dotted) { return ParseDcpAddress(dotted).value(); }

TEST(DeviceIpConfiguration, BoxRules) {
  const AddrCase cases[] = {
      {"a router of its own checks the box", "192.168.0.10", "255.255.255.0", "192.168.0.1", {}, true, true,
       "192.168.0.10", "255.255.255.0", "192.168.0.1", true, {"192.168.0.10", "255.255.255.0", "192.168.0.1"}},
      {"the device's own address means no router", "192.168.0.10", "255.255.255.0", "192.168.0.10", {}, false, false,
       "192.168.0.10", "255.255.255.0", "192.168.0.10", true, {"192.168.0.10", "255.255.255.0", "192.168.0.10"}},
      {"unchecking copies the IP address", "192.168.0.10", "255.255.255.0", "192.168.0.1", {{AddrStep::Uncheck}},
       false, false, "192.168.0.10", "255.255.255.0", "192.168.0.10", true,
       {"192.168.0.10", "255.255.255.0", "192.168.0.10"}},
      {"without router the router follows the IP address", "192.168.0.10", "255.255.255.0", "192.168.0.10",
       {{AddrStep::SetIp, "10.0.0.5"}}, false, false, "10.0.0.5", "255.255.255.0", "10.0.0.5", true,
       {"10.0.0.5", "255.255.255.0", "10.0.0.5"}},
      {"with router the router stays", "192.168.0.10", "255.255.255.0", "192.168.0.1", {{AddrStep::SetIp, "10.0.0.5"}},
       true, true, "10.0.0.5", "255.255.255.0", "192.168.0.1", true, {"10.0.0.5", "255.255.255.0", "192.168.0.1"}},
      {"checking enables the router box", "192.168.0.10", "255.255.255.0", "192.168.0.10",
       {{AddrStep::Check}, {AddrStep::SetRouter, "192.168.0.254"}}, true, true, "192.168.0.10", "255.255.255.0",
       "192.168.0.254", true, {"192.168.0.10", "255.255.255.0", "192.168.0.254"}},
      {"an emptied netmask comes back", "192.168.0.10", "255.0.0.0", "192.168.0.1", {{AddrStep::SetNetmask, ""}}, true,
       true, "192.168.0.10", "255.255.255.0", "192.168.0.1", true, {"192.168.0.10", "255.255.255.0", "192.168.0.1"}},
      {"IP address 0.0.0.0 cannot be assigned", "192.168.0.10", "255.255.255.0", "192.168.0.1",
       {{AddrStep::SetIp, "0.0.0.0"}}, true, true, "0.0.0.0", "255.255.255.0", "192.168.0.1", false,
       {"0.0.0.0", "255.255.255.0", "192.168.0.1"}},
      {"netmask 0.0.0.0 cannot be assigned", "192.168.0.10", "255.255.255.0", "192.168.0.1",
       {{AddrStep::SetNetmask, "0.0.0.0"}}, true, true, "192.168.0.10", "0.0.0.0", "192.168.0.1", false,
       {"192.168.0.10", "0.0.0.0", "192.168.0.1"}},
      {"an IP address that does not parse is none and cannot be assigned", "192.168.0.10", "255.255.255.0",
       "192.168.0.10", {{AddrStep::SetIp, "10.0.0"}}, false, false, "10.0.0", "255.255.255.0", "10.0.0", false,
       {"none", "255.255.255.0", "none"}},
      {"a router that does not parse cannot be assigned", "192.168.0.10", "255.255.255.0", "192.168.0.1",
       {{AddrStep::SetRouter, "router"}}, true, true, "192.168.0.10", "255.255.255.0", "router", false,
       {"192.168.0.10", "255.255.255.0", "none"}},
      {"Enter commits the plain form and keeps the dialog open", "192.168.0.10", "255.255.255.0", "192.168.0.10",
       {{AddrStep::SetIp, "010.000.000.005"}, {AddrStep::EnterIp}}, false, false, "10.0.0.5", "255.255.255.0",
       "10.0.0.5", true, {"10.0.0.5", "255.255.255.0", "10.0.0.5"}},
  };
  for (const AddrCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor takes router, netmask and IP in that order, the reverse of the case fields.
    TFormAddrChange dlg(nullptr, Addr(c.router), Addr(c.netmask), Addr(c.ip));
    dlg.show();
    for (const AddrStep& s : c.steps) {
      switch (s.kind) {
        case AddrStep::SetIp:
          dlg.edIpAddress->setText(s.text);
          break;
        case AddrStep::SetNetmask:
          dlg.edNetmask->setText(s.text);
          break;
        case AddrStep::SetRouter:
          dlg.edRouter->setText(s.text);
          break;
        case AddrStep::Check:
          // Clicks at x 5, over the check indicator, so the toggle arrives as a user's click; the
          // assertion ends the case if the click missed.
          QTest::mouseClick(dlg.cbRouter, Qt::LeftButton, {}, QPoint(5, dlg.cbRouter->height() / 2));
          ASSERT_TRUE(dlg.cbRouter->isChecked());
          break;
        case AddrStep::Uncheck:
          QTest::mouseClick(dlg.cbRouter, Qt::LeftButton, {}, QPoint(5, dlg.cbRouter->height() / 2));
          ASSERT_FALSE(dlg.cbRouter->isChecked());
          break;
        case AddrStep::EnterIp:
          QTest::keyClick(dlg.edIpAddress, Qt::Key_Return);
          break;
      }
    }
    EXPECT_TRUE(dlg.isVisible()) << "nothing here closes the dialog";
    EXPECT_EQ(dlg.cbRouter->isChecked(), c.routerChecked);
    EXPECT_EQ(dlg.edRouter->isEnabled(), c.routerEnabled);
    EXPECT_EQ(dlg.edIpAddress->text(), c.ipText);
    EXPECT_EQ(dlg.edNetmask->text(), c.netmaskText);
    EXPECT_EQ(dlg.edRouter->text(), c.routerText);
    EXPECT_EQ(dlg.btAssign->isEnabled(), c.assign);
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = dlg.GetAddressValue(i);
      // GetAddressValue returns 0xFFFFFFFF for text that does not parse, shown as none; for
      // example, "10.0.0" gives none for the IP and, with no router checked, for the router as
      // well.
      EXPECT_EQ(v == 0xFFFFFFFFu ? std::string("none") : DcpAddressText(v), c.values[i]) << "box " << i;
    }
  }
}

TEST(DeviceIpConfiguration, TextsAndSize) {
  TFormAddrChange dlg(nullptr, Addr("10.0.0.1"), Addr("255.255.255.0"), Addr("10.0.0.2"));
  EXPECT_EQ(dlg.windowTitle(), "Device IP Configuration");
  EXPECT_EQ(dlg.lbIpAddress->text(), "IP address:");
  EXPECT_EQ(dlg.lbNetmask->text(), "Netmask:");
  EXPECT_EQ(dlg.cbRouter->text(), "Router address:");
  EXPECT_EQ(dlg.btAssign->text(), "Assign");
  EXPECT_EQ(dlg.size(), QSize(280, 138));
}

// LedBlinkMessage maps an S7 result to a text id and a severity: 0 is success, an ended link means
// no response, an unknown host means an invalid IP, and refused, not connected and the unlisted
// 0xD123 all give the generic failure.
TEST(AccessibleDevices, LedBlinkResultMessages) {
  const struct {
    int result;
    DcpUiMessage message;
  } cases[] = {
      {0, {IDS_DCP_LED_DONE, kDcpMsgInformation}},     {kS7LinkEnded, {IDS_DCP_LED_NO_RESPONSE, kDcpMsgError}},
      {kS7HostUnknown, {IDS_DCP_LED_INVALID_IP, kDcpMsgError}}, {kS7Refused, {IDS_DCP_LED_FAILED, kDcpMsgError}},
      {kS7NotConnected, {IDS_DCP_LED_FAILED, kDcpMsgError}},    {0xD123, {IDS_DCP_LED_FAILED, kDcpMsgError}},
  };
  for (const auto& c : cases) EXPECT_EQ(TFormNodes::LedBlinkMessage(c.result), c.message) << c.result;
  // The no-response text carries %s for the device address, filled in as LedBlinkOverS7 expects.
  EXPECT_EQ(Text(IDS_DCP_LED_NO_RESPONSE), "No response from device (%s)");
  EXPECT_EQ(Text(IDS_DCP_LED_DONE), "The LED blink test was successfully done.");
}

// ---------------------------------------------------------------------------
// Search buttons and the right to use raw frames

// Answers every modal dialog: message boxes are recorded and answered (Yes
// to questions unless told otherwise); the device dialogs run the test's code.
class DeviceDialogFixture : public kvtest::AppFixture {
 protected:
  // Every modal dialog in these tests passes through this hook; each branch closes its dialog by a
  // button, accept or reject before returning, so the waiting call can go on.
  void SetUp() override {
    AppFixture::SetUp();
    SetModalDialogHook([this](QDialog* d) {
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        messages_ << box->text();
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        QAbstractButton* no = box->button(QMessageBox::No);
        // Only boxes that have both Yes and No count as questions, and answerNo_ picks the button;
        // other boxes are simply accepted.
        if (yes != nullptr && no != nullptr) {
          (answerNo_ ? no : yes)->click();
        } else {
          box->accept();
        }
        return;
      }
      if (auto* nodes = qobject_cast<TFormNodes*>(d)) {
        // The handler is moved out and cleared before it runs, so each assignment serves one
        // device list only and a second list fails the test.
        auto run = std::move(onNodes_);
        onNodes_ = nullptr;
        if (run) {
          run(nodes);
          // Rejected if the handler left it open, so the modal call returns.
          if (nodes->isVisible()) nodes->reject();
        } else {
          ADD_FAILURE() << "device list not expected";
          nodes->reject();
        }
        return;
      }
      if (auto* change = qobject_cast<TFormAddrChange*>(d)) {
        if (onAddrChange_) {
          // Unlike onNodes_, this handler is kept and serves every IP configuration dialog until
          // it is reassigned.
          onAddrChange_(change);
        } else {
          ADD_FAILURE() << "IP configuration dialog not expected";
        }
        if (change->isVisible()) change->reject();
        return;
      }
      ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className();
      d->reject();
    });
  }
  void TearDown() override {
    // Dialogs opened during teardown are just rejected, and the empty DCP_SetDriver argument drops
    // the allow or deny stub.
    SetModalDialogHook([](QDialog* d) { d->reject(); });
    DCP_SetDriver({});
    AppFixture::TearDown();
  }

  static void DenyRawFrames() {
    // The probe fails as socket(AF_PACKET) would without the right, filling the error with that
    // function and EPERM.
    DCP_SetDriver({[](SysError* e) {
                     if (e) *e = MakeSysError("socket(AF_PACKET)", EPERM);
                     return false;
                   },
                   {}});
  }
  static void AllowRawFrames() {
    // The probe reports success.
    DCP_SetDriver({[](SysError*) { return true; }, {}});
  }

  // Text of each message box shown, in order.
  QStringList messages_;
  bool answerNo_ = false;
  // Run on the next device list, and cleared when taken.
  std::function<void(TFormNodes*)> onNodes_;
  std::function<void(TFormAddrChange*)> onAddrChange_;
};

using SearchButtons = DeviceDialogFixture;

// With the right denied or allowed, the address dialog, the connection dialog and the visu frame's
// address-search action each show their search only when allowed.
TEST_F(SearchButtons, ShowOnlyWhereRawFramesMayBeUsed) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "denied");
    allowed ? AllowRawFrames() : DenyRawFrames();
    TFormAddress address;
    EXPECT_EQ(address.btSearch->isVisibleTo(&address), allowed);
    TFormConnParam conn(nullptr, false, 102, "0202", "0100", "10.0.0.1");
    EXPECT_EQ(conn.btSearch->isVisibleTo(&conn), allowed);
    // FrameVisu is expected to exist once visu mode is set; main mode is restored before the next
    // round.
    FormMain()->SetMode(MODE_VISU);
    ASSERT_NE(FrameVisu(), nullptr);
    EXPECT_EQ(FrameVisu()->acAddressSearch->isVisible(), allowed);
    FormMain()->SetMode(MODE_MAIN);
  }
  EXPECT_TRUE(messages_.isEmpty()) << "the buttons ask quietly: " << messages_.join("|").toStdString();
}

// The library's driver hook says raw frames are not allowed: the dialog
// lists the interfaces, and its search explains what to do.
TEST_F(SearchButtons, SearchWithoutTheRightSaysWhatToDo) {
  DenyRawFrames();
  TFormNodes nodes(nullptr);
  // Without an interface in the list there is nothing to search, so the test cannot run.
  if (nodes.cbIfList->count() == 0) GTEST_SKIP() << "this machine has no Ethernet interface to select";
  nodes.show();  // searches at once
  ASSERT_EQ(messages_.size(), 1);
  const QString m = messages_[0];
  // The message opens with the EPERM text and its number 1 in parentheses, names the failing
  // function and gives the setcap command for this executable.
  EXPECT_TRUE(m.startsWith(QString::fromStdString(MakeSysError("x", EPERM).text) + " (1)")) << m.toStdString();
  EXPECT_TRUE(m.contains("Function: socket(AF_PACKET)")) << m.toStdString();
  EXPECT_TRUE(m.contains("setcap cap_net_raw+ep " + QCoreApplication::applicationFilePath())) << m.toStdString();
  // After the failed search the dialog is idle, the list is empty and the row actions stay
  // disabled.
  EXPECT_FALSE(nodes.Busy());
  EXPECT_EQ(nodes.dvList->topLevelItemCount(), 0);
  EXPECT_FALSE(nodes.acLedBlink->isEnabled());
  EXPECT_FALSE(nodes.acIpConfig->isEnabled());
  nodes.reject();
}

TEST_F(SearchButtons, DialogTextsAndLayout) {
  DenyRawFrames();
  TFormNodes nodes(nullptr);
  EXPECT_EQ(nodes.windowTitle(), "Accessible devices");
  EXPECT_EQ(nodes.lbTitle->text(), "Browse the accessible devices");
  EXPECT_TRUE(nodes.lbTitle->font().bold());
  EXPECT_EQ(nodes.lbText->text(), "Select the network interface and press Refresh button");
  EXPECT_EQ(nodes.cbIfList->toolTip(), "Available ethernet interfaces");
  const QStringList columns = {"Name", "MAC address", "IP Address", "Netmask", "Router address"};
  for (int i = 0; i < columns.size(); ++i) EXPECT_EQ(nodes.dvList->headerItem()->text(i), columns[i]);
  EXPECT_EQ(nodes.dvList->columnWidth(0), 100);
  EXPECT_EQ(nodes.dvList->columnWidth(1), 110);
  EXPECT_EQ(nodes.dvList->columnWidth(2), 96);
  EXPECT_EQ(nodes.dvList->columnWidth(3), 96);
  EXPECT_EQ(nodes.btRefresh->text(), "Refresh");
  EXPECT_EQ(nodes.btRefresh->toolTip(), "Refresh the list of accessible device via the selected interface.");
  EXPECT_EQ(nodes.btLedBlink->text(), "LED blink test (3sec)");
  EXPECT_EQ(nodes.btLedBlink->toolTip(), "Makes LED of the device to blink for 3 seconds.");
  EXPECT_EQ(nodes.btIpConfig->text(), "Change IP address");
  EXPECT_EQ(nodes.btIpConfig->toolTip(), "Changes the IP configuration of the device.");
  EXPECT_EQ(nodes.acRefresh->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(nodes.pmList->actions(), (QList<QAction*>{nodes.acRefresh, nodes.acLedBlink, nodes.acIpConfig}));
  EXPECT_EQ(nodes.minimumSize(), QSize(520, 340));
  // German, from the language module.
  std::filesystem::copy_file(kvtest::BuiltModule("DEU"), exeDir_ / "kestralview.DEU");
  ASSERT_TRUE(ActivateLanguage("DEU"));
  nodes.LoadTexts();
  EXPECT_EQ(nodes.windowTitle(), "Erreichbare Geräte");
  EXPECT_EQ(nodes.btRefresh->text(), "Aktualisieren");
  TFormAddrChange change(nullptr, 0, 0, 0);
  EXPECT_EQ(change.windowTitle(), "IP-Konfiguration des Geräts");
}

// ---------------------------------------------------------------------------
// The real thing: kv-dcp-responder behind a veth pair

// Takes CAP_NET_RAW out of the calling thread's effective set until destroyed.
class ScopedNoNetRaw {
 public:
  // capget fills both 32-bit words of saved_ (version 3). CAP_NET_RAW, 13, sits in word 13 / 32 =
  // 0 at bit 13 % 32 = 13, and only the effective set is cleared. capset with pid 0 then applies
  // it to the calling thread. If capget fails, nothing changes and dropped_ stays false.
  ScopedNoNetRaw() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
    less[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    header_.pid = 0;
    dropped_ = ::syscall(SYS_capset, &header_, less) == 0;
  }
  ~ScopedNoNetRaw() {
    // The saved set is put back only if the drop took effect; the permitted set was never touched,
    // so raising the effective bit again is allowed.
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool dropped() const { return dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

// Responder options for a device named veth-plc with its own address, a netmask and a router.
const std::vector<std::string> kPlc = {"--name", "veth-plc", "--ip", "192.168.50.7", "--netmask", "255.255.255.0",
                                       "--router", "192.168.50.1"};

class DeviceDialogsVeth : public DeviceDialogFixture {
 protected:
  void SetUp() override {
    DeviceDialogFixture::SetUp();
    // Make returns an empty string on success, or else why the pair could not be made, for example
    // without root.
    const std::string problem = veth_.Make();
    if (!problem.empty()) GTEST_SKIP() << problem;
    // This thread (and every thread it starts: the search worker, the S7
    // link) lives in the host namespace, where the interface list shows dcp0.
    inHost_ = std::make_unique<test::ScopedNamespace>(veth_.host());
    ASSERT_TRUE(inHost_->entered());
  }
  void TearDown() override {
    // The PLC and the responder are stopped while the thread is still in the host namespace, which
    // is left before the base fixture tears down.
    plc_.reset();
    responder_.reset();
    inHost_.reset();
    DeviceDialogFixture::TearDown();
  }

  test::ResponderProcess& StartResponder(std::vector<std::string> options) {
    responder_ = std::make_unique<test::ResponderProcess>();
    // EXPECT, not ASSERT, because gtest's fatal assertions only work in functions returning void;
    // the log tells why the start failed.
    EXPECT_TRUE(responder_->Start(KV_DCP_RESPONDER_EXE, veth_.device(), options))
        << "responder did not start: " << responder_->log();
    return *responder_;
  }

  // Waits for the search that showing the dialog started.
  static bool WaitForList(TFormNodes* n, int rows) {
    // Both conditions are needed, since a row count alone could be met while a search still runs;
    // it gives up after 10 seconds.
    return WaitFor([&] { return !n->Busy() && n->dvList->topLevelItemCount() == rows; }, 10000);
  }
  static void SelectRow(TFormNodes* n, int row) {
    QTreeWidgetItem* item = n->dvList->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    // Clicks the row's centre in the viewport so selection goes through the view and enables the
    // row actions.
    QTest::mouseClick(n->dvList->viewport(), Qt::LeftButton, {}, n->dvList->visualItemRect(item).center());
    ASSERT_TRUE(item->isSelected());
  }
  static QStringList Row(TFormNodes* n, int row) {
    QStringList cells;
    for (int c = 0; c < TFormNodes::kColumns; ++c) cells << n->dvList->topLevelItem(row)->text(c);
    return cells;
  }

  test::VethPair veth_;
  std::unique_ptr<test::ScopedNamespace> inHost_;
  std::unique_ptr<test::ResponderProcess> responder_;
  std::unique_ptr<kv::test::InProcessPlc> plc_;
};

TEST_F(DeviceDialogsVeth, ListChangeIpRefreshAndPickIntoTheAddressBox) {
  // Opens the device list from the address dialog's search button; the hook runs onNodes_ while
  // that list is modal.
  test::ResponderProcess& r = StartResponder(kPlc);
  TFormAddress address;
  ASSERT_TRUE(address.btSearch->isVisibleTo(&address));
  bool ran = false;
  onNodes_ = [&](TFormNodes* n) {
    ran = true;
    ASSERT_TRUE(WaitForList(n, 1)) << "the dialog searches when it opens";
    // The veth rig gives the host namespace a single Ethernet interface, dcp0.
    EXPECT_EQ(n->cbIfList->currentText(), "dcp0") << "only the Ethernet interfaces are offered";
    EXPECT_EQ(n->cbIfList->count(), 1);
    EXPECT_EQ(Row(n, 0), (QStringList{"veth-plc", "02-6B-76-00-00-02", "192.168.50.7", "255.255.255.0", "192.168.50.1"}));
    EXPECT_FALSE(n->acLedBlink->isEnabled()) << "no row selected yet";
    ASSERT_NO_FATAL_FAILURE(SelectRow(n, 0));
    EXPECT_TRUE(n->acLedBlink->isEnabled());
    EXPECT_TRUE(n->acIpConfig->isEnabled());

    onAddrChange_ = [](TFormAddrChange* a) {
      EXPECT_EQ(a->edIpAddress->text(), "192.168.50.7");
      EXPECT_EQ(a->edNetmask->text(), "255.255.255.0");
      EXPECT_TRUE(a->cbRouter->isChecked());
      EXPECT_EQ(a->edRouter->text(), "192.168.50.1");
      a->edIpAddress->setText("10.20.30.40");
      a->edNetmask->setText("255.255.0.0");
      a->edRouter->setText("10.20.0.1");
      a->btAssign->click();
    };
    // Change IP address first asks a question, which the fixture answers Yes, then opens the IP
    // configuration dialog handled by onAddrChange_; after the assignment the row shows the new
    // settings.
    n->btIpConfig->click();
    ASSERT_TRUE(WaitFor([&] { return !n->Busy() && messages_.size() == 2; }));
    EXPECT_EQ(messages_[0], Text(IDS_DCP_SETIP_CONFIRM));
    EXPECT_EQ(messages_[1], "The device IP configuration was successfully assigned.");
    EXPECT_EQ(Row(n, 0), (QStringList{"veth-plc", "02-6B-76-00-00-02", "10.20.30.40", "255.255.0.0", "10.20.0.1"}));
    // The responder logs each write with its result, 0 here for accepted.
    EXPECT_TRUE(r.WaitFor("write-ip 10.20.30.40 255.255.0.0 10.20.0.1 result 0", 1000)) << r.log();

    // F5 searches again: the responder now tells its new settings.
    n->activateWindow();
    // F5 is the refresh action's shortcut, which reaches only an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(n));
    n->dvList->setFocus();
    QTest::keyClick(n->dvList, Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return n->Busy(); }, 2000)) << "F5 starts a search";
    EXPECT_FALSE(n->btOk->isEnabled()) << "busy";
    ASSERT_TRUE(WaitForList(n, 1));
    EXPECT_EQ(Row(n, 0), (QStringList{"veth-plc", "02-6B-76-00-00-02", "10.20.30.40", "255.255.0.0", "10.20.0.1"}));
    // The refresh adds no message.
    EXPECT_EQ(messages_.size(), 2);

    // A double-click on the row presses OK.
    QTreeWidgetItem* item = n->dvList->topLevelItem(0);
    const QPoint at = n->dvList->visualItemRect(item).center();
    // A click first selects the row, so the double-click lands on a selected item.
    QTest::mouseClick(n->dvList->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(n->dvList->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(WaitFor([&] { return !n->isVisible(); }, 2000));
    EXPECT_EQ(n->result(), QDialog::Accepted);
  };
  // Accepting the list puts the chosen device's IP into the address box and records the interface
  // in FormMain's LastInterface.
  address.btSearch->click();
  EXPECT_TRUE(ran);
  EXPECT_EQ(address.edAddress->text(), "10.20.30.40");
  EXPECT_TRUE(address.btOk->isEnabled());
  EXPECT_EQ(FormMain()->LastInterface, "dcp0");
}

TEST_F(DeviceDialogsVeth, RefusedUnchangedAndDeclinedChanges) {
  // Without --router the device has no router, and --refuse-set-ip makes it reject every IP write.
  test::ResponderProcess& r = StartResponder({"--name", "veth-plc", "--ip", "192.168.50.7", "--refuse-set-ip"});
  QLineEdit box;
  bool ran = false;
  onNodes_ = [&](TFormNodes* n) {
    ran = true;
    ASSERT_TRUE(WaitForList(n, 1));
    EXPECT_EQ(Row(n, 0)[4], "192.168.50.7") << "no router: the device's own address";
    ASSERT_NO_FATAL_FAILURE(SelectRow(n, 0));

    // Refused by the device: the message, and the list stays as it was.
    onAddrChange_ = [](TFormAddrChange* a) {
      EXPECT_FALSE(a->cbRouter->isChecked());
      a->edIpAddress->setText("10.1.2.3");
      // With the router box unchecked, the router text follows the new IP.
      EXPECT_EQ(a->edRouter->text(), "10.1.2.3");
      a->btAssign->click();
    };
    n->btIpConfig->click();
    ASSERT_TRUE(WaitFor([&] { return !n->Busy() && messages_.size() == 2; }));
    EXPECT_EQ(messages_[1], "Could not assign IP configuration to the device.");
    EXPECT_EQ(Row(n, 0)[2], "192.168.50.7");
    // Result 1 in the responder log is the refusal.
    EXPECT_TRUE(r.WaitFor("write-ip 10.1.2.3 255.255.255.0 10.1.2.3 result 1", 1000)) << r.log();

    // The same settings again: nothing is sent, nothing is said.
    messages_.clear();
    // Assign with the boxes as loaded matches the device, so after the question nothing is sent
    // and no result message appears.
    onAddrChange_ = [](TFormAddrChange* a) { a->btAssign->click(); };
    n->btIpConfig->click();
    EXPECT_FALSE(n->Busy());
    EXPECT_EQ(messages_, QStringList{Text(IDS_DCP_SETIP_CONFIRM)});

    // "No" to the question ends it before the IP configuration dialog.
    messages_.clear();
    answerNo_ = true;
    // Cleared so that an IP configuration dialog opening here would fail the test.
    onAddrChange_ = nullptr;
    n->btIpConfig->click();
    EXPECT_EQ(messages_, QStringList{Text(IDS_DCP_SETIP_CONFIRM)});
    // Counts the write-ip lines in the drained log; exactly one means neither later attempt sent
    // anything.
    const std::string& log = r.Drain(700);
    size_t writes = 0;
    for (size_t at = log.find("write-ip"); at != std::string::npos; at = log.find("write-ip", at + 1)) ++writes;
    EXPECT_EQ(writes, 1u) << "only the refused change reached the device:\n" << log;

    // Enter on the selected row presses OK.
    n->dvList->setFocus();
    QTest::keyClick(n->dvList, Qt::Key_Return);
  };
  // SearchDeviceInto runs the device list modally, returns true when it is accepted and writes the
  // selected row's IP into the box.
  ASSERT_TRUE(dialogparts::SearchDeviceInto(nullptr, &box));
  EXPECT_TRUE(ran);
  EXPECT_EQ(box.text(), "192.168.50.7");
}

TEST_F(DeviceDialogsVeth, ClosingCancelsTheSearchAndKeepsTheInterface) {
  // Foreign frames every 150 ms stretch the search to its windows (seconds).
  StartResponder({"--noise-every", "150"});
  // An unknown remembered interface makes the dialog use dcp0, which is written back to
  // LastInterface even though the dialog is cancelled.
  FormMain()->LastInterface = "no-such-interface";
  QLineEdit box;
  box.setText("unchanged");
  uint64_t closed = 0;
  onNodes_ = [&](TFormNodes* n) {
    ASSERT_TRUE(WaitFor([&] { return n->Busy(); }, 2000));
    // Waiting 300 ms inside the dialog shows the event loop keeps running while the search works.
    QTest::qWait(300);
    EXPECT_TRUE(n->Busy()) << "still searching, and the dialog still answers";
    // Measures how long Cancel takes to close the dialog; under one second means the search
    // stopped rather than running out its windows.
    const uint64_t t0 = test::NowMs();
    n->btCancel->click();
    closed = test::NowMs() - t0;
  };
  EXPECT_FALSE(dialogparts::SearchDeviceInto(nullptr, &box));
  EXPECT_LT(closed, 1000u) << "the search stops when the dialog closes";
  EXPECT_EQ(box.text(), "unchanged");
  EXPECT_EQ(FormMain()->LastInterface, "dcp0") << "kept on Cancel as well";
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(DeviceDialogsVeth, LedBlinkOverS7) {
  const struct {
    const char* name;
    const char* deviceIp;
    bool plc;
    bool plcRefuses;
    QString message;
  } cases[] = {
      {"the device flashes", "127.0.0.1", true, false, "The LED blink test was successfully done."},
      {"the device refuses", "127.0.0.1", true, true, "The LED blink test has failed."},
      {"nobody listens", "127.0.0.2", false, false, "No response from device (127.0.0.2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    // The soft PLC on port 102 of this namespace's loopback; the device tells
    // a loopback address as its own.
    nlohmann::json config = nlohmann::json::object();
    // This fault makes the PLC answer the LED request with that error, which LedBlinkMessage turns
    // into the failure text.
    if (c.plcRefuses) config["faults"]["service_errors"]["led"] = "0xD123";
    // The previous case's PLC is destroyed before a new one takes port 102.
    plc_.reset();
    if (c.plc) plc_ = std::make_unique<kv::test::InProcessPlc>(config, 102);
    // Each case replaces the responder, so the listed device claims the case's address.
    StartResponder({"--ip", c.deviceIp});
    onNodes_ = [&](TFormNodes* n) {
      ASSERT_TRUE(WaitForList(n, 1));
      ASSERT_NO_FATAL_FAILURE(SelectRow(n, 0));
      n->btLedBlink->click();
      // Allows 15 seconds for the S7 attempt to finish, with or without a PLC.
      ASSERT_TRUE(WaitFor([&] { return !n->Busy() && messages_.size() == 1; }, 15000));
      EXPECT_EQ(messages_[0], c.message);
    };
    QLineEdit box;
    EXPECT_FALSE(dialogparts::SearchDeviceInto(nullptr, &box));
    if (c.plc) {
      // The PLC logs one flash request whether it obeys or refuses.
      EXPECT_EQ(plc_->CountLinesWhenAtLeast("LED flash", 1), 1);
    }
  }
}

TEST_F(DeviceDialogsVeth, WithoutCapNetRawTheSearchSaysWhatToDo) {
  // The responder is started before the drop, which affects only this thread.
  StartResponder(kPlc);
  ScopedNoNetRaw noRaw;
  if (!noRaw.dropped()) GTEST_SKIP() << "cannot drop CAP_NET_RAW here";
  // Without the capability the driver counts as not installed, and the search button is hidden as
  // it would be then.
  EXPECT_EQ(DCP_DriverState(false), DcpDriverStatus::NotInstalled);
  TFormAddress address;
  EXPECT_FALSE(address.btSearch->isVisibleTo(&address)) << "hidden like a missing packet driver";

  TFormNodes nodes(nullptr);
  // The interface list is filled without raw frames, so dcp0 is still offered.
  EXPECT_EQ(nodes.cbIfList->currentText(), "dcp0");
  nodes.show();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].contains("Function: socket(AF_PACKET)")) << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].contains("setcap cap_net_raw+ep")) << messages_[0].toStdString();
  EXPECT_EQ(nodes.dvList->topLevelItemCount(), 0);
  EXPECT_FALSE(nodes.Busy());
  nodes.reject();
  // The selected interface is kept after Cancel, as in
  // ClosingCancelsTheSearchAndKeepsTheInterface.
  EXPECT_EQ(nodes.InterfaceName, "dcp0");
  // 300 ms of responder output without an identify line shows that the failed search sent no
  // frame.
  EXPECT_EQ(responder_->Drain(300).find("identify"), std::string::npos) << "nothing was sent";
}

}  // namespace
