#pragma once
// The small modal dialogs that ask for a PLC: its address and port
// (TFormAddress), the full connection parameters (TFormConnParam) and the PIN
// of a protected device (TFormPass).
#include <QDialog>
#include <QString>
#include <string>

#include "components/PFText.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kv {

// A TSAP's two bytes from its text: hexadecimal digits read from the start;
// no digits or the value 0 give `fallback`.
int TsapValueOf(const QString& text, int fallback);
// "%02X%02X" and "%02X.%02X" of (resource, rack x 32 + slot truncated to 8 bits).
QString TsapText(int resource, int rack, int slot);
QString TsapDisplayText(int resource, int rack, int slot);

// The port check box and spin box: checked and enabled exactly when the port
// is not the default; unchecking resets the default.
class TPortChoice : public QObject {
  Q_OBJECT
 public:
  TPortChoice(QCheckBox* check, QSpinBox* spin);
  void SetPort(int port);
  int Port() const;

 private:
  QCheckBox* check_;
  QSpinBox* spin_;
};

class TFormAddress : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormAddress(QWidget* parent = nullptr);
  void LoadTexts() override;

  // Fills the dialog and shows it modally, centred on the main window; on OK
  // writes back the address and the port. Returns the modal result.
  int Execute(QString& address, int& port);

  QLabel* lbAddress;
  QLineEdit* edAddress;
  QToolButton* btSearch;
  QGroupBox* gbPort;
  QCheckBox* cbPort;
  QLabel* lbPort;
  QSpinBox* sePort;
  QLabel* lbNote;
  QPushButton* btOk;
  QPushButton* btCancel;
  TPortChoice* portChoice;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

class TFormConnParam : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  TFormConnParam(QWidget* owner, bool timeSync, int port, const QString& remoteTsap, const QString& localTsap,
                 const QString& address);
  void LoadTexts() override;

  QString GetTsap(bool remote) const;
  QString GetPartnerAddress() const;
  int GetPort() const;
  bool GetTimeSync() const;

  // One side of the connection: rack, slot, resource and the TSAP they make.
  struct Side {
    QGroupBox* group;
    QLabel* lbRackSlot;
    QSpinBox* seRack;
    QSpinBox* seSlot;
    QLabel* lbResource;
    QLineEdit* edResource;
    QLabel* lbTsap;
    QLineEdit* edTsap;
  };
  Side local;
  Side partner;
  QLabel* lbAddress;
  QLineEdit* edAddress;
  QToolButton* btSearch;
  QCheckBox* cbPort;
  QSpinBox* sePort;
  QLabel* lbPortNote;
  QCheckBox* cbReadTime;
  QPushButton* btOk;
  QPushButton* btCancel;
  TPortChoice* portChoice;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildSide(Side& side);
  void FillSide(Side& side, const QString& tsap, int fallback);
  void UpdateTsap(Side& side);
  int ResourceOf(const Side& side) const;
};

class TFormPass : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormPass(QWidget* owner = nullptr);
  void LoadTexts() override;

  // The entered PIN as 8-bit text.
  std::string GetPin() const;

  static constexpr int kMaxPinLength = 16;

  QLabel* lbTitle;
  QLabel* lbText;
  QLabel* imPicture;
  QLabel* lbPin;
  QLineEdit* edPin;
  QCheckBox* cbShow;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace kv
