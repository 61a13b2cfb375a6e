/*
 * Checks the run-time language switch. Language modules are copies of the built German module
 * placed beside the fixture's executable path, and the main window lists them in its Languages
 * menu keyed by locale id. Triggering an item retranslates open and hidden windows, stores the
 * choice and tells the current frame before and after. Further tests cover start-up from the
 * stored choice, a module deleted after the menu was built, the completeness of the German texts,
 * and translated shortcut and button names.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <fstream>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/dialogs/FormInputQuery.h"
#include "app/dialogs/FormSettings.h"
#include "app/FrameWelcome.h"
#include "components/PFMessages.h"
#include "components/PFShortCut.h"
#include "resources/StringTable.h"

using namespace kv;
using kvtest::AppFixture;
namespace fs = std::filesystem;
using kvtest::BuiltModule;

namespace {

// Adds helpers that create modules in exeDir_, the folder AppFixture::SetUp pointed the language
// lookup at.
class Languages : public AppFixture {
 protected:
  // Copies the built module named by from to kestralview.<abbrev>. Overwriting lets a test add the
  // same abbreviation twice.
  void AddModule(const char* abbrev, const char* from = "DEU") {
    fs::copy_file(BuiltModule(from), exeDir_ / (std::string("kestralview.") + abbrev),
                  fs::copy_options::overwrite_existing);
  }
  // Returns the texts of the Languages menu items in menu order.
  static QStringList Items(TFormMain* main) {
    QStringList names;
    for (QAction* a : main->mnLanguages->actions()) names << a->text();
    return names;
  }
  // Finds the item whose data holds the locale id and returns nullptr when there is none, so
  // callers check with ASSERT_NE before dereferencing.
  static QAction* Item(TFormMain* main, int lcid) {
    for (QAction* a : main->mnLanguages->actions())
      if (a->data().toInt() == lcid) return a;
    return nullptr;
  }
};

}  // namespace

// With an empty exeDir_, the built-in English entry is the only one, and it is checked.
TEST_F(Languages, WithoutModulesOnlyEnglishChecked) {
  TFormMain* main = FormMain();
  EXPECT_EQ(Items(main), QStringList{"English"});
  ASSERT_NE(Item(main, 1033), nullptr);
  EXPECT_TRUE(Item(main, 1033)->isChecked());
}

TEST_F(Languages, ModulesBesideTheExecutableAreListed) {
  AddModule("DEU");
  AddModule("FRA");
  AddModule("ini");         // not a language abbreviation
  AddModule("old.DEU");     // not named like the executable
  // A file with another base name is ignored as well, so the five files above give just English,
  // Deutsch and Français.
  std::ofstream(exeDir_ / "other.ITA") << "x";
  TFormMain* main = FormMain();
  // The menu is rebuilt explicitly because the files were added after FormMain had built it.
  main->BuildLanguageMenu();
  const QStringList names = Items(main);
  ASSERT_EQ(names.size(), 3) << names.join(",").toStdString();
  EXPECT_EQ(names[0], "English");
  EXPECT_TRUE(names.contains("Deutsch"));
  EXPECT_TRUE(names.contains("Français"));
  EXPECT_TRUE(Item(main, 1033)->isChecked());
  EXPECT_FALSE(Item(main, 1031)->isChecked());
}

TEST_F(Languages, SwitchingRetranslatesOpenWindowsAtOnceAndKeepsTheirPlaces) {
  AddModule("DEU");
  TFormMain* main = FormMain();
  main->BuildLanguageMenu();
  main->SetMode(MODE_MAIN);
  main->show();
  main->move(120, 90);
  TFormSettings* settings = FormSettings();
  settings->show();  // an open dialog besides the main window
  settings->move(300, 200);
  QCoreApplication::processEvents();
  // The geometries are read after processEvents, so the moves have been applied and can be
  // compared after the switch.
  const QRect mainBounds = main->geometry();
  const QRect settingsBounds = settings->geometry();
  auto* welcome = qobject_cast<TFrameWelcome*>(main->Frame());
  ASSERT_NE(welcome, nullptr);
  // The spy watches the welcome frame itself. The MSG_LANGUAGE_RELOAD pair below carries 0 before
  // the retranslation and 1 after it.
  QSignalSpy frameSpy(welcome, &TPFFrame::MessageReceived);

  Item(main, 1031)->trigger();

  EXPECT_EQ(LoadText(IDS_LANGUAGE_ABBREV), "DEU");
  EXPECT_EQ(main->mnFile->title(), "&Datei");
  EXPECT_EQ(main->acFileExit->text(), "&Beenden\tAlt+X");
  EXPECT_EQ(main->acExtraSettings->text(), "Einstellungen ...\tStrg+Alt+S");
  EXPECT_EQ(main->mnLanguages->title(), "Sprachen");
  EXPECT_EQ(welcome->btVisu->text(), "Fernvisualisierung");
  EXPECT_EQ(welcome->btArchive->text(), "Archive konvertieren");
  EXPECT_EQ(settings->windowTitle(), "Einstellungen");
  EXPECT_EQ(settings->cbSplash->text(), "Startbild beim Programmstart anzeigen");
  EXPECT_EQ(FormInputQuery()->btCancel->text(), "Abbrechen") << "hidden dialogs follow too";
  EXPECT_EQ(main->geometry(), mainBounds);
  EXPECT_EQ(settings->geometry(), settingsBounds);
  EXPECT_EQ(main->Mode, MODE_MAIN) << "only texts change";
  EXPECT_TRUE(Item(main, 1031)->isChecked());
  EXPECT_FALSE(Item(main, 1033)->isChecked());
  // The choice is written to the configuration, and the next-start test reads it back from there.
  EXPECT_EQ(StoredLanguage(), "DEU");
  // The frame was told before and after.
  ASSERT_EQ(frameSpy.count(), 2);
  EXPECT_EQ(frameSpy[0][0].toInt(), MSG_LANGUAGE_RELOAD);
  EXPECT_EQ(frameSpy[0][1].value<qintptr>(), 0);
  EXPECT_EQ(frameSpy[1][1].value<qintptr>(), 1);

  // Clicking the checked language does nothing.
  Item(main, 1031)->trigger();
  EXPECT_EQ(frameSpy.count(), 2);
  EXPECT_TRUE(Item(main, 1031)->isChecked());
  // SwitchLanguage returns false when the id is already the current language.
  EXPECT_FALSE(main->SwitchLanguage(1031));

  // And back to English.
  Item(main, 1033)->trigger();
  EXPECT_EQ(main->mnFile->title(), "&File");
  EXPECT_EQ(welcome->btVisu->text(), "Remote visualize");
  EXPECT_EQ(StoredLanguage(), "ENU");
  EXPECT_TRUE(Item(main, 1033)->isChecked());
  settings->hide();
}

TEST_F(Languages, NextStartComesUpInTheStoredLanguage) {
  AddModule("DEU");
  ASSERT_TRUE(FormMain()->SwitchLanguage(1031));
  // A new run: built-in texts first, then the start-up reads the stored choice.
  DestroySingletons();
  ActivateLanguage("ENU");
  EXPECT_EQ(LoadText(IDS_LANGUAGE_ABBREV), "ENU");
  LoadStoredLanguage();
  CreateSingletons();
  EXPECT_EQ(CurrentLanguage(), "DEU");
  EXPECT_EQ(FormMain()->mnHelp->title(), "&Hilfe");
  EXPECT_TRUE(Item(FormMain(), 1031)->isChecked());
}

TEST_F(Languages, ModuleRemovedBeforeItIsChosen) {
  AddModule("FRA");
  TFormMain* main = FormMain();
  main->BuildLanguageMenu();
  ASSERT_NE(Item(main, 1036), nullptr);
  fs::remove(exeDir_ / "kestralview.FRA");
  // The switch fails because the file is gone, yet the choice is still stored, and English stays
  // active and checked.
  EXPECT_FALSE(main->SwitchLanguage(1036));
  EXPECT_EQ(StoredLanguage(), "FRA") << "the choice is stored even so";
  EXPECT_EQ(main->mnFile->title(), "&File");
  EXPECT_TRUE(Item(main, 1033)->isChecked());
  EXPECT_FALSE(Item(main, 1036)->isChecked());
}

// Loads the built module directly and looks up each table entry by the context StringTable, the
// English text and the id as disambiguation.
TEST(GermanModule, TranslatesEveryText) {
  QTranslator translator;
  ASSERT_TRUE(translator.load(QString::fromStdString(BuiltModule("DEU").string())));
  for (const StringEntry& e : AllStrings()) {
    const QByteArray id = QByteArray::number(e.id);
    const QString german = translator.translate("StringTable", e.text, id.constData());
    EXPECT_FALSE(german.isEmpty()) << e.id << " \"" << e.text << "\" has no German text";
    // Formats keep their argument.
    const std::string en = e.text;
    // A text with %s or %d must keep it in German, and one without it must not gain it, so
    // formatted loads still take their argument.
    for (const char* conv : {"%s", "%d"})
      EXPECT_EQ(en.find(conv) != std::string::npos, german.contains(conv)) << e.id;
  }
  EXPECT_EQ(translator.translate("StringTable", "ENU", "6005"), "DEU");
}

TEST_F(Languages, ShortcutTextsFollowTheLanguage) {
  AddModule("DEU");
  ASSERT_TRUE(ActivateLanguage("DEU"));
  // Modifier and key names come from the active language, and a code with no key name gives an
  // empty text.
  EXPECT_EQ(PFShortCutToText(PF_CTRL | PF_SHIFT | 116), "Strg+Umschalt+F5");
  EXPECT_EQ(PFShortCutToText(PF_ALT | 46), "Alt+Entf");
  EXPECT_EQ(PFShortCutToText(PF_CTRL | 200), "");
}

TEST_F(Languages, MessageBoxButtonsFollowTheLanguage) {
  AddModule("DEU");
  QStringList texts;
  // The list is cleared on each call, so texts holds the button texts of the latest box only.
  SetModalDialogHook([&](QDialog* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr);
    texts.clear();
    for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) texts << box->button(b)->text();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ShowMessageBox("?", 0x23), IDNO);
  EXPECT_EQ(texts, (QStringList{"&Yes", "&No", "Cancel"}));
  // After the switch the standard buttons show German texts, so they follow the language as well,
  // not only the table strings.
  ASSERT_TRUE(FormMain()->SwitchLanguage(1031));
  EXPECT_EQ(ShowMessageBox("?", 0x23), IDNO);
  EXPECT_EQ(texts, (QStringList{"&Ja", "&Nein", "Abbrechen"}));
}
