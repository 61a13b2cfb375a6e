/*
 * Builds a complete project file image from a JSON description. Builder::Build checks the
 * top-level keys and sets the byte order, language and bitmap storage. It then calls one method
 * per part in a fixed order. Each method fills Chunks, registers them with NewChunk and names the
 * top-level ones with Section, which adds a directory entry. A Chunk can hold 32-bit references to
 * other chunks by index. Once every chunk exists, Build lays them out after the header and
 * directory in creation order and patches those references to file offsets. Texts add their
 * characters to used_, so Fonts, which runs near the end, rasterises every glyph the file draws.
 * Any description error is thrown as Fail with a slash path, and BuildProject turns it into a
 * BuildError.
 */
#include "tools/pfbuild/ProjectBuilder.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "runtime/ProjectFile.h"
#include "runtime/recipes/RecipeTable.h"
#include "runtime/trends/TrendTable.h"
#include "tools/pfbuild/ActionListField.h"
#include "tools/pfbuild/PopupSectionIds.h"

namespace kv::pfbuild {

namespace {

// The only error type Throw raises. The path names the place in the description, such as
// "/screens/0/number", and is empty for the top level.
struct Fail {
  std::string path;
  std::string message;
};

[[noreturn]] void Throw(const std::string& path, const std::string& message) { throw Fail{path, message}; }

// Path helpers: Sub("/screens", 2) gives "/screens/2".
std::string Sub(const std::string& path, const std::string& key) { return path + "/" + key; }
std::string Sub(const std::string& path, size_t index) { return path + "/" + std::to_string(index); }

// A piece of the output file. Absolute file offsets inside it are fixed up
// once every chunk has its place.
struct Chunk {
  // One pending patch. `pos` is the byte in this chunk where the u32 goes, `target` is the index
  // of the chunk it points at, and `addend` is added to that chunk's file offset.
  struct Fix {
    size_t pos;
    size_t target;
    uint32_t addend;
  };
  std::vector<uint8_t> b;
  std::vector<Fix> fixes;

  // Every multi-byte value is written little-endian.
  void U8(uint32_t v) { b.push_back(uint8_t(v)); }
  void U16(uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
  void Zeros(size_t n) { b.insert(b.end(), n, 0); }
  // Writes a zero u32 as a placeholder and records a fix for it, so after layout it holds the file
  // offset of chunk `target` plus `addend`.
  void Ref(size_t target, uint32_t addend = 0) {
    fixes.push_back({b.size(), target, addend});
    U32(0);
  }
  // Copies another chunk's bytes inline and moves its fixes by the new base, so references inside
  // it still patch the right bytes. The appended chunk itself gets no index of its own.
  void Append(const Chunk& o) {
    const size_t base = b.size();
    Bytes(o.b);
    for (Fix f : o.fixes) fixes.push_back({f.pos + base, f.target, f.addend});
  }
};

void RequireObject(const Json& j, const std::string& path) {
  if (!j.is_object()) Throw(path, "expected an object");
}

// Every key of the object must be in `allowed`, compared exactly. A non-object fails first with
// "expected an object".
void CheckKeys(const Json& j, const std::string& path, std::initializer_list<const char*> allowed) {
  RequireObject(j, path);
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || it.key() == a;
    if (!ok) Throw(Sub(path, it.key()), "unknown key \"" + it.key() + "\"");
  }
}

// Accepts JSON integers, unsigned values up to INT64_MAX, and strings in decimal or "0x" hex that
// must be used up entirely. "0x1F" gives 31, while "12a" and "0x" fail. Floats such as 1.5 are not
// integers and fail. The range lo to hi is inclusive.
int64_t Int(const Json& j, const std::string& path, int64_t lo, int64_t hi) {
  int64_t v = 0;
  if (j.is_number_integer()) {
    v = j.get<int64_t>();
  } else if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    if (u > uint64_t(INT64_MAX)) Throw(path, "number out of range");
    v = int64_t(u);
  } else if (j.is_string()) {
    const std::string s = j.get<std::string>();
    try {
      size_t used = 0;
      const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
      v = std::stoll(hex ? s.substr(2) : s, &used, hex ? 16 : 10);
      if (used != (hex ? s.size() - 2 : s.size())) throw std::invalid_argument(s);
    } catch (const std::exception&) {
      Throw(path, "expected an integer, got \"" + s + "\"");
    }
  } else {
    Throw(path, "expected an integer");
  }
  if (v < lo || v > hi)
    Throw(path, "value " + std::to_string(v) + " outside " + std::to_string(lo) + " .. " + std::to_string(hi));
  return v;
}

// A missing key yields `def` as given, without a range check. A present key is checked as usual,
// with the key added to the path.
int64_t IntOr(const Json& obj, const char* key, const std::string& path, int64_t lo, int64_t hi, int64_t def) {
  auto it = obj.find(key);
  return it == obj.end() ? def : Int(*it, Sub(path, key), lo, hi);
}

bool BoolOr(const Json& obj, const char* key, const std::string& path, bool def) {
  auto it = obj.find(key);
  if (it == obj.end()) return def;
  if (!it->is_boolean()) Throw(Sub(path, key), "expected true or false");
  return it->get<bool>();
}

std::string StringOf(const Json& j, const std::string& path) {
  if (!j.is_string()) Throw(path, "expected a string");
  return j.get<std::string>();
}

const Json& Required(const Json& obj, const char* key, const std::string& path) {
  auto it = obj.find(key);
  if (it == obj.end()) Throw(path, std::string("missing \"") + key + "\"");
  return *it;
}

// Drops the low bits of each channel. "#ff8000" gives red 31, green 32, blue 0, which is 0xFC00.
uint16_t Rgb888To565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

// "#rrggbb" or an RGB565 number.
uint16_t Colour(const Json& j, const std::string& path) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    // Only strings starting with '#' are parsed as colours here. Others, such as "0xF800", fall
    // through to Int like numbers.
    if (!s.empty() && s[0] == '#') {
      if (s.size() != 7 || s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        Throw(path, "colour must be \"#rrggbb\" or an RGB565 number");
      const uint32_t v = uint32_t(std::stoul(s.substr(1), nullptr, 16));
      return Rgb888To565((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
  }
  return uint16_t(Int(j, path, 0, 0xFFFF));
}

// A text object's language key goes through Int, so "1033" and "0x409" give the same id.
uint16_t LanguageId(const std::string& text, const std::string& path) {
  return uint16_t(Int(Json(text), path, 0, 0xFFFF));
}

// Spaces, tabs and newlines are skipped. Digits pair up high nibble first, so "0a 1B" gives 0x0A,
// 0x1B.
std::vector<uint8_t> Hex(const std::string& s, const std::string& path) {
  std::vector<uint8_t> out;
  int nibble = -1;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) Throw(path, std::string("not a hexadecimal digit: '") + c + "'");
    if (nibble < 0) nibble = v;
    else {
      out.push_back(uint8_t(nibble << 4 | v));
      nibble = -1;
    }
  }
  if (nibble >= 0) Throw(path, "odd number of hexadecimal digits");
  return out;
}

// Far beyond any panel screen; keeps a typing mistake from asking for gigabytes.
constexpr int64_t kMaxImagePixels = 4096 * 4096;

struct Size {
  int w = -1, h = -1;  // -1: any size
};

// Popup windows: keys laid out on a grid under a display area (PopupSections.inc).
struct Box {
  int l = 0, t = 0, r = 0, b = 0;
  int W() const { return r - l; }
  int H() const { return b - t; }
  bool Inside(const Box& o) const { return l >= o.l && t >= o.t && r <= o.r && b <= o.b; }
};
struct PopupKey {
  Box rect;
  uint8_t codes[3] = {0, 0, 0};  // the keyboard has one per level, the others use the first
  std::u16string label;          // drawn into the key's images
};
struct PopupLayout {
  Box popup, display, text, band;
  std::vector<PopupKey> keys;
  uint16_t popupColour = 0, keyColour = 0, labelColour = 0;
  FontRequest labelFont;
  uint8_t font = 0;  // project font of the display text (0 = font 16)
  int gap = 0;
};
struct PopupKeyDef {
  const char* label;  // UTF-8
  int codes[3];       // codes[0] < 0: an empty cell
  int span;
};
struct PopupKind {
  const char* name;  // the description's key
  uint16_t section;
  size_t maxKeys;
  int levels;           // codes per key
  const char* bandKey;  // a band above the display (login messages, user list title); null: none
  int keyW, keyH, displayH;
  std::vector<std::vector<PopupKeyDef>> rows;
};
struct PopupKeyImages {
  size_t released = 0, pressed = 0;
  uint32_t releasedSize = 0, pressedSize = 0;
};
const std::vector<PopupKind>& PopupKinds();

// One Builder per build. chunks_ holds every piece of the output, and a chunk's index is how Ref
// and dir_ point at it. Only chunks registered through Section appear in the directory. All the
// others are reached through references from inside other chunks.
class Builder {
 public:
  Builder(const BuildServices& sv) : sv_(sv) {}
  std::vector<uint8_t> Build(const Json& d);

 private:
  // Returns the index that Ref targets. Indices stay valid as chunks_ grows, but pointers into
  // chunk contents do not.
  size_t NewChunk(Chunk c) {
    chunks_.push_back(std::move(c));
    return chunks_.size() - 1;
  }
  // The 65535 limit matches the u16 size that Build writes in the directory entry. Chunks that the
  // section only references are not counted in it.
  void Section(uint16_t id, Chunk c, const std::string& path) {
    if (c.b.size() > 0xFFFF) Throw(path, "section " + std::to_string(id) + " is " + std::to_string(c.b.size()) +
                                             " bytes; a section holds at most 65535");
    const size_t idx = NewChunk(std::move(c));
    dir_.push_back({id, idx});
  }

  void Project(const Json& p, const std::string& path);
  void Screens(const Json& arr, const std::string& path, const Json& tableOpts);
  Chunk Object(const Json& o, const std::string& path);
  void Fields(const Json& arr, const std::string& path, Chunk& c, Size rect);
  void Fonts(const Json& arr, const std::string& path);
  void Heartbeat(const Json& h, const std::string& path);
  void Messages(const Json& t, const std::string& path, bool alarms);
  void Trends(const Json& arr, const std::string& path);
  void Recipes(const Json& arr, const std::string& path, uint16_t sectionId);
  void Buzzer(const Json& b, const std::string& path);
  void RawSections(const Json& arr, const std::string& path);

