#pragma once
// The frame of the remote visualization mode. At most one exists at a time.
#include "components/PFFrame.h"

namespace kv {

class TFrameVisu : public TPFFrame {
  Q_OBJECT
 public:
  explicit TFrameVisu(QWidget* parent = nullptr);
  ~TFrameVisu() override;
};

// The visualization frame that exists now, or nullptr.
TFrameVisu* FrameVisu();

}  // namespace kv
