/*
 * Routes the program's private messages to a frame. event picks them out of the Qt event stream,
 * reloads the texts on a language reload with WParam 1, passes the message to the overridable
 * OnMessage and then emits MessageReceived. Every other event goes to QWidget.
 */
#include "components/PFFrame.h"

#include <QBoxLayout>
#include <QToolBar>

#include "components/PFMessages.h"

namespace kv {

TPFFrame::TPFFrame(QWidget* parent) : QWidget(parent) {}

bool TPFFrame::event(QEvent* e) {
  if (TPFMessage* msg = AsPFMessage(e)) {
    if (msg->Code() == MSG_LANGUAGE_RELOAD && msg->WParam == 1) LoadTexts();
    OnMessage(msg->Code(), msg->WParam, msg->LParam);
    emit MessageReceived(msg->Code(), msg->WParam, msg->LParam);
    // Returning true marks the private message as consumed, so QWidget::event never sees it.
    return true;
  }
  return QWidget::event(e);
}

void TPFFrame::OnMessage(int, qintptr, qintptr) {}

QToolBar* TPFFrame::AddToolBand(QWidget* area, QBoxLayout* row, const char* name) {
  auto* tb = new QToolBar(area);
  tb->setObjectName(QLatin1String(name));
  tb->setIconSize(QSize(16, 16));
  tb->setMovable(false);
  tb->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));
  row->addWidget(tb);
  return tb;
}

}  // namespace kv