  std::vector<uint8_t> VarRef(const Json& v, const std::string& path);
  ActionFieldReaders ActionReaders();
  std::vector<std::pair<uint16_t, std::u16string>> TextList(const Json& t, const std::string& path);
  size_t TextBlock(const Json& t, const std::string& path, uint16_t* size);
  // Popup windows and the login section (PopupSections.inc).
  void Popup(const Json& j, const std::string& path, const PopupKind& kind);
  PopupLayout PopupGrid(const Json& j, const std::string& path, const PopupKind& kind,
                        std::initializer_list<const char*> extraKeys);
  Pixels565 KeyFace(const PopupLayout& l, int w, int h, const std::u16string& label, bool pressed);
  Pixels565 PopupFace(const PopupLayout& l);
  size_t ImageChunk(const Pixels565& px, bool picture, size_t padTo = 0);
  void KeyImages(const PopupLayout& l, const PopupKey& k, bool picture, bool sameSize, PopupKeyImages* out);
  size_t MessageList(const PopupLayout& l, const Box& rect, const Json& texts, const std::string& path,
                     uint16_t* size);
  void UserList(const Json& j, const std::string& path, const PopupKind& kind);
  void Login(const Json& j, const std::string& path);
  Pixels565 LoadPixels(const Json& spec, const std::string& path, Size want);
  std::vector<uint8_t> EncodeImage(const Json& spec, const std::string& path, const Pixels565& px, bool picture);
  // The language variants of an image description.
  std::vector<std::pair<const Json*, std::string>> Variants(const Json& spec, const std::string& path);
  uint16_t VariantLanguage(const Json& v, const std::string& path);
  void ImageList(const Json& spec, const std::string& path, Size size, Chunk& c);
  Chunk PictureBlock(const Json& spec, const std::string& path, Size rect);
  // Stored data named in one field and referred to by others (StoredData.inc).
  bool StoredField(const std::string& key, const Json& v, const std::string& path, Chunk& c, Size rect);
  size_t Data(const Json& spec, const std::string& path, Size rect, uint32_t* size);
  void ResolveLabels(Chunk& object, const std::string& path);
  // Readable forms of the trend and graph objects (GraphObjects.inc).
  void FormObject(const std::string& form, const Json& j, const std::string& path, Chunk& c, Size size);
  void FormTrendGraph(const Json& j, const std::string& path, Chunk& c);
  void FormArchiveTrendGraph(const Json& j, const std::string& path, Chunk& c);
  void FormTrendLegend(const Json& j, const std::string& path, Chunk& c, Size size);
  void FormXyGraph(const Json& j, const std::string& path, Chunk& c);
  void FormPlotHead(const Json& j, const std::string& path, uint16_t extraFlags, Chunk& c);
  void FormPlotLabels(const Json& j, const std::string& path, Chunk& c, size_t* labelChannels);
  void FormLabelList(const Json& j, const std::string& path, Box* rect, size_t* chunk, uint16_t* size);
  void FormKeys(const Json& keys, const std::string& path, size_t most, const char* codeKey, int64_t codeMax, Chunk& c);
  void FormFrame(const Json& o, const std::string& path, uint8_t* style, uint16_t* colour);
  size_t FormImage(const Json& spec, const std::string& path, Size size, uint32_t* bytes);
  struct Stored {
    size_t chunk;
    uint32_t size;
  };
  std::map<std::string, Stored> stored_;
  // Points at the object record being filled while its fields are encoded. It is null at all other
  // times.
  Chunk* objectChunk_ = nullptr;
  std::map<std::string, size_t> labels_;
  std::vector<std::tuple<size_t, std::string, std::string>> labelRefs_;

  // Held by reference, so the services must outlive the Builder. BuildProject keeps both on one
  // stack frame.
  const BuildServices& sv_;
  std::vector<Chunk> chunks_;
  struct DirEntry {
    uint16_t id;
    size_t chunk;
  };
  std::vector<DirEntry> dir_;
  bool highByteFirst_ = false;
  bool compressed_ = false;
  // The directory's language, and also the default "lang" of each image variant.
  uint16_t language_ = 1033;
  // The default screen rectangle. It stays 0 × 0 when "project" is null.
  int screenW_ = 0, screenH_ = 0;
  // Every UTF-16 code unit written by text blocks or status characters. Fonts adds these to each
  // font's character set.
  std::set<char16_t> used_;
};

std::vector<uint8_t> Builder::Build(const Json& d) {
  CheckKeys(d, "", {"$comment", "byteOrder", "language", "project", "bitmapStorage", "screenTable", "screens",
                    "alarms", "events", "trends", "recipes", "recipeSection", "fonts", "heartbeat", "buzzer", "sections", "login", "numericKeypad",
                    "hexKeypad", "dateTimeDialog", "ipAddressDialog", "keyboard", "loginDialog", "userList"});
  // Without "byteOrder" the pixels are little-endian ("FP").
  const std::string order = d.contains("byteOrder") ? StringOf(d["byteOrder"], "/byteOrder") : "FP";
  if (order != "FP" && order != "PF") Throw("/byteOrder", "must be \"FP\" (little-endian pixels) or \"PF\"");
  highByteFirst_ = order == "PF";
  language_ = uint16_t(IntOr(d, "language", "", 0, 0xFFFF, 1033));

  auto proj = d.find("project");
  // "project" must be present but may be null. Null means no project section, device type 0 and a
  // screen size of 0.
  if (proj == d.end()) Throw("", "missing \"project\" (use null to leave the project information out)");
  uint32_t device = 0;
  if (!proj->is_null()) {
    Project(*proj, "/project");
    device = uint32_t(Int(Required(*proj, "deviceType", "/project"), "/project/deviceType", 0, 0xFFFFFFFF));
  }
  const std::string storage = d.contains("bitmapStorage") ? StringOf(d["bitmapStorage"], "/bitmapStorage") : "auto";
  // With "auto", the device type decides whether bitmaps are compressed. A null project checks
  // device 0.
  if (storage == "auto") compressed_ = IsCompressedBitmapDevice(device);
  else if (storage == "raw") compressed_ = false;
  else if (storage == "compressed") compressed_ = true;
  else Throw("/bitmapStorage", "must be \"auto\", \"raw\" or \"compressed\"");

  static const Json kEmpty = Json::array();
  static const Json kNoOpts = Json::object();
  // The screen table is always written, even without "screens", because an empty array stands in
  // for the missing key. The order of these calls fixes the order of chunks and directory entries
  // in the file.
  Screens(d.contains("screens") ? d["screens"] : kEmpty, "/screens",
          d.contains("screenTable") ? d["screenTable"] : kNoOpts);
  // Before the fonts: message texts and status characters need their glyphs.
  if (d.contains("alarms")) Messages(d["alarms"], "/alarms", true);
  if (d.contains("events")) Messages(d["events"], "/events", false);
  if (d.contains("trends")) Trends(d["trends"], "/trends");
  if (d.contains("recipes"))
    Recipes(d["recipes"], "/recipes", uint16_t(IntOr(d, "recipeSection", "", 96, 102, kSectionRecipes102)));
  // Also before the fonts: user names and keyboard characters are drawn with them.
  if (d.contains("login")) Login(d["login"], "/login");
  // Popups are built in the order of PopupKinds, not the order of the description's keys.
  for (const PopupKind& k : PopupKinds())
    if (d.contains(k.name)) Popup(d[k.name], std::string("/") + k.name, k);
  // Fonts must follow every call that adds characters to used_, or those glyphs would be missing.
  if (d.contains("fonts")) Fonts(d["fonts"], "/fonts");
  if (d.contains("heartbeat")) Heartbeat(d["heartbeat"], "/heartbeat");
  if (d.contains("buzzer")) Buzzer(d["buzzer"], "/buzzer");
  if (d.contains("sections")) RawSections(d["sections"], "/sections");

  // Layout: header, directory, then every chunk in creation order.
  const size_t dirSize = 4 + 8 * dir_.size();
  if (dirSize > 0xFFFF) Throw("", "too many sections for the directory");
  std::vector<size_t> at(chunks_.size());
  // The first chunk starts right after the header and directory. Each following chunk starts where
  // the previous one ends.
  uint64_t pos = kProjectHeaderSize + dirSize;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    at[i] = size_t(pos);
    pos += chunks_[i].b.size();
  }
  // Checked because every offset in the file is a u32.
  if (pos > 0xFFFFFFFFull) Throw("", "the project would exceed 4 GiB");

  std::vector<uint8_t> out(kProjectHeaderSize + dirSize);
  uint8_t* h = out.data();
  PutLE16(h, kProjectSignature);
  h[3] = 'R';
  h[4] = 'V';
  h[5] = 0x0F;
  // The pixel order marker matches highByteFirst_, so readers know how the raw pixels are stored.
  PutLE16(h + 6, highByteFirst_ ? kPixelOrderPF : kPixelOrderFP);
  PutLE32(h + 12, kProjectHeaderMagic);
  // Offset 30 of the header holds the directory size.
  PutLE16(h + 30, uint16_t(dirSize));
  uint8_t* dp = h + kProjectHeaderSize;
  PutLE16(dp, language_);
  PutLE16(dp + 2, uint16_t(dir_.size()));
  for (size_t i = 0; i < dir_.size(); ++i) {
    PutLE16(dp + 4 + 8 * i, dir_[i].id);
    // The size is the section chunk's own size, which Section has already limited to 65535.
    PutLE16(dp + 6 + 8 * i, uint16_t(chunks_[dir_[i].chunk].b.size()));
    PutLE32(dp + 8 + 8 * i, uint32_t(at[dir_[i].chunk]));
  }
  out.reserve(size_t(pos));
  for (size_t i = 0; i < chunks_.size(); ++i) {
    Chunk& c = chunks_[i];
    // Each placeholder becomes the absolute offset of its target plus the addend. It is patched in
    // place before the bytes are copied out.
    for (const Chunk::Fix& f : c.fixes) PutLE32(c.b.data() + f.pos, uint32_t(at[f.target] + f.addend));
    out.insert(out.end(), c.b.begin(), c.b.end());
  }
  return out;
}

