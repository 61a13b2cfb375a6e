#pragma once
// Result codes of the S7 client, one name each: 0 success, negative codes are
// the client's own, positive codes are the device's error word (class << 8 |
// code) passed on unchanged. Callers that only need to tell results apart
// include this header instead of the wire constants.
#include <cstdint>
#include <string>

namespace kv {

// Default ISO-on-TCP port (RFC 1006 section 6).
constexpr uint16_t kIsoTcpPort = 102;

// The client's own results. The numbers are fixed: callers, tools and logs
// rely on them.
enum : int {
  kS7Ok = 0,
  kS7Refused = -1,
  kS7NotConnected = -2,
  kS7HostUnknown = -3,
  kS7Busy = -4,
  kS7LinkEnded = -5,
  kS7TooSmall = -6,
  kS7MissingArgument = -7,
  // A block upload whose answers do not add up to the block size. It shares
  // -7 with a missing argument, which callers have always seen for it; the
  // name says which of the two a place in the code means.
  kS7BlockSizeMismatch = -7,
  kS7NameTooLong = -8,
};

// Device error words (ack / ack-data headers and user data answers).
constexpr uint16_t kErrServiceNotSupported = 0x8104;  // also: function not implemented
constexpr uint16_t kErrNoResources = 0x8404;          // also: cannot be done now, e.g. the CPU is in that mode already
constexpr uint16_t kErrWrongFrame = 0x8500;
constexpr uint16_t kErrNoResourcesBlock = 0xD0A2;
constexpr uint16_t kErrInvalidRequest = 0xD0A5;  // also: follow-up of an unknown sequence
constexpr uint16_t kErrPinInvalid = 0xD206;
constexpr uint16_t kErrBlockMissing = 0xD209;
constexpr uint16_t kErrUploadDisabled = 0xD240;
constexpr uint16_t kErrPinRequired = 0xD241;
constexpr uint16_t kErrSzlNotAvailable = 0xD401;
constexpr uint16_t kErrInvalidPassword = 0xD602;
constexpr uint16_t kErrNoPasswordToClear = 0xD604;
constexpr uint16_t kErrInvalidParameter = 0xD804;
constexpr uint16_t kErrInvalidTime = 0xDC01;
constexpr uint16_t kErrNoMedium = 0xF001;
constexpr uint16_t kErrFileNotFound = 0xF002;
constexpr uint16_t kErrMediumFull = 0xF003;
constexpr uint16_t kErrAlreadyExists = 0xF004;
constexpr uint16_t kErrArchiveNotFound = 0xF006;

// A short English text for a result code (for logs and command-line tools).
std::string S7ResultText(int code);

}  // namespace kv
