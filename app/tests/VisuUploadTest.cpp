// The visualization frame's binary comes from the soft PLC's block store
// through the program's upload dialog, with the PIN dialog in between for a
// protected one.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>

#include "GuiTest.h"
#include "app/dialogs/FormPass.h"
#include "app/visu/VisuUpload.h"
#include "archives/ui/FormUpload.h"
#include "tests/support/InProcessPlc.h"

using namespace kv;

namespace {

using kvtest::WaitFor;

// Writes bytes as space-separated hex pairs, the same form as the literal "01 02" that the soft
// PLC configuration takes under "bytes".
std::string HexOf(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

// One type "0F" block entry with no "pin" or "upload_enabled" keys, unlike the entries that the
// failure and PIN cases build by hand.
nlohmann::json Block(int number, const QByteArray& bytes) {
  return {{"type", "0F"}, {"number", number}, {"bytes", HexOf(bytes)}};
}

// Each test or case starts its own soft PLC; TearDown drops it before the base fixture's teardown
// runs.
class VisuUpload : public kvtest::AppFixture {
 protected:
  void TearDown() override {
    plc_.reset();
    AppFixture::TearDown();
  }
  // The loops below reset plc_ after each case, so every StartPlc begins with no server running.
  void StartPlc(const nlohmann::json& blocks) {
    plc_ = std::make_unique<test::InProcessPlc>(nlohmann::json{{"blocks", blocks}});
  }
  // Runs the upload; PIN dialogs get `pin` (empty: cancelled); the upload
  // dialog's last status text is kept.
  bool Upload(const std::string& pin, QByteArray& out, uint16_t port = 0) {
    // The hook holds `pin` by reference, which is valid only while Upload runs; that is why it is
    // set back to nullptr right after the call.
    SetModalDialogHook([&](QDialog* d) {
      // The PIN dialog's parent is the upload dialog, so its status label and button text show how
      // far the upload had got when the PIN was asked for.
      if (auto* pass = qobject_cast<TFormPass*>(d)) {
        ++pinDialogs_;
        if (auto* status = pass->parentWidget() ? pass->parentWidget()->findChild<QLabel*>("lbStatus") : nullptr)
          statusAtPin_ = status->text();
        if (auto* close = pass->parentWidget() ? pass->parentWidget()->findChild<QPushButton*>("btClose") : nullptr)
          closeAtPin_ = close->text();
        // An empty pin cancels the dialog, which is how the tests reach the cancel path.
        if (pin.empty()) {
          pass->btCancel->click();
        } else {
          QTest::keyClicks(pass->edPin, QString::fromStdString(pin));
          pass->btOk->click();
        }
        return;
      }
      // Any modal dialog other than the PIN dialog must be the upload dialog; a failed ASSERT only
      // leaves the lambda.
      ASSERT_EQ(d->objectName(), "FormUpload");
      auto* status = d->findChild<QLabel*>("lbStatus");
      auto* close = d->findChild<QPushButton*>("btClose");
      // Success closes the dialog by itself; a failure waits for the user.
      WaitFor([&] { return !d->isVisible() || close->text() == "&Close"; });
      status_ = status->text();
      closeText_ = close->text();
      // Only a failed upload is still visible here; clicking Close lets the modal call return.
      if (d->isVisible()) close->click();
    });
    // A port of 0 means the running PLC's port, and a return of 1 means success.
    // NoDeviceAtTheAddress passes the port of a PLC that is already gone.
    const bool ok = FormUpload()->UploadVisuBinary("127.0.0.1", port != 0 ? port : plc_->port()) == 1;
    SetModalDialogHook(nullptr);
    // The stream is read only on success, so `out` otherwise keeps what it held; the PIN test
    // clears `got` before its second upload.
    if (ok) out = FormUpload()->Stream();
    return ok;
  }

  std::unique_ptr<test::InProcessPlc> plc_;
  QString status_;
  QString closeText_;
  QString statusAtPin_;
  QString closeAtPin_;
  int pinDialogs_ = 0;
};

// 21 characters repeated 300 times gives 6300 bytes.
const QByteArray kBinary = QByteArray("visualization binary ").repeated(300);

TEST_F(VisuUpload, TakesTheFirstBlockThatExists) {
  // Each block number is offered alone, and either one must be found.
  for (int number : {20550, 18000}) {
    StartPlc(nlohmann::json::array({Block(number, kBinary)}));
    QByteArray got;
    EXPECT_TRUE(Upload("", got)) << number << ": " << status_.toStdString();
    EXPECT_EQ(got, kBinary) << number;
    EXPECT_EQ(pinDialogs_, 0);
    plc_.reset();
  }
}

TEST_F(VisuUpload, FailuresShowTheirTexts) {
  struct Case {
    nlohmann::json blocks;
    std::string pin;
    const char* text;
    int pinDialogs;
  } cases[] = {
      {nlohmann::json::array(), "", "Visualization binary is not available in the device.", 0},
      {nlohmann::json::array({{{"type", "0F"}, {"number", 20550}, {"bytes", "01 02"}, {"upload_enabled", false}}}), "",
       "Visualization binary upload is not enabled.", 0},
      {nlohmann::json::array({{{"type", "0F"}, {"number", 20550}, {"bytes", HexOf(kBinary)}, {"pin", "4711"}}}),
       "1234", "PIN code is invalid.", 1},
  };
  for (const Case& c : cases) {
    StartPlc(c.blocks);
    // The counter runs across Upload calls, so it is zeroed for each case.
    pinDialogs_ = 0;
    QByteArray got;
    EXPECT_FALSE(Upload(c.pin, got)) << c.text;
    EXPECT_EQ(status_, c.text);
    EXPECT_EQ(closeText_, "&Close") << c.text;
    EXPECT_EQ(pinDialogs_, c.pinDialogs) << c.text;
    plc_.reset();
  }
}

TEST_F(VisuUpload, ProtectedBinaryNeedsItsPin) {
  StartPlc(nlohmann::json::array({{{"type", "0F"}, {"number", 18000}, {"bytes", HexOf(kBinary)}, {"pin", "4711"}}}));
  QByteArray got;
  EXPECT_TRUE(Upload("4711", got)) << status_.toStdString();
  EXPECT_EQ(got, kBinary);
  EXPECT_EQ(pinDialogs_, 1);
  // The device was reached and asked for the binary before it wanted the PIN.
  EXPECT_EQ(statusAtPin_, "Reading visualization binary info ...");
  EXPECT_EQ(closeAtPin_, "&Cancel");
  // Cancelling the PIN dialog ends the upload with its failure text.
  pinDialogs_ = 0;
  got.clear();
  EXPECT_FALSE(Upload("", got));
  EXPECT_EQ(pinDialogs_, 1);
  EXPECT_TRUE(got.isEmpty());
  EXPECT_EQ(status_, "Could not upload visualization binary.");
}

TEST_F(VisuUpload, NoDeviceAtTheAddress) {
  StartPlc(nlohmann::json::array());
  const uint16_t port = plc_->port();
  // The PLC is destroyed before the upload, so nothing listens on that port.
  plc_.reset();
  QByteArray got;
  EXPECT_FALSE(Upload("", got, port));
  EXPECT_EQ(status_, "Could not connect to '127.0.0.1.'");
}

TEST_F(VisuUpload, TheBinaryLandsInANewTemporaryFile) {
  StartPlc(nlohmann::json::array({Block(20550, kBinary)}));
  // A successful upload closes its dialog by itself; the hook only waits for that to happen.
  SetModalDialogHook([](QDialog* d) { WaitFor([&] { return !d->isVisible(); }); });
  QString file;
  // The upload runs with no parent widget and reports the new file's path through `file`.
  ASSERT_TRUE(UploadVisuBinaryToTempFile(nullptr, "127.0.0.1", plc_->port(), file));
  SetModalDialogHook(nullptr);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), kBinary);
  EXPECT_TRUE(QFileInfo(file).fileName().startsWith("visu"));
  // The temporary file is removed so that test runs leave nothing behind.
  f.remove();
}

}  // namespace
