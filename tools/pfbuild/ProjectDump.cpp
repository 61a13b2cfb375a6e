/*
 * Prints a readable report of a project binary and counts every damaged place it finds; the count
 * is the return value. Run first checks the header, then the directory, then the project
 * information section. The device type there sets compressed_, so it must be read before the
 * section loop, because Picture and the erase-image check in Screen depend on it. Run then hands
 * each section that lies inside the file to a per-section printer. Every printer bounds-checks
 * through View, reports problems through Damage, and adds the languages it sees to the two sets
 * that Run prints at the end.
 */
#include "tools/pfbuild/ProjectDump.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/ProjectFile.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Font.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/trends/TrendTable.h"
#include "tools/pfbuild/ActionListField.h"
#include "tools/pfbuild/PopupSectionIds.h"

namespace kv::pfbuild {

namespace {

// Formats into a 512-byte stack buffer, so vsnprintf cuts any output longer than 511 characters;
// the format attribute lets the compiler check the arguments against the format string.
std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Gives only the label printed in the directory listing. Several ids share a label, and the switch
// in Run, not this table, decides which sections are read in detail.
const char* SectionName(uint16_t id) {
  switch (id) {
    case 12: return "trend definitions";
    case 20: return "alarm definitions (format 1)";
    case 103: return "alarm definitions (format 2)";
    case 22: return "event definitions (format 1)";
    case 120: return "event definitions (format 2)";
    case 24: return "screen table";
    case 53: return "operator login";
    case 61: return "kept, not interpreted";
    case 96: case 102: return "recipe table";
    case 248: return "heartbeat";
    case 249: return "trend name table";
    case 250: return "buzzer settings";
    case 252: return "project information";
    case 254: return "font table";
    case 70: case 88: case 92: case 93: case 94: case 113: case 114: return "popup window";
    default: return "unknown to the runtime, skipped";
  }
}

// A single-use walker. It keeps references to the file and the stream, so neither may be destroyed
// before Run returns.
class Dumper {
 public:
  Dumper(std::span<const uint8_t> f, std::ostream& o) : file_(f), out_(o) {}
  int Run();

 private:
  // Every reported problem goes through here, so damage_ counts each problem exactly once per
  // call.
  void Damage(const std::string& where) {
    ++damage_;
    out_ << "  DAMAGE: " << where << "\n";
  }
  // The test is written as size > size - offset so that offset + size cannot overflow. For
  // example, with a 100-byte file, offset 90 and size 20 gives 20 > 10, so the result is empty. A
  // zero size gives an empty span too, which is why callers test the size separately.
  std::span<const uint8_t> View(uint64_t offset, uint64_t size) const {
    if (offset > file_.size() || size > file_.size() - offset) return {};
    return file_.subspan(size_t(offset), size_t(size));
  }
  void Screens(const DirectoryEntry& e);
  void Screen(const ScreenTableEntry& s);
  void Picture(std::span<const uint8_t> block, const std::string& where, const char* indent);
  void Fonts(const DirectoryEntry& e);
  void Texts(std::span<const uint8_t> block, const std::string& where);
  void Messages(const DirectoryEntry& e);
  void Trends(const DirectoryEntry& e);
  void TrendNames(const DirectoryEntry& e);
  void Recipes(const DirectoryEntry& e);
  void RecipeObject(const ObjectView& o, const std::string& where);
  void Login(const DirectoryEntry& e);
  void Popup(const DirectoryEntry& e);
  void UserList(std::span<const uint8_t> sec);
  void CheckRect(const Rect16& r, const std::string& what);
  void CheckImage(uint32_t offset, uint32_t size, const std::string& what);
  // The trend and graph objects (GraphDump.inc).
  void GraphObject(const ObjectView& o, const std::string& where);
  void GraphLabelList(const char* name, const Rect16& rect, uint32_t offset, uint32_t size, const std::string& where);
  void GraphKeys(std::span<const uint8_t> rec, size_t at, size_t count, const char* what, const std::string& where);

