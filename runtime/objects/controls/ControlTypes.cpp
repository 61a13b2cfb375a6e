/*
 * Finds a control type's operation table by asking the field, bar, toggle and pointer tables in
 * turn; the first match wins. Also gives a type's main variable offset.
 */
#include "runtime/objects/ObjectTypes.h"
#include "runtime/objects/controls/ControlOps.h"
#include "runtime/objects/controls/Controls.h"

namespace kv {

const ObjectTypeOps* FindControlType(uint16_t type) {
  using namespace controls;
  for (auto find : {FindFieldType, FindBarType, FindToggleType, FindPointerType})
    if (const ObjectTypeOps* ops = find(type)) return ops;
  return nullptr;
}

namespace controls {

size_t MainVariableOffset(uint16_t type) {
  const ObjectTypeOps* ops = FindObjectType(type);
  return ops ? ops->mainVariable : 0;
}

}  // namespace controls

}  // namespace kv
