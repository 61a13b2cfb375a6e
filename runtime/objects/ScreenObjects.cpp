#include "runtime/objects/ScreenObjects.h"

#include "runtime/RuntimeContext.h"

namespace kv {

void RegisterScreenObjects(RuntimeContext&, int) {}

void UpdateScreenObjects(RuntimeContext&, bool) {}

}  // namespace kv