  std::span<const uint8_t> file_;
  std::ostream& out_;
  int damage_ = 0;
  // Set from the project information device type; it selects how picture and erase-image headers
  // are read.
  bool compressed_ = false;
  int screenW_ = 0, screenH_ = 0;
  // Languages seen in pictures and erase images; textLanguages_ holds those seen in text blocks.
  // Both are printed after all sections are read.
  std::set<uint16_t> languages_;
  std::set<uint16_t> textLanguages_;
};

int Dumper::Run() {
  out_ << "file: " << file_.size() << " bytes\n";
  ProjectHeader h;
  // ParseProjectHeader and the signature read below need the full header, so a shorter file stops
  // here with one damage.
  if (file_.size() < kProjectHeaderSize) {
    Damage(Fmt("file is shorter than the %zu-byte header", kProjectHeaderSize));
    return damage_;
  }
  const bool headerOk = ParseProjectHeader(file_, &h);
  out_ << "header: " << (headerOk ? "valid" : "INVALID") << Fmt(", signature 0x%04X, pixel order ", GetLE16(file_.data()));
  out_ << (h.pixelOrderMark == kPixelOrderFP   ? "\"FP\" (little-endian pixel words)"
           : h.pixelOrderMark == kPixelOrderPF ? "\"PF\" (high byte first, swapped when drawn)"
                                               : Fmt("0x%04X (unknown)", h.pixelOrderMark))
       << Fmt(", magic 0x%08X, directory %u bytes\n", GetLE32(file_.data() + 12), h.directorySize);
  // An invalid header is counted but does not stop the dump, so the rest of the file is still
  // reported.
  if (!headerOk) Damage("header test fails (offsets 0, 3-7 or 12); the program refuses this file");

  // Clamps the directory to the bytes the file really has. The subtraction cannot underflow
  // because the header-size check above passed.
  const size_t dirAvail = std::min<size_t>(h.directorySize, file_.size() - kProjectHeaderSize);
  if (dirAvail < h.directorySize) Damage(Fmt("directory (offset 36, %u bytes) runs past the end of the file", h.directorySize));
  const std::span<const uint8_t> dir = file_.subspan(kProjectHeaderSize, dirAvail);
  bool truncated = false;
  const std::vector<DirectoryEntry> entries = ParseDirectory(dir, &truncated);
  // The first 16-bit word of the directory is printed as the language, and the second is the
  // promised entry count (see the truncation message below).
  if (dir.size() >= 2) out_ << "language: " << GetLE16(dir.data()) << Fmt(" (0x%04X)\n", GetLE16(dir.data()));
  out_ << "directory: " << entries.size() << " entries\n";
  if (truncated)
    Damage(Fmt("directory promises %u entries but holds only %zu", dir.size() >= 4 ? GetLE16(dir.data() + 2) : 0u,
               entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& e = entries[i];
    out_ << Fmt("  [%zu] id %3u  offset %10u  size %5u  %s\n", i, e.id, e.offset, e.size, SectionName(e.id));
    // Only entries with a non-zero size count as damage here, because View also returns empty for
    // a zero size.
    if (View(e.offset, e.size).empty() && e.size != 0)
      Damage(Fmt("section %u (entry %zu) at offset %u with %u bytes runs past the end of the file (%zu bytes)", e.id, i,
                 e.offset, e.size, file_.size()));
  }

  // Only the first section 252 is used; any later one is ignored.
  const DirectoryEntry* info = nullptr;
  for (const DirectoryEntry& e : entries)
    if (e.id == kSectionProjectInfo) {
      info = &e;
      break;
    }
  if (!info) {
    Damage("no project information (section 252); the program refuses this file");
  } else if (std::span<const uint8_t> rec = View(info->offset, kProjectInfoSize); rec.empty()) {
    Damage(Fmt("project information at offset %u runs past the end of the file", info->offset));
  } else {
    const ProjectInfo pi = ParseProjectInfo(rec.first<kProjectInfoSize>());
    // This has to happen before the section loop below. Otherwise screens would be read with the
    // default raw-bitmap layout.
    compressed_ = IsCompressedBitmapDevice(pi.deviceType);
    screenW_ = pi.screenWidth;
    screenH_ = pi.screenHeight;
    out_ << Fmt("project information: device type 0x%08X (%s, %s bitmaps), screen %u x %u, flags 0x%02X"
                " (alarm acknowledgement through the PLC: %s)\n",
                pi.deviceType, IsAcceptedDeviceType(pi.deviceType) ? "accepted" : "NOT ACCEPTED",
                compressed_ ? "compressed" : "raw", pi.screenWidth, pi.screenHeight, pi.flags,
                pi.AckThroughPlc() ? "yes" : "no");
    if (!IsAcceptedDeviceType(pi.deviceType)) Damage("device type is not accepted; the program refuses this file");
  }

  // Sections that fall outside the file, or that have zero size, are skipped. Out-of-range ones
  // were already counted as damage in the listing loop.
  for (const DirectoryEntry& e : entries) {
    std::span<const uint8_t> sec = View(e.offset, e.size);
    if (sec.empty()) continue;
    switch (e.id) {
      case kSectionScreenTable: Screens(e); break;
      case kSectionFontTable: Fonts(e); break;
      case kSectionAlarms1:
      case kSectionAlarms2:
      case kSectionEvents1:
      case kSectionEvents2: Messages(e); break;
      case kSectionLogin: Login(e); break;
      case kSectionTrends: Trends(e); break;
      case kSectionRecipes96:
      case kSectionRecipes102: Recipes(e); break;
      case 249: TrendNames(e); break;
      case kPopupNumericKeypad:
      case kPopupHexKeypad:
      case kPopupDateTime:
      case kPopupIpAddress:
      case kPopupKeyboard:
      case kPopupLoginDialog:
      case kPopupUserList: Popup(e); break;
      case kSectionHeartbeat:
        // The heartbeat fields are read at offsets 4, 8, 9, 10, 12 and 16, so 18 bytes are needed.
        if (sec.size() < 18) Damage(Fmt("heartbeat section is %u bytes, too short", e.size));
        else
          out_ << Fmt("heartbeat: interval %u (1/100 s), life bit area 0x%02X type %u DB %u byte %u bit mask 0x%02X\n",
                      GetLE16(sec.data() + 4), sec[8], sec[9], GetLE16(sec.data() + 10), GetLE16(sec.data() + 12),
                      sec[16]);
        break;
      // The count sits at offset 0, and 12-byte settings start at offset 4. A 28-byte section
      // holds two settings (4 + 24 = 28); a third would need 40 bytes and is reported as damage.
      case kSectionBuzzer: {
        if (sec.size() < 4) {
          Damage("buzzer section too short");
          break;
        }
        const size_t n = GetLE16(sec.data());
        out_ << "buzzer settings: " << n << "\n";
        for (size_t i = 0; i < n; ++i) {
          if (4 + 12 * (i + 1) > sec.size()) {
            Damage(Fmt("buzzer setting %zu runs past its section", i));
            break;
          }
          const uint8_t* p = sec.data() + 4 + 12 * i;
          // Bit 0x80 of the second byte turns the setting on, and bit 0x40 resets its start time
          // on reload; the period is the 16-bit word at offset 2.
          out_ << Fmt("  setting %u: %s, period %u ms%s\n", p[0], (p[1] & 0x80) ? "on" : "off", GetLE16(p + 2),
                      (p[1] & 0x40) ? ", start time reset on reload" : "");
        }
        break;
      }
      default: break;
    }
  }
  out_ << "text languages:";
  for (uint16_t l : textLanguages_) out_ << " " << l;
  out_ << (textLanguages_.empty() ? " none\n" : "\n");
  out_ << "image languages:";
  for (uint16_t l : languages_) out_ << " " << l;
  out_ << (languages_.empty() ? " none\n" : "\n");
  out_ << (damage_ ? Fmt("%d damaged place(s) found\n", damage_) : std::string("no damage found\n"));
  return damage_;
}

// The first table entry is reported as the start screen. A section shorter than 8 bytes is counted
// as damage even if the parser did not flag it as truncated.
void Dumper::Screens(const DirectoryEntry& e) {
  ScreenTable t;
  ParseScreenTable(View(e.offset, e.size), &t);
  out_ << Fmt("screen table: %zu screens, history ring: %s", t.entries.size(), t.HistoryRing() ? "yes" : "no");
  if (!t.entries.empty()) out_ << ", start screen " << t.entries.front().number;
  out_ << "\n";
  if (t.truncated || e.size < 8) Damage("screen table promises more entries than its section holds");
  for (const ScreenTableEntry& s : t.entries) Screen(s);
}

// Each picture's offset is relative to its block and is signed. That is why a negative offset is
// rejected before the unsigned comparisons. The language is recorded even when the picture lies
// outside its block.
void Dumper::Picture(std::span<const uint8_t> block, const std::string& where, const char* indent) {
  bool damaged = false;
  const std::vector<PictureEntry> pics = ParsePictureBlock(block, &damaged);
  if (damaged) Damage(where + ": picture block entries run past the block");
  for (const PictureEntry& p : pics) {
    languages_.insert(uint16_t(p.lcid));
    out_ << indent << Fmt("picture lang %d: %u bytes at block offset %d", p.lcid, p.size, p.offset);
    if (p.offset < 0 || size_t(p.offset) > block.size() || p.size > block.size() - size_t(p.offset)) {
      out_ << "\n";
      Damage(where + Fmt(": picture of language %d lies outside its block", p.lcid));
      continue;
    }
    const uint8_t* img = block.data() + p.offset;
    // A compressed picture starts with a kind byte and a 32-bit data length at offset 2 (6 bytes).
    // A raw picture starts with 16-bit width and height, and at least 8 bytes are required before
    // they are printed.
    if (compressed_ && p.size >= 6)
      out_ << Fmt(" (compressed kind %u, %u bytes of data)", img[0], GetLE32(img + 2));
    else if (!compressed_ && p.size >= 8)
      out_ << Fmt(" (raw %u x %u)", GetLE16(img), GetLE16(img + 2));
    out_ << "\n";
  }
}

// The language is recorded before the range check, so a text that is out of range still counts as
// a seen language.
void Dumper::Texts(std::span<const uint8_t> block, const std::string& where) {
  for (const TextTranslation& t : ListTranslations(block)) {
    textLanguages_.insert(t.lcid);
    if (size_t(t.offset) + t.length > block.size()) {
      Damage(where + Fmt(": text of language %u runs past its block", t.lcid));
      continue;
    }
    std::string text = Utf16ToUtf8(LookupText(block, t.lcid));
    // The cut is made on UTF-8 bytes: anything over 60 bytes keeps 57 bytes plus three dots.
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    out_ << Fmt("        text lang %u: \"%s\"\n", t.lcid, text.c_str());
  }
  // The block's own promised count (the 16-bit word at offset 2) is compared with the translations
  // ListTranslations could find.
  if (block.size() >= 4 && ListTranslations(block).size() < GetLE16(block.data() + 2))
    Damage(where + ": text block promises more translations than it holds");
}

// A 10-byte variable reference as its area, type, address and length.
std::string VarText(const uint8_t* v) {
  // The layout is area at 0, type at 1, DB at 2, byte address at 4, length at 6 and, for type 1
  // only, a bit number at 9. A length of zero means no variable.
  if (GetLE16(v + 6) == 0) return "none";
  std::string s = Fmt("area 0x%02X type %u DB %u byte %u", v[0], v[1], GetLE16(v + 2), GetLE16(v + 4));
  if (v[1] == 1) s += Fmt(" bit %u", v[9]);
  return s + (GetLE16(v + 6) == 1 ? std::string(" (1 byte)") : Fmt(" (%u bytes)", GetLE16(v + 6)));
}

// The trend table as the runtime checks it: each trend's definition and
// channels, and every trend the runtime would leave out, as damage.
void Dumper::Trends(const DirectoryEntry& e) {
  const std::span<const uint8_t> sec = View(e.offset, e.size);
  // Only the trends that UsableTrends accepts are printed. The reasons it gives for leaving others
  // out are reported as damage after the listing.
  if (sec.size() < trends::kTableHeaderSize) {
    Damage(Fmt("trend table is %u bytes, shorter than its header", e.size));
    return;
  }
  const trends::TrendTable table = trends::TrendTable::FromSection(sec);
  // The promised trend count is the 16-bit word at offset 4, compared below with the entries the
  // table really holds.
  const size_t declared = GetLE16(sec.data() + 4);
  const uint16_t block = trends::TrendTable::DeclaredBlockSize(sec);
  out_ << Fmt("trend table: %zu trends, block of %u bytes (section %u bytes)\n", declared, block, e.size);
  // A declared block smaller than the section itself is damage; a larger one is not.
  if (block < sec.size()) Damage(Fmt("trend block of %u bytes is smaller than its section", block));
  if (table.count() < declared)
    Damage(Fmt("trend table promises %zu trends, its entries hold %zu", declared, table.count()));
  std::vector<std::string> why;
  const std::vector<size_t> usable = trends::UsableTrends(table, &why);
  for (size_t i : usable) {
    const trends::TrendView v = table.At(i);
    out_ << Fmt("  trend %u: data type %u, %u channels, record %u bytes, ring of %u at block offset %zu,"
                " visibility 0x%04X\n",
                v.id(), v.dataType(), v.channelCount(), v.recordSize(), v.ringCapacity(),
                v.ringOffset(),
                v.visibility());
    if (trends::ValueWidth(v.dataType()) == 0)
      out_ << "    (data type stores no values)\n";
    for (size_t c = 0; c < v.channelCount(); ++c) {
      const trends::TrendChannel ch = v.Channel(c);
      uint8_t ref[TDMGR_VarRef::kSize];
      ch.var.ToBytes(ref);
      out_ << Fmt("    channel %zu: %s, limits %d .. %d, %u decimals, colour 0x%04X\n", c, VarText(ref).c_str(),
                  ch.lower, ch.upper, ch.decimals, ch.colour);
      if (ch.textSize != 0) {
        const std::span<const uint8_t> text = View(ch.textOffset, ch.textSize);
        if (text.empty()) Damage(Fmt("trend %u channel %zu: text block outside the file", v.id(), c));
        else Texts(text, Fmt("trend %u channel %zu", v.id(), c));
      }
    }
  }
  for (const std::string& w : why) Damage(w);
}

// The recipe object: its options, list, keys present (those with images)
// and its message table with the texts of the buttons and messages.
void Dumper::RecipeObject(const ObjectView& o, const std::string& where) {
  const RecordReader r(o.bytes);
  // Every fixed field read below lies within the first 498 bytes, so a shorter object is rejected
  // before any of them is read.
  if (!r.Has(0, 498)) {
    Damage(Fmt("%s: recipe object of %zu bytes, shorter than its 498", where.c_str(), o.bytes.size()));
    return;
  }
  const Rect list = r.RectAt(52);
  out_ << Fmt("      recipe object: options 0x%04X, start recipe %u, list (%d,%d)-(%d,%d) font %u rows %u\n",
              r.U16(22), r.U16(24), list.left, list.top, list.right, list.bottom, r.U8(62), r.U8(63));
  // Key records are 20 bytes long. A key counts as present when its 16-bit field at +10 is
  // non-zero. For example, the two scroll keys are read at 106 and 126.
  auto present = [&](size_t first, size_t n) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) k += r.U16(first + i * 20 + 10) != 0;
    return k;
  };
  const size_t l0 = present(156, 2), l1 = present(196, 6), l2 = present(316, 6);
  out_ << Fmt("      keys: scroll %zu, panel %zu (level 0: %zu, level 1: %zu, level 2: %zu)\n", present(96, 2),
              l0 + l1 + l2, l0, l1, l2);
  // The message table is described by its size at 148, the mask at 150 and the file offset at 152.
  // A size of zero means the object has no table.
  const uint16_t size = r.U16(148);
  if (size == 0) return;
  const RecordReader t(View(r.U32(152), size));
  if (t.size() == 0) {
    Damage(Fmt("%s: message table (offset %u, %u bytes) runs past the end of the file", where.c_str(), r.U32(152),
               size));
    return;
  }
  // The table has two parts. Buttons are 10-byte entries from offset 8 up to split, and messages
  // are 10-byte entries after an 8-byte header at split. With 3 buttons, the buttons end at 38, so
  // split must be at least 38.
  const size_t split = t.U32(0), buttons = t.U16(6);
  const size_t messages = t.Has(split, 8) ? t.U16(split + 6) : 0;
  out_ << Fmt("      messages: %zu buttons, %zu entries, mask 0x%04X\n", buttons, messages, r.U16(150));
  if (!t.Has(split, 8) || 8 + buttons * 10 > split || !t.Has(split + 8, messages * 10)) {
    Damage(Fmt("%s: message table entries run past the table", where.c_str()));
    return;
  }
  for (size_t i = 0; i < buttons; ++i) {
    const size_t b = 8 + i * 10;
    // Each entry holds the id at +0, the text size at +2 and the text block's file offset at +6.
    // Entries whose size is zero are skipped.
    if (t.U16(b + 2)) Texts(View(t.U32(b + 6), t.U16(b + 2)), Fmt("%s button %u", where.c_str(), t.U16(b)));
  }
  for (size_t i = 0; i < messages; ++i) {
    const size_t m = split + 8 + i * 10;
    if (t.U16(m + 2)) Texts(View(t.U32(m + 6), t.U16(m + 2)), Fmt("%s message %zu", where.c_str(), i));
  }
}

// The recipe table and each recipe record as the runtime reads them; a
// record that runs past its size or the file is damage.
void Dumper::Recipes(const DirectoryEntry& e) {
  const std::span<const uint8_t> sec = View(e.offset, e.size);
  if (sec.size() < recipes::kTableHeaderSize) {
    Damage(Fmt("recipe table (section %u) is %u bytes, shorter than its header", e.id, e.size));
    return;
  }
  // The promised recipe count is the 16-bit word at offset 6, compared below with the entries
  // ParseRecipeTable returns.
  const size_t declared = GetLE16(sec.data() + 6);
  const std::vector<recipes::RecipeEntry> table = recipes::ParseRecipeTable(sec);
  out_ << Fmt("recipe table (section %u): %zu recipes\n", e.id, declared);
  if (table.size() < declared)
    Damage(Fmt("recipe table promises %zu recipes, its entries hold %zu", declared, table.size()));
  for (const recipes::RecipeEntry& r : table) {
    const std::span<const uint8_t> record = View(r.offset, r.size);
    if (record.empty()) {
      Damage(Fmt("recipe %u: record of %u bytes at %u outside the file", r.id, r.size, r.offset));
      continue;
    }
    recipes::Recipe rc;
    const char* why = "";
    // A recipe the parser rejects is counted with the reason it gives, and none of its elements
    // are printed.
    if (!recipes::ParseRecipe(record, r.id, &rc, &why)) {
      Damage(Fmt("recipe %u: %s", r.id, why));
      continue;
    }
    out_ << Fmt("  recipe %u \"%s\": %zu elements, record %u bytes, values %zu bytes\n", r.id,
                Utf16ToUtf8(Cp1252ToUtf16(rc.name)).c_str(), rc.elements.size(), r.size, rc.ValuesSize());
    if (rc.textSize != 0) {
      const std::span<const uint8_t> text = View(rc.textOffset, rc.textSize);
      if (text.empty()) Damage(Fmt("recipe %u: text block outside the file", r.id));
      else Texts(text, Fmt("recipe %u", r.id));
    }
    for (size_t i = 0; i < rc.elements.size(); ++i) {
      const recipes::RecipeElement& el = rc.elements[i];
      uint8_t ref[TDMGR_VarRef::kSize];
      el.var.ToBytes(ref);
      const std::span<const uint8_t> def(rc.defaults.data() + el.valueOffset, el.valueSize);
      // A default value is formatted only for strings and for 1-, 2- or 4-byte values. Any other
      // size is shown just as its byte count.
      std::string defText = el.type() == kDmgrString || el.valueSize == 1 || el.valueSize == 2 || el.valueSize == 4
                                ? recipes::FormatRecipeValue(el.type(), el.valueSize, el.decimals, def)
                                : std::string("(") + std::to_string(el.valueSize) + " bytes)";
      const bool real = el.type() == kDmgrReal;
      // For REAL elements the stored limit bits are reinterpreted as floats; other types print
      // them as signed integers.
      const std::string limits =
          real ? Fmt("%g .. %g", double(std::bit_cast<float>(el.lower)), double(std::bit_cast<float>(el.upper)))
               : Fmt("%d .. %d", el.lower, el.upper);
      out_ << Fmt("    element %zu \"%s\": %s, value %zu bytes, %u decimals, limits %s, default \"%s\"\n", i,
                  Utf16ToUtf8(Cp1252ToUtf16(el.name)).c_str(), VarText(ref).c_str(), el.valueSize,
                  el.decimals, limits.c_str(), Utf16ToUtf8(Cp1252ToUtf16(defText)).c_str());
      if (el.textSize != 0) {
        const std::span<const uint8_t> text = View(el.textOffset, el.textSize);
        if (text.empty()) Damage(Fmt("recipe %u element %zu: text block outside the file", r.id, i));
        else Texts(text, Fmt("recipe %u element %zu", r.id, i));
      }
    }
  }
}

void Dumper::TrendNames(const DirectoryEntry& e) {
  const std::span<const uint8_t> sec = View(e.offset, e.size);
  // Entries start after a 6-byte header whose 16-bit word at offset 4 is the entry count.
  if (sec.size() < 6) {
    Damage("trend name table shorter than its header");
    return;
  }
  const size_t n = GetLE16(sec.data() + 4);
  out_ << Fmt("trend names: %zu\n", n);
  size_t at = 6;
  for (size_t i = 0; i < n; ++i) {
    // Each entry holds a 16-bit id at +0 and its total length at +2, and that length includes this
    // 4-byte head. A length below 4 would stop the walk from moving forward, and a length past the
    // section end would leave it. Either case stops the walk at that entry.
    if (sec.size() - at < 4 || GetLE16(sec.data() + at + 2) < 4 || GetLE16(sec.data() + at + 2) > sec.size() - at) {
      Damage(Fmt("trend name entry %zu runs past its section", i));
      return;
    }
    const uint16_t id = GetLE16(sec.data() + at);
    // The name is found by id through FindTrendName over the whole section, not read from this
    // entry's bytes.
    std::string name = Utf16ToUtf8(trends::FindTrendName(sec, id));
    out_ << Fmt("  trend %u: \"%s\"\n", id, name.c_str());
    at += GetLE16(sec.data() + at + 2);
  }
}

std::string StatusChar(uint16_t c) {
  // Control characters, DEL and lone surrogate halves are shown as code points, because a single
  // surrogate cannot be turned into UTF-8 by itself.
  if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) return Fmt("U+%04X", c);
  return "\"" + Utf16ToUtf8(std::u16string(1, char16_t(c))) + "\"";
}

