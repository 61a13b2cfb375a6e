/*
 * Drives the PIN login popup. Open checks the login section, the size of the definition and, for a
 * password change, that a user is logged in; it then resets the typed digits and attaches the
 * keys. Touches go through keys_ and typed characters through MapChar, and both end in HandleCode,
 * which fills digits_ or runs Confirm. Confirm either logs in through CheckPassword and may
 * request a screen, or takes a new password twice and stores it with ChangePassword. The flags
 * change_, repeat_ and wrong_ choose the message shown, and typed digits are wiped after each
 * confirmation and on closing.
 */
#include "runtime/popups/LoginDialog.h"

#include "platform/Trace.h"
#include "runtime/LoginSection.h"
#include "runtime/ProjectFile.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/PopupOpeners.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

namespace {

constexpr uint16_t kBlack = 0x0000, kWhite = 0xFFFF;
constexpr uint16_t kAsteriskLayout = 0x111;  // centred both ways, filled

// Type 48 as a login button: u8 level at 22, i16 screen at 24.
constexpr size_t kObjLevel = 22, kObjScreen = 24;

}  // namespace

bool LoginDialog::Open(RuntimeContext& ctx, const LoginRequest& request, Continuation then) {
  if (open_ || AnyPopupOpen(ctx)) return false;
  const LoginSection login(ctx.login);
  if (!login.valid()) {
    TraceLine("VISU: no login section, the login dialog stays closed");
    return false;
  }
  const std::span<const uint8_t> def = PopupSection(ctx, kSectionLoginDialog);
  if (def.size() < logindlg::kMinSize) {
    TraceFmt("VISU: login dialog definition missing or too short (%zu bytes)", def.size());
    return false;
  }
  LoginUser user;
  // A change needs a logged-in user with an entry for the current level, because ChangePassword
  // writes that user's password.
  if (request.changePassword && (ctx.accessLevel == 0 || !login.FindLevel(ctx.accessLevel, &user))) {
    TraceLine("VISU: no user logged in, no password to change");
    return false;
  }
  def_ = def;
  request_.Save(request);
  change_ = request.changePassword;
  // Clears what an earlier opening left, including a half-entered new password.
  repeat_ = wrong_ = false;
  ClearTyped();
  WipeDigits(first_);
  firstCount_ = 0;
  keys_.Attach(def_, KeyArea{logindlg::kKeys, logindlg::kKeyCount, 0, KeyLook::kImages});
  const uint8_t font = def_[logindlg::kFont];
  ctx.popupFont = font ? font : 16;
  Begin(ctx, then);
  return true;
}

int LoginDialog::message() const {
  if (wrong_) return logindlg::kWrong;
  if (!change_) return logindlg::kPrompt;
  return repeat_ ? logindlg::kRepeatPassword : logindlg::kNewPassword;
}

void LoginDialog::Cycle(RuntimeContext& ctx) {
  // The elapsed time is the 16-bit difference, so a wrap still counts right. E.g. since 65000 and
  // now 4000 gives 4536, which is still shown. The message goes once more than 4999 ms have
  // passed.
  if (open_ && wrong_ && uint16_t(uint16_t(ctx.now) - wrongSince_) > logindlg::kWrongShownMs) BackToEntry(ctx);
  Popup::Cycle(ctx);
}

void LoginDialog::Draw(RuntimeContext& ctx) {
  const RecordReader r(def_);
  // The background picture is drawn only when its size is nonzero and a project file is loaded.
  if (const uint16_t size = r.U16(logindlg::kPictureSize); size != 0 && ctx.project)
    DrawPicture(ctx, ctx.project->View(r.U32(logindlg::kPicture), size), r.RectAt(logindlg::kPopupRect).Ordered());
  keys_.DrawAll(ctx);
  DrawDisplay(ctx);
}

// The asterisks of the typed digits, or the message while none are typed.
void LoginDialog::DrawDisplay(RuntimeContext& ctx) {
  const RecordReader r(def_);
  const Rect display = r.RectAt(logindlg::kDisplayRect).Ordered();
  if (count_ != 0 && !wrong_) {
    static constexpr char16_t kStars[] = u"********";
    if (ctx.graphic)
      ctx.graphic->DrawText(display, ctx.popupFont, kAsteriskLayout, kBlack, kWhite,
                            std::u16string_view(kStars, count_));
    return;
  }
  FillRect(ctx, display, kWhite);
  // Message m's record starts at kMessages + 16m, with its rectangle first, the image size at +10
  // and the image at +12. E.g. kWrong's record is at 284.
  const size_t m = logindlg::kMessages + size_t(message()) * logindlg::kMessageSize;
  const uint16_t size = r.U16(m + 10);
  if (size != 0 && ctx.project) DrawImageList(ctx, ctx.project->View(r.U32(m + 12), size), r.RectAt(m).Ordered());
}

