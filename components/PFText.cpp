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

}  // namespace kv
