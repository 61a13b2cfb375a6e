#include "runtime/input/OperatorInput.h"

#include "runtime/RuntimeContext.h"

namespace kv {

void ProcessInputEvent(RuntimeContext&) {}

}  // namespace kv
