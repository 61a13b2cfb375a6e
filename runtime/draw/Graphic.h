#pragma once
// TPFRT_Graphic: the graphic engine on top of the host primitives - the
// project's bitmap fonts, text layout, frames, aligned bitmaps, masks and the
// anti-aliased polygon of the pointer object.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/draw/Font.h"
#include "runtime/draw/HostPrimitives.h"
#include "runtime/draw/Rect.h"

namespace kv {

// Layout flags of texts and bitmaps.
namespace layout {
constexpr uint16_t kHAlignMask = 0x000F;  // 0 left, 1 centre, 2 right
constexpr uint16_t kVAlignMask = 0x00F0;  // 0 top, 1 centre, 2 bottom (value << 4)
constexpr uint16_t kFill = 0x0100;        // fill what the glyphs leave uncovered
constexpr uint16_t kMultiLine = 0x0200;   // several lines with word wrapping
constexpr int kLeft = 0, kCentre = 1, kRight = 2;
constexpr int kTop = 0, kMiddle = 1, kBottom = 2;
}  // namespace layout

// Text as given to the engine: UTF-16 code units, or 8-bit text whose bytes
// are taken as code units 0-255.
class TextRef {
 public:
  TextRef(std::u16string_view w) : wide_(w.data()), size_(w.size()) {}  // NOLINT
  TextRef(const char16_t* s) : TextRef(std::u16string_view(s)) {}        // NOLINT
  TextRef(const std::u16string& s) : TextRef(std::u16string_view(s)) {}  // NOLINT
  static TextRef Ansi(std::string_view a) {
    TextRef t(std::u16string_view{});
    t.ansi_ = reinterpret_cast<const unsigned char*>(a.data());
    t.size_ = a.size();
    return t;
  }
  size_t size() const { return size_; }
  char16_t operator[](size_t i) const { return wide_ ? wide_[i] : char16_t(ansi_[i]); }

 private:
  const char16_t* wide_ = nullptr;
  const unsigned char* ansi_ = nullptr;
  size_t size_ = 0;
};

struct TextSize {
  int width = 0;   // pixels, the widest line
  int height = 0;  // pixels, lines x line height
  bool operator==(const TextSize&) const = default;
};

// A polygon corner in 8.8 fixed point (1/256 pixel).
struct Point88 {
  int32_t x = 0, y = 0;
};

class TPFRT_Graphic {
 public:
  // Font records are packed into a store of this many bytes.
  static constexpr size_t kFontStoreSize = FontStore::kSize;
  // Polygons with more corners than this are refused (the needle has a few).
  static constexpr size_t kMaxPolygonPoints = 256;
  // Widest screen the polygon filler covers.
  static constexpr int kMaxPolygonWidth = 4096;

  explicit TPFRT_Graphic(HostPrimitives& host);

  HostPrimitives& host() { return host_; }
  // The in-memory project file; glyph masks are read from it when drawn.
  void SetProjectData(std::span<const uint8_t> file) { file_ = file; }

  // Fonts.
  void ClearFonts();
  // Appends a copy of a font record. Refused (false) when the record is not
  // valid or the store has no room for it.
  bool AddFont(std::span<const uint8_t> record);
  // Clears the fonts and adds every font of a font table whose records lie
  // in the project file, in table order. Returns the number added.
  int LoadFontTable(std::span<const uint8_t> table);
  int FontCount() const { return fonts_.FontCount(); }
  // The first font with the id.
  std::optional<FontView> FindFont(int16_t id) const { return fonts_.Find(id); }
  // The store itself, for the project loader to fill at connect.
  FontStore& fonts() { return fonts_; }
  const FontStore& fonts() const { return fonts_; }

  // Text.
  void DrawText(const Rect& rect, int16_t fontId, uint16_t flags, uint16_t textColour,
                uint16_t backColour, TextRef text);
  void DrawTextAnsi(const Rect& rect, int16_t fontId, uint16_t flags, uint16_t textColour,
                    uint16_t backColour, std::string_view text) {
    DrawText(rect, fontId, flags, textColour, backColour, TextRef::Ansi(text));
  }
  // Size of the text laid out in lines no wider than availableWidth (no
  // wrapping when it is 0 or less; line breaks always count).
  TextSize MeasureText(int16_t fontId, TextRef text, int availableWidth) const;
  // Width of the text on one line.
  int TextWidth(int16_t fontId, TextRef text) const;

  // Frame of style 0 (one-pixel border), 1 (sunken bevel) or 2 (raised
  // bevel); other styles draw nothing. With fill the rectangle is filled first.
  void DrawFrame(const Rect& rect, int style, uint16_t colour, bool fill, uint16_t fillColour);
  // A picture (8-byte header, packed rows) placed in the rectangle by the
  // alignment bits of `flags`, clipped to it; kFill fills the rectangle first.
  void DrawAlignedBitmap(const Rect& rect, uint16_t flags, std::span<const uint8_t> picture,
                         uint16_t fillColour);
  // Byte mask (header: u16 width, u16 height, 4 bytes not used): non-zero
  // bytes take the colour, zero bytes keep the screen.
  void DrawMask(int x, int y, std::span<const uint8_t> header, std::span<const uint8_t> mask,
                uint16_t colour);
  // Fills a polygon with anti-aliased edges (non-zero winding).
  void FillPolygon(std::span<const Point88> points, uint16_t colour);

 private:
  struct LineSpan;
  void DrawLine(const Rect& rect, const FontView& font, int x, int y, TextRef text, size_t begin,
                size_t end, uint16_t textColour, uint16_t backColour);
  void DrawGlyph(const Rect& rect, const Glyph& g, int x, int y, uint16_t textColour,
                 uint16_t backColour);

  HostPrimitives& host_;
  std::span<const uint8_t> file_;
  FontStore fonts_;
  // Per-row coverage of the polygon filler, kept so filling never allocates.
  std::unique_ptr<std::array<int32_t, kMaxPolygonWidth + 1>> coverage_;
};

}  // namespace kv
