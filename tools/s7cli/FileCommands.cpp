/*
 * Implements kv-s7's commands for files on the device's medium and for its blocks.
 * CheckTransferArguments vets the arguments before any connection; a TransferSession is then used
 * as Attach, Prepare, then Run. Attach installs a progress callback that appends received bytes to
 * the shared State buffer under its mutex and redraws a progress line. Run wraps each transfer in
 * Begin and End, then reads the collected bytes under the same lock to decode them or write them
 * to a local file. Device or local failures end with status 1 and a message on stderr.
 */
#include "tools/s7cli/FileCommands.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <ctime>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Names.h"
#include "platform/Text.h"
#include "s7/S7FileList.h"
#include "s7/S7Pdu.h"
#include "s7/S7Protocol.h"
#include "s7/S7Results.h"

namespace kv::cli {
using namespace s7proto;

namespace {
// Exit statuses: 0 on success, 1 when a device or local file operation fails, 2 when Prepare
// cannot obtain a PIN.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Environment variable a script can hand the PIN in.
constexpr const char* kPinVariable = "KV_S7_PIN";
// Largest block list and information the commands ask for.
constexpr int kListCapacity = 64 * 1024;

// When BlockTypeNameAsc knows no name, the two bytes of the word are printed as characters, high
// byte first, e.g. 0x4142 prints as "AB".
std::string TypeName(uint16_t word) {
  std::string name = BlockTypeNameAsc(word);
  if (!name.empty()) return name;
  char b[8];
  std::snprintf(b, sizeof b, "%c%c", static_cast<char>(word >> 8), static_cast<char>(word & 0xFF));
  return b;
}

// Replaces S7ResultText's wording with its own for the device errors listed and always returns
// kExitFailed, so callers can return its result directly.
int Fail(const std::string& what, int code) {
  std::string text = S7ResultText(code);
  switch (code) {
    case kErrFileNotFound: text = "file not found on the device"; break;
    case kErrNoMedium: text = "no memory card in the device"; break;
    case kErrMediumFull: text = "the device's memory card is full"; break;
    case kErrAlreadyExists: text = "the target exists already"; break;
    case kErrArchiveNotFound: text = "not found on the device"; break;
    case kErrServiceNotSupported: text = "the device does not offer this service"; break;
    case kErrBlockMissing: text = "the block is not in the device"; break;
    case kErrPinRequired: text = "the block is protected by a PIN (run again with --pin)"; break;
    case kErrPinInvalid: text = "the PIN is not valid"; break;
    case kErrUploadDisabled: text = "upload of this block is not enabled"; break;
    default: break;
  }
  std::fprintf(stderr, "kv-s7: %s failed: %s (code %d)\n", what.c_str(), text.c_str(), code);
  return kExitFailed;
}

// Device paths travel as 8-bit text.
std::string DevicePath(const std::string& utf8) { return Utf8ToCp1252(utf8); }

// Treats seconds as counted from the Unix epoch and formats them as UTC, e.g. 86400 gives
// "1970-01-02 00:00:00".
std::string TimeText(uint32_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return b;
}

// Cuts after the last slash or backslash, so both separators work: "a\b/c.txt" gives "c.txt", and
// a path ending in a separator gives an empty name.
std::string BaseName(const std::string& devicePath) {
  size_t cut = devicePath.find_last_of("\\/");
  return cut == std::string::npos ? devicePath : devicePath.substr(cut + 1);
}

// Accepts only 1 to 5 decimal digits with a value up to 65535; signs, spaces and hex prefixes are
// refused, and "99999" fails the range check.
bool ParseNumber(const std::string& t, uint16_t* out) {
  if (t.empty() || t.size() > 5) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  unsigned long v = std::strtoul(t.c_str(), nullptr, 10);
  if (v > 65535) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Splits off a trailing "--pin" of upload-block.
std::vector<std::string> WithoutPinFlag(const std::vector<std::string>& args, bool* pin) {
  // Removes every "--pin" wherever it stands, not only a trailing one, and sets pin if any was
  // present.
  std::vector<std::string> rest;
  *pin = false;
  for (const auto& a : args) {
    if (a == "--pin") *pin = true;
    else rest.push_back(a);
  }
  return rest;
}

// Reads a line from the terminal with echo switched off.
bool ReadSecretFromTerminal(const char* prompt, std::string* out) {
  // Opens the terminal itself, so the prompt works even when stdin and stdout are redirected;
  // without a terminal it returns false.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  termios old{};
  bool haveTerm = ::tcgetattr(fd, &old) == 0;
  if (haveTerm) {
    termios quiet = old;
    // Turns off echo and the echoed newline but keeps canonical mode, so the line arrives only
    // after Enter.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    quiet.c_lflag |= ICANON;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ssize_t w = ::write(fd, prompt, std::strlen(prompt));
  (void)w;
  std::string line;
  char ch;
  bool ok = false;
  // Reads byte by byte up to a newline or carriage return; end of input or a read error leaves ok
  // false, but out still receives what was typed.
  while (::read(fd, &ch, 1) == 1) {
    if (ch == '\n' || ch == '\r') {
      ok = true;
      break;
    }
    line.push_back(ch);
  }
  // Restores the saved settings before returning, so the terminal is not left without echo.
  if (haveTerm) ::tcsetattr(fd, TCSAFLUSH, &old);
  // Ends the prompt line, since the user's Enter was not echoed.
  w = ::write(fd, "\n", 1);
  (void)w;
  ::close(fd);
  *out = std::move(line);
  return ok;
}

// Stores through a volatile pointer so the zeroing is not dropped as a dead store before clear;
// used on PIN text.
void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}
}  // namespace

uint16_t ParseBlockType(const std::string& text) {
  std::string up;
  // Upper-cases first, so "db" and "0a" are accepted like "DB" and "0A".
  for (char c : text) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (uint16_t word = BlockTypeAscOfName(up)) return word;
  // Two hex digits are packed as their characters, not their value: "0A" becomes 0x3041.
  if (up.size() == 2 && std::isxdigit(static_cast<unsigned char>(up[0])) &&
      std::isxdigit(static_cast<unsigned char>(up[1])))
    return static_cast<uint16_t>(static_cast<uint8_t>(up[0]) << 8 | static_cast<uint8_t>(up[1]));
  return 0;
}

bool IsTransferCommand(const std::string& c) {
  // Exact, case-sensitive match against the twelve command names that Run handles.
  static const char* kCommands[] = {"ls",   "get",   "put",  "rm",     "mv",         "cp",
                                    "mkdir", "rmdir", "info", "blocks", "block-info", "upload-block"};
  for (const char* k : kCommands)
    if (c == k) return true;
  return false;
}

std::string CheckTransferArguments(const std::string& command, const std::vector<std::string>& args) {
  size_t n = args.size();
  if (command == "ls" || command == "rm" || command == "mkdir" || command == "rmdir" || command == "info") {
    if (n != 1 || args[0].empty()) return command + " needs one device PATH";
  } else if (command == "get") {
    if (n < 1 || n > 2 || args[0].empty()) return "get needs a device PATH and optionally a LOCAL file";
    // Without LOCAL the file is saved under the device path's last component, so that must be a
    // valid local file name.
    if (n == 1 && !IsValidFileName(BaseName(args[0])))
      return "no local file name can be made from \"" + args[0] + "\"; give LOCAL";
  } else if (command == "put" || command == "mv" || command == "cp") {
    if (n != 2 || args[0].empty() || args[1].empty())
      return command == "put" ? "put needs LOCAL and a device PATH" : command + " needs two device paths";
    // mv and cp send both paths in one fixed area after a header, so their combined length is
    // checked before connecting.
    if (command != "put") {
      size_t a = DevicePath(args[0]).size(), b = DevicePath(args[1]).size();
      if (kFileOpHeaderSize + a + b > kFileOpAreaSize) return "the two paths are too long";
    }
  } else if (command == "blocks") {
    if (n > 1 || (n == 1 && ParseBlockType(args[0]) == 0)) return "blocks takes nothing or a block TYPE";
  } else if (command == "block-info") {
    uint16_t num;
    if (n != 2 || ParseBlockType(args[0]) == 0 || !ParseNumber(args[1], &num))
      return "block-info needs a block TYPE and NUMBER";
  } else if (command == "upload-block") {
    bool pin;
    auto rest = WithoutPinFlag(args, &pin);
    uint16_t num;
    // upload-block takes TYPE NUMBER and an optional LOCAL, with --pin allowed anywhere among
    // them.
    if (rest.size() < 2 || rest.size() > 3 || ParseBlockType(rest[0]) == 0 || !ParseNumber(rest[1], &num))
      return "upload-block needs a block TYPE and NUMBER, optionally LOCAL and --pin";
  }
  return {};
}

// Shared between Run and the progress callback; m guards data, label, shown and start.
struct TransferSession::State {
  std::mutex m;
  std::string data;          // bytes received
  std::string label;         // what the progress line says
  // Set once in the constructor; progress is drawn only when true.
  bool tty = false;
  // Whether a progress line has been drawn, so End knows to finish it with a newline.
  bool shown = false;
  std::chrono::steady_clock::time_point start;
  // PIN in the device's 8-bit encoding; set by Prepare, wiped right after the upload and again in
  // the destructor.
  std::string pin;

