#pragma once
// Directory ids of the popup windows a project defines (read by the runtime
// on demand when a popup opens) and the sizes the builder writes them at.
#include <cstddef>
#include <cstdint>

namespace kv::pfbuild {

enum PopupSectionId : uint16_t {
  kPopupNumericKeypad = 70,
  kPopupLoginDialog = 88,
  kPopupDateTime = 92,
  kPopupKeyboard = 93,
  kPopupIpAddress = 94,
  kPopupUserList = 113,
  kPopupHexKeypad = 114,
};

}  // namespace kv::pfbuild
