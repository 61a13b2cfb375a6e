#include "components/PFText.h"

#include <QByteArray>
#include <QCoreApplication>

#include "resources/StringTable.h"

namespace kv {

QString LoadText(int id) {
  const char* text = DefaultText(id);
  if (text == nullptr) return QString();
  // The id tells apart texts that read the same in English but not in every language.
  const QByteArray disambiguation = QByteArray::number(id);
  return QCoreApplication::translate("StringTable", text, disambiguation.constData());
}

namespace {

// Replaces the first %s or %d of a string-table format; "%%" is a percent sign.
QString ApplyFormat(const QString& format, const QString& arg) {
  QString out;
  bool used = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    QChar c = format[i];
    if (c == QLatin1Char('%') && i + 1 < format.size()) {
      QChar n = format[i + 1];
      if (n == QLatin1Char('%')) {
        out += QLatin1Char('%');
        ++i;
        continue;
      }
      if (!used && (n == QLatin1Char('s') || n == QLatin1Char('d'))) {
        out += arg;
        used = true;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

QString LoadTextFmt(int id, const QString& arg) { return ApplyFormat(LoadText(id), arg); }

QString LoadTextFmtInt(int id, int value) { return ApplyFormat(LoadText(id), QString::number(value)); }

}  // namespace kv
