/*
 * Reads the login section through bounds-checked offsets, lists its usable users, and keeps the
 * operator's activity time and level in the runtime context. The constructor fixes how many
 * entries lie whole inside the section and how many of those are usable. User and FindLevel walk
 * those entries and skip the unusable ones, so a user index counts usable entries only.
 */
#include "runtime/LoginSection.h"

#include <algorithm>

#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"

namespace kv {

LoginSection::LoginSection(std::span<const uint8_t> bytes) : b_(bytes) {
  valid_ = b_.size() >= login::kUsers;
  if (!valid_) return;
  // A count that runs past the section reads only the entries that fit.
  entries_ = std::min<size_t>(b_[login::kUserCount], (b_.size() - login::kUsers) / login::kUserSize);
  for (size_t i = 0; i < entries_; ++i)
    if (Usable(login::kUsers + i * login::kUserSize)) ++count_;
}

// `entry` is the entry's offset. Callers pass only entries below entries_, so all three bytes lie
// inside the section.
bool LoginSection::Usable(size_t entry) const {
  return b_[entry + login::kUserLevel] != 0 && b_[entry + login::kUserNameLength] <= login::kMaxNameLength &&
         b_[entry + login::kUserPasswordLength] <= login::kMaxPasswordLength;
}

int16_t LoginSection::LoginScreen() const { return RecordReader(b_).I16(login::kLoginScreen); }
int16_t LoginSection::LogoutScreen() const { return RecordReader(b_).I16(login::kLogoutScreen); }
uint32_t LoginSection::LogoutTime() const { return RecordReader(b_).U32(login::kLogoutTime); }
std::optional<TDMGR_VarRef> LoginSection::LevelVariable() const { return RecordReader(b_).Var(login::kLevelVariable); }
uint8_t LoginSection::Flags() const { return RecordReader(b_).U8(login::kFlags); }

bool LoginSection::User(size_t i, LoginUser* out) const {
  for (size_t e = 0; e < entries_; ++e) {
    const size_t at = login::kUsers + e * login::kUserSize;
    if (!Usable(at)) continue;
    // Counts down over usable entries: with i = 1 the first usable entry is skipped and the second
    // is returned.
    if (i-- != 0) continue;
    const RecordReader r(b_);
    out->offset = at;
    out->level = b_[at + login::kUserLevel];
    out->nameLength = b_[at + login::kUserNameLength];
    out->name.fill(0);
    // Usable has capped nameLength at 12, so it fits the name array.
    for (size_t k = 0; k < out->nameLength; ++k) out->name[k] = char16_t(r.U16(at + login::kUserName + 2 * k));
    return true;
  }
  return false;
}

// `out` serves as scratch, so on false it holds the last usable user, if there is one.
bool LoginSection::FindLevel(uint8_t level, LoginUser* out) const {
  for (size_t i = 0; User(i, out); ++i)
    if (out->level == level) return true;
  return false;
}

void NoteOperatorActivity(RuntimeContext& ctx) {
  ctx.lastActivity = ctx.now;
  // The time is also written into the section bytes, beside the context's copy.
  PutU32(ctx.login, login::kLastInput, ctx.now);
}

void SetAccessLevel(RuntimeContext& ctx, uint8_t level) {
  ctx.accessLevel = level;
  // Without a PLC the level only changes in the context.
  if (!ctx.plc) return;
  const std::optional<TDMGR_VarRef> ref = LoginSection(ctx.login).LevelVariable();
  // Alone it is a write job of its own; inside an action list it joins the list's job.
  if (ref && ref->IsVariable()) ctx.plc->WriteValue(*ref, level);
}

}  // namespace kv
