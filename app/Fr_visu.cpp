/*
 * Tracks the live visualization frame: each constructor records itself, and a destructor clears
 * the record only if it still names itself.
 */
#include "app/Fr_visu.h"

namespace kv {
namespace {
TFrameVisu* g_frameVisu = nullptr;
}

TFrameVisu::TFrameVisu(QWidget* parent) : TPFFrame(parent) {
  setObjectName(QStringLiteral("FrameVisu"));
  g_frameVisu = this;
}

TFrameVisu::~TFrameVisu() {
  if (g_frameVisu == this) g_frameVisu = nullptr;
}

TFrameVisu* FrameVisu() { return g_frameVisu; }

}  // namespace kv