void Dumper::Messages(const DirectoryEntry& e) {
  const bool alarms = e.id == kSectionAlarms1 || e.id == kSectionAlarms2;
  const int format = e.id == kSectionAlarms1 || e.id == kSectionEvents1 ? 1 : 2;
  const char* what = alarms ? "alarm" : "event";
  const std::span<const uint8_t> sec = View(e.offset, e.size);
  // Alarm headers are 38 bytes and event headers are 26. The last two words of the header hold the
  // definition count and then the archive capacity.
  const size_t header = alarms ? 38 : 26;
  if (sec.size() < header) {
    Damage(Fmt("%s table (section %u) is %zu bytes, shorter than its %zu-byte header", what, e.id, sec.size(), header));
    return;
  }
  const uint8_t* h = sec.data();
  // The date and time format bytes sit at 12 for alarms and at 10 for events. The bit-area
  // variable reference follows them at +2.
  const size_t formats = alarms ? 12 : 10;
  const uint16_t capacity = GetLE16(h + header - 2);
  out_ << Fmt("%s table: format %d, status characters", what, format);
  for (size_t i = 0; i < (alarms ? 3u : 2u); ++i) out_ << " " << StatusChar(GetLE16(h + 6 + 2 * i));
  out_ << Fmt(", date format %u, time format %u, archive capacity %u%s\n", h[formats], h[formats + 1], capacity,
              capacity ? "" : " (no archive file)");
  // This is the length field (+6) of the bit-area reference. It limits format-2 numbers to 8 bits
  // per byte, so a 4-byte area covers numbers 1 to 32.
  const uint16_t areaBytes = GetLE16(h + formats + 2 + 6);
  out_ << "  bit area: " << VarText(h + formats + 2) << "\n";
  if (alarms) out_ << "  acknowledge area: " << VarText(h + 24) << "\n";
  const size_t count = GetLE16(h + header - 4);
  const size_t entry = format == 1 ? 18 : 20;
  // Only the definitions that fit wholly in the section are read. Any shortfall against the
  // promised count is reported once, after the loop.
  const size_t fits = (sec.size() - header) / entry;
  out_ << Fmt("  definitions: %zu\n", count);
  std::map<int, int> seen;
  for (size_t i = 0; i < std::min(count, fits); ++i) {
    const uint8_t* d = h + header + entry * i;
    // Format 1 stores the number as one byte with the group in the next byte, and its variable
    // starts at +2. Format 2 stores a signed 16-bit number, and its variable starts at +4.
    const int number = format == 1 ? d[0] : int16_t(GetLE16(d));
    const uint8_t* var = d + (format == 1 ? 2 : 4);
    // The text size and offset follow the 10-byte variable reference, at +10 and +12.
    const uint16_t textSize = GetLE16(var + 10);
    const uint32_t textOffset = GetLE32(var + 12);
    out_ << Fmt("  %s %d:", what, number);
    if (alarms) out_ << Fmt(" group %u%s,", d[1], d[1] ? "" : " (no acknowledgement)");
    out_ << " value " << VarText(var);
    if (textSize) out_ << Fmt(", text at %u (%u bytes)\n", textOffset, textSize);
    else out_ << ", no text\n";
    const std::string where = Fmt("%s table definition %zu", what, i);
    if (textSize) {
      const std::span<const uint8_t> block = View(textOffset, textSize);
      if (block.empty())
        Damage(where + Fmt(": text block (offset %u, %u bytes) runs past the end of the file", textOffset, textSize));
      else
        Texts(block, where);
    }
    // A format-1 number outside 1 to 128 is damage. A format-2 number without a bit in the area is
    // only a note.
    if (format == 1 && (number < 1 || number > 128)) Damage(where + Fmt(": number %d outside 1 .. 128", number));
    else if (format == 2 && (number < 1 || number > 8 * areaBytes))
      out_ << Fmt("        note: the %u-byte bit area has no bit for number %d\n", areaBytes, number);
    // The note is printed only on the second occurrence, so a number used three times is noted
    // once.
    if (++seen[number] == 2) out_ << Fmt("        note: number %d is defined more than once\n", number);
  }
  if (count > fits)
    Damage(Fmt("%s table promises %zu definitions but its section holds only %zu", what, count, fits));
}

