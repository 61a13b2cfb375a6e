#pragma once
// Passwords of the login section: checking typed digits, changing the
// current user's password in the retain copy, and wiping typed digits.
// Passwords are digit values 0-9; nothing here ever writes one to a trace.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/LoginSection.h"
#include "runtime/input/OperatorInput.h"

namespace kv::popups {

// The level the digits log in to: with a preselected level (not 0) the
// password of that level's user must match; otherwise the first user whose
// password matches gives the level. Nothing when none matches.
std::optional<uint8_t> CheckPassword(std::span<const uint8_t> section, uint8_t level,
                                     std::span<const uint8_t> digits);

// Replaces the password of the user of `level` in the retain copy; false
// when there is no such user or the digits are too many or not digit values.
bool ChangePassword(std::span<uint8_t> section, uint8_t level, std::span<const uint8_t> digits);

// Overwrites typed digits so they do not stay in memory.
void WipeDigits(std::span<uint8_t> digits);

// A login request kept while a popup waits (the level screens copied, as the
// request's bytes are valid only during the opening call).
class SavedLoginRequest {
 public:
  void Save(const LoginRequest& request);
  LoginRequest Get() const;
  // The screen listed for `level`, 0 when none.
  int16_t LevelScreen(uint8_t level) const;

 private:
  LoginRequest request_;
  std::array<uint8_t, 2 * 255> screens_{};
  size_t screenBytes_ = 0;
};

}  // namespace kv::popups
