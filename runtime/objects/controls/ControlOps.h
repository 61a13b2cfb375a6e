#pragma once
// The operation tables of the control types, one per source file.
#include "runtime/objects/ObjectTypes.h"

namespace kv::controls {

const ObjectTypeOps* FindFieldType(uint16_t type);    // 30, 31, 77, 78, 87, 95
const ObjectTypeOps* FindBarType(uint16_t type);      // 35, 36
const ObjectTypeOps* FindToggleType(uint16_t type);   // 32-34, 37, 41, 76, 79, 80, 84, 100, 101, 104-106
const ObjectTypeOps* FindPointerType(uint16_t type);  // 118, 119

}  // namespace kv::controls
