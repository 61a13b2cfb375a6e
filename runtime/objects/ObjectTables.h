#pragma once
// The per-type operation tables of the object families kept in this folder.
#include <cstdint>

#include "runtime/objects/ObjectTypes.h"

namespace kv {

// Shapes, static texts and images, bitmaps, mask icons, the touch area.
const ObjectTypeOps* FindStaticType(uint16_t type);
// Pictures, two-state and bit-pattern pictures and texts, picture and text
// lists, the IP address field.
const ObjectTypeOps* FindPictureType(uint16_t type);

}  // namespace kv