  // Clears the buffer and restarts the timer before each transfer, so bytes from an earlier
  // command are not mixed in.
  void Begin(const std::string& what) {
    std::lock_guard<std::mutex> g(m);
    data.clear();
    label = what;
    shown = false;
    start = std::chrono::steady_clock::now();
  }
  // Called with the lock held.
  void Show(uint64_t done, uint64_t total) {
    if (!tty) return;
    // Stays silent for the first second; once a line has appeared it keeps updating on every
    // event.
    if (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) return;
    shown = true;
    // A total of 0 means the size is unknown, as for file data events.
    if (total > 0)
      std::fprintf(stderr, "\r%s: %llu of %llu bytes", label.c_str(), static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(total));
    else
      std::fprintf(stderr, "\r%s: %llu bytes", label.c_str(), static_cast<unsigned long long>(done));
    std::fflush(stderr);
  }
  void End() {
    std::lock_guard<std::mutex> g(m);
    if (shown) std::fputc('\n', stderr);
    shown = false;
  }
};

// isatty(2) tests stderr, which is where the progress line is written.
TransferSession::TransferSession() : s_(new State) { s_->tty = ::isatty(2) == 1; }
TransferSession::~TransferSession() {
  Wipe(s_->pin);
  delete s_;
}

void TransferSession::Attach(TS7Connection& c) {
  // The callback captures the raw State pointer, so it must not fire after the session is
  // destroyed.
  State* s = s_;
  c.OnWorkProgress = [s](TS7Connection*, int id, const void* rec) {
    std::lock_guard<std::mutex> g(s->m);
    // File requests deliver data records whose bytes are appended with no known total; all other
    // jobs deliver block records.
    if (id == kJobSynchData) {
      auto* r = static_cast<const TS7DataRecord*>(rec);
      s->data.append(static_cast<const char*>(r->data), r->count);
      s->Show(s->data.size(), 0);
      return;
    }
    auto* b = static_cast<const TS7BlockRecord*>(rec);
    // Only upload jobs add bytes to the buffer; other block records only move the progress
    // display.
    if ((id == kJobUpload || id == kJobUploadPin) && b->pieceLen > 0)
      s->data.append(static_cast<const char*>(b->piece), b->pieceLen);
    s->Show(b->done, b->total);
  };
}

int TransferSession::Prepare(const std::string& command, const std::vector<std::string>& args) {
  if (command != "upload-block") return kExitOk;
  bool pin;
  // Only the flag matters here; the arguments were vetted earlier.
  WithoutPinFlag(args, &pin);
  if (!pin) return kExitOk;
  const char* env = std::getenv(kPinVariable);
  std::string text;
  // A non-empty environment variable wins over the prompt; an empty one counts as unset.
  if (env != nullptr && env[0] != '\0') {
    text = env;
  } else if (!ReadSecretFromTerminal("PIN: ", &text)) {
    std::fprintf(stderr, "kv-s7: no terminal to read the PIN from; set %s\n", kPinVariable);
    return kExitUsage;
  }
  // Converts to the device's 8-bit text, then wipes the UTF-8 copy.
  s_->pin = Utf8ToCp1252(text);
  Wipe(text);
  return kExitOk;
}

int TransferSession::Run(TS7Connection& c, const std::string& command, const std::vector<std::string>& args) {
  // Indexes args without checks, so it relies on CheckTransferArguments having accepted them.
  if (command == "ls" || command == "info") {
    std::string path = DevicePath(args[0]);
    s_->Begin("reading " + args[0]);
    uint8_t sub = command == "ls" ? kSubFileList : kSubFileInfo;
    int r = c.PLC_SynchData(kFileGroupRequest, sub, path.data(), static_cast<int>(path.size()), true, true);
    s_->End();
    if (r != 0) return Fail(command, r);
    // The lock is taken only after the transfer, so the callback could append freely while it ran.
    std::lock_guard<std::mutex> g(s_->m);
    const auto* bytes = reinterpret_cast<const uint8_t*>(s_->data.data());
    if (command == "info") {
      S7FileInfo info;
      if (!DecodeFileInfo(bytes, s_->data.size(), &info)) {
        std::fprintf(stderr, "kv-s7: info failed: the device's answer is too short\n");
        return kExitFailed;
      }
      std::printf("created:  %s\nmodified: %s\nsize:     %u\n", TimeText(info.created).c_str(),
                  TimeText(info.modified).c_str(), info.size);
      return kExitOk;
    }
    std::vector<S7FileEntry> entries;
    std::string error;
    // Entries decoded before any damage are still printed, then the failure is reported.
    bool ok = DecodeDeviceFileList(bytes, s_->data.size(), &entries, &error);
    for (const auto& e : entries)
      std::printf("%10u  %s  %s\n", e.size, TimeText(e.modified).c_str(), Cp1252ToUtf8(e.name).c_str());
    if (!ok) {
      std::fprintf(stderr, "kv-s7: ls: the listing is damaged (%s)\n", error.c_str());
      return kExitFailed;
    }
    return kExitOk;
  }
  if (command == "get") {
    std::string path = DevicePath(args[0]);
    std::string local = args.size() > 1 ? args[1] : BaseName(args[0]);
    s_->Begin("reading " + args[0]);
    int r = c.PLC_SynchData(kFileGroupRequest, kSubFileRead, path.data(), static_cast<int>(path.size()), true, true);
    s_->End();
    if (r != 0) return Fail("get", r);
    std::string error;
    std::lock_guard<std::mutex> g(s_->m);
    // WriteFileAtomic is given the whole buffer, so a failed get produces no file content from
    // this call.
    if (!WriteFileAtomic(local, s_->data, &error)) {
      std::fprintf(stderr, "kv-s7: get: cannot write %s: %s\n", local.c_str(), error.c_str());
      return kExitFailed;
    }
    std::printf("%zu bytes written to %s\n", s_->data.size(), local.c_str());
    return kExitOk;
  }
  if (command == "put") {
    std::string bytes, error;
    // Passes 1 << 30 bytes (1 GiB) as the read limit, which also keeps the size within the int
    // taken by PLC_DownloadFile.
    if (!ReadWholeFile(args[0], bytes, &error, size_t(1) << 30)) {
      std::fprintf(stderr, "kv-s7: put: cannot read %s: %s\n", args[0].c_str(), error.c_str());
      return kExitFailed;
    }
    std::string path = DevicePath(args[1]);
    s_->Begin("writing " + args[1]);
    int r = c.PLC_DownloadFile(path.c_str(), bytes.data(), static_cast<int>(bytes.size()), 1, true, true);
    s_->End();
    if (r != 0) return Fail("put", r);
    std::printf("%zu bytes written to %s\n", bytes.size(), args[1].c_str());
    return kExitOk;
  }
  if (command == "rm" || command == "mkdir" || command == "rmdir") {
    std::string path = DevicePath(args[0]);
    int r = command == "rm"      ? c.PLC_DeleteFile(path.c_str(), static_cast<int>(path.size()), true, true)
            : command == "mkdir" ? c.PLC_CreateFolder(path.c_str(), static_cast<int>(path.size()), true, true)
                                 : c.PLC_DeleteFolder(path.c_str(), static_cast<int>(path.size()), true, true);
    return r != 0 ? Fail(command, r) : kExitOk;
  }
  if (command == "mv" || command == "cp") {
    std::string a = DevicePath(args[0]), b = DevicePath(args[1]);
    uint8_t area[kFileOpAreaSize];
    // Returns 0 when the paths do not fit the area, reported as a name-too-long error.
    size_t n = s7pdu::BuildFileOperation(area, command == "mv" ? kFileOpRename : kFileOpCopy,
                                         reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                                         reinterpret_cast<const uint8_t*>(b.data()), b.size());
    if (n == 0) return Fail(command, kS7NameTooLong);
    int r = c.PLC_SynchData(kFileGroupRequest, kSubFileOperation, area, static_cast<int>(n), true, true);
    return r != 0 ? Fail(command, r) : kExitOk;
  }
  if (command == "blocks") {
    std::vector<uint8_t> buf(kListCapacity);
    // size goes in as the buffer capacity and comes back as the number of bytes filled.
    int size = kListCapacity;
    if (args.empty()) {
      int r = c.PLC_BlockDirGet(buf.data(), &size, true, true);
      if (r != 0) return Fail("blocks", r);
      // Each 4-byte record is a big-endian type word and a big-endian 16-bit value printed beside
      // it; a trailing partial record is skipped.
      for (int i = 0; i + 4 <= size; i += 4) {
        uint16_t word = GetBE16(buf.data() + i);
        std::printf("%-4s %u\n", TypeName(word).c_str(), GetBE16(buf.data() + i + 2));
      }
      return kExitOk;
    }
    uint16_t type = ParseBlockType(args[0]);
    int r = c.PLC_BlockListGet(type, buf.data(), &size, true, true);
    if (r != 0) return Fail("blocks", r);
    // Each 4-byte entry starts with the block number; its other two bytes are not printed.
    for (int i = 0; i + 4 <= size; i += 4)
      std::printf("%s%u\n", TypeName(type).c_str(), GetBE16(buf.data() + i));
    return kExitOk;
  }
  if (command == "block-info") {
    uint16_t type = ParseBlockType(args[0]), num = 0;
    // The return value is ignored because the number was already vetted.
    ParseNumber(args[1], &num);
    uint8_t buf[128];
    int size = sizeof buf;
    int r = c.PLC_BlockInfoGet(type, num, buf, &size, true);
    if (r != 0) return Fail("block-info", r);
    // Prints a hex dump of 16 bytes per line; 20 bytes give one line of 16 and one of 4.
    for (int i = 0; i < size; ++i) std::printf(i % 16 == 0 ? (i ? "\n%02X" : "%02X") : " %02X", buf[i]);
    std::printf("\n");
    return kExitOk;
  }
  // upload-block
  bool pin;
  auto rest = WithoutPinFlag(args, &pin);
  uint16_t type = ParseBlockType(rest[0]), num = 0;
  ParseNumber(rest[1], &num);
  // Without LOCAL, the block's name plus ".bin" is used.
  std::string local = rest.size() > 2 ? rest[2] : BlockNameAsc(type, num) + ".bin";
  s_->Begin("uploading " + BlockNameAsc(type, num));
  int r;
  if (pin) {
    r = c.PLC_BlockUploadPin(type, num, reinterpret_cast<const uint8_t*>(s_->pin.data()),
                             static_cast<int>(s_->pin.size()), true, true);
    // Wipes the PIN right after its one use, whether or not the upload succeeded.
    Wipe(s_->pin);
  } else {
    r = c.PLC_BlockUpload(type, num, nullptr, nullptr, true, true);
  }
  s_->End();
  if (r != 0) return Fail("upload-block", r);
  std::string error;
  std::lock_guard<std::mutex> g(s_->m);
  if (!WriteFileAtomic(local, s_->data, &error)) {
    std::fprintf(stderr, "kv-s7: upload-block: cannot write %s: %s\n", local.c_str(), error.c_str());
    return kExitFailed;
  }
  std::printf("%zu bytes written to %s\n", s_->data.size(), local.c_str());
  return kExitOk;
}

}  // namespace kv::cli
