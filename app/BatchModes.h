#pragma once
// One dispatch point for the batch modes: each mode code has at most one
// operation, registered by the part of the program that implements it.
#include <functional>

#include "app/CommandLine.h"

namespace kv {

// Returns the process exit code.
using BatchOperation = std::function<int(const Arguments& args)>;

// Exit code when a mode has no operation in this build.
constexpr int kBatchNotAvailable = 127;

// Replaces an earlier registration; an empty operation removes it.
void RegisterBatchOperation(int mode, BatchOperation op);
bool HasBatchOperation(int mode);
// Runs the operation of the mode. Without one, a message goes to stderr
// (and to `message` when given) and the result is kBatchNotAvailable.
int RunBatchMode(int mode, const Arguments& args, std::string* message = nullptr);

}  // namespace kv
