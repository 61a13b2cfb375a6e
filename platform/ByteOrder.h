/*
 * Provides byte swaps and fixed-order loads and stores of 16- and 32-bit values. It also provides
 * ByteReader, a cursor over a byte span that turns an out-of-range read into a lasting failure.
 * Each reader method checks Has before touching data_. When the check fails it returns zero or an
 * empty span and leaves pos_ unchanged. Once ok_ is false, every later read fails too.
 */
#pragma once
// Byte-order helpers and a bounds-checked reader for untrusted byte buffers.
// PLC data is big-endian; project files may be either.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kv {

constexpr uint16_t SwapWord(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr uint32_t SwapDWord(uint32_t v) {
  // Reverses all four bytes, for example 0x11223344 becomes 0x44332211.
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Byte 0 is the most significant, so bytes 12 34 give 0x1234; the LE forms read them as 0x3412.
inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Reads values from a byte span without ever leaving it. A read that does not
// fit sets the failed flag and returns 0 (or an empty span); check ok() once
// after a group of reads.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ByteReader(std::span<const uint8_t> s) : data_(s.data()), size_(s.size()) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  // Compares n with the bytes left rather than pos_ + n with size_, so a huge n cannot overflow.
  // Has is false after any failed read.
  bool Has(size_t n) const { return ok_ && n <= size_ - pos_; }

  void Seek(size_t pos) {
    // Seeking to size_ itself is allowed and leaves nothing to read. A failed seek keeps pos_, and
    // a good seek does not clear an earlier failure.
    if (pos > size_) ok_ = false; else pos_ = pos;
  }
  void Skip(size_t n) {
    if (!Has(n)) ok_ = false; else pos_ += n;
  }
  uint8_t U8() { return Has(1) ? data_[pos_++] : Fail<uint8_t>(); }
  // The value is decoded before Advance moves pos_, because call arguments are evaluated first.
  uint16_t BE16() { return Has(2) ? Advance(GetBE16(data_ + pos_), 2) : Fail<uint16_t>(); }
  uint32_t BE32() { return Has(4) ? Advance(GetBE32(data_ + pos_), 4) : Fail<uint32_t>(); }
  uint16_t LE16() { return Has(2) ? Advance(GetLE16(data_ + pos_), 2) : Fail<uint16_t>(); }
  uint32_t LE32() { return Has(4) ? Advance(GetLE32(data_ + pos_), 4) : Fail<uint32_t>(); }
  std::span<const uint8_t> Bytes(size_t n) {
    if (!Has(n)) {
      ok_ = false;
      return {};
    }
    std::span<const uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }

 private:
  template <typename T>
  T Fail() {
    ok_ = false;
    return T{};
  }
  template <typename T>
  T Advance(T v, size_t n) {
    pos_ += n;
    return v;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace kv
