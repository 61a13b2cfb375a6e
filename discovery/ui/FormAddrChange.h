#pragma once
// "Device IP Configuration": the new IP address, netmask and router of one
// device. A router equal to the device's own address means "no router".
#include <QDialog>
#include <cstdint>

#include "components/PFText.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TFormAddrChange : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  // Addresses in network byte order.
  TFormAddrChange(QWidget* owner, uint32_t router, uint32_t netmask, uint32_t ipAddress);
  void LoadTexts() override;

  enum AddressIndex { kIpAddress = 0, kNetmask = 1, kRouter = 2 };
  // A box's text as a dotted IPv4 address in network byte order; all ones
  // when it does not parse.
  uint32_t GetAddressValue(int index) const;

  static constexpr const char* kDefaultNetmask = "255.255.255.0";

  QLabel* lbIpAddress;
  QLineEdit* edIpAddress;
  QLabel* lbNetmask;
  QLineEdit* edNetmask;
  QCheckBox* cbRouter;
  QLineEdit* edRouter;
  QPushButton* btAssign;
  QPushButton* btCancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void UpdateAssign();
  QLineEdit* Box(int index) const;
};

}  // namespace kv
