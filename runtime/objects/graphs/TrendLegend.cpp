// The trend legend (type 89): it keeps the focus from press to release.
#include "runtime/objects/ObjectTables.h"

namespace kv {

const ObjectTypeOps kTrendLegendOps{.press = TakeFocus, .move = DropFocusWhenLeft, .release = DropFocusWhenReleased};

}  // namespace kv
