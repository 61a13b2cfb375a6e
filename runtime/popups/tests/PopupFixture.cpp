/*
 * Builds popup project descriptions for the popup tests and gives the rig its input and pixel
 * helpers. Each layout function returns fixed geometry; PopupSectionJson turns a layout into an
 * ordered field list through Fields, padding to the offsets each popup kind reads and optionally
 * cutting the tail to mimic a damaged definition. PopupProject gathers those sections into a
 * screen project. The PopupRig methods then click keys, forward keyboard input to the open popup's
 * handler, and snapshot or restore screen pixels, which ExpectText uses to compare drawn text
 * without leaving traces on screen.
 */
#include "runtime/popups/tests/PopupFixture.h"

#include <cstdio>

#include "runtime/HostWindow.h"
#include "runtime/draw/Graphic.h"

namespace kv::test {

namespace {

// Keys in rows of `perRow`, each w x h, `step` apart, from (x0, y0).
std::vector<FixtureKey> Grid(const std::vector<int>& codes, int perRow, int x0, int y0, int w, int h, int stepX,
                             int stepY) {
  // Keys fill rows left to right; for example NumericLayout's sixth key (i = 5, perRow 4) gets
  // column 1, row 1, so left = 160 + 36 = 196 and top = 56 + 34 = 90, giving {196, 90, 230, 120}.
  std::vector<FixtureKey> keys;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int c = int(i) % perRow, r = int(i) / perRow;
    const int l = x0 + c * stepX, t = y0 + r * stepY;
    keys.push_back({Rect{l, t, l + w, t + h}, codes[i]});
  }
  return keys;
}

Json RectJson(const Rect& r) { return Json::array({r.left, r.top, r.right, r.bottom}); }

// A single picture (u16 width, u16 height, 4 bytes, packed rows) of one colour.
Json SolidPicture(const char* name, int w, int h, uint16_t colour) {
  std::string hex;
  // Each pixel adds six characters, two hex bytes and their spaces; the extra 32 is only slack.
  hex.reserve(size_t(w) * size_t(h) * 6 + 32);
  char b[8];
  // The low byte is written before the high byte, and the six characters plus the terminator fit
  // in `b`.
  std::snprintf(b, sizeof b, "%02X %02X ", colour & 0xFF, colour >> 8);
  for (int i = 0; i < w * h; ++i) hex += b;
  return F("store", Json{{"name", name},
                         {"fields", Json::array({F("u16", w), F("u16", h), F("zeros", 4), F("hex", hex)})}});
}

// An image of one colour covering w x h.
Json SolidImage(const char* name, int w, int h, uint16_t colour) {
  return F("store", Json{{"name", name}, {"size", {w, h}}, {"image", Fill(colour)}});
}

// Fields with their byte counts, so a section can be cut at any length.
struct Fields {
  // `sizes` runs parallel to `list`, one byte count per field, and `size` is their sum.
  Json list = Json::array();
  size_t size = 0;
  void Add(Json f, size_t n) {
    list.push_back(std::move(f));
    sizes.push_back(n);
    size += n;
  }
  // Stored pictures count as zero bytes, so they never shift the offsets of the byte fields.
  void Store(Json f) { list.push_back(std::move(f)), sizes.push_back(0); }
  void PadTo(size_t at) {
    if (at > size) Add(F("zeros", int(at - size)), at - size);
  }
  // The first `n` bytes (zeros make up a field cut in two).
  Json Cut(size_t n) {
    // Whole trailing fields are dropped until the total fits, then zeros restore the exact length;
    // for example fields of 8 and 8 bytes cut to 12 keep the first 8 and add 4 zeros. Stores at
    // the front are zero bytes, so they are never dropped.
    while (size > n) {
      size -= sizes.back();
      sizes.pop_back();
      list.erase(list.size() - 1);
    }
    PadTo(n);
    return list;
  }
  std::vector<size_t> sizes;
};

}  // namespace

PopupLayout NumericLayout() {
  PopupLayout l;
  l.id = 70;
  l.popup = {150, 10, 310, 200};
  l.display = {160, 18, 300, 48};
  l.keys = Grid({7, 8, 9, 14, 4, 5, 6, 15, 1, 2, 3, 13, 0, 46, 45, 27}, 4, 160, 56, 34, 30, 36, 34);
  l.size = 400;
  return l;
}

PopupLayout HexLayout() {
  PopupLayout l;
  l.id = 114;
  l.popup = {150, 10, 310, 200};
  l.display = {158, 18, 302, 48};
  l.text = {162, 20, 298, 46};
  l.keys = Grid({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 65, 66, 67, 68, 69, 70, 14, 15, 13, 27}, 5, 158, 56, 28, 30, 30, 34);
  l.size = 494;
  return l;
}

