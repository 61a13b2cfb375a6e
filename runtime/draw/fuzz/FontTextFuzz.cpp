// Fuzzes the font table and record reader and the text layout with one
// input that plays the project file:
//   0 u16 offset of the font table   2 u16 offset of the text (UTF-16LE)
//   4 u16 code units of text          6 u16 layout flags
//   8 i16 font id                    10 4 x i8 rectangle (left, top, right, bottom)
// Everything else is the file the fonts and glyph masks are read from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ByteOrder.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  static HostScreen screen = [] {
    HostScreen s;
    s.SetScreenSize(48, 32);
    return s;
  }();
  static TPFRT_Graphic graphic(screen);
  const std::span<const uint8_t> file(data, size);
  const size_t tableAt = GetLE16(data), textAt = GetLE16(data + 2);
  const size_t units = GetLE16(data + 4);
  const uint16_t flags = GetLE16(data + 6);
  const int16_t fontId = static_cast<int16_t>(GetLE16(data + 8));
  const Rect rect{int8_t(data[10]), int8_t(data[11]), int8_t(data[12]), int8_t(data[13])};

  graphic.SetProjectData(file);
  graphic.LoadFontTable(tableAt < size ? file.subspan(tableAt) : std::span<const uint8_t>());

  std::u16string text;
  for (size_t i = 0; i < units && textAt + 2 * i + 1 < size; ++i) {
    text.push_back(static_cast<char16_t>(GetLE16(data + textAt + 2 * i)));
  }
  screen.Clear();
  graphic.DrawText(rect, fontId, flags, 0xFFFF, 0x0000, text);
  graphic.DrawText(rect, fontId, flags ^ 0x0200, 0x07E0, 0xF800, text);
  graphic.MeasureText(fontId, text, rect.Width());
  graphic.MeasureText(fontId, text, 0);
  const std::string_view ansi(reinterpret_cast<const char*>(data) + 16, size - 16);
  graphic.DrawTextAnsi(rect, fontId, flags, 0x001F, 0xFFE0, ansi.substr(0, 64));
  for (int i = 0; i < graphic.FontCount(); ++i) {
    if (auto f = graphic.FindFont(static_cast<int16_t>(i))) f->Find(static_cast<char16_t>(i));
  }
  return 0;
}