void LoginDialog::Input(RuntimeContext& ctx, const InputEvent& e) {
  switch (e.kind) {
    case kInputPress:
      // Touching the dialog ends the wrong-password message at once.
      if (wrong_) BackToEntry(ctx);
      keys_.Press(ctx, e.x, e.y);
      break;
    case kInputMove: keys_.Move(ctx, e.x, e.y); break;
    case kInputRelease:
      if (const std::optional<uint8_t> code = keys_.Release(ctx, e.x, e.y)) HandleCode(ctx, *code);
      break;
    default: break;
  }
}

int LoginDialog::MapChar(char16_t ch) {
  // Digits map to their values 0-9, so HandleCode stores digit values, as ChangePassword requires.
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch == 13) return 13;
  if (ch == 27 || ch == 3) return 27;  // Escape, Ctrl+C
  if (ch == 8) return 14;              // Backspace
  return -1;
}

void LoginDialog::HandleCode(RuntimeContext& ctx, int code) {
  // Any code first ends a wrong-password message.
  if (wrong_) BackToEntry(ctx);
  if (code >= 0 && code <= 9) {
    if (count_ >= digits_.size()) return;  // the ninth digit is not taken
    digits_[count_++] = uint8_t(code);
    DrawDisplay(ctx);
    return;
  }
  switch (code) {
    case 13: Confirm(ctx); break;
    case 27: {
      PopupResult none;
      none.value = -1;
      Finish(ctx, none);
      break;
    }
    case 14:
      if (count_ != 0) digits_[--count_] = 0;
      DrawDisplay(ctx);
      break;
    // No character maps to 15, so only a key clears all typed digits.
    case 15:
      ClearTyped();
      DrawDisplay(ctx);
      break;
    default: break;
  }
}

void LoginDialog::Confirm(RuntimeContext& ctx) {
  const std::span<const uint8_t> typed(digits_.data(), count_);
  if (!change_) {
    const LoginRequest request = request_.Get();
    const std::optional<uint8_t> level = CheckPassword(ctx.login, request.level, typed);
    // The typed digits are wiped right after the check, whether it passed or failed.
    ClearTyped();
    if (!level) {
      TraceLine("VISU: login refused");
      ShowWrong(ctx);
      return;
    }
    SetAccessLevel(ctx, *level);
    int16_t screen = request.screen;
    // With toLevelScreen, the screen listed for the level logged in to replaces the request's
    // screen; 0 leaves the screen unchanged.
    if (request.toLevelScreen) screen = request_.LevelScreen(*level);
    PopupResult ok;
    ok.confirmed = true;
    ok.value = *level;
    Finish(ctx, ok);
    if (screen != 0) RequestScreen(ctx, screen);
    return;
  }
  if (!repeat_) {
    // After the first entry, all digit slots are copied and the count is kept; the display then
    // asks for the repeat.
    std::copy(digits_.begin(), digits_.end(), first_.begin());
    firstCount_ = count_;
    ClearTyped();
    repeat_ = true;
    DrawDisplay(ctx);
    return;
  }
  // The repeat must match the first entry in length and digits, and ChangePassword must accept it.
  // Either failure shows the wrong message, and since repeat_ is reset, entry starts again with
  // the first password.
  const bool same = firstCount_ == count_ && std::equal(typed.begin(), typed.end(), first_.begin());
  const bool changed = same && ChangePassword(ctx.login, ctx.accessLevel, typed);
  ClearTyped();
  WipeDigits(first_);
  firstCount_ = 0;
  repeat_ = false;
  if (!changed) {
    TraceLine("VISU: password change refused");
    ShowWrong(ctx);
    return;
  }
  PopupResult ok;
  ok.confirmed = true;
  ok.value = ctx.accessLevel;
  Finish(ctx, ok);
}

void LoginDialog::ShowWrong(RuntimeContext& ctx) {
  wrong_ = true;
  wrongSince_ = uint16_t(ctx.now);
  DrawDisplay(ctx);
}

void LoginDialog::BackToEntry(RuntimeContext& ctx) {
  wrong_ = false;
  DrawDisplay(ctx);
}

void LoginDialog::ClearTyped() {
  WipeDigits(digits_);
  count_ = 0;
}

void LoginDialog::Closed(RuntimeContext& /*ctx*/) {
  ClearTyped();
  WipeDigits(first_);
  firstCount_ = 0;
  wrong_ = repeat_ = false;
}

bool OpenLoginDialog(RuntimeContext& ctx, const LoginRequest& request, Continuation then) {
  auto* dialog = dynamic_cast<LoginDialog*>(ctx.popups[kPopupLogin]);
  if (dialog == nullptr) {
    TraceLine("VISU: no login dialog installed");
    return false;
  }
  return dialog->Open(ctx, request, then);
}

bool OpenLoginObject(RuntimeContext& ctx, const ObjectView& object) {
  const RecordReader r(object.bytes);
  // The button must hold the screen field. A level of 0 lets any user's password choose the level.
  if (!r.Has(kObjScreen, 2)) return false;
  LoginRequest request;
  request.level = r.U8(kObjLevel);
  request.screen = r.I16(kObjScreen);
  return OpenLogin(ctx, request);
}

}  // namespace kv::popups
