#include "runtime/draw/Graphic.h"
#include "runtime/draw/Rgb565.h"

namespace kv {
namespace {

// Bevel colours of the sunken (1) and raised (2) frames.
constexpr uint16_t kBevelDark = 0x8431;
constexpr uint16_t kBevelMid = 0xA535;
constexpr uint16_t kBevelLight = 0xDEFC;
constexpr uint16_t kBevelWhite = rgb565::kWhite;

struct Bevel {
  uint16_t outerTopLeft, innerTopLeft, innerBottomRight, outerBottomRight;
};

// One ring inset by `inset`: top and left lines first, then bottom and right
// lines, which own the two corners they share with them.
void Ring(HostPrimitives& h, const Rect& r, int inset, uint16_t topLeft, uint16_t bottomRight) {
  const int l = r.left + inset, t = r.top + inset, ri = r.right - inset, b = r.bottom - inset;
  if (ri <= l || b <= t) return;
  h.FillRect(l, t, ri - 1, t + 1, topLeft);
  h.FillRect(l, t, l + 1, b - 1, topLeft);
  h.FillRect(l, b - 1, ri, b, bottomRight);
  h.FillRect(ri - 1, t, ri, b, bottomRight);
}

}  // namespace

void TPFRT_Graphic::DrawFrame(const Rect& rect, int style, uint16_t colour, bool fill,
                              uint16_t fillColour) {
  if (style < 0 || style > 2) return;
  const Rect r = rect.Ordered();
  if (r.Empty()) return;
  // The rings cover their band of the border whole, so the fill goes only
  // inside them: every pixel is written once.
  const auto fillInside = [&](int inset) {
    const Rect in{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
    if (!in.Empty()) host_.FillRect(in.left, in.top, in.right, in.bottom, fillColour);
  };
  if (style == 0) {
    if (fill && colour == fillColour) {
      fillInside(0);
      return;
    }
    if (fill) fillInside(1);
    Ring(host_, r, 0, colour, colour);
    return;
  }
  if (fill) fillInside(2);
  const Bevel b = style == 1 ? Bevel{kBevelMid, kBevelDark, kBevelLight, kBevelWhite}
                             : Bevel{kBevelLight, kBevelWhite, kBevelMid, kBevelDark};
  Ring(host_, r, 0, b.outerTopLeft, b.outerBottomRight);
  Ring(host_, r, 1, b.innerTopLeft, b.innerBottomRight);
}

}  // namespace kv