// Writes the 24-byte project information section: device u32, width u16, height u16, 12 zero
// bytes, one acknowledgement byte and 3 zero bytes.
void Builder::Project(const Json& p, const std::string& path) {
  CheckKeys(p, path, {"deviceType", "width", "height", "ackThroughPlc", "allowUnknownDevice"});
  const uint32_t device = uint32_t(Int(Required(p, "deviceType", path), Sub(path, "deviceType"), 0, 0xFFFFFFFF));
  // A device type the runtime does not accept is refused unless "allowUnknownDevice" is true.
  if (!IsAcceptedDeviceType(device) && !BoolOr(p, "allowUnknownDevice", path, false)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(device));
    Throw(Sub(path, "deviceType"),
          std::string("device type ") + buf + " is not one the runtime accepts (set \"allowUnknownDevice\" to build it anyway)");
  }
  screenW_ = int(Int(Required(p, "width", path), Sub(path, "width"), 1, 0x7FFF));
  screenH_ = int(Int(Required(p, "height", path), Sub(path, "height"), 1, 0x7FFF));
  Chunk c;
  c.U32(device);
  c.U16(uint32_t(screenW_));
  c.U16(uint32_t(screenH_));
  c.Zeros(12);
  c.U8(BoolOr(p, "ackThroughPlc", path, false) ? 1 : 0);
  c.Zeros(3);
  Section(kSectionProjectInfo, std::move(c), path);
}

// Table layout: 4 zero bytes, the history ring flag, a zero byte and the screen count. Then each
// screen has a 6-byte entry: number, record size and a reference to the record chunk.
void Builder::Screens(const Json& arr, const std::string& path, const Json& opts) {
  CheckKeys(opts, "/screenTable", {"historyRing"});
  if (!arr.is_array()) Throw(path, "expected an array of screens");
  Chunk table;
  table.Zeros(4);
  table.U8(BoolOr(opts, "historyRing", "/screenTable", false) ? 1 : 0);
  table.U8(0);
  table.U16(uint32_t(arr.size()));
  std::set<int> numbers;
  for (size_t i = 0; i < arr.size(); ++i) {
    const Json& s = arr[i];
    const std::string sp = Sub(path, i);
    CheckKeys(s, sp, {"$comment", "number", "background", "rect", "picture", "objects"});
    const int number = int(Int(Required(s, "number", sp), Sub(sp, "number"), -32768, 32767));
    // Screen numbers must be unique within the table.
    if (!numbers.insert(number).second) Throw(Sub(sp, "number"), "screen number " + std::to_string(number) + " is used twice");
    Chunk rec;
    rec.U16(0);  // size, set below
    rec.U16(0);
    rec.U16(uint32_t(number) & 0xFFFF);
    rec.U16(s.contains("background") ? Colour(s["background"], Sub(sp, "background")) : 0xFFFF);
    // Without "rect", a screen covers the whole project screen, or 0,0,0,0 when there is no
    // project.
    int rect[4] = {0, 0, screenW_, screenH_};
    if (s.contains("rect")) {
      const Json& r = s["rect"];
      if (!r.is_array() || r.size() != 4) Throw(Sub(sp, "rect"), "expected [left, top, right, bottom]");
      for (size_t k = 0; k < 4; ++k) rect[k] = int(Int(r[k], Sub(Sub(sp, "rect"), k), -32768, 32767));
    }
    for (int v : rect) rec.U16(uint32_t(v) & 0xFFFF);
    if (s.contains("picture")) {
      // The picture must match the screen rectangle's size when compressed. PictureBlock ignores
      // the size for raw storage.
      const Chunk block = PictureBlock(s["picture"], Sub(sp, "picture"), {rect[2] - rect[0], rect[3] - rect[1]});
      if (block.b.size() > 0xFFFF) Throw(Sub(sp, "picture"), "picture block larger than 65535 bytes");
      const uint32_t size = uint32_t(block.b.size());
      // Only a reference to the block goes into the record. The block gets a chunk of its own,
      // followed by its u16 size and a flag byte of 1.
      rec.Ref(NewChunk(block));
      rec.U16(size);
      rec.U8(1);
    } else {
      rec.U32(0);
      rec.U16(0);
      rec.U8(0);
    }
    rec.U8(0);
    const Json* objs = s.contains("objects") ? &s["objects"] : nullptr;
    if (objs && !objs->is_array()) Throw(Sub(sp, "objects"), "expected an array of objects");
    // The u16 is 1 if there is at least one object. The objects themselves are appended inline
    // after it, in order.
    rec.U16(objs && !objs->empty() ? 1 : 0);
    if (objs)
      for (size_t k = 0; k < objs->size(); ++k) rec.Append(Object((*objs)[k], Sub(Sub(sp, "objects"), k)));
    if (rec.b.size() > 0xFFFF)
      Throw(sp, "screen record is " + std::to_string(rec.b.size()) + " bytes; at most 65535");
    // The size placeholder at offset 0 is patched only now, after all objects have been appended.
    PutLE16(rec.b.data(), uint16_t(rec.b.size()));
    const uint16_t size = uint16_t(rec.b.size());
    table.U16(uint32_t(number) & 0xFFFF);
    table.U16(size);
    table.Ref(NewChunk(std::move(rec)));
  }
  Section(kSectionScreenTable, std::move(table), path);
}

// The recipe object (type 51) from its readable form, as the FIELD list of
// its record: texts and key images are stored under names of its own.
Json RecipeObjectFields(const Json& r, const std::string& path) {
  // Returns a field array for Fields: every "store" entry first, then the record's fields in
  // order, so the recipe object is encoded through the same paths as hand-written fields.
  RequireObject(r, path);
  CheckKeys(r, path, {"$comment", "options", "startRecipe", "recipeIdVariable", "recordNameVariable", "frame", "list",
                      "title", "scroll", "panel", "messages"});
  // Store names start with the object's own path. "/screens/0/objects/3/recipe" gives names such
  // as "recipe/screens/0/objects/3/recipe/title", so two recipe objects never share a name.
  const std::string tag = "recipe" + path;
  Json stores = Json::array(), f = Json::array();
  auto field = [&](const char* k, Json v) { f.push_back(Json{{k, std::move(v)}}); };
  // A missing sub-object gives an empty object, so every lookup in it falls back to its default.
  auto part = [&](const char* key, std::initializer_list<const char*> keys) -> Json {
    if (!r.contains(key)) return Json::object();
    RequireObject(r[key], Sub(path, key));
    CheckKeys(r[key], Sub(path, key), keys);
    return r[key];
  };
  auto or_ = [](const Json& j, const char* k, Json def) { return j.contains(k) ? j[k] : def; };
  auto rectOf = [&](const Json& j, const std::string& where) {
    if (!j.contains("rect")) Throw(where, "\"rect\" is required");
    return j["rect"];
  };
  auto text = [&](const Json& texts, const std::string& name) {
    if (texts.is_null()) {
      field("u16", 0);
      field("zeros", 2);
      return;
    }
    stores.push_back(Json{{"store", Json{{"name", name}, {"text", texts}}}});
    field("size16", name);
  };
  // A key record: rect, function, images of the key's size (none: no images).
  auto key = [&](const Json& k, const std::string& where, const std::string& name) {
    // An absent key still takes the full 20 bytes of a key record: rect 8, function 1, pad 1 and
    // 10 bytes of image size and offsets.
    if (k.is_null()) {
      field("zeros", 20);
      return;
    }
    RequireObject(k, where);
    CheckKeys(k, where, {"rect", "function", "released", "pressed"});
    const Json& rc = rectOf(k, where);
    if (!rc.is_array() || rc.size() != 4) Throw(Sub(where, "rect"), "expected [left, top, right, bottom]");
    field("rect", rc);
    field("u8", or_(k, "function", 0));
    field("u8", 0);
    // A key without images keeps its rect and function and fills the 10 image bytes with zeros.
    if (!k.contains("released")) {
      field("zeros", 10);
      return;
    }
    // The key images must have the key's own size: right minus left by bottom minus top.
    const Json size = Json::array({Int(rc[2], where, -32768, 32767) - Int(rc[0], where, -32768, 32767),
                                   Int(rc[3], where, -32768, 32767) - Int(rc[1], where, -32768, 32767)});
    const std::string up = name + "/released", down = name + "/pressed";
    stores.push_back(Json{{"store", Json{{"name", up}, {"size", size}, {"image", k["released"]}}}});
    // Without "pressed", the released image is stored a second time for the pressed state.
    stores.push_back(
        Json{{"store", Json{{"name", down}, {"size", size}, {"image", or_(k, "pressed", k["released"])}}}});
    field("size16", up);
    field("offset", up);
    field("offset", down);
  };

  const Json opt = part("options", {"backToRecipes", "edit", "title", "scrollKeys", "noContents", "sorted"});
  int options = 0;
  const char* bits[] = {"backToRecipes", "edit", "title", "scrollKeys", "noContents", "sorted"};
  // Option names map to bits 0 to 5 in list order. For example, "edit" and "sorted" give 0x22.
  for (int b = 0; b < 6; ++b)
    if (BoolOr(opt, bits[b], Sub(path, "options"), false)) options |= 1 << b;
  field("u16", options);
  field("u16", IntOr(r, "startRecipe", path, 0, 0xFFFF, 0));
  field("var", or_(r, "recipeIdVariable", nullptr));
  field("var", or_(r, "recordNameVariable", nullptr));
  const Json frame = part("frame", {"style", "color"});
  // The style is stored plus 1, so 0 means no frame and styles 0 to 254 become 1 to 255.
  field("u8", frame.contains("style") ? Int(frame["style"], Sub(path, "frame"), 0, 254) + 1 : 0);
  field("u8", 0);
  field("color", or_(frame, "color", "#000000"));
  const Json list = part("list", {"rect", "background", "color", "font", "rows", "elementColumn"});
  field("color", or_(list, "background", "#ffffff"));
  field("rect", rectOf(list, Sub(path, "list")));
  field("color", or_(list, "color", "#000000"));
  field("u8", or_(list, "font", 16));
  field("u8", or_(list, "rows", 1));
  field("u16", or_(list, "elementColumn", 100));
  const Json title = part("title", {"rect", "text", "background", "color", "layout", "font"});
  field("rect", or_(title, "rect", Json::array({0, 0, 0, 0})));
  if (title.contains("text")) {
    text(title["text"], tag + "/title");
    field("offset", tag + "/title");
  } else {
    field("zeros", 6);
  }
  field("color", or_(title, "background", "#ffffff"));
  field("color", or_(title, "color", "#000000"));
  field("u16", or_(title, "layout", 0x11));
  field("u8", or_(title, "font", 16));
  field("u8", 0);
  const Json scroll = part("scroll", {"rect", "color", "up", "down"});
  field("rect", or_(scroll, "rect", Json::array({0, 0, 0, 0})));
  key(or_(scroll, "up", nullptr), Sub(Sub(path, "scroll"), "up"), tag + "/up");
  key(or_(scroll, "down", nullptr), Sub(Sub(path, "scroll"), "down"), tag + "/down");
  field("color", or_(scroll, "color", "#c0c0c0"));
  const Json panel = part("panel", {"rect", "color", "keys"});
  field("rect", or_(panel, "rect", Json::array({0, 0, 0, 0})));
  field("color", or_(panel, "color", "#c0c0c0"));

  // The message table: buttons, then the messages by index.
  const Json msgs = part("messages", {"mask", "buttons", "texts"});
  int mask = 0;
  Json table = Json::array();
  const Json buttons = or_(msgs, "buttons", Json::array());
  const Json texts = or_(msgs, "texts", Json::object());
  if (!buttons.is_array() || buttons.size() > 8) Throw(Sub(path, "messages/buttons"), "at most 8 buttons");
  if (!texts.is_object()) Throw(Sub(path, "messages/texts"), "expected {\"index\": TEXTS, ...}");
  int count = 0;
  for (const auto& [k, v] : texts.items()) {
    (void)v;
    int index = -1;
    try {
      index = std::stoi(k);
    } catch (...) {
    }
    // Keys must be plain decimal "0" to "15". "07" fails because to_string(7) is "7".
    if (index < 0 || index > 15 || std::to_string(index) != k) Throw(Sub(path, "messages/texts"), "indices are 0-15");
    // The table has highest index + 1 message slots. By default the mask has one bit per given
    // index, so texts "0" and "3" give 4 slots and mask 0x9. An explicit "mask" replaces it.
    count = std::max(count, index + 1);
    mask |= 1 << index;
  }
  if (msgs.contains("mask")) mask = int(Int(msgs["mask"], Sub(path, "messages/mask"), 0, 0xFFFF));
  Json tableStores = Json::array();
  // The table's first u32 is its header size: 8 bytes (u32, 2 zero bytes, u16 count) plus 10 per
  // button (value u16, size 2, zeros 2, offset 4).
  table.push_back(Json{{"u32", 8 + 10 * buttons.size()}});
  table.push_back(Json{{"zeros", 2}});
  table.push_back(Json{{"u16", buttons.size()}});
  for (size_t i = 0; i < buttons.size(); ++i) {
    const std::string bp = Sub(Sub(path, "messages/buttons"), i), name = tag + "/button" + std::to_string(i);
    RequireObject(buttons[i], bp);
    CheckKeys(buttons[i], bp, {"value", "text"});
    tableStores.push_back(Json{{"store", Json{{"name", name}, {"text", Required(buttons[i], "text", bp)}}}});
    for (Json x : {Json{{"u16", Int(Required(buttons[i], "value", bp), Sub(bp, "value"), 0, 255)}},
                   Json{{"size16", name}}, Json{{"zeros", 2}}, Json{{"offset", name}}})
      table.push_back(x);
  }
  table.push_back(Json{{"zeros", 6}});
  table.push_back(Json{{"u16", count}});
  for (int i = 0; i < count; ++i) {
    const std::string k = std::to_string(i), name = tag + "/message" + k;
    if (!texts.contains(k)) {
      // A gap in the indices still takes a 10-byte slot of zeros, so message i stays at position
      // i.
      table.push_back(Json{{"zeros", 10}});
      continue;
    }
    tableStores.push_back(Json{{"store", Json{{"name", name}, {"text", texts[k]}}}});
    for (Json x : {Json{{"zeros", 2}}, Json{{"size16", name}}, Json{{"zeros", 2}}, Json{{"offset", name}}})
      table.push_back(x);
  }
  for (const Json& x : tableStores) stores.push_back(x);
  stores.push_back(Json{{"store", Json{{"name", tag + "/messages"}, {"fields", table}}}});
  field("size16", tag + "/messages");
  field("u16", mask);
  field("offset", tag + "/messages");

  const Json keys = or_(panel, "keys", Json::array());
  if (!keys.is_array() || keys.size() > 14) Throw(Sub(path, "panel/keys"), "at most 14 keys (2, 6 and 6 per level)");
  // Always 14 key records. Keys that are not given become null and are written as 20 zero bytes.
  for (size_t i = 0; i < 14; ++i)
    key(i < keys.size() ? keys[i] : Json(nullptr), Sub(Sub(path, "panel/keys"), i), tag + "/key" + std::to_string(i));
  field("zeros", 20 + 42);  // not used, and the run-time fields
  for (const Json& x : f) stores.push_back(x);
  return stores;
}

