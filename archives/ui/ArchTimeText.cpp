/*
 * Formats archive date-time values with the system locale's short date and long time formats, read
 * once in the constructor. DateAndTime joins the two, and WallSeconds turns seconds since 1970
 * into the same form in UTC.
 */
#include "archives/ui/ArchTimeText.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

namespace kv {

TKVArchTimeText::TKVArchTimeText() {
  const QLocale locale = QLocale::system();
  date_ = locale.dateFormat(QLocale::ShortFormat);
  time_ = locale.timeFormat(QLocale::LongFormat);
  // Removing 't' drops the zone from the long format, since archive times carry none.
  time_.remove(QLatin1Char('t'));
  time_ = time_.trimmed();
}

QString TKVArchTimeText::Date(const DateTime& t) const { return QDate(t.year, t.month, t.day).toString(date_); }

QString TKVArchTimeText::Time(const DateTime& t) const { return QTime(t.hour, t.minute, t.second).toString(time_); }

QString TKVArchTimeText::DateAndTime(const DateTime& t) const {
  if (t.hour == 0 && t.minute == 0 && t.second == 0) return Date(t);
  return Date(t) + QLatin1Char(' ') + Time(t);
}

QString TKVArchTimeText::WallSeconds(int64_t seconds) const {
  const QDateTime wall = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
  // Seconds outside QDateTime's range give an empty string.
  if (!wall.isValid()) return {};
  const QDate d = wall.date();
  const QTime t = wall.time();
  return DateAndTime(DateTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}

}  // namespace kv
