#pragma once
// The login dialog (section 88): a PIN entry of up to 8 digits shown as
// asterisks, for a login or for a change of the current user's password
// (entered twice). A wrong password shows its message for 5 s.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/input/OperatorInput.h"
#include "runtime/popups/Login.h"
#include "runtime/popups/Popup.h"

namespace kv::popups {

// Definition layout (offsets in section 88).
namespace logindlg {
constexpr size_t kPopupRect = 6, kDisplayRect = 14, kPictureSize = 22, kPicture = 24, kKeys = 28, kKeyCount = 12,
                 kMessages = 268, kMessageSize = 16, kFont = 332;
constexpr size_t kMinSize = 333;  // the last field read is the font
// Messages.
constexpr int kPrompt = 0, kWrong = 1, kNewPassword = 2, kRepeatPassword = 3;
// A wrong password shows its message until more than this many ms passed.
constexpr uint16_t kWrongShownMs = 4999;
}  // namespace logindlg

class LoginDialog final : public Popup {
 public:
  bool Open(RuntimeContext& ctx, const LoginRequest& request, Continuation then);
  // The wrong-password message goes after its time even without input.
  void Cycle(RuntimeContext& ctx) override;

  size_t typed() const { return count_; }
  int message() const;  // the message shown now

 protected:
  void Draw(RuntimeContext& ctx) override;
  void Input(RuntimeContext& ctx, const InputEvent& e) override;
  int MapChar(char16_t ch) override;
  void HandleCode(RuntimeContext& ctx, int code) override;
  void Closed(RuntimeContext& ctx) override;

 private:
  void DrawDisplay(RuntimeContext& ctx);
  void Confirm(RuntimeContext& ctx);
  void ShowWrong(RuntimeContext& ctx);
  void BackToEntry(RuntimeContext& ctx);
  void ClearTyped();

  std::span<const uint8_t> def_;
  PopupKeys keys_;
  SavedLoginRequest request_;
  bool change_ = false;   // password change instead of a login
  bool repeat_ = false;   // password change: the new password the second time
  bool wrong_ = false;    // the wrong-password message is shown
  uint16_t wrongSince_ = 0;
  std::array<uint8_t, login::kMaxPasswordLength> digits_{};
  size_t count_ = 0;
  std::array<uint8_t, login::kMaxPasswordLength> first_{};  // the new password, first entry
  size_t firstCount_ = 0;
};

}  // namespace kv::popups
