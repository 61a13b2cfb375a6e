#pragma once
// The modal dialog that asks for the full connection parameters of a PLC:
// address, port, and rack, slot and resource of both sides.
#include <QDialog>
#include <QString>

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

class TPortChoice;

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

}  // namespace kv
