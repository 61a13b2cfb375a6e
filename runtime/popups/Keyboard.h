#pragma once
// The alphanumeric keyboard (section 93): edits a text with a cursor on
// three levels of key codes. Opened for a record name (at most 60
// characters, no \ / : * ? " < > |) or for a STRING variable, whose text it
// starts with and writes back on confirmation when no opener waits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/draw/Rect.h"
#include "runtime/popups/Popup.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

namespace keyboard {
constexpr size_t kPopupRect = 6, kDisplayRect = 14, kTextRect = 22, kKeys = 30, kKeyCount = 38, kKeySize = 24,
                 kPopupColour = 952, kLabelColour = 954, kColoursGiven = 956, kFont = 959;
constexpr size_t kMinSize = 960;
// Key record: 4 x u16 rectangle, u8 code per level, u8 label font, u16 image size,
// 2 bytes not used, u32 released image, u32 pressed image.
constexpr size_t kKeyRect = 0, kKeyCodes = 8, kKeyFont = 11, kKeyImageSize = 12, kKeyReleased = 16, kKeyPressed = 20;
constexpr size_t kMaxText = 254;       // an S7 string holds at most 254 characters
constexpr size_t kMaxRecordName = 60;
}  // namespace keyboard

class Keyboard final : public Popup {
 public:
  bool Open(RuntimeContext& ctx, const TextEntry& entry, Continuation then);

  std::u16string_view text() const { return {text_.data(), length_}; }
  size_t cursor() const { return cursor_; }
  int level() const { return level_; }

 protected:
  void Draw(RuntimeContext& ctx) override;
  void Input(RuntimeContext& ctx, const InputEvent& e) override;
  int MapKeyDown(uint16_t key, uint8_t shift) override;
  int MapChar(char16_t ch) override;
  void HandleCode(RuntimeContext& ctx, int code) override;

 private:
  struct Key {
    Rect rect;
    uint8_t codes[3] = {};
    uint8_t font = 0;
    uint16_t imageSize = 0;
    uint32_t released = 0, pressed = 0;
  };
  bool KeyAt(size_t i, Key* out) const;
  bool Allowed(int code) const;
  void DrawKey(RuntimeContext& ctx, const Key& key, bool pressed);
  void DrawKeys(RuntimeContext& ctx);
  void DrawTextArea(RuntimeContext& ctx);
  void Insert(char16_t ch);
  void Confirm(RuntimeContext& ctx);

  std::span<const uint8_t> def_;
  std::array<char16_t, keyboard::kMaxText> text_{};
  size_t length_ = 0, cursor_ = 0, firstShown_ = 0, max_ = 0;
  int level_ = 0, savedLevel_ = 0;
  bool recordName_ = false;
  TDMGR_VarRef var_;
  std::optional<size_t> pressed_;
  uint16_t popupColour_ = 0x8410, labelColour_ = 0xFFFF;
};

}  // namespace kv::popups
