/*
 * Builds the fixed-size welcome page with two bold buttons, one per working mode, each holding its
 * mode in the "tag" property. A click posts MSG_SWITCH_MODE with that mode to the main window.
 * LoadTexts fills the captions from the string table and can be called again to relabel them.
 */
#include "app/FrameWelcome.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CommandLine.h"
#include "components/PFMessages.h"
#include "resources/StringTable.h"

namespace kv {

TFrameWelcome::TFrameWelcome(QWidget* mainWindow, QWidget* parent) : TPFFrame(parent), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("FrameWelcome"));
  setFixedSize(kWidth, kHeight);
  QFont bold(QStringLiteral("Tahoma"));
  bold.setPixelSize(13);
  bold.setBold(true);
  auto makeButton = [&](int mode) {
    auto* b = new QPushButton(this);
    b->setFont(bold);
    b->setProperty("tag", mode);
    b->setMinimumHeight(44);
    b->setAutoDefault(false);
    // Posted, so this page is destroyed only after the click handler has returned.
    connect(b, &QPushButton::clicked, this, [this, mode] { PostPFMessage(mainWindow_, MSG_SWITCH_MODE, mode); });
    return b;
  };
  btVisu = makeButton(MODE_VISU);
  btVisu->setObjectName(QStringLiteral("btVisu"));
  btArchive = makeButton(MODE_ARCHIVE);
  btArchive->setObjectName(QStringLiteral("btArchive"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(60, 36, 60, 36);
  layout->setSpacing(20);
  layout->addWidget(btVisu);
  layout->addWidget(btArchive);
  // Called once here so the buttons have captions before the page is first shown.
  LoadTexts();
}

void TFrameWelcome::LoadTexts() {
  btVisu->setText(LoadText(IDS_WELCOME_VISU));
  btArchive->setText(LoadText(IDS_WELCOME_ARCHIVE));
}

}  // namespace kv
