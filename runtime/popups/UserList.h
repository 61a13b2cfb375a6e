#pragma once
// The user list (section 113): the users' names in rows, so that the
// operator picks a user before typing the password. Drawn from a popup
// element group: frames, texts (static, or the name of the user of a row),
// images and keys that draw a list of elements released or pressed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/draw/Rect.h"
#include "runtime/popups/Login.h"
#include "runtime/popups/Popup.h"

namespace kv::popups {

namespace userlist {
constexpr size_t kRows = 4, kPopupRect = 20, kElementCount = 30, kElements = 32;
constexpr size_t kMinSize = kElements;
// Element head: u16 size, u8 kind, u8 flags, 4 x u16 rectangle.
constexpr size_t kElemSize = 0, kElemKind = 2, kElemFlags = 3, kElemRect = 4, kElemHead = 12;
enum ElementKind : uint8_t { kFrame = 100, kText = 101, kImage = 102, kKey = 103 };
constexpr uint8_t kDynamic = 0x01, kPressable = 0x02;
}  // namespace userlist

class UserList final : public Popup {
 public:
  bool Open(RuntimeContext& ctx, const LoginRequest& request);
  size_t first() const { return first_; }

 protected:
  void Draw(RuntimeContext& ctx) override;
  void Input(RuntimeContext& ctx, const InputEvent& e) override;
  int MapKeyDown(uint16_t key, uint8_t shift) override;
  int MapChar(char16_t ch) override;
  void HandleCode(RuntimeContext& ctx, int code) override;

 private:
  struct Element {
    size_t offset = 0;
    uint8_t kind = 0, flags = 0;
    Rect rect;
    std::span<const uint8_t> bytes;
  };
  bool ElementAt(size_t offset, Element* out) const;
  size_t TopCount() const;
  bool TopElement(size_t i, Element* out) const;
  void DrawElement(RuntimeContext& ctx, const Element& e, bool pressed);
  void DrawText(RuntimeContext& ctx, const Element& e);
  void Choose(RuntimeContext& ctx, uint8_t row);

  std::span<const uint8_t> def_;
  SavedLoginRequest request_;
  size_t rows_ = 0;
  size_t first_ = 0;
  std::optional<size_t> pressed_;  // offset of the pressed key element
  uint8_t pressedRow_ = 0;
};

}  // namespace kv::popups
