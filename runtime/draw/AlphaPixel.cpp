/*
 * Blends one colour into a single screen pixel by an 8-bit alpha. Off-screen pixels and alpha 0
 * change nothing; otherwise the pixel is marked changed.
 */
#include "runtime/draw/HostScreen.h"
#include "runtime/draw/Rgb565.h"

namespace kv {

void HostScreen::AlphaPixel(int x, int y, uint8_t alpha, uint16_t colour) {
  if (alpha == 0 || !fb_.bounds().Contains(x, y)) return;
  uint16_t& p = fb_.Row(y)[x];
  if (alpha == 255) {
    p = colour;
  } else {
    // Blend on 8-bit channels, rounded, then truncated back to 5/6/5 bits.
    const unsigned a = alpha, ia = 255 - alpha;
    // Channel 255 over 0 at alpha 128 gives (32640 + 0 + 127) / 255 = 128.
    auto mix = [&](unsigned c, unsigned old) { return (c * a + old * ia + 127) / 255; };
    p = rgb565::FromRgb8(mix(rgb565::Red8(colour), rgb565::Red8(p)),
                         mix(rgb565::Green8(colour), rgb565::Green8(p)),
                         mix(rgb565::Blue8(colour), rgb565::Blue8(p)));
  }
  fb_.Invalidate({x, y, x + 1, y + 1});
}

}  // namespace kv
