#pragma once
// The shared pictures: the language flags (22 x 16) and the product picture
// of the splash window, the about box and the settings header. One global
// instance (see Singletons.h).
#include <QObject>
#include <QPixmap>
#include <vector>

namespace kv {

class TImages : public QObject {
  Q_OBJECT
 public:
  explicit TImages(QObject* parent = nullptr);

  static constexpr int kFlagWidth = 22;
  static constexpr int kFlagHeight = 16;
  const std::vector<QPixmap>& Flags() const { return flags_; }
  // The flag of a locale; a null pixmap when it has none.
  QPixmap FlagOfLocale(int lcid) const;

  // The product picture scaled to `size` (drawn, so it stays sharp at any size).
  static QPixmap ProductPicture(const QSize& size);

 private:
  std::vector<QPixmap> flags_;
};

// Index of the locale's flag in TImages::Flags(); -1 when there is none.
int FlagIndexOfLocale(int lcid);

}  // namespace kv