#include "tools/pfbuild/GraphObjects.inc"

// Record head: u16 size, type, id, state, level byte, input byte, rect, then a u16 attribute flags
// and a u16 attribute offset, both patched at the end. Fields follow, then the attribute records.
Chunk Builder::Object(const Json& o, const std::string& path) {
  CheckKeys(o, path, {"$comment", "type", "id", "rect", "state", "hidden", "level", "input", "overlapsBefore",
                      "overlapsAfter", "attributeFlags", "fields", "attributes", "trendGraph", "archiveTrendGraph",
                      "trendLegend", "xyGraph", "recipe"});
  const graphform::Form* form = graphform::FormOf(o, path);
  Chunk c;
  c.U16(0);
  // A readable form fixes the object type. An explicit "type" that differs from the form's type is
  // refused.
  if (form && o.contains("type") && Int(o["type"], Sub(path, "type"), 0, 0xFFFF) != form->type)
    Throw(Sub(path, "type"), std::string("\"") + form->key + "\" is type " + std::to_string(form->type));
  c.U16(form ? form->type : uint32_t(Int(Required(o, "type", path), Sub(path, "type"), 0, 0xFFFF)));
  c.U16(uint32_t(IntOr(o, "id", path, 0, 0xFFFF, 0)));
  uint32_t state = uint32_t(IntOr(o, "state", path, 0, 0xFFFF, 0));
  // The flags are ORed into "state", so state 0x10 with "hidden" gives 0x11.
  if (BoolOr(o, "hidden", path, false)) state |= 0x0001;
  if (BoolOr(o, "overlapsBefore", path, false)) state |= 0x4000;
  if (BoolOr(o, "overlapsAfter", path, false)) state |= 0x8000;
  c.U16(state);
  c.U8(uint32_t(IntOr(o, "level", path, 0, 255, 0)));
  c.U8(BoolOr(o, "input", path, false) ? 0x80 : 0);
  const Json& r = Required(o, "rect", path);
  if (!r.is_array() || r.size() != 4) Throw(Sub(path, "rect"), "expected [left, top, right, bottom]");
  int rect[4];
  for (size_t k = 0; k < 4; ++k) rect[k] = int(Int(r[k], Sub(Sub(path, "rect"), k), -32768, 32767));
  for (int v : rect) c.U16(uint32_t(v) & 0xFFFF);
  const size_t flagsPos = c.b.size();
  c.U16(0);
  c.U16(0);
  const Size size{rect[2] - rect[0], rect[3] - rect[1]};
  // Points at the local record only while its fields are built. It is cleared before `c` is
  // returned.
  objectChunk_ = &c;
  // "fields" and "recipe" cannot both be given, but either can be combined with a readable form.
  if (o.contains("fields") && o.contains("recipe")) Throw(path, "give either \"fields\" or \"recipe\"");
  if (o.contains("fields")) Fields(o["fields"], Sub(path, "fields"), c, size);
  if (form) FormObject(form->key, o[form->key], Sub(path, form->key), c, size);
  if (o.contains("recipe")) Fields(RecipeObjectFields(o["recipe"], Sub(path, "recipe")), Sub(path, "recipe"), c, size);
  objectChunk_ = nullptr;

  uint32_t attrFlags = 0;
  // The offset from the record start to the first attribute record. With no attributes it equals
  // the record's size.
  const size_t attrStart = c.b.size();
  if (o.contains("attributes")) {
    const Json& attrs = o["attributes"];
    const std::string ap = Sub(path, "attributes");
    if (!attrs.is_array()) Throw(ap, "expected an array of attribute records");
    for (size_t i = 0; i < attrs.size(); ++i) {
      const std::string p = Sub(ap, i);
      CheckKeys(attrs[i], p, {"code", "fields"});
      const uint32_t code = uint32_t(Int(Required(attrs[i], "code", p), Sub(p, "code"), 0, 255));
      Chunk a;
      // An attribute record is a u16 size (patched below), the code byte, then its fields.
      a.U16(0);
      a.U8(code);
      if (attrs[i].contains("fields")) Fields(attrs[i]["fields"], Sub(p, "fields"), a, size);
      if (a.b.size() > 0xFFFF) Throw(p, "attribute record larger than 65535 bytes");
      PutLE16(a.b.data(), uint16_t(a.b.size()));
      c.Append(a);
      // Each known code sets one flag bit. For example, press (150) and release (151) records give
      // 0x0006. Codes not listed set nothing, which is why "attributeFlags" is then required.
      switch (code) {
        case 150: attrFlags |= 0x0002; break;
        case 151: attrFlags |= 0x0004; break;
        case 152: attrFlags |= 0x0001; break;
        case 153: attrFlags |= 0x0008; break;
        case 154: attrFlags |= 0x0010; break;
        case 159: attrFlags |= 0x0200; break;
        default: break;
      }
    }
    if (!attrs.empty() && attrFlags == 0 && !o.contains("attributeFlags"))
      Throw(ap, "these attribute codes set no attribute flag of their own; give \"attributeFlags\"");
  }
  // An explicit "attributeFlags" replaces the computed bits entirely.
  attrFlags = uint32_t(IntOr(o, "attributeFlags", path, 0, 0xFFFF, attrFlags));
  ResolveLabels(c, path);
  if (c.b.size() > 0xFFFF) Throw(path, "object record larger than 65535 bytes");
  PutLE16(c.b.data(), uint16_t(c.b.size()));
  // The two placeholders written after the rect receive the flags and the attribute offset.
  PutLE16(c.b.data() + flagsPos, uint16_t(attrFlags));
  PutLE16(c.b.data() + flagsPos + 2, uint16_t(attrStart));
  return c;
}

