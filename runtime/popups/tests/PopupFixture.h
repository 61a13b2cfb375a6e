#pragma once
// Projects with the keypad and dialog sections written byte by byte (so the
// tests do not depend on how a builder lays popups out), a screen rig with
// the real popups, and the key geometry the tests click on.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/draw/Rect.h"
#include "runtime/tests/ScreenRig.h"

namespace kv::test {

// Colours of the fixture's pictures.
constexpr uint16_t kPad = 0xC618, kKeyUp = 0xD69A, kKeyDown = 0x0210, kHexBack = 0x4208;

// One key: its rectangle and code.
struct FixtureKey {
  Rect rect;
  int code = 0;
};

// A popup section as the fixture writes it.
struct PopupLayout {
  uint16_t id = 0;
  Rect popup, display, text;
  std::vector<FixtureKey> keys;
  size_t size = 0;  // bytes written (the full size unless cut short)
};

// The four popups on a 320 x 240 screen, to the right of the fields
// (x >= 150). Keys are laid out in rows of five (the numeric keypad: four).
PopupLayout NumericLayout();
PopupLayout HexLayout();
PopupLayout DateTimeLayout();
PopupLayout IpLayout();

// The section's fields; `cut` bytes shorter when given (a damaged file),
// and `keyShift` moves every key right by that many pixels.
Json PopupSectionJson(const PopupLayout& layout, size_t cut = 0, int keyShift = 0);

// A project: font 1, the click sound on, `objects` on screen 1 and the
// given popup sections.
Json PopupProject(const Json& objects, const std::vector<PopupLayout>& popups, const Json& extraSections = Json::array());

// Input objects.
Json Field87(const Var& v, int decimals, uint16_t formatWord = 0x0012, int type = 87);
Json Field31(const Var& v, int decimals);
Json Clock77(int dateCode, int timeCode);
Json Ip95(const Var& v);

// A rig with the real popups.
struct PopupRig : ScreenRig {
  PopupRig() { UsePopups(); }
  PopupLayout layout;  // the popup a test works with
  bool OpenProject(const Json& description, const std::string& name) { return Open(description, name); }
  // The centre of the key with `code`; fails the test when there is none.
  void ClickKey(const PopupLayout& layout, int code);
  void Tap(int x, int y) { Click(x, y); }
  // The open popup's keyboard.
  bool KeyDown(uint16_t key, uint8_t shift = 0);
  void Char(char16_t ch);
  void Type(std::u16string_view text);
  bool AnyOpen() const;
  std::vector<uint16_t> Grab(const Rect& r);
  void Put(const Rect& r, const std::vector<uint16_t>& px);
  // The last value written in one job, or nullopt when nothing was written.
  std::optional<int32_t> LastWrite() const;
};

// `text` as the popup draws it into `rect` (black on white, font 1) over
// `ground` (the colour under it), compared with what the screen shows.
void ExpectText(PopupRig& rig, const Rect& rect, uint16_t flags, const std::string& text, uint16_t ground);

Rect Centre(const Rect& r, int* x, int* y);

}  // namespace kv::test
