#pragma once
// Test fixture of the login popups: the login section, the login dialog,
// the user list and the keyboard written as raw sections for kv-pfbuild, and
// a rig whose input hooks open the real popups, driven by the real cycle.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/draw/Rect.h"
#include "runtime/popups/PopupOpeners.h"
#include "runtime/popups/Popups.h"
#include "runtime/tests/ScreenRig.h"

namespace kv::test::popups {

// Colours of the fixtures' pictures.
constexpr uint16_t kPicture = 0x8410, kKeyUp = 0x4208, kKeyDown = 0x2104;
constexpr uint16_t kMessageColour[4] = {0x001F, 0xF81F, 0x07FF, 0xFFE0};  // prompt, wrong, new, repeat
constexpr uint16_t kKeyboardColour = 0x39E7, kLabelColour = 0xFFFF;
constexpr int kScreenW = 320, kScreenH = 240;

// The variable that receives the level.
inline Var LevelVar() { return Var{"M", "INT", 40}; }

struct UserSpec {
  int level = 1;
  std::u16string name;
  std::string password;     // digits
  int nameLength = -1;      // written instead of the real length when >= 0
  int passwordLength = -1;  // likewise
};
struct LoginSpec {
  int loginScreen = 0;
  int logoutScreen = 0;
  uint32_t logoutHundredths = 0;
  int flags = 0x01;  // bit 0 dialog, bit 1 user list
  std::vector<UserSpec> users;
  int count = -1;  // the user count written, when >= 0
};
std::vector<uint8_t> LoginSectionBytes(const LoginSpec& spec);
Json LoginSectionJson(const LoginSpec& spec);

// Section 88 at `size` bytes (362 is the full size; the runtime needs 333).
// Keys 1..9, 0 in a 3 x 4 grid, then Enter (13) and Escape (27).
Json LoginDialogSection(size_t size = 362);
constexpr Rect kLoginPopup{80, 20, 240, 220}, kLoginDisplay{90, 28, 230, 58}, kLoginMessage{92, 30, 228, 56};
Rect LoginKey(int code);

// Section 93 at `size` bytes (1100 full, 960 needed): keys for a/A/1,
// b/B/2, '/', space, Enter, Escape, Backspace, Delete, Left, Right, Home,
// End, Clear, Shift, level 2.
Json KeyboardSection(size_t size = 1100);
constexpr Rect kKeyboardPopup{10, 10, 310, 230}, kKeyboardDisplay{20, 20, 300, 50}, kKeyboardText{24, 24, 296, 46};
Rect KeyboardKey(int code);  // the key of a code on level 0

// Section 113 with `rows` (at most 6) rows of user names (keys with code 13), and keys
// up (38), down (40) and Escape (27).
Json UserListSection(int rows);
constexpr Rect kUserListPopup{60, 20, 260, 210};
Rect UserRow(int row);
Rect UserListKey(int code);
constexpr uint16_t kRowFace = 0xC618, kListFrame = 0x8410;

// A text field (type 87) over a STRING variable of at most 10 characters.
Json StringField(const Rect& r);
TDMGR_VarRef StringVarRef();

// A font with id 16 (the popups' default).
Json PopupFont();
// One screen holding `objects` (and screens 2-4), the click sound on, the login
// section and the raw `sections`.
Json PopupProject(const LoginSpec& login, const std::vector<Json>& sections, const Json& objects = Json::array());

class PopupRig {
 public:
  PopupRig();
  bool Open(const Json& description, const std::string& name);
  // One cycle of the runtime (the clock moves on `ms`).
  void Cycle(uint32_t ms = 10);
  // One input event, taken by the next cycle.
  void Event(int x, int y, uint8_t kind);
  void Click(int x, int y);
  void ClickCentre(const Rect& r);
  void PressCentre(const Rect& r);
  void ReleaseCentre(const Rect& r);
  uint16_t Px(int x, int y) { return rig.Px(x, y); }
  uint16_t Centre(const Rect& r) { return rig.Px((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
  // Every pixel of the rectangle has the colour.
  bool AllOf(const Rect& r, uint16_t colour);
  // Pixels of the colour inside the rectangle.
  int Count(const Rect& r, uint16_t colour);
  PopupWindow* Slot(PopupKind kind) { return rig.ctx.popups[kind]; }
  bool AnyOpen() { return kv::popups::AnyPopupOpen(rig.ctx); }
  int32_t Value(const Var& v);

  const PopupHooks& hooks() const { return rig.popupHooks(); }

  ScreenRig rig;
};

}  // namespace kv::test::popups
