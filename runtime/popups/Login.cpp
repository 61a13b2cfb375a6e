/*
 * Checks and replaces the digit passwords stored in a login section, and keeps a copy of a login
 * request while a dialog waits. CheckPassword and ChangePassword find users through LoginSection
 * and read or write each user's length byte and password bytes at fixed offsets from the user's
 * entry. SavedLoginRequest copies the request's level-screen bytes into its own array so they
 * outlive the request.
 */
#include "runtime/popups/Login.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace kv::popups {

namespace {

// Compares every digit whatever the first difference, so the time taken does
// not tell how much of a password was right.
bool SameDigits(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

std::span<const uint8_t> StoredPassword(std::span<const uint8_t> section, const LoginUser& user) {
  // The stored length byte decides how many bytes are compared, so typed digits of another length
  // never match.
  const size_t n = section[user.offset + login::kUserPasswordLength];
  return section.subspan(user.offset + login::kUserPassword, n);
}

}  // namespace

std::optional<uint8_t> CheckPassword(std::span<const uint8_t> section, uint8_t level,
                                     std::span<const uint8_t> digits) {
  const LoginSection login(section);
  LoginUser user;
  if (level != 0) {
    if (login.FindLevel(level, &user) && SameDigits(StoredPassword(section, user), digits)) return user.level;
    return std::nullopt;
  }
  // Without a preselected level, users are tried in order and the first match gives the level.
  for (size_t i = 0; login.User(i, &user); ++i)
    if (SameDigits(StoredPassword(section, user), digits)) return user.level;
  return std::nullopt;
}

bool ChangePassword(std::span<uint8_t> section, uint8_t level, std::span<const uint8_t> digits) {
  if (digits.size() > login::kMaxPasswordLength) return false;
  if (std::any_of(digits.begin(), digits.end(), [](uint8_t d) { return d > 9; })) return false;
  LoginUser user;
  if (!LoginSection(section).FindLevel(level, &user)) return false;
  uint8_t* entry = section.data() + user.offset;
  entry[login::kUserPasswordLength] = uint8_t(digits.size());
  // The whole password field is zeroed before the copy, so a shorter new password keeps no digits
  // of the old one.
  std::memset(entry + login::kUserPassword, 0, login::kMaxPasswordLength);
  std::copy(digits.begin(), digits.end(), entry + login::kUserPassword);
  return true;
}

void WipeDigits(std::span<uint8_t> digits) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile uint8_t* p = digits.data();
  for (size_t i = 0; i < digits.size(); ++i) p[i] = 0;
}

void SavedLoginRequest::Save(const LoginRequest& request) {
  request_ = request;
  // Only whole 16-bit entries are kept, at most 255 of them; e.g. 7 bytes keep 6.
  screenBytes_ = std::min(request.levelScreens.size() & ~size_t{1}, screens_.size());
  std::copy_n(request.levelScreens.begin(), screenBytes_, screens_.begin());
  // The outside span is dropped; Get points the request at the copy instead.
  request_.levelScreens = {};
}

LoginRequest SavedLoginRequest::Get() const {
  LoginRequest r = request_;
  r.levelScreens = std::span<const uint8_t>(screens_.data(), screenBytes_);
  return r;
}

int16_t SavedLoginRequest::LevelScreen(uint8_t level) const {
  // Level n reads the little-endian entry at bytes 2(n-1) and 2(n-1)+1. E.g. level 3 needs at
  // least 6 copied bytes; level 0 or a level beyond the copy gives 0.
  if (level == 0 || size_t(level) * 2 > screenBytes_) return 0;
  return static_cast<int16_t>(GetLE16(screens_.data() + 2 * (level - 1)));
}

}  // namespace kv::popups
