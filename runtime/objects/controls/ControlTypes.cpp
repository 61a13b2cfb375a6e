#include "runtime/objects/ObjectTypes.h"

namespace kv {

const ObjectTypeOps* FindControlType(uint16_t) { return nullptr; }

}  // namespace kv
