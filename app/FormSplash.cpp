/*
 * Builds and runs the start-up window. The constructor stacks the picture above a progress bar,
 * centres the window on the primary screen and starts a 100 ms timer whose ticks fill the bar.
 * Finish stops the timer and closes the window, which deletes it, and ShowModal's local event loop
 * ends on that deletion.
 */
#include "app/FormSplash.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "app/Images.h"

namespace kv {

TFormSplash::TFormSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool) {
  setObjectName(QStringLiteral("FormSplash"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(460, 340);
  auto* picture = new QLabel(this);
  picture->setPixmap(TImages::ProductPicture(QSize(460, 334)));
  // Clicks on the picture reach the window.
  picture->setAttribute(Qt::WA_TransparentForMouseEvents);
  pbProgress = new QProgressBar(this);
  pbProgress->setRange(0, 800);
  pbProgress->setValue(0);
  pbProgress->setTextVisible(false);
  pbProgress->setFixedHeight(6);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(picture);
  layout->addWidget(pbProgress);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r(QPoint(0, 0), size());
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  tmProgress.setInterval(100);
  connect(&tmProgress, &QTimer::timeout, this, &TFormSplash::Tick);
  tmProgress.start();
}

void TFormSplash::Tick() {
  // Each tick adds the interval in ms, so with the range 0..800 the bar is full after eight ticks,
  // 0.8 s.
  pbProgress->setValue(pbProgress->value() + tmProgress.interval());
  if (pbProgress->value() >= pbProgress->maximum()) Finish();
}

void TFormSplash::Finish() {
  tmProgress.stop();
  close();
}

void TFormSplash::mousePressEvent(QMouseEvent*) { Finish(); }
void TFormSplash::keyPressEvent(QKeyEvent*) { Finish(); }

void TFormSplash::ShowModal() {
  QPointer<TFormSplash> splash = new TFormSplash;
  QEventLoop loop;
  connect(splash.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
  splash->show();
  splash->activateWindow();
  // Runs until the destroyed signal quits the loop; WA_DeleteOnClose turns the close in Finish
  // into that deletion.
  if (splash) loop.exec();
}

}  // namespace kv