// Writes each single-key field in array order. For example, [{"u16": 5}, {"i8": -1}] gives 05 00
// FF.
void Builder::Fields(const Json& arr, const std::string& path, Chunk& c, Size rect) {
  if (!arr.is_array()) Throw(path, "expected an array of fields");
  for (size_t i = 0; i < arr.size(); ++i) {
    const Json& f = arr[i];
    const std::string fp = Sub(path, i);
    if (!f.is_object() || f.size() != 1) Throw(fp, "a field is an object with exactly one key, such as {\"u16\": 5}");
    const std::string key = f.begin().key();
    const Json& v = f.begin().value();
    const std::string vp = Sub(fp, key);
    // Actions use the builder's own Int, VarRef, Hex and Throw, so their errors and number forms
    // match every other field.
    if (key == "actions") c.Bytes(EncodeActionList(v, vp, ActionReaders()));
    else if (key == "u8") c.U8(uint32_t(Int(v, vp, 0, 255)));
    else if (key == "i8") c.U8(uint32_t(Int(v, vp, -128, 127)) & 0xFF);
    else if (key == "u16") c.U16(uint32_t(Int(v, vp, 0, 0xFFFF)));
    else if (key == "i16") c.U16(uint32_t(Int(v, vp, -32768, 32767)) & 0xFFFF);
    else if (key == "u32") c.U32(uint32_t(Int(v, vp, 0, 0xFFFFFFFF)));
    else if (key == "i32") c.U32(uint32_t(Int(v, vp, INT32_MIN, INT32_MAX)));
    else if (key == "color") c.U16(Colour(v, vp));
    else if (key == "zeros") c.Zeros(size_t(Int(v, vp, 0, 65535)));
    else if (key == "hex") c.Bytes(Hex(StringOf(v, vp), vp));
    else if (key == "rect") {
      if (!v.is_array() || v.size() != 4) Throw(vp, "expected [left, top, right, bottom]");
      for (size_t k = 0; k < 4; ++k) c.U16(uint32_t(Int(v[k], Sub(vp, k), -32768, 32767)) & 0xFFFF);
    } else if (key == "var") c.Bytes(VarRef(v, vp));
    else if (key == "text" || key == "text32") {
      uint16_t size = 0;
      const size_t idx = TextBlock(v, vp, &size);
      c.Ref(idx);
      if (key == "text") c.U16(size);
      else c.U32(size);
    } else if (key == "imageList") ImageList(v, vp, rect, c);
    else if (key == "pictureBlock") {
      const Chunk block = PictureBlock(v, vp, rect);
      if (block.b.size() > 0xFFFF) Throw(vp, "picture block larger than 65535 bytes");
      const uint32_t size = uint32_t(block.b.size());
      c.Ref(NewChunk(block));
      c.U16(size);
    } else if (key == "bitmap") {
      const Pixels565 px = LoadPixels(v, vp, rect);
      Chunk img;
      img.Bytes(EncodeImage(v, vp, px, false));
      c.Ref(NewChunk(std::move(img)));
    } else if (key == "members") {
      // A group's members: u16 offset of the first from the object start, u16
      // their total size, then the member objects in place.
      Chunk m;
      StoredField("objects", v, vp, m, rect);
      if (m.b.size() > 0xFFFF) Throw(vp, "members larger than 65535 bytes");
      // The first member's offset is the current size plus the 4 bytes of these two u16 values. A
      // chunk of 24 bytes, for example, gives 28.
      c.U16(uint32_t(c.b.size() + 4));
      c.U16(uint32_t(m.b.size()));
      c.Append(m);
    } else if (!StoredField(key, v, vp, c, rect)) Throw(fp, "unknown field kind \"" + key + "\"");
  }
}

// A variable reference is always 10 bytes: area, type, db u16, byte u16, size u16, bit mask and a
// final byte. null gives ten zeros.
std::vector<uint8_t> Builder::VarRef(const Json& v, const std::string& path) {
  std::vector<uint8_t> out(10, 0);
  if (v.is_null()) return out;  // no variable
  CheckKeys(v, path, {"area", "type", "db", "byte", "bit", "size", "stringLength"});
  const Json& a = Required(v, "area", path);
  uint32_t area = 0;
  // Area letters map to fixed codes. Any other value must be a number from 0 to 255.
  if (a.is_string() && (a == "I" || a == "E")) area = 0x81;
  else if (a.is_string() && (a == "Q" || a == "A")) area = 0x82;
  else if (a.is_string() && a == "M") area = 0x83;
  else if (a.is_string() && a == "DB") area = 0x84;
  else if (a.is_string() && a == "T") area = 0x54;
  else if (a.is_string() && (a == "C" || a == "Z")) area = 0x64;
  else area = uint32_t(Int(a, Sub(path, "area"), 0, 255));
  // Type name, then type code and default size in bytes. STRING has size 0 until its length is
  // known.
  static const std::pair<const char*, std::pair<int, int>> kTypes[] = {
      {"BOOL", {1, 1}},  {"BYTE", {2, 1}},  {"CHAR", {3, 1}},   {"WORD", {4, 2}},    {"INT", {5, 2}},
      {"DWORD", {6, 4}}, {"DINT", {7, 4}},  {"REAL", {8, 4}},   {"DATE", {9, 2}},    {"TOD", {10, 4}},
      {"TIME", {11, 4}}, {"S5TIME", {12, 2}}, {"DT", {14, 8}},  {"COUNTER", {28, 2}}, {"TIMER", {29, 2}},
      {"STRING", {19, 0}}};
  const Json& t = Required(v, "type", path);
  int type = -1, size = 0;
  if (t.is_string()) {
    for (const auto& k : kTypes)
      if (t == k.first) {
        type = k.second.first;
        size = k.second.second;
      }
  }
  // Names that are not in the table fail as non-integers. A numeric type code gets size 0 unless
  // "size" is given.
  if (type < 0) type = int(Int(t, Sub(path, "type"), 0, 255));
  const uint32_t bit = uint32_t(IntOr(v, "bit", path, 0, 7, 0));
  // A STRING takes its declared length and the two length bytes.
  if (type == 19) size = int(IntOr(v, "stringLength", path, 0, 254, 0)) + 2;
  size = int(IntOr(v, "size", path, 0, 0xFFFF, size));
  out[0] = uint8_t(area);
  out[1] = uint8_t(type);
  PutLE16(&out[2], uint16_t(IntOr(v, "db", path, 0, 0xFFFF, 0)));
  PutLE16(&out[4], uint16_t(IntOr(v, "byte", path, 0, 0xFFFF, 0)));
  PutLE16(&out[6], uint16_t(size));
  // BOOL stores its bit as a mask, so bit 3 gives 0x08.
  out[8] = type == 1 ? uint8_t(1u << bit) : 0;
  // The last byte is stringLength when it is given, for any type. Otherwise it is the bit number
  // for BOOL, or 0.
  out[9] = uint8_t(v.contains("stringLength") ? IntOr(v, "stringLength", path, 0, 254, 0) : (type == 1 ? bit : 0));
  return out;
}

std::vector<std::pair<uint16_t, std::u16string>> Builder::TextList(const Json& t, const std::string& path) {
  // {"1033": "Hello", "1031": "Hallo"} in the order given (the first is the
  // fallback) or [{"lang": 1033, "text": "Hello"}, ...].
  std::vector<std::pair<uint16_t, std::u16string>> list;
  // Language keys keep the description's order because the JSON type is ordered_json.
  if (t.is_object()) {
    for (auto it = t.begin(); it != t.end(); ++it)
      list.push_back({LanguageId(it.key(), Sub(path, it.key())), Utf8ToUtf16(StringOf(it.value(), Sub(path, it.key())))});
  } else if (t.is_array()) {
    for (size_t i = 0; i < t.size(); ++i) {
      const std::string p = Sub(path, i);
      CheckKeys(t[i], p, {"lang", "text"});
      list.push_back({uint16_t(Int(Required(t[i], "lang", p), Sub(p, "lang"), 0, 0xFFFF)),
                      Utf8ToUtf16(StringOf(Required(t[i], "text", p), Sub(p, "text")))});
    }
  } else {
    Throw(path, "a text is an object of language id -> text or an array of {\"lang\", \"text\"}");
  }
  if (list.empty()) Throw(path, "a text needs at least one translation");
  return list;
}

// Block layout: u16 0, u16 count, 6 bytes per language (id, byte length including the terminator,
// offset within the block), then the UTF-16LE strings, each ending in 0. One text "Hi" gives the
// offset 10, length 6 and a block of 16 bytes.
size_t Builder::TextBlock(const Json& t, const std::string& path, uint16_t* size) {
  const auto list = TextList(t, path);
  Chunk c;
  c.U16(0);
  c.U16(uint32_t(list.size()));
  size_t pos = 4 + 6 * list.size();
  for (const auto& [lang, text] : list) {
    const size_t len = 2 * (text.size() + 1);
    if (pos + len > 0xFFFF) Throw(path, "text block larger than 65535 bytes");
    c.U16(lang);
    c.U16(uint32_t(len));
    c.U16(uint32_t(pos));
    pos += len;
  }
  for (const auto& entry : list) {
    for (char16_t ch : entry.second) {
      c.U16(ch);
      // Recorded so Fonts rasterises a glyph for every character a text uses.
      used_.insert(ch);
    }
    c.U16(0);
  }
  *size = uint16_t(c.b.size());
  return NewChunk(std::move(c));
}

// Captures `this` for VarRef, so the readers must not outlive the Builder.
ActionFieldReaders Builder::ActionReaders() {
  return {[](const Json& j, const std::string& p, int64_t lo, int64_t hi) { return Int(j, p, lo, hi); },
          [this](const Json& j, const std::string& p) { return VarRef(j, p); }, Hex,
          [](const std::string& p, const std::string& m) { Throw(p, m); }};
}

