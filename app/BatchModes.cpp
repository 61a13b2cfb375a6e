/*
 * Keeps one operation per mode code in a map guarded by a mutex. RunBatchMode copies the operation
 * out under the lock and calls it after releasing it, so an operation may register or query modes
 * itself.
 */
#include "app/BatchModes.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "resources/StringTable.h"

namespace kv {
namespace {
std::mutex g_mutex;
std::map<int, BatchOperation>& Operations() {
  static std::map<int, BatchOperation> ops;
  return ops;
}
}  // namespace

void RegisterBatchOperation(int mode, BatchOperation op) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (op) Operations()[mode] = std::move(op);
  else Operations().erase(mode);
}

bool HasBatchOperation(int mode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Operations().count(mode) != 0;
}

int RunBatchMode(int mode, const Arguments& args, std::string* message) {
  BatchOperation op;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Operations().find(mode);
    if (it != Operations().end()) op = it->second;
  }
  if (op) return op(args);
  std::string name = ModeName(mode);
  if (name.empty()) name = std::to_string(mode);
  char text[256];
  // The mode name, or its number when the code is unknown, fills the format; text longer than 255
  // characters is cut.
  std::snprintf(text, sizeof text, DefaultText(IDS_ERROR_BATCH_UNAVAILABLE), name.c_str());
  std::fprintf(stderr, "kestralview: %s\n", text);
  if (message != nullptr) *message = text;
  return kBatchNotAvailable;
}

}  // namespace kv
