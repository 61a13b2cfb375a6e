#include "archives/ui/FrameArchive.h"

namespace kv {
namespace {
TFrameArchive* g_frameArchive = nullptr;
}

TFrameArchive::TFrameArchive(QWidget* parent) : TPFFrame(parent) {
  setObjectName(QStringLiteral("FrameArchive"));
  g_frameArchive = this;
}

TFrameArchive::~TFrameArchive() {
  if (g_frameArchive == this) g_frameArchive = nullptr;
}

TFrameArchive* FrameArchive() { return g_frameArchive; }

}  // namespace kv