PopupLayout DateTimeLayout() {
  PopupLayout l;
  l.id = 92;
  l.popup = {150, 10, 310, 200};
  l.display = {158, 18, 302, 48};
  l.keys = Grid({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 16, 17, 13, 27}, 5, 158, 56, 28, 30, 30, 34);
  l.size = 400;
  return l;
}

PopupLayout IpLayout() {
  PopupLayout l;
  l.id = 94;
  l.popup = {150, 10, 310, 200};
  l.display = {158, 18, 302, 48};
  l.text = {162, 20, 298, 46};
  l.keys = Grid({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 15, 16, 17, 13, 27}, 5, 158, 56, 28, 30, 30, 34);
  l.size = 400;
  return l;
}

Json PopupSectionJson(const PopupLayout& l, size_t cut, int keyShift) {
  // The id suffix keeps picture names distinct when several sections share one project.
  const std::string tag = std::to_string(l.id);
  const std::string pad = "pad" + tag, up = "up" + tag, down = "down" + tag;
  // Every key picture uses the first key's size; with no keys a 1 x 1 picture is used instead.
  const int kw = l.keys.empty() ? 1 : l.keys[0].rect.Width(), kh = l.keys.empty() ? 1 : l.keys[0].rect.Height();
  Fields f;
  // Only these two kinds write a size for the down picture in each key record.
  const bool pictureKeys = l.id == 70 || l.id == 114;
  if (l.id == 70 || l.id == 92) f.Store(SolidPicture(pad.c_str(), l.popup.Width(), l.popup.Height(), kPad));
  if (pictureKeys) {
    f.Store(SolidPicture(up.c_str(), kw, kh, kKeyUp));
    f.Store(SolidPicture(down.c_str(), kw, kh, kKeyDown));
  } else {
    f.Store(SolidImage(up.c_str(), kw, kh, kKeyUp));
    f.Store(SolidImage(down.c_str(), kw, kh, kKeyDown));
  }
  f.Add(F("zeros", 6), 6);
  f.Add(F("rect", RectJson(l.popup)), 8);
  f.Add(F("rect", RectJson(l.display)), 8);
  // Sections 70 and 92 reference a pad picture (6 bytes); the others carry a text rectangle (8
  // bytes) instead.
  if (l.id == 70 || l.id == 92) {
    f.Add(F("size16", pad), 2);
    f.Add(F("offset", pad), 4);
  } else {
    f.Add(F("rect", RectJson(l.text)), 8);
  }
  if (l.id == 114) {
    f.Add(F("color", kHexBack), 2);
    f.Add(F("zeros", 2), 2);
    f.Add(F("u8", 1), 1);
    f.Add(F("u8", 0), 1);
  }
  for (const FixtureKey& k : l.keys) {
    // The shift moves only the horizontal edges, so a large shift pushes keys past the screen's
    // right side.
    const Rect r{k.rect.left + keyShift, k.rect.top, k.rect.right + keyShift, k.rect.bottom};
    f.Add(F("rect", RectJson(r)), 8);
    f.Add(F("u8", k.code), 1);
    f.Add(F("u8", 0), 1);
    f.Add(F("size16", up), 2);
    if (pictureKeys) f.Add(F("size16", down), 2);
    f.Add(F("offset", up), 4);
    f.Add(F("offset", down), 4);
  }
  switch (l.id) {
    case 70:
      // The header (28 bytes) plus 16 keys of 22 bytes ends at 380, so 18 zeros bring the trailing
      // u16 to offset 398 and the section to its full 400 bytes.
      f.PadTo(398);
      f.Add(F("u16", 1), 2);
      break;
    case 92:
      // Worked numbers: 28 + 14 keys of 20 bytes = 308, padded to 317, plus one byte gives the 318
      // bytes the rules test needs.
      f.PadTo(317);
      f.Add(F("u8", 1), 1);
      break;
    case 94:
      // 30 + 15 keys of 20 bytes = 330, padded to 344; the byte and the colour end at 347.
      f.PadTo(344);
      f.Add(F("u8", 1), 1);
      f.Add(F("color", kHexBack), 2);
      break;
    default:
      break;
  }
  f.PadTo(l.size);
  // `cut` bytes come off the end; 0 writes the full `l.size`.
  return Json{{"id", l.id}, {"fields", f.Cut(l.size - cut)}};
}

Json PopupProject(const Json& objects, const std::vector<PopupLayout>& popups, const Json& extraSections) {
  Json d = WithTestFont(ScreenProject(objects, kRawDevice, kBlack));
  d["buzzer"] = Json::array({Json{{"id", 1}, {"on", true}, {"period", 0}}});
  Json sections = Json::array();
  for (const PopupLayout& l : popups) sections.push_back(PopupSectionJson(l));
  for (const Json& s : extraSections) sections.push_back(s);
  // The sections key is left out entirely when there are none.
  if (!sections.empty()) d["sections"] = sections;
  return d;
}

