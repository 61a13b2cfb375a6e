/*
 * Controls which translations are installed. ActivateLanguage swaps the module translator loaded
 * from a file beside the executable, and LoadQtTexts swaps a second translator for Qt's own
 * strings to match. Both translators are held by file-level unique pointers and are removed from
 * the application before they are freed. The chosen abbreviation lives in a per-user INI store
 * under a key built from the executable path.
 */
#include "app/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <memory>

#include "components/PFLocales.h"
#include "components/PFText.h"
#include "platform/Folders.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

QString g_executable;
std::unique_ptr<QTranslator> g_translator;
// Qt's own texts (file dialog, standard buttons) in the same language, when
// the system has them; their absence is no error.
std::unique_ptr<QTranslator> g_qtTranslator;

void LoadQtTexts(const QString& abbrev) {
  // The old Qt translator is removed on every call, so English, or a locale without Qt texts,
  // leaves none installed.
  if (g_qtTranslator) QCoreApplication::removeTranslator(g_qtTranslator.get());
  g_qtTranslator.reset();
  const TPFLocale* locale = FindLocaleByAbbrev(abbrev);
  if (locale == nullptr || abbrev.compare(QLatin1String("ENU"), Qt::CaseInsensitive) == 0) return;
  auto translator = std::make_unique<QTranslator>();
  // Searches Qt's translations folder for qtbase_ plus a locale-derived name; if that fails, no Qt
  // translator stays installed.
  if (!translator->load(QLocale(QString::fromLatin1(locale->qtName)), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return;
  g_qtTranslator = std::move(translator);
  QCoreApplication::installTranslator(g_qtTranslator.get());
}

// The executable's path without its extension (the module files add theirs).
QString ModuleBase() {
  const QFileInfo exe(LanguageExecutable());
  const QString name = exe.fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Only a dot after the first character counts as an extension: "kv.exe" gives "kv", while ".kv"
  // is kept whole.
  return exe.absolutePath() + QLatin1Char('/') + (dot > 0 ? name.left(dot) : name);
}

QSettings& Store() {
  // Created on the first call and then shared by every reader and writer here.
  static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("TARQUEL"),
                            QStringLiteral("Locales"));
  return settings;
}

QString StoreKey() { return QStringLiteral("Locales/") + LanguageExecutable(); }

}  // namespace

QString LanguageExecutable() {
  if (g_executable.isEmpty()) g_executable = QString::fromStdString(ExecutablePath());
  return g_executable;
}

void SetLanguageExecutable(const QString& path) { g_executable = path; }

QString LanguageModulePath(const QString& abbrev) { return ModuleBase() + QLatin1Char('.') + abbrev; }

std::vector<QString> ListLanguageModules() {
  const QFileInfo base(ModuleBase());
  const QString prefix = base.fileName() + QLatin1Char('.');
  std::vector<QString> out;
  const QDir dir(base.absolutePath());
  for (const QString& name : dir.entryList(QDir::Files, QDir::NoSort)) {
    if (!name.startsWith(prefix)) continue;
    const QString ext = name.mid(prefix.size());
    // For base "kv", "kv.deu" yields DEU, while "kv." and "kv.deu.bak" are skipped.
    if (ext.isEmpty() || ext.contains(QLatin1Char('.'))) continue;
    out.push_back(ext.toUpper());
  }
  return out;
}

QString StoredLanguage() {
  // The sync first picks up a value that another process wrote since the store was opened.
  Store().sync();
  return Store().value(StoreKey()).toString();
}

bool StoreLanguage(const QString& abbrev) {
  Store().setValue(StoreKey(), abbrev);
  Store().sync();
  return Store().status() == QSettings::NoError;
}

bool ActivateLanguage(const QString& abbrev) {
  if (abbrev.compare(QLatin1String("ENU"), Qt::CaseInsensitive) == 0) {
    if (g_translator) QCoreApplication::removeTranslator(g_translator.get());
    g_translator.reset();
    LoadQtTexts(abbrev);
    return true;
  }
  const QString path = LanguageModulePath(abbrev);
  if (!QFileInfo(path).isFile()) return false;
  auto translator = std::make_unique<QTranslator>();
  // The new module is loaded before the old one is touched, so a bad file returns false with the
  // previous language still installed.
  if (!translator->load(path)) return false;
  // The module that was loaded before for another language is freed.
  if (g_translator) QCoreApplication::removeTranslator(g_translator.get());
  g_translator = std::move(translator);
  QCoreApplication::installTranslator(g_translator.get());
  LoadQtTexts(abbrev);
  return true;
}

void LoadStoredLanguage() {
  const QString abbrev = StoredLanguage();
  if (!abbrev.isEmpty()) ActivateLanguage(abbrev);
}

QString CurrentLanguage() {
  const QString abbrev = LoadText(IDS_LANGUAGE_ABBREV);
  return abbrev.isEmpty() ? QStringLiteral("ENU") : abbrev;
}

}  // namespace kv
