#pragma once
// Archive times as the viewers and the text exports show them: the system's
// short date and long time, the time without a zone (archive times have
// none). The formats are read once, so long lists format quickly.
#include <QString>
#include <cstdint>

#include "platform/S7DateTime.h"

namespace kv {

class TKVArchTimeText {
 public:
  TKVArchTimeText();
  QString Date(const DateTime& t) const;
  QString Time(const DateTime& t) const;
  // Date, a blank and time; the time is left out at exactly midnight.
  QString DateAndTime(const DateTime& t) const;
  // The same for wall-clock seconds since 1970 (a file time, no zone applied).
  QString WallSeconds(int64_t seconds) const;

 private:
  QString date_, time_;
};

}  // namespace kv
