#pragma once
// Appends printf-formatted pieces to a fixed caller buffer, truncating at its
// end and keeping it zero-terminated.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <span>

namespace kv::detail {

class TextOut {
 public:
  explicit TextOut(std::span<char> dest) : dest_(dest) {
    if (!dest_.empty()) dest_[0] = '\0';
  }
  __attribute__((format(printf, 2, 3))) void Printf(const char* fmt, ...) {
    if (len_ + 1 >= dest_.size()) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(dest_.data() + len_, dest_.size() - len_, fmt, ap);
    va_end(ap);
    if (n > 0) len_ = std::min(len_ + static_cast<size_t>(n), dest_.size() - 1);
  }
  void Put(char c) {
    if (len_ + 1 >= dest_.size()) return;
    dest_[len_++] = c;
    dest_[len_] = '\0';
  }
  size_t size() const { return len_; }

 private:
  std::span<char> dest_;
  size_t len_ = 0;
};

}  // namespace kv::detail
