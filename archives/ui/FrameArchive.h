#pragma once
// The frame of the archive conversion mode. At most one exists at a time.
#include "components/PFFrame.h"

namespace kv {

class TFrameArchive : public TPFFrame {
  Q_OBJECT
 public:
  explicit TFrameArchive(QWidget* parent = nullptr);
  ~TFrameArchive() override;
};

// The archive frame that exists now, or nullptr.
TFrameArchive* FrameArchive();

}  // namespace kv
