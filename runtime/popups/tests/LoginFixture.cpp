/*
 * Builds the raw bytes and JSON descriptions of the login, login-dialog, keyboard and user-list
 * sections that the popup tests load, and wraps a ScreenRig whose clock, mouse queue and cycle
 * those tests drive. The key rectangles written into the sections come from the same helpers
 * (LoginKey, KeyboardKey, UserRow, UserListKey) that tests use to aim clicks, so a click at a
 * key's centre lands on the key the runtime draws. PopupProject always puts the login section
 * first and the given sections after it. PopupRig calls UsePopups when constructed, and Open wires
 * the runtime steps only once the project has opened.
 */
#include "runtime/popups/tests/LoginFixture.h"

#include <cstdio>

#include "platform/ByteOrder.h"
#include "runtime/RuntimeContext.h"
#include "runtime/TKVPictoformRT.h"

namespace kv::test::popups {

namespace {

// The F tag ("u8", "u16", "rect") selects how the value is written into the section; RectF writes
// the edges in left, top, right, bottom order.
Json U8(int v) { return F("u8", v); }
Json U16(int v) { return F("u16", v); }
Json RectF(const Rect& r) { return F("rect", {r.left, r.top, r.right, r.bottom}); }

// Two uppercase hex digits per byte, so a 28-byte login head becomes 56 characters; b holds both
// digits plus the terminator snprintf adds.
std::string HexOf(const std::vector<uint8_t>& bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

// Pads the fields of a section to `size` bytes (or cuts the last zeros).
void PadTo(Json& fields, size_t written, size_t size) {
  // Appends one zeros field for the gap; for example 362 requested against 333 written adds 29
  // zero bytes. When size is at most written, nothing is added.
  if (size > written) fields.push_back(F("zeros", int(size - written)));
}

// The three codes a key sends, one per keyboard level; KeyboardKey matches only the first.
struct KeySpec {
  uint8_t codes[3];
};
constexpr KeySpec kKeyboardKeys[] = {{{'a', 'A', '1'}},  {{'b', 'B', '2'}},  {{'/', '/', '/'}}, {{' ', ' ', ' '}},
                                     {{13, 13, 13}},     {{27, 27, 27}},     {{14, 14, 14}},    {{15, 15, 15}},
                                     {{16, 16, 16}},     {{17, 17, 17}},     {{18, 18, 18}},    {{19, 19, 19}},
                                     {{20, 20, 20}},     {{21, 21, 21}},     {{22, 22, 22}},    {{'?', '?', '?'}}};
// The position in this array fixes a key's cell in LoginKey's three-column grid, so 0 sits under 7
// and Enter and Escape complete the last row.
constexpr int kLoginCodes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 13, 27};

// Ten keys per row on a 28 px pitch, with 26 px keys (the kbUp size) and rows 30 px apart; index
// 12 gives column 2, row 1, i.e. {76, 90, 102, 116}.
Rect KeyboardKeyAt(size_t i) {
  const int col = int(i % 10), row = int(i / 10);
  return {20 + col * 28, 60 + row * 30, 46 + col * 28, 86 + row * 30};
}

}  // namespace

// The 28-byte fixed part holds the login screen at 4, the logout screen at 6, the logout time at
// 8, the level variable from 16, the flags at 26 and the user count at 27; all other bytes stay
// zero. A logoutScreen of -2 is stored as 0xFFFE.
std::vector<uint8_t> LoginSectionBytes(const LoginSpec& spec) {
  std::vector<uint8_t> b(28, 0);
  PutLE16(b.data() + 4, uint16_t(spec.loginScreen));
  PutLE16(b.data() + 6, uint16_t(spec.logoutScreen));
  PutLE32(b.data() + 8, spec.logoutHundredths);
  LevelVar().ref().ToBytes(b.data() + 16);
  b[26] = uint8_t(spec.flags);
  // A negative count means the real number of entries; a larger value lets a test claim more users
  // than the bytes hold.
  b[27] = uint8_t(spec.count >= 0 ? spec.count : int(spec.users.size()));
  for (const UserSpec& u : spec.users) {
    // In each 36-byte entry, byte 0 is the level, 2 and 3 are the password and name lengths, 4..11
    // are the password digits and 12..35 are up to 12 UTF-16 characters; byte 1 stays zero.
    uint8_t e[36] = {};
    e[0] = uint8_t(u.level);
    e[2] = uint8_t(u.passwordLength >= 0 ? u.passwordLength : int(u.password.size()));
    e[3] = uint8_t(u.nameLength >= 0 ? u.nameLength : int(u.name.size()));
    // Each character becomes its digit value ('7' becomes 7), the same form the tests' Digits
    // produces. At most 8 digits and 12 name characters are stored, whatever passwordLength or
    // nameLength say.
    for (size_t i = 0; i < u.password.size() && i < 8; ++i) e[4 + i] = uint8_t(u.password[i] - '0');
    for (size_t i = 0; i < u.name.size() && i < 12; ++i) PutLE16(e + 12 + 2 * i, u.name[i]);
    b.insert(b.end(), e, e + 36);
  }
  return b;
}

Json LoginSectionJson(const LoginSpec& spec) {
  // The section's id is 53, and its content is one hex field holding the login bytes.
  return Json{{"id", 53}, {"fields", Json::array({F("hex", HexOf(LoginSectionBytes(spec)))})}};
}

// Three columns on a 48 px pitch, with 44 x 33 keys (the loginKeyUp size) and rows 37 px apart.
// Code 0 is at index 9, so it lands in column 0, row 3: {90, 177, 134, 210}. A code missing from
// kLoginCodes gives an empty Rect.
Rect LoginKey(int code) {
  for (int i = 0; i < 12; ++i)
    if (kLoginCodes[i] == code) {
      const int col = i % 3, row = i / 3;
      return {90 + col * 48, 66 + row * 37, 134 + col * 48, 99 + row * 37};
    }
  return {};
}

Json LoginDialogSection(size_t size) {
  const int pw = kLoginPopup.Width(), ph = kLoginPopup.Height();
  // The picture is its width and height as LE16, two zero words, then one 16-bit pixel per point,
  // all kPicture; for the 160 x 200 popup that is 8 + 64000 bytes.
  std::vector<uint8_t> picture(8 + size_t(pw) * size_t(ph) * 2);
  PutLE16(picture.data(), uint16_t(pw));
  PutLE16(picture.data() + 2, uint16_t(ph));
  for (size_t i = 8; i < picture.size(); i += 2) PutLE16(picture.data() + i, kPicture);
  Json f = Json::array();
  // The stores are named blobs, and the "size16" and "offset" fields below refer to them by name
  // rather than by position.
  f.push_back(F("store", Json{{"name", "loginPicture"}, {"fields", Json::array({F("hex", HexOf(picture))})}}));
  f.push_back(F("store", Json{{"name", "loginKeyUp"}, {"size", {44, 33}}, {"image", Fill(kKeyUp)}}));
  f.push_back(F("store", Json{{"name", "loginKeyDown"}, {"size", {44, 33}}, {"image", Fill(kKeyDown)}}));
  // One image per message, in kMessageColour's order, so each message state shows as its own solid
  // colour.
  for (int m = 0; m < 4; ++m)
    f.push_back(F("store", Json{{"name", "loginMessage" + std::to_string(m)},
                                {"size", {kLoginMessage.Width(), kLoginMessage.Height()}},
                                {"imageList", Fill(kMessageColour[m])}}));
  // Six zero bytes open the fixed part, ahead of the popup and display rectangles.
  f.push_back(F("zeros", 6));
  f.push_back(RectF(kLoginPopup));
  f.push_back(RectF(kLoginDisplay));
  f.push_back(F("size16", "loginPicture"));
  f.push_back(F("offset", "loginPicture"));
  // Each of the 12 keys gets its rectangle, its code, a zero byte, the size of the up image and
  // the offsets of the up and down images; every key shares the same two images.
  for (int code : kLoginCodes) {
    f.push_back(RectF(LoginKey(code)));
    f.push_back(U8(code));
    f.push_back(U8(0));
    f.push_back(F("size16", "loginKeyUp"));
    f.push_back(F("offset", "loginKeyUp"));
    f.push_back(F("offset", "loginKeyDown"));
  }
  for (int m = 0; m < 4; ++m) {
    f.push_back(RectF(kLoginMessage));
    f.push_back(U16(0));
    f.push_back(F("size16", "loginMessage" + std::to_string(m)));
    f.push_back(F("offset", "loginMessage" + std::to_string(m)));
  }
  f.push_back(U8(16));  // font of the asterisks
  // 333 is taken as the length the fields above write, so the default 362 adds 29 zeros.
  PadTo(f, 333, size);
  // Below 333 the built field list is dropped, and the section is just size zero bytes, shorter
  // than the 333 the runtime needs.
  if (size < 333) {
    // A short definition: the same fields, cut.
    Json cut = Json::array({F("zeros", int(size))});
    return Json{{"id", 88}, {"fields", cut}};
  }
  return Json{{"id", 88}, {"fields", f}};
}

// Only the level-0 code is matched; an unknown code gives an empty Rect.
Rect KeyboardKey(int code) {
  for (size_t i = 0; i < std::size(kKeyboardKeys); ++i)
    if (kKeyboardKeys[i].codes[0] == code) return KeyboardKeyAt(i);
  return {};
}

Json KeyboardSection(size_t size) {
  Json f = Json::array();
  // Both key images are 26 x 26, the size of a KeyboardKeyAt cell.
  f.push_back(F("store", Json{{"name", "kbUp"}, {"size", {26, 26}}, {"image", Fill(kKeyUp)}}));
  f.push_back(F("store", Json{{"name", "kbDown"}, {"size", {26, 26}}, {"image", Fill(kKeyDown)}}));
  f.push_back(F("zeros", 6));
  f.push_back(RectF(kKeyboardPopup));
  f.push_back(RectF(kKeyboardDisplay));
  f.push_back(RectF(kKeyboardText));
  // The section always has 38 key slots. Only the first 16, the entries of kKeyboardKeys, are
  // filled; each other slot is 24 zero bytes, the length of a filled slot.
  for (size_t i = 0; i < 38; ++i) {
    if (i >= std::size(kKeyboardKeys)) {
      f.push_back(F("zeros", 24));
      continue;
    }
    f.push_back(RectF(KeyboardKeyAt(i)));
    // The three level codes, followed by font 16 for the label.
    for (uint8_t c : kKeyboardKeys[i].codes) f.push_back(U8(c));
    f.push_back(U8(16));
    f.push_back(F("size16", "kbUp"));
    f.push_back(U16(0));
    f.push_back(F("offset", "kbUp"));
    f.push_back(F("offset", "kbDown"));
  }
  // The trailer holds the key and label colours and font 16, ending at the 960 bytes the runtime
  // needs.
  f.push_back(F("zeros", 10));
  f.push_back(U16(kKeyboardColour));
  f.push_back(U16(kLabelColour));
  f.push_back(U8(1));
  f.push_back(F("zeros", 2));
  f.push_back(U8(16));
  // Unlike LoginDialogSection, a short size is checked before padding; below 960 the section is
  // only zeros. The default 1100 pads 140 zeros after the 960 written.
  if (size < 960) return Json{{"id", 93}, {"fields", Json::array({F("zeros", int(size))})}};
  PadTo(f, 960, size);
  return Json{{"id", 93}, {"fields", f}};
}

// Rows are 20 px tall on a 22 px pitch, so row 5 ends at 156, above the keys at 160; a row 6 would
// reach 178 and overlap them.
Rect UserRow(int row) { return {70, 26 + row * 22, 250, 46 + row * 22}; }

// Codes 38 and 40 share the row at y 160. Any other code gets the bottom row, which is Escape's.
Rect UserListKey(int code) {
  if (code == 38) return {70, 160, 150, 180};
  if (code == 40) return {170, 160, 250, 180};
  return {70, 184, 250, 204};  // 27
}

// The section is a 32-byte head, then a 2-byte offset for each top-level element, then every
// element in creation order, with each element opening with a 12-byte head (size, kind, flags,
// rectangle). Only the outer frame and the keys are top-level; each row's frames and name text are
// reached only through a key's up and down lists.
Json UserListSection(int rows) {
  // Elements after the head; offsets are from the section start.
  struct Elem {
    std::vector<uint8_t> b;
  };
  std::vector<Elem> elems;
  std::vector<size_t> top;
  const auto head = [](uint8_t kind, uint8_t flags, const Rect& r, size_t size) {
    std::vector<uint8_t> b(size, 0);
    PutLE16(b.data(), uint16_t(size));
    b[2] = kind;
    b[3] = flags;
    PutLE16(b.data() + 4, uint16_t(r.left));
    PutLE16(b.data() + 6, uint16_t(r.top));
    PutLE16(b.data() + 8, uint16_t(r.right));
    PutLE16(b.data() + 10, uint16_t(r.bottom));
    return b;
  };
  // A kind-100 frame of 18 bytes: the style at 12, then the frame colour at 14 and the fill at 16.
  const auto frame = [&](const Rect& r, int style, uint16_t fill) {
    std::vector<uint8_t> b = head(100, 0, r, 18);
    b[12] = uint8_t(style);
    b[13] = 1;
    PutLE16(b.data() + 14, kListFrame);
    PutLE16(b.data() + 16, fill);
    elems.push_back({b});
    return elems.size() - 1;
  };
  // A kind-101 name text of 26 bytes: font 16 at 12, the row index at 13 and kRowFace at 18; bytes
  // 20..25 stay zero.
  const auto name = [&](const Rect& r, int row) {
    std::vector<uint8_t> b = head(101, 0x01, r, 26);
    b[12] = 16;
    b[13] = uint8_t(row);
    PutLE16(b.data() + 14, 0x111);
    PutLE16(b.data() + 16, 0x0000);
    PutLE16(b.data() + 18, kRowFace);
    elems.push_back({b});
    return elems.size() - 1;
  };
  // Keys refer to elements by index here; the offsets are filled in below.
  struct KeyRef {
    size_t elem;
    std::vector<size_t> up, down;
  };
  std::vector<KeyRef> keyRefs;
  // A kind-103 key: an 18-byte head plus two bytes per listed element. The offsets cannot be
  // written yet, because headSize depends on how many top-level elements there will be, so keyRefs
  // records which element indices to patch later.
  const auto key = [&](const Rect& r, int code, int row, std::vector<size_t> up, std::vector<size_t> down) {
    std::vector<uint8_t> b = head(103, 0x02, r, 18 + 2 * (up.size() + down.size()));
    b[12] = uint8_t(code);
    b[13] = uint8_t(row);
    PutLE16(b.data() + 14, uint16_t(up.size()));
    PutLE16(b.data() + 16, uint16_t(down.size()));
    elems.push_back({b});
    keyRefs.push_back({elems.size() - 1, std::move(up), std::move(down)});
    return elems.size() - 1;
  };

  top.push_back(frame(kUserListPopup, 2, kListFrame));
  for (int r = 0; r < rows; ++r) {
    const Rect row = UserRow(r);
    const Rect inner{row.left + 3, row.top + 2, row.right - 3, row.bottom - 2};
    // The declarators run in order, so each row adds its up frame, down frame and name before its
    // key. The name is listed in both the up and the down list.
    const size_t up = frame(row, 2, kRowFace), down = frame(row, 1, kRowFace), text = name(inner, r);
    top.push_back(key(row, 13, r, {up, text}, {down, text}));
  }
  for (int code : {38, 40, 27}) {
    const Rect k = UserListKey(code);
    // Which of the two frames is created first is unspecified, but the offsets are later looked up
    // by index, so either order gives the right bytes.
    top.push_back(key(k, code, 0, {frame(k, 2, kRowFace)}, {frame(k, 1, kRowFace)}));
  }
  // For example, with rows = 2, top holds 1 frame + 2 row keys + 3 keys = 6, so headSize is 44.
  // The outer frame then sits at 44, row 0's up frame at 62, its down frame at 80, its name at 98
  // and its key at 124.
  const size_t headSize = 32 + 2 * top.size();
  std::vector<size_t> offsets;
  size_t at = headSize;
  for (const Elem& e : elems) {
    offsets.push_back(at);
    at += e.b.size();
  }
  for (const KeyRef& k : keyRefs) {
    std::vector<uint8_t>& b = elems[k.elem].b;
    size_t p = 18;
    // The expression (p += 2) - 2 writes at p before advancing, so the first offset lands at byte
    // 18, right after the key's head, with the up list first and then the down list.
    for (size_t i : k.up) PutLE16(b.data() + (p += 2) - 2, uint16_t(offsets[i]));
    for (size_t i : k.down) PutLE16(b.data() + (p += 2) - 2, uint16_t(offsets[i]));
  }
  // The head holds the row count at 4, the popup rectangle at 20..27 and the top-level count at
  // 30; its other bytes stay zero. Every offset is truncated to 16 bits.
  std::vector<uint8_t> s(headSize, 0);
  PutLE16(s.data() + 4, uint16_t(rows));
  PutLE16(s.data() + 20, uint16_t(kUserListPopup.left));
  PutLE16(s.data() + 22, uint16_t(kUserListPopup.top));
  PutLE16(s.data() + 24, uint16_t(kUserListPopup.right));
  PutLE16(s.data() + 26, uint16_t(kUserListPopup.bottom));
  PutLE16(s.data() + 30, uint16_t(top.size()));
  for (size_t i = 0; i < top.size(); ++i) PutLE16(s.data() + 32 + 2 * i, uint16_t(offsets[top[i]]));
  for (const Elem& e : elems) s.insert(s.end(), e.b.begin(), e.b.end());
  return Json{{"id", 113}, {"fields", Json::array({F("hex", HexOf(s))})}};
}

namespace {
// The JSON form of the variable StringVarRef describes: area M (the flag area), type 19, byte 80,
// 12 bytes, at most 10 characters.
Json StringVarJson() { return Json{{"area", "M"}, {"type", 19}, {"byte", 80}, {"size", 12}, {"stringLength", 10}}; }
}  // namespace

TDMGR_VarRef StringVarRef() {
  TDMGR_VarRef ref;
  ref.area = kDmgrAreaFlags;
  ref.type = kDmgrString;
  ref.address = 80;
  ref.size = 12;
  ref.bit = 10;  // the maximum length
  return ref;
}

// The text rectangle is the field's rectangle inset by 2 px on each side, and the variable is the
// one StringVarRef describes.
Json StringField(const Rect& r) {
  // Frame colour, style, font, background, text colour, format, width,
  // decimals, text rectangle, variable, last value, room for the string.
  Json o = Obj(87, {r.left, r.top, r.right, r.bottom},
               Json::array({F("color", 0), F("u8", 0), F("u8", 16), F("color", 0xFFFF), F("color", 0), F("u16", 0x11),
                            F("u8", 0), F("u8", 0), F("rect", {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}),
                            F("var", StringVarJson()), F("u32", 0), F("zeros", 12)}));
  o["input"] = true;
  return o;
}

// Id 16 is the font number the sections write with U8(16), and the one MessageBoxTest passes.
Json PopupFont() { return Json{{"id", 16}, {"family", "DejaVu Sans"}, {"pixelHeight", 12}, {"ascii", true}}; }

Json PopupProject(const LoginSpec& login, const std::vector<Json>& sections, const Json& objects) {
  // Starts from ScreenProject's single screen, sets a 320 x 240 screen, adds screens 2-4 with
  // solid backgrounds, and replaces the font list with PopupFont alone.
  Json d = ScreenProject(objects);
  d["project"]["width"] = kScreenW;
  d["project"]["height"] = kScreenH;
  d["screens"].push_back(Json{{"number", 2}, {"background", kGreen}});
  d["screens"].push_back(Json{{"number", 3}, {"background", kBlue}});
  d["screens"].push_back(Json{{"number", 4}, {"background", kYellow}});
  d["fonts"] = Json::array({PopupFont()});
  // MessageBoxTest expects exactly one sound per button press, made by this buzzer.
  d["buzzer"] = Json::array({Json{{"id", 1}, {"on", true}}});  // the click
  Json s = Json::array();
  // The login section always comes first, followed by the given sections in order.
  s.push_back(LoginSectionJson(login));
  for (const Json& j : sections) s.push_back(j);
  d["sections"] = s;
  return d;
}

// UsePopups runs before any Open.
PopupRig::PopupRig() { rig.UsePopups(); }

bool PopupRig::Open(const Json& description, const std::string& name) {
  // WireRuntimeSteps runs only after a successful open; on failure nothing is wired.
  if (!rig.Open(description, name)) return false;
  WireRuntimeSteps(rig.ctx);
  return true;
}

// The clock moves before the cycle, so any timing inside the cycle sees ms more elapsed, 10 by
// default.
void PopupRig::Cycle(uint32_t ms) {
  rig.ctx.now += ms;
  RuntimeCycle(rig.ctx);
}

// Each event gets its own cycle, so a press and its release are handled in separate cycles.
void PopupRig::Event(int x, int y, uint8_t kind) {
  rig.host.mouse().queue().Push({x, y, kind});
  Cycle();
}

void PopupRig::Click(int x, int y) {
  Event(x, y, kInputPress);
  Event(x, y, kInputRelease);
}

// Integer midpoints: the rectangle {90, 177, 134, 210} is clicked at (112, 193).
void PopupRig::ClickCentre(const Rect& r) { Click((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
void PopupRig::PressCentre(const Rect& r) { Event((r.left + r.right) / 2, (r.top + r.bottom) / 2, kInputPress); }
void PopupRig::ReleaseCentre(const Rect& r) { Event((r.left + r.right) / 2, (r.top + r.bottom) / 2, kInputRelease); }

// For an empty rectangle both sides are 0, so it counts as all of any colour.
bool PopupRig::AllOf(const Rect& r, uint16_t colour) { return Count(r, colour) == r.Width() * r.Height(); }

// The range is half-open, so the right column and bottom row are left out, matching Width() *
// Height() in AllOf.
int PopupRig::Count(const Rect& r, uint16_t colour) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += rig.Px(x, y) == colour;
  return n;
}

int32_t PopupRig::Value(const Var& v) {
  // -99999 is what the caller gets if GetValue leaves the output untouched.
  int32_t value = -99999;
  rig.plc.GetValue(v.ref(), &value);
  return value;
}

}  // namespace kv::test::popups