Pixels565 Builder::LoadPixels(const Json& spec, const std::string& path, Size want) {
  CheckKeys(spec, path, {"lang", "png", "pixels", "fill", "width", "height", "transparent", "kind", "filters"});
  Pixels565 img;
  int sources = int(spec.contains("png")) + int(spec.contains("pixels")) + int(spec.contains("fill"));
  // Exactly one source must be given. Two sources, or none, fail here.
  if (sources != 1) Throw(path, "an image needs exactly one of \"png\", \"pixels\" or \"fill\"");
  if (spec.contains("png")) {
    std::string file = StringOf(spec["png"], Sub(path, "png"));
    std::filesystem::path p(file);
    // A relative path is resolved against baseDir when one is set.
    if (p.is_relative() && !sv_.baseDir.empty()) p = std::filesystem::path(sv_.baseDir) / p;
    std::vector<uint32_t> argb;
    std::string err;
    if (!sv_.loadPicture) Throw(Sub(path, "png"), "pictures cannot be read in this build");
    if (!sv_.loadPicture(p.string(), &img.width, &img.height, &argb, &err)) Throw(Sub(path, "png"), err);
    img.px.resize(argb.size());
    img.transparent.assign(argb.size(), 0);
    for (size_t i = 0; i < argb.size(); ++i) {
      const uint32_t v = argb[i];
      img.px[i] = Rgb888To565((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      // Alpha below 128 marks a pixel transparent and sets its colour to 0.
      img.transparent[i] = (v >> 24) < 128;
      if (img.transparent[i]) img.px[i] = 0;
    }
  } else if (spec.contains("pixels")) {
    const Json& rows = spec["pixels"];
    const std::string pp = Sub(path, "pixels");
    if (!rows.is_array() || rows.empty() || !rows[0].is_array() || rows[0].empty())
      Throw(pp, "expected rows of RGB565 numbers or \"#rrggbb\" colours");
    img.height = int(rows.size());
    img.width = int(rows[0].size());
    for (size_t y = 0; y < rows.size(); ++y) {
      if (!rows[y].is_array() || rows[y].size() != size_t(img.width))
        Throw(Sub(pp, y), "every row must have " + std::to_string(img.width) + " pixels");
      // Every row must be as wide as the first.
      for (size_t x = 0; x < rows[y].size(); ++x) img.px.push_back(Colour(rows[y][x], Sub(Sub(pp, y), x)));
    }
  } else {
    // The size comes from "width" and "height", or from the wanted size. When any size is allowed
    // (-1) and none is given, the check below fails.
    img.width = int(IntOr(spec, "width", path, 1, 0x7FFF, want.w));
    img.height = int(IntOr(spec, "height", path, 1, 0x7FFF, want.h));
    if (img.width <= 0 || img.height <= 0) Throw(path, "a filled image needs \"width\" and \"height\" here");
    // Checked before allocating, so a mistyped size never allocates a huge buffer.
    if (int64_t(img.width) * img.height > kMaxImagePixels) Throw(path, "image too large");
    img.px.assign(size_t(img.width) * size_t(img.height), Colour(spec["fill"], Sub(path, "fill")));
  }
  // The key colour is matched after conversion to RGB565. It adds transparent pixels to any alpha
  // transparency and never clears it.
  if (spec.contains("transparent")) {
    const uint16_t key = Colour(spec["transparent"], Sub(path, "transparent"));
    img.transparent.resize(img.px.size(), 0);
    for (size_t i = 0; i < img.px.size(); ++i)
      if (img.px[i] == key) img.transparent[i] = 1;
  }
  if (want.w >= 0 && (img.width != want.w || img.height != want.h))
    Throw(path, "image is " + std::to_string(img.width) + " x " + std::to_string(img.height) +
                    " pixels; it must be " + std::to_string(want.w) + " x " + std::to_string(want.h));
  // PNG and pixel-array sources are only checked for size here, after loading.
  if (img.width > 0xFFFF || img.height > 0xFFFF || int64_t(img.width) * img.height > kMaxImagePixels)
    Throw(path, "image too large");
  return img;
}

std::vector<uint8_t> Builder::EncodeImage(const Json& spec, const std::string& path, const Pixels565& px,
                                          bool picture) {
  // Raw storage ignores "kind" and "filters".
  if (!compressed_) return picture ? EncodeRawPicture(px, highByteFirst_) : EncodeRawImage(px, highByteFirst_);
  CompressOptions opt;
  opt.kind = int(IntOr(spec, "kind", path, 0, 3, -1));
  if (spec.contains("filters")) {
    const Json& f = spec["filters"];
    const std::string fp = Sub(path, "filters");
    if (f.is_array()) {
      for (size_t i = 0; i < f.size(); ++i) opt.filters.push_back(int(Int(f[i], Sub(fp, i), 0, 4)));
    } else {
      // A single number applies that filter to every row.
      opt.filters.push_back(int(Int(f, fp, 0, 4)));
    }
  }
  Pixels565 img = px;
  // The pixels keep their colours, so PNG holes become colour 0.
  if (opt.kind >= 0 && opt.kind != 3) img.transparent.clear();  // only kind 3 can keep holes
  std::vector<uint8_t> rec;
  std::string err;
  if (!EncodeCompressed(img, opt, &rec, &err)) Throw(path, err);
  return rec;
}

std::vector<std::pair<const Json*, std::string>> Builder::Variants(const Json& spec, const std::string& path) {
  std::vector<std::pair<const Json*, std::string>> out;
  RequireObject(spec, path);
  if (spec.contains("languages")) {
    // "languages" must be the only key. Each array element is a complete image spec with its own
    // path and optional "lang".
    if (spec.size() != 1) Throw(path, "\"languages\" stands alone");
    const Json& l = spec["languages"];
    const std::string lp = Sub(path, "languages");
    if (!l.is_array() || l.empty()) Throw(lp, "expected a non-empty array of images");
    for (size_t i = 0; i < l.size(); ++i) out.push_back({&l[i], Sub(lp, i)});
  } else {
    out.push_back({&spec, path});
  }
  return out;
}

uint16_t Builder::VariantLanguage(const Json& v, const std::string& path) {
  RequireObject(v, path);
  // A variant without "lang" takes the project language.
  return uint16_t(IntOr(v, "lang", path, 0, 0xFFFF, language_));
}

// Writes a u16 count, the u32 size of the largest encoded image, then a u16 language and a
// reference to the image chunk for each variant. Every image must match the object's size.
void Builder::ImageList(const Json& spec, const std::string& path, Size size, Chunk& c) {
  if (size.w <= 0 || size.h <= 0) Throw(path, "an image list needs an object rectangle with a size");
  const auto variants = Variants(spec, path);
  std::vector<std::pair<uint16_t, size_t>> entries;
  uint32_t largest = 0;
  for (const auto& [v, vp] : variants) {
    const uint16_t lang = VariantLanguage(*v, vp);
    Chunk img;
    img.Bytes(EncodeImage(*v, vp, LoadPixels(*v, vp, size), false));
    largest = std::max<uint32_t>(largest, uint32_t(img.b.size()));
    entries.push_back({lang, NewChunk(std::move(img))});
  }
  c.U16(uint32_t(entries.size()));
  c.U32(largest);
  for (const auto& [lang, idx] : entries) {
    c.U16(lang);
    c.Ref(idx);
  }
}

// Block layout: 6 zero bytes, a u16 count, 10 bytes per image (language u16, size u32, offset u32
// from the block start), then the images. Images of 100 and 50 bytes sit at offsets 28 and 128, in
// a block of 178 bytes.
Chunk Builder::PictureBlock(const Json& spec, const std::string& path, Size rect) {
  const auto variants = Variants(spec, path);
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> images;
  for (const auto& [v, vp] : variants) {
    const uint16_t lang = VariantLanguage(*v, vp);
    // Compressed records carry no size of their own: they fill the rectangle.
    const Size want = compressed_ ? rect : Size{};
    images.push_back({lang, EncodeImage(*v, vp, LoadPixels(*v, vp, want), true)});
  }
  Chunk c;
  c.Zeros(6);
  c.U16(uint32_t(images.size()));
  size_t pos = 8 + 10 * images.size();
  for (const auto& [lang, bytes] : images) {
    c.U16(lang);
    c.U32(uint32_t(bytes.size()));
    c.U32(uint32_t(pos));
    pos += bytes.size();
  }
  for (const auto& img : images) c.Bytes(img.second);
  return c;
}

#include "tools/pfbuild/StoredData.inc"
#include "tools/pfbuild/PopupSections.inc"

// Table: 4 zero bytes and a count, then an entry of u16 0, record size and reference for each
// font. Each record is 12 bytes plus 8 per glyph. Its mask bytes go in a separate chunk created
// right after it.
void Builder::Fonts(const Json& arr, const std::string& path) {
  if (!arr.is_array()) Throw(path, "expected an array of fonts");
  Chunk table;
  table.Zeros(4);
  table.U16(uint32_t(arr.size()));
  for (size_t i = 0; i < arr.size(); ++i) {
    const Json& f = arr[i];
    const std::string fp = Sub(path, i);
    CheckKeys(f, fp, {"$comment", "id", "family", "pixelHeight", "bold", "italic", "characters", "ascii"});
    FontRequest req;
    req.family = StringOf(Required(f, "family", fp), Sub(fp, "family"));
    req.pixelHeight = int(Int(Required(f, "pixelHeight", fp), Sub(fp, "pixelHeight"), 4, 255));
    req.bold = BoolOr(f, "bold", fp, false);
    req.italic = BoolOr(f, "italic", fp, false);
    // The characters are used_, plus 0x20 to 0x7E unless "ascii" is false, plus "characters". The
    // set is sorted, so glyphs are requested in code order.
    std::set<char16_t> chars = used_;
    if (BoolOr(f, "ascii", fp, true))
      for (char16_t c = 0x20; c < 0x7F; ++c) chars.insert(c);
    if (f.contains("characters"))
      for (char16_t c : Utf8ToUtf16(StringOf(f["characters"], Sub(fp, "characters")))) chars.insert(c);
    for (char16_t c : chars)
      if (c >= 0x20 && (c < 0xD800 || c > 0xDFFF)) req.characters.push_back(c);
    if (!sv_.rasterizeFont) Throw(fp, "fonts cannot be rasterised in this build");
    RasterFont font;
    std::string err;
    if (!sv_.rasterizeFont(req, &font, &err)) Throw(fp, err);
    // Keeps 12 + 8 × glyphs within a u16: at most (65535 - 12) / 8 = 8190 glyphs.
    if (font.glyphs.size() > (0xFFFF - 12) / 8) Throw(fp, "too many characters for one font record");
    Chunk masks;
    Chunk rec;
    rec.U16(uint32_t(12 + 8 * font.glyphs.size()));
    rec.U16(0);
    rec.U16(uint32_t(Int(Required(f, "id", fp), Sub(fp, "id"), -32768, 32767)) & 0xFFFF);
    rec.U16(font.lineHeight);
    rec.U16(0);
    rec.U16(uint32_t(font.glyphs.size()));
    // The record takes this index and the masks the next one. Nothing between here and the two
    // NewChunk calls creates a chunk.
    const size_t maskChunk = chunks_.size();  // placed right after the record
    std::vector<std::pair<size_t, uint32_t>> refs;
    for (const RasterGlyph& g : font.glyphs) {
      rec.U16(g.code);
      rec.U8(g.width);
      rec.U8(g.height);
      // Each glyph's u32 becomes the file offset of the mask chunk plus the offset of that glyph's
      // mask within it.
      rec.fixes.push_back({rec.b.size(), maskChunk + 1, uint32_t(masks.b.size())});
      rec.U32(0);
      masks.Bytes(g.mask);
    }
    const uint32_t recSize = uint32_t(rec.b.size());
    const size_t recIdx = NewChunk(std::move(rec));
    NewChunk(std::move(masks));
    table.U16(0);
    table.U16(recSize);
    table.Ref(recIdx);
  }
  Section(kSectionFontTable, std::move(table), path);
}

void Builder::Heartbeat(const Json& h, const std::string& path) {
  // Section layout: 4 zero bytes, interval u16, 2 zero bytes, the 10-byte variable reference and 4
  // zero bytes.
  CheckKeys(h, path, {"interval", "variable"});
  Chunk c;
  c.Zeros(4);
  c.U16(uint32_t(Int(Required(h, "interval", path), Sub(path, "interval"), 0, 0xFFFF)));
  c.Zeros(2);
  c.Bytes(VarRef(Required(h, "variable", path), Sub(path, "variable")));
  c.U32(0);
  Section(kSectionHeartbeat, std::move(c), path);
}

// A message table: header, then one definition per message naming its text
// block. Format 1 numbers messages with a byte (1..128), format 2 with 16 bits.
// A number given twice is written twice: the runtime copes with such files.
void Builder::Messages(const Json& t, const std::string& path, bool alarms) {
  // Only alarms take "acknowledge", and only alarm messages take "group".
  if (alarms)
    CheckKeys(t, path, {"$comment", "format", "statusChars", "dateFormat", "timeFormat", "bits", "acknowledge",
                        "capacity", "messages"});
  else
    CheckKeys(t, path, {"$comment", "format", "statusChars", "dateFormat", "timeFormat", "bits", "capacity", "messages"});
  const int format = int(Int(Required(t, "format", path), Sub(path, "format"), 1, 2));
  Chunk c;
  c.Zeros(6);
  const Json& chars = Required(t, "statusChars", path);
  const std::string cp = Sub(path, "statusChars");
  const size_t charCount = alarms ? 3 : 2;
  if (!chars.is_array() || chars.size() != charCount)
    Throw(cp, alarms ? "expected three status characters [came, went, acknowledged]"
                     : "expected two status characters [came, went]");
  for (size_t i = 0; i < charCount; ++i) {
    uint16_t ch = 0;
    // A one-character string is the character itself; "0x…" and numbers are its code.
    const std::u16string s = chars[i].is_string() ? Utf8ToUtf16(chars[i].get<std::string>()) : u"";
    // A one-unit string is the character itself, so "5" means '5' and not code 5. Strings starting
    // with "0x" and plain numbers give the code. Longer strings fail.
    if (s.size() == 1) {
      ch = s[0];
    } else if (chars[i].is_string() && chars[i].get<std::string>().rfind("0x", 0) != 0) {
      Throw(Sub(cp, i), "a status character is one character or its code");
    } else {
      ch = uint16_t(Int(chars[i], Sub(cp, i), 0, 0xFFFF));
    }
    used_.insert(char16_t(ch));  // drawn in message lines like any text
    c.U16(ch);
  }
  c.U8(uint32_t(IntOr(t, "dateFormat", path, 0, 255, 0)));
  c.U8(uint32_t(IntOr(t, "timeFormat", path, 0, 255, 0)));
  c.Bytes(VarRef(Required(t, "bits", path), Sub(path, "bits")));
  if (alarms) c.Bytes(VarRef(Required(t, "acknowledge", path), Sub(path, "acknowledge")));
  const Json& msgs = Required(t, "messages", path);
  const std::string mp = Sub(path, "messages");
  if (!msgs.is_array()) Throw(mp, "expected an array of messages");
  c.U16(uint32_t(std::min<size_t>(msgs.size(), 0xFFFF)));  // too many fails the section size below
  // "capacity" defaults to 0.
  c.U16(uint32_t(IntOr(t, "capacity", path, 0, 0xFFFF, 0)));
  for (size_t i = 0; i < msgs.size(); ++i) {
    const Json& m = msgs[i];
    const std::string p = Sub(mp, i);
    if (alarms) CheckKeys(m, p, {"$comment", "number", "group", "value", "text"});
    else CheckKeys(m, p, {"$comment", "number", "value", "text"});
    const Json& num = Required(m, "number", p);
    // Format 1 definitions start with 2 bytes (number, group) and format 2 with 4 (number u16,
    // group, 0). Both add a 10-byte value reference, a u16 text size and a u32 reference, giving
    // 18 or 20 bytes per message.
    if (format == 1) {
      c.U8(uint32_t(Int(num, Sub(p, "number"), 1, 128)));
      c.U8(alarms ? uint32_t(Int(Required(m, "group", p), Sub(p, "group"), 0, 255)) : 0);
    } else {
      // Number n is bit n - 1 of the area: 0 and below would never be raised.
      c.U16(uint32_t(Int(num, Sub(p, "number"), 1, 32767)));
      c.U8(alarms ? uint32_t(Int(Required(m, "group", p), Sub(p, "group"), 0, 255)) : 0);
      c.U8(0);
    }
    static const Json kNone;
    c.Bytes(VarRef(m.contains("value") ? m["value"] : kNone, Sub(p, "value")));
    if (m.contains("text") && !m["text"].is_null()) {
      uint16_t size = 0;
      const size_t idx = TextBlock(m["text"], Sub(p, "text"), &size);
      c.U16(size);
      c.Ref(idx);
    } else {
      c.U16(0);
      c.U32(0);
    }
  }
  // The section id depends on both alarms or events and the format.
  const uint16_t id = alarms ? (format == 1 ? kSectionAlarms1 : kSectionAlarms2)
                             : (format == 1 ? kSectionEvents1 : kSectionEvents2);
  Section(id, std::move(c), path);
}

// The trend table (section 12): header, one entry per trend, the
// definitions with their channels. The rings are not in the file: the
// block size in the header makes room for them behind the definitions in
// the runtime's retain block. Names go to the trend name table (249).
void Builder::Trends(const Json& arr, const std::string& path) {
  if (!arr.is_array()) Throw(path, "expected an array of trends");
  // Each definition is built first. Its ring size is only counted into the block size and is never
  // written.
  struct Def {
    Chunk c;
    size_t ringSize = 0;
  };
  std::vector<Def> defs;
  std::vector<std::pair<uint16_t, std::u16string>> names;
  std::set<int64_t> ids;
  for (size_t i = 0; i < arr.size(); ++i) {
    const Json& t = arr[i];
    const std::string p = Sub(path, i);
    CheckKeys(t, p, {"$comment", "id", "dataType", "ringCapacity", "recordSize", "visibility", "name", "channels"});
    const int64_t id = Int(Required(t, "id", p), Sub(p, "id"), 0, 0xFFFF);
    if (!ids.insert(id).second) Throw(Sub(p, "id"), "trend id " + std::to_string(id) + " is given twice");
    const Json& type = Required(t, "dataType", p);
    uint8_t dataType = 0;
    // A string starting with a non-digit is looked up by name. Digit strings such as "5" or
    // "0x05", and plain numbers, go through Int.
    if (type.is_string() && !type.get<std::string>().empty() && !std::isdigit(uint8_t(type.get<std::string>()[0]))) {
      static const std::pair<const char*, uint8_t> kTypes[] = {{"BYTE", 2}, {"CHAR", 3}, {"WORD", 4},
                                                                {"INT", 5},  {"DWORD", 6}, {"DINT", 7}};
      bool found = false;
      for (const auto& [name, code] : kTypes)
        if (type == name) dataType = code, found = true;
      if (!found) Throw(Sub(p, "dataType"), "expected BYTE, CHAR, WORD, INT, DWORD, DINT or a type code");
    } else {
      dataType = uint8_t(Int(type, Sub(p, "dataType"), 0, 255));
    }
    const Json& chans = Required(t, "channels", p);
    const std::string cp = Sub(p, "channels");
    if (!chans.is_array() || chans.size() > 16) Throw(cp, "expected an array of at most 16 channels");
    const int64_t minRecord = int64_t(trends::MinRecordSize(dataType, chans.size()));
    // Without "recordSize", the minimum for the data type and channel count is used.
    const int64_t recordSize = IntOr(t, "recordSize", p, 0, 255, minRecord);
    const int64_t capacity = Int(Required(t, "ringCapacity", p), Sub(p, "ringCapacity"), 0, 0xFFFF);
    Def d;
    d.c.U16(uint32_t(id));
    d.c.U8(dataType);
    d.c.U8(uint32_t(chans.size()));
    d.c.U8(uint32_t(recordSize));
    d.c.U8(0);
    d.c.U16(uint32_t(capacity));
    d.c.U16(0);
    // By default every channel is visible: 3 channels give 0x7.
    const uint32_t allChannels = chans.empty() ? 0 : uint32_t((1u << chans.size()) - 1);
    d.c.U16(uint32_t(IntOr(t, "visibility", p, 0, 0xFFFF, allChannels)));
    d.c.Zeros(trends::kDefinitionHeaderSize - 12);  // the run-time state starts empty
    // Each channel takes 28 bytes: upper and lower u32, decimals, a pad byte, colour, the 10-byte
    // variable, the text size u16 and a reference.
    for (size_t k = 0; k < chans.size(); ++k) {
      const Json& ch = chans[k];
      const std::string chp = Sub(cp, k);
      CheckKeys(ch, chp, {"$comment", "var", "upper", "lower", "decimals", "color", "text"});
      d.c.U32(uint32_t(Int(Required(ch, "upper", chp), Sub(chp, "upper"), INT32_MIN, UINT32_MAX)));
      d.c.U32(uint32_t(Int(Required(ch, "lower", chp), Sub(chp, "lower"), INT32_MIN, UINT32_MAX)));
      d.c.U8(uint32_t(IntOr(ch, "decimals", chp, 0, 255, 0)));
      d.c.U8(0);
      d.c.U16(ch.contains("color") ? Colour(ch["color"], Sub(chp, "color")) : 0);
      d.c.Bytes(VarRef(Required(ch, "var", chp), Sub(chp, "var")));
      if (ch.contains("text") && !ch["text"].is_null()) {
        uint16_t size = 0;
        const size_t idx = TextBlock(ch["text"], Sub(chp, "text"), &size);
        d.c.U16(size);
        d.c.Ref(idx);
      } else {
        d.c.U16(0);
        d.c.U32(0);
      }
    }
    // The ring takes capacity × record size bytes. For example, 100 × 8 is 800.
    d.ringSize = size_t(capacity) * size_t(recordSize);
    if (t.contains("name") && !t["name"].is_null())
      names.push_back({uint16_t(id), Utf8ToUtf16(StringOf(t["name"], Sub(p, "name")))});
    defs.push_back(std::move(d));
  }

  Chunk table;
  // The table holds the header and entries, then all definitions. The rings come after the
  // definitions within the block size, and both offsets in each entry count from the table start.
  const size_t head = trends::kTableHeaderSize + trends::kTableEntrySize * defs.size();
  size_t defsEnd = head;
  for (const Def& d : defs) defsEnd += d.c.b.size();
  size_t blockSize = defsEnd;
  for (const Def& d : defs) blockSize += d.ringSize;
  // The limit counts the ring space too, not only the bytes written to the file.
  if (blockSize > 0xFFFF)
    Throw(path, "definitions and rings need " + std::to_string(blockSize) +
                    " bytes; the trend block holds at most 65535");
  table.Zeros(4);
  table.U16(uint32_t(defs.size()));
  table.Zeros(2);
  table.U16(uint32_t(blockSize));
  table.Zeros(2);
  size_t defAt = head, ringAt = defsEnd;
  for (const Def& d : defs) {
    table.U16(0);
    table.U16(uint32_t(defAt));
    table.U32(uint32_t(ringAt));
    defAt += d.c.b.size();
    ringAt += d.ringSize;
  }
  // Appending moves the channel text references along with the definitions.
  for (const Def& d : defs) table.Append(d.c);
  Section(kSectionTrends, std::move(table), path);

  if (names.empty()) return;
  Chunk nt;
  nt.Zeros(4);
  nt.U16(uint32_t(names.size()));
  for (const auto& [id, name] : names) {
    // An entry is id u16, length u16, the UTF-16 name and a terminating 0. "Temp" gives 4 + 10 =
    // 14.
    const size_t len = 4 + 2 * (name.size() + 1);
    if (len > 0xFFFF) Throw(path, "trend name too long");
    nt.U16(id);
    nt.U16(uint32_t(len));
    for (char16_t ch : name) nt.U16(ch);
    nt.U16(0);
  }
  Section(249, std::move(nt), path);
}

// The recipe table (section 96 or 102) and one recipe record per recipe:
// header, elements, default values packed with the record files' sizes.
void Builder::Recipes(const Json& arr, const std::string& path, uint16_t sectionId) {
  if (sectionId != kSectionRecipes96 && sectionId != kSectionRecipes102)
    Throw("/recipeSection", "must be 96 or 102");
  if (!arr.is_array()) Throw(path, "expected an array of recipes");
  std::vector<std::pair<uint16_t, size_t>> records;  // id, chunk
  std::vector<size_t> sizes;
  for (size_t i = 0; i < arr.size(); ++i) {
    const Json& r = arr[i];
    const std::string p = Sub(path, i);
    CheckKeys(r, p, {"$comment", "id", "name", "text", "elements"});
    const uint16_t id = uint16_t(Int(Required(r, "id", p), Sub(p, "id"), 0, 0xFFFF));
    const std::string name = Utf16ToCp1252(Utf8ToUtf16(StringOf(Required(r, "name", p), Sub(p, "name"))));
    // The limit is checked in CP1252 bytes after conversion, and the field is zero-padded to its
    // fixed size.
    if (name.size() > recipes::kRecipeNameBytes) Throw(Sub(p, "name"), "a recipe name has at most 40 characters");
    const Json& els = Required(r, "elements", p);
    const std::string ep = Sub(p, "elements");
    if (!els.is_array()) Throw(ep, "expected an array of elements");
    Chunk c;
    c.Zeros(4);
    c.U16(id);
    c.U16(uint32_t(els.size()));
    std::vector<uint8_t> nameField(recipes::kRecipeNameBytes, 0);
    std::copy(name.begin(), name.end(), nameField.begin());
    c.Bytes(nameField);
    if (r.contains("text") && !r["text"].is_null()) {
      uint16_t size = 0;
      const size_t idx = TextBlock(r["text"], Sub(p, "text"), &size);
      c.U16(size);
      c.Zeros(2);
      c.Ref(idx);
    } else {
      c.Zeros(8);
    }
    c.Zeros(4);
    Chunk defaults;
    for (size_t k = 0; k < els.size(); ++k) {
      const Json& e = els[k];
      const std::string kp = Sub(ep, k);
      CheckKeys(e, kp, {"$comment", "name", "text", "var", "decimals", "lower", "upper", "default"});
      const std::vector<uint8_t> var = VarRef(Required(e, "var", kp), Sub(kp, "var"));
      // Parses the reference just built, so the element type decides both float limits and the
      // default's size.
      const auto ref = TDMGR_VarRef::FromBytes(var);
      const bool real = ref->type == kDmgrReal;
      // REAL limits and defaults may be written with a fraction (stored as float bits).
      auto number = [&](const char* key, int64_t def) -> uint32_t {
        if (!e.contains(key)) return uint32_t(def);
        const Json& v = e[key];
        // Only JSON numbers become float bits. Strings go through integer parsing even for REAL.
        if (real && v.is_number()) return std::bit_cast<uint32_t>(v.get<float>());
        return uint32_t(Int(v, Sub(kp, key), INT32_MIN, UINT32_MAX));
      };
      if (e.contains("text") && !e["text"].is_null()) {
        uint16_t size = 0;
        const size_t idx = TextBlock(e["text"], Sub(kp, "text"), &size);
        c.U16(size);
        c.Zeros(2);
        c.Ref(idx);
      } else {
        c.Zeros(8);
      }
      c.Zeros(4);
      const std::string en = Utf16ToCp1252(Utf8ToUtf16(StringOf(Required(e, "name", kp), Sub(kp, "name"))));
      if (en.size() > recipes::kElementNameBytes) Throw(Sub(kp, "name"), "an element name has at most 40 characters");
      std::vector<uint8_t> enField(recipes::kElementNameBytes, 0);
      std::copy(en.begin(), en.end(), enField.begin());
      c.Bytes(enField);
      c.Bytes(var);
      c.U8(uint32_t(IntOr(e, "decimals", kp, 0, 255, 0)));
      c.U8(0);
      c.U32(number("lower", 0));
      c.U32(number("upper", 0));
      const size_t valueSize = recipes::ValueSize(*ref);
      if (ref->type == kDmgrString) {
        // The default text as an S7 string: maximum, length, characters.
        const std::string text =
            e.contains("default") ? Utf16ToCp1252(Utf8ToUtf16(StringOf(e["default"], Sub(kp, "default")))) : "";
        // For example, a value size of 22 allows 20 characters. The default "abc" is written as
        // 20, 3, "abc" and 17 zero bytes.
        if (valueSize < 2 || text.size() > valueSize - 2) Throw(Sub(kp, "default"), "the text does not fit the string");
        defaults.U8(uint32_t(valueSize - 2));
        defaults.U8(uint32_t(text.size()));
        defaults.Bytes(std::vector<uint8_t>(text.begin(), text.end()));
        defaults.Zeros(valueSize - 2 - text.size());
      } else {
        const uint32_t v = number("default", 0);
        // The default is written little-endian over the value size. Sizes below 4 keep only the
        // low bytes, and sizes above 4 are filled with zeros.
        for (size_t b = 0; b < valueSize; ++b) defaults.U8(b < 4 ? (v >> (8 * b)) & 0xFF : 0);
      }
    }
    // The default values follow all element definitions, in element order.
    c.Append(defaults);
    if (c.b.size() > 0xFFFF) Throw(p, "the recipe record holds at most 65535 bytes");
    sizes.push_back(c.b.size());
    records.push_back({id, NewChunk(std::move(c))});
  }
  // Table: 6 zero bytes and a count, then id, record size and reference for each recipe.
  Chunk table;
  table.Zeros(6);
  table.U16(uint32_t(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    table.U16(records[i].first);
    table.U16(uint32_t(sizes[i]));
    table.Ref(records[i].second);
  }
  Section(sectionId, std::move(table), path);
}

void Builder::Buzzer(const Json& b, const std::string& path) {
  if (!b.is_array()) Throw(path, "expected an array of buzzer settings");
  Chunk c;
  c.U16(uint32_t(b.size()));
  c.Zeros(2);
  // Each entry is 12 bytes: id, a flags byte ("on" 0x80, "resetOnReload" 0x40), period u16, u16 0
  // and 6 zero bytes.
  for (size_t i = 0; i < b.size(); ++i) {
    const std::string p = Sub(path, i);
    CheckKeys(b[i], p, {"id", "on", "period", "resetOnReload"});
    c.U8(uint32_t(Int(Required(b[i], "id", p), Sub(p, "id"), 0, 255)));
    c.U8((BoolOr(b[i], "on", p, false) ? 0x80 : 0) | (BoolOr(b[i], "resetOnReload", p, false) ? 0x40 : 0));
    c.U16(uint32_t(IntOr(b[i], "period", p, 0, 0xFFFF, 0)));
    c.U16(0);
    c.Zeros(6);
  }
  Section(kSectionBuzzer, std::move(c), path);
}

void Builder::RawSections(const Json& arr, const std::string& path) {
  if (!arr.is_array()) Throw(path, "expected an array of sections");
  for (size_t i = 0; i < arr.size(); ++i) {
    const std::string p = Sub(path, i);
    CheckKeys(arr[i], p, {"$comment", "id", "fields"});
    const uint16_t id = uint16_t(Int(Required(arr[i], "id", p), Sub(p, "id"), 0, 0xFFFF));
    Chunk c;
    // The fields get no rectangle, so image fields that need a size fail here.
    if (arr[i].contains("fields")) Fields(arr[i]["fields"], Sub(p, "fields"), c, Size{});
    Section(id, std::move(c), p);
  }
}

}  // namespace

// `*file` is set only on success, and `error` may be null. Fail does not derive from
// std::exception, so it has a handler of its own that keeps the path.
bool BuildProject(const Json& description, const BuildServices& services, std::vector<uint8_t>* file,
                  BuildError* error) {
  try {
    Builder b(services);
    *file = b.Build(description);
    return true;
  } catch (const Fail& f) {
    if (error) *error = {f.path, f.message};
  } catch (const std::exception& e) {
    // nlohmann reports type mismatches this way; the path is not known here.
    if (error) *error = {"", e.what()};
  }
  return false;
}

}  // namespace kv::pfbuild