Json Field87(const Var& v, int decimals, uint16_t formatWord, int type) {
  const std::vector<int> rect{10, 10, 110, 30};
  // The text rectangle is the field inset by 2 pixels, here {12, 12, 108, 28}.
  const std::vector<int> text{rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[3] - 2};
  return InputObj(type, type, rect,
                  Json::array({F("color", kWhite), F("u8", 0), F("u8", 1), F("color", kBlue), F("color", kYellow),
                               F("u16", formatWord), F("u8", 0), F("u8", decimals), F("rect", text),
                               F("var", v.json()), F("u32", 0)}));
}

Json Field31(const Var& v, int decimals) {
  return InputObj(
      31, 31, {10, 40, 110, 60},
      Json::array({Json{{"store", {{"name", "face31"}, {"pictureBlock", {{"fill", "#808080"}, {"width", 100},
                                                                           {"height", 20}}}}}},
                   F("u16", 0x0012), F("rect", {12, 42, 108, 58}), F("color", kBlue), F("color", kYellow),
                   F("offset", "face31"), F("size16", "face31"), F("u16", 0), F("u32", 0), F("u8", 1), F("u8", 0),
                   F("u8", 0), F("u8", decimals), F("var", v.json()), F("u32", 0)}));
}

Json Clock77(int dateCode, int timeCode) {
  return InputObj(77, 77, {10, 70, 140, 90},
                  Json::array({F("u8", 1), F("u8", 0), F("color", kWhite), F("u16", 0x0011), F("color", kBlue),
                               F("color", kYellow), F("u8", dateCode), F("u8", timeCode), F("rect", {12, 72, 138, 88}),
                               F("zeros", 8)}));
}

Json Ip95(const Var& v) {
  return InputObj(95, 95, {10, 100, 110, 120},
                  Json::array({F("color", kWhite), F("u8", 0), F("u8", 1), F("color", kBlue), F("color", kYellow),
                               F("u16", 0x0011), F("rect", {12, 102, 108, 118}), F("var", v.json()), F("u32", 0)}));
}

// Integer division rounds the centre down; the rectangle is returned unchanged.
Rect Centre(const Rect& r, int* x, int* y) {
  *x = (r.left + r.right) / 2;
  *y = (r.top + r.bottom) / 2;
  return r;
}

void PopupRig::ClickKey(const PopupLayout& layout, int code) {
  // Only the first key with the code is clicked.
  for (const FixtureKey& k : layout.keys)
    if (k.code == code) {
      int x, y;
      Centre(k.rect, &x, &y);
      Click(x, y);
      return;
    }
  // ADD_FAILURE records the failure but lets the test continue.
  ADD_FAILURE() << "no key " << code << " in section " << layout.id;
}

bool PopupRig::KeyDown(uint16_t key, uint8_t shift) {
  PopupKeyHandler* h = host.keyHandler();
  // Without an open popup's handler the key is reported as not taken.
  return h != nullptr && h->KeyDown(key, shift);
}

void PopupRig::Char(char16_t ch) {
  if (PopupKeyHandler* h = host.keyHandler()) h->KeyPress(ch);
}

void PopupRig::Type(std::u16string_view text) {
  for (char16_t ch : text) Char(ch);
}

bool PopupRig::AnyOpen() const { return popups::AnyPopupOpen(ctx); }

std::vector<uint16_t> PopupRig::Grab(const Rect& r) {
  std::vector<uint16_t> px;
  // Pixels are collected row by row with right and bottom exclusive; Put expects exactly this
  // order and count.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) px.push_back(Px(x, y));
  return px;
}

void PopupRig::Put(const Rect& r, const std::vector<uint16_t>& px) {
  size_t i = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x, ++i) host.Screen().FillRect(x, y, x + 1, y + 1, px[i]);
}

std::optional<int32_t> PopupRig::LastWrite() const {
  // Empty when no job exists or the latest job holds no write.
  if (plc.jobs().empty() || plc.jobs().back().empty()) return std::nullopt;
  return plc.jobs().back().back().value;
}

void ExpectText(PopupRig& rig, const Rect& rect, uint16_t flags, const std::string& text, uint16_t ground) {
  const std::vector<uint16_t> shown = rig.Grab(rect);
  // The expected text is drawn over the real screen, grabbed, and the original pixels put back, so
  // the check leaves the screen as it was.
  rig.host.Screen().FillRect(rect.left, rect.top, rect.right, rect.bottom, ground);
  rig.graphic.DrawTextAnsi(rect, 1, flags, 0x0000, 0xFFFF, text);
  const std::vector<uint16_t> expected = rig.Grab(rect);
  rig.Put(rect, shown);
  EXPECT_EQ(shown, expected) << "expected \"" << text << "\"";
}

}  // namespace kv::test
