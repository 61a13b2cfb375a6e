#pragma once
// The login section (kept in the retain store, so a password change lasts
// until the project is loaded again): the login and logout screens, the
// automatic logout time, the variable that receives the level, the flags and
// the users. Every field is read with bounds checks; a user entry that runs
// past the section, has level 0, a name over 12 characters or a password
// over 8 digits is skipped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datamgr/Dmgr_s7data.h"

namespace kv {

struct RuntimeContext;

namespace login {
// Offsets in the section.
constexpr size_t kLoginScreen = 4,  // i16: opened for an object above the level (no dialog)
    kLogoutScreen = 6,              // i16: 0 = stay
    kLogoutTime = 8,                // u32 ms (hundredths in the file), 0 = never
    kLastInput = 12,                // u32: time of the last operator input
    kLevelVariable = 16,            // variable reference the level is written to
    kFlags = 26, kUserCount = 27, kUsers = 28, kUserSize = 36;
// Offsets in a user entry.
constexpr size_t kUserLevel = 0, kUserPasswordLength = 2, kUserNameLength = 3, kUserPassword = 4, kUserName = 12;
constexpr size_t kMaxNameLength = 12;  // UTF-16 characters
constexpr size_t kMaxPasswordLength = 8;  // digit values 0-9, one per byte
constexpr uint8_t kFlagUseDialog = 0x01, kFlagShowUserList = 0x02;
}  // namespace login

// A user as the login shows it; the password stays in the section.
struct LoginUser {
  size_t offset = 0;  // of the entry in the section
  uint8_t level = 0;
  uint8_t nameLength = 0;
  std::array<char16_t, login::kMaxNameLength> name{};
  std::u16string_view Name() const { return {name.data(), nameLength}; }
};

class LoginSection {
 public:
  explicit LoginSection(std::span<const uint8_t> bytes);
  // The fixed part up to the user count is there.
  bool valid() const { return valid_; }
  int16_t LoginScreen() const;
  int16_t LogoutScreen() const;
  uint32_t LogoutTime() const;
  std::optional<TDMGR_VarRef> LevelVariable() const;
  uint8_t Flags() const;
  // The usable users, in the section's order.
  size_t UserCount() const { return count_; }
  bool User(size_t i, LoginUser* out) const;
  // The first usable user of `level`.
  bool FindLevel(uint8_t level, LoginUser* out) const;

 private:
  bool Usable(size_t entry) const;
  std::span<const uint8_t> b_;
  bool valid_ = false;
  size_t entries_ = 0;  // declared entries that lie whole inside the section
  size_t count_ = 0;
};

// Operator activity (a touch, a key): the automatic logout counts from now.
void NoteOperatorActivity(RuntimeContext& ctx);

// Makes `level` the operator's level and writes it to the login section's
// level variable (when it names one).
void SetAccessLevel(RuntimeContext& ctx, uint8_t level);

}  // namespace kv