void Dumper::Screen(const ScreenTableEntry& s) {
  out_ << Fmt("  screen %d: record at %u, %u bytes\n", s.number, s.offset, s.size);
  std::span<const uint8_t> rec = View(s.offset, s.size);
  if (rec.empty()) {
    Damage(Fmt("screen %d record (offset %u, %u bytes) runs past the end of the file", s.number, s.offset, s.size));
    return;
  }
  ScreenHeader h;
  if (!ParseScreenHeader(rec, &h)) {
    Damage(Fmt("screen %d record is shorter than its 26-byte header", s.number));
    return;
  }
  out_ << Fmt("    number %d, background 0x%04X, rect (%d,%d)-(%d,%d), %s\n", h.number, h.background, h.rect.left,
              h.rect.top, h.rect.right, h.rect.bottom, h.DrawsPicture() ? "background picture" : "background colour");
  if (h.recordSize != s.size)
    Damage(Fmt("screen %d: record size field %u differs from the screen table's %u", s.number, h.recordSize, s.size));
  // The picture block is checked when the header asks for a picture, and also when it only names a
  // non-zero picture size.
  if (h.DrawsPicture() || h.pictureSize) {
    std::span<const uint8_t> block = View(h.pictureOffset, h.pictureSize);
    if (block.empty())
      Damage(Fmt("screen %d: background picture block (offset %u, %u bytes) runs past the end of the file", s.number,
                 h.pictureOffset, h.pictureSize));
    else
      Picture(block, Fmt("screen %d background", s.number), "    ");
  }
  const ScreenObjects objs = ListScreenObjects(rec);
  out_ << "    objects: " << objs.objects.size() << "\n";
  for (size_t i = 0; i < objs.objects.size(); ++i) {
    const ObjectView& o = objs.objects[i];
    out_ << Fmt("    [%zu] at +%zu: type %u id %u rect (%d,%d)-(%d,%d) state 0x%04X level %u%s size %zu",
                i, o.offset, o.type, o.id, o.rect.left, o.rect.top, o.rect.right, o.rect.bottom, o.state, o.level,
                o.acceptsInput ? " input" : "", o.bytes.size());
    bool damaged = false;
    const std::vector<AttributeView> attrs = ListAttributes(o, &damaged);
    if (o.attributeFlags) {
      out_ << Fmt(" attributes 0x%04X:", o.attributeFlags);
      for (const AttributeView& a : attrs) out_ << " " << unsigned(a.code);
    }
    out_ << "\n";
    if (damaged) Damage(Fmt("screen %d object %zu: attribute records run past the object", s.number, i));
    GraphObject(o, Fmt("screen %d object %zu", s.number, i));
    // A text button with a fixed text (mode 0) names its text block at 50.
    if (o.type == 106 && o.bytes.size() >= 58 && o.bytes[41] != 1) {
      const uint32_t off = GetLE32(o.bytes.data() + 50), size = GetLE32(o.bytes.data() + 54);
      std::span<const uint8_t> block = View(off, size);
      // A zero-size block is not damage. It goes on to Texts as an empty span.
      if (block.empty() && size != 0)
        Damage(Fmt("screen %d object %zu: text block (offset %u, %u bytes) runs past the end of the file", s.number, i,
                   off, size));
      else
        Texts(block, Fmt("screen %d object %zu", s.number, i));
    }
    if (o.type == 51) RecipeObject(o, Fmt("screen %d object %zu", s.number, i));
    for (const AttributeView& a : attrs) {
      // Attributes 150 and 151 hold action lists. DescribeActionList prints them and reports
      // whether they are damaged.
      if (a.code == 150 || a.code == 151) {
        bool bad = false;
        out_ << DescribeActionList(a.data, &bad);
        if (bad) Damage(Fmt("screen %d object %zu: action list %u is damaged", s.number, i, unsigned(a.code)));
      }
      if (a.code != kAttrCodeEraseImage) continue;
      ImageListView list;
      if (!ParseImageList(a.data, &list)) {
        Damage(Fmt("screen %d object %zu: erase image list is damaged", s.number, i));
        continue;
      }
      for (const ImageListEntry& e : list.entries) {
        languages_.insert(e.lcid);
        out_ << Fmt("        erase image lang %u at %u (%u bytes)\n", e.lcid, e.offset, list.imageSize);
        // For compressed bitmaps, only the 6-byte picture head must lie in the file; for raw
        // bitmaps, the whole image size must.
        if (View(e.offset, compressed_ ? 6 : list.imageSize).empty())
          Damage(Fmt("screen %d object %zu: erase image at %u runs past the end of the file", s.number, i, e.offset));
      }
    }
  }
  // The damage offset is relative to the record. Adding the record's file offset gives the
  // absolute position as well.
  if (objs.damaged())
    Damage(Fmt("screen %d: object list broken at record offset %zu (file offset %zu)", s.number, objs.damageOffset,
               size_t(s.offset) + objs.damageOffset));
}

