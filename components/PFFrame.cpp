#include "components/PFFrame.h"

#include "components/PFMessages.h"

namespace kv {

TPFFrame::TPFFrame(QWidget* parent) : QWidget(parent) {}

bool TPFFrame::event(QEvent* e) {
  if (TPFMessage* msg = AsPFMessage(e)) {
    if (msg->Code() == MSG_LANGUAGE_RELOAD && msg->WParam == 1) LoadTexts();
    OnMessage(msg->Code(), msg->WParam, msg->LParam);
    emit MessageReceived(msg->Code(), msg->WParam, msg->LParam);
    return true;
  }
  return QWidget::event(e);
}

void TPFFrame::OnMessage(int, qintptr, qintptr) {}

}  // namespace kv