void Dumper::Fonts(const DirectoryEntry& e) {
  const std::span<const uint8_t> table = View(e.offset, e.size);
  // FontTableCount gives the number of entries to walk, and FontTableTruncated reports separately
  // when the section cannot hold all the promised fonts.
  const int count = FontTableCount(table);
  out_ << "fonts: " << count << "\n";
  if (FontTableTruncated(table)) Damage("font table promises more fonts than its section holds");
  for (int i = 0; i < count; ++i) {
    const FontTableEntry entry = *FontTableAt(table, i);
    std::span<const uint8_t> rec = View(entry.fileOffset, entry.recordSize);
    if (rec.empty() || rec.size() < FontView::kHeaderSize) {
      Damage(Fmt("font %d record (offset %u, %u bytes) runs past the end of the file or is too short", i,
                 entry.fileOffset, entry.recordSize));
      continue;
    }
    const std::optional<FontView> f = FontView::Parse(rec);
    if (!f) {
      // When parsing fails, the font id is read directly as the signed 16-bit word at offset 4 of
      // the record.
      Damage(Fmt("font id %d: glyph table runs past the record", int(int16_t(GetLE16(rec.data() + 4)))));
      continue;
    }
    const int n = f->glyphCount();
    out_ << Fmt("  font id %d: line height %d, %d glyphs", f->id(), f->lineHeight(), n);
    if (n) out_ << Fmt(" U+%04X .. U+%04X", unsigned(f->GlyphAt(0)->code), unsigned(f->GlyphAt(n - 1)->code));
    out_ << "\n";
    size_t bad = 0;
    for (int g = 0; g < n; ++g) {
      const Glyph gl = *f->GlyphAt(g);
      // Mask offsets are file offsets, and each mask holds width x height bytes.
      if (View(gl.maskOffset, size_t(gl.width) * size_t(gl.height)).empty()) ++bad;
      // Codes must rise strictly. A duplicate code or one that goes down counts as a bad glyph,
      // and all bad glyphs of a font are reported as one damage.
      if (g && gl.code <= f->GlyphAt(g - 1)->code) ++bad;
    }
    if (bad) Damage(Fmt("font id %d: %zu glyph(s) out of order or with masks past the end of the file", f->id(), bad));
  }
}

#include "tools/pfbuild/PopupDump.inc"
#include "tools/pfbuild/GraphDump.inc"

}  // namespace

// Returns the number of damaged places. Zero means the report found nothing wrong.
int DumpProject(std::span<const uint8_t> file, std::ostream& out) { return Dumper(file, out).Run(); }

}  // namespace kv::pfbuild
