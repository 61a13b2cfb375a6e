// The recipe object: three levels of one list (recipes, the record files of
// the recipe shown, the values of the record open) with a title, a panel of
// keys per level and scroll keys. The list lives in the list memory at the
// end of the runtime image, so drawing it allocates nothing; the operations
// (files, popups, PLC transfers) run on the operator's request only.
#include "runtime/objects/recipe/RecipeObject.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/popups/MessageBox.h"
#include "runtime/popups/Popups.h"
#include "runtime/recipes/RecipeTable.h"
#include "runtime/recipes/RecipeTransfer.h"
#include "runtime/recipes/RecordFile.h"

namespace kv {

using namespace recipeobj;

// Gives the last kListMemorySize bytes of the runtime image as the recipe list memory, or an empty
// span when there is no image or it is too small. For example, with an image of 100000 bytes and a
// list memory of 20000, the list spans bytes 80000 to 99999, and a screen copy that ends after
// byte 80000 yields an empty span. Every caller checks for the full size before using it.
std::span<uint8_t> RecipeListMemory(RuntimeContext& ctx) {
  // The size test comes first so that the subtraction below cannot wrap around.
  if (ctx.image == nullptr || ctx.image->size() < kListMemorySize) return {};
  const size_t start = ctx.image->size() - kListMemorySize;
  // The open screen's copy must end before it; a project that fills the
  // image that far gets no recipe lists rather than a damaged screen.
  if (ctx.loaded.screenBuffer + ctx.screenSize > start) return {};
  return ctx.image->At(start, kListMemorySize);
}

namespace {

namespace fs = std::filesystem;

// What a popup's answer continues.
enum Op : uint8_t {
  // A popup's continuation cookie carries one of these values in its low byte (see Then and
  // Answered), so the list must stay below 256 values.
  kOpNotice,
  kOpDelete,
  kOpRenameName,
  kOpCopyName,
  kOpRenameReplace,
  kOpCopyReplace,
  kOpSavePlain,
  kOpSaveName,
  kOpSaveOverwrite,
  kOpWritePlc,
  kOpWritePlcRecord,
  kOpReadPlc,
  kOpNewFromPlcName,
  kOpNewFromPlcOverwrite,
  kOpLeave,
  kOpRenameShownName,
  kOpRenameShownReplace,
  kOpEditValue,
};

// --- the record's fields ----------------------------------------------------------
uint16_t Flags(const ObjectCall& c) { return RecordOf(c).U16(kFlags); }
// The flags live in the object's screen record, not in a local, so they survive from one update
// cycle to the next and across popups.
void SetFlags(ObjectCall& c, uint16_t f) { PutU16(c.record, kFlags, f); }
void AddFlags(ObjectCall& c, uint16_t f) { SetFlags(c, Flags(c) | f); }
void ClearFlags(ObjectCall& c, uint16_t f) { SetFlags(c, Flags(c) & uint16_t(~f)); }
uint16_t Options(const ObjectCall& c) { return RecordOf(c).U16(kOptions); }
uint8_t Level(const ObjectCall& c) { return RecordOf(c).U8(kLevel); }
void SetLevel(ObjectCall& c, uint8_t level) { c.record[kLevel] = level; }
void SetPrevious(ObjectCall& c, uint8_t level) { c.record[kPreviousLevel] = level; }
int Field(const ObjectCall& c, size_t at) { return RecordOf(c).U16(at); }
// Values are clamped into the u16 range before they are stored: -1 stores 0 and 70000 stores
// 65535.
void SetField(ObjectCall& c, size_t at, int v) { PutU16(c.record, at, uint16_t(std::clamp(v, 0, 0xFFFF))); }
int Visible(const ObjectCall& c) { return RecordOf(c).U8(kVisibleRows); }
// The list-font byte also serves as the row pitch in pixels: DrawRows and ReleaseRecipe multiply
// and divide by it.
int RowHeight(const ObjectCall& c) { return RecordOf(c).U8(kListFont); }
// The object's offset in the screen identifies it to the PLC once-requests of StartRead, TakeRead
// and UpdateRecipe.
uintptr_t Owner(const ObjectCall& c) { return c.view.offset; }

// --- the list memory --------------------------------------------------------------
std::span<uint8_t> Memory(const ObjectCall& c) { return RecipeListMemory(c.ctx); }

// Reads a NUL-terminated name from a fixed slot of `cap` bytes; a name that fills the slot is cut
// at `cap`. The view points into the list memory, so it stays valid only until that slot is
// rewritten. A slot beyond the memory (for example an empty list memory) gives an empty name.
std::string_view NameAt(std::span<const uint8_t> mem, size_t at, size_t cap) {
  if (mem.size() < at + cap) return {};
  const char* p = reinterpret_cast<const char*>(mem.data() + at);
  return std::string_view(p, strnlen(p, cap));
}
// The name is cut to cap - 1 bytes and the rest of the slot is zeroed, so the slot always ends in
// a NUL. With cap 10, "ABCDEFGHIJKL" stores "ABCDEFGHI" and a zero in byte 9.
void PutName(std::span<uint8_t> mem, size_t at, size_t cap, std::string_view name) {
  if (mem.size() < at + cap) return;
  const size_t n = std::min(name.size(), cap - 1);
  if (n > 0) std::memcpy(mem.data() + at, name.data(), n);  // an empty view may hold no pointer
  std::memset(mem.data() + at + n, 0, cap - n);
}
// Each name slot runs up to the start of the next one in the list-memory layout, so these
// capacities follow from the offsets.
constexpr size_t kRecipeNameCap = kMemRecordName - kMemRecipeName;
constexpr size_t kRecordNameCap = kMemPendingName - kMemRecordName;
constexpr size_t kPendingNameCap = kMemList - kMemPendingName;

std::string_view RecipeName(const ObjectCall& c) { return NameAt(Memory(c), kMemRecipeName, kRecipeNameCap); }
std::string_view RecordName(const ObjectCall& c) { return NameAt(Memory(c), kMemRecordName, kRecordNameCap); }
std::string_view PendingName(const ObjectCall& c) { return NameAt(Memory(c), kMemPendingName, kPendingNameCap); }
void SetRecordName(ObjectCall& c, std::string_view n) { PutName(Memory(c), kMemRecordName, kRecordNameCap, n); }
void SetPendingName(ObjectCall& c, std::string_view n) { PutName(Memory(c), kMemPendingName, kPendingNameCap, n); }

using TextBuffer = std::array<char16_t, kMaxText>;

// Level 0 and 1 entries: u16 recipe id, u16 length, 60 UTF-16 characters.
void PutEntry(std::span<uint8_t> mem, size_t i, uint16_t id, std::u16string_view text) {
  // Nothing here checks bounds: BuildRecipeList and BuildRecordList keep `i` below kMaxEntries.
  // The characters past `n` are zeroed so that no text from an earlier, longer entry is left
  // behind.
  uint8_t* p = mem.data() + kMemList + i * kEntrySize;
  const size_t n = std::min(text.size(), kMaxText);
  PutLE16(p, id);
  PutLE16(p + 2, uint16_t(n));
  for (size_t k = 0; k < kMaxText; ++k) PutLE16(p + 4 + 2 * k, k < n ? uint16_t(text[k]) : 0);
}
// The id is stored for recipe entries only; record entries store 0.
uint16_t EntryId(std::span<const uint8_t> mem, size_t i) { return GetLE16(mem.data() + kMemList + i * kEntrySize); }
// Decodes into the caller's buffer, so the view lives only as long as `buf`. The stored length is
// clamped to kMaxText so that a damaged entry cannot overrun the buffer.
std::u16string_view EntryText(std::span<const uint8_t> mem, size_t i, TextBuffer& buf) {
  const uint8_t* p = mem.data() + kMemList + i * kEntrySize;
  const size_t n = std::min<size_t>(GetLE16(p + 2), kMaxText);
  for (size_t k = 0; k < n; ++k) buf[k] = char16_t(GetLE16(p + 4 + 2 * k));
  return {buf.data(), n};
}

// Level 2 entries: one per element, then the values in the record's layout.
struct ElementRow {
  // `index` keeps the element's place in the recipe, because sorting by text reorders the rows;
  // StoreEdit uses it to reach the right element. `position` and `size` locate the value inside
  // the values area.
  uint8_t type = 0, decimals = 0;
  int32_t lower = 0, upper = 0;
  uint16_t size = 0, position = 0, index = 0, length = 0;
  TextBuffer text{};
  // The length is clamped, as in EntryText, so that the view never reaches past the buffer.
  std::u16string_view Text() const { return {text.data(), std::min<size_t>(length, kMaxText)}; }
};
// The layout, in bytes: 0 type, 1 decimals, 2 lower limit, 6 upper limit, 10 size, 12 position, 14
// index, 16 text length, then kMaxText UTF-16 characters from 18. GetElementRow reads the same
// offsets, so the two must change together.
void PutElementRow(std::span<uint8_t> mem, size_t i, const ElementRow& e) {
  uint8_t* p = mem.data() + kMemList + i * kElementEntrySize;
  p[0] = e.type;
  p[1] = e.decimals;
  PutLE32(p + 2, uint32_t(e.lower));
  PutLE32(p + 6, uint32_t(e.upper));
  PutLE16(p + 10, e.size);
  PutLE16(p + 12, e.position);
  PutLE16(p + 14, e.index);
  PutLE16(p + 16, e.length);
  for (size_t k = 0; k < kMaxText; ++k) PutLE16(p + 18 + 2 * k, uint16_t(e.text[k]));
}
// Signed limits go through the unsigned 32-bit fields and back, so negative limits come out
// unchanged.
ElementRow GetElementRow(std::span<const uint8_t> mem, size_t i) {
  const uint8_t* p = mem.data() + kMemList + i * kElementEntrySize;
  ElementRow e;
  e.type = p[0];
  e.decimals = p[1];
  e.lower = int32_t(GetLE32(p + 2));
  e.upper = int32_t(GetLE32(p + 6));
  e.size = GetLE16(p + 10);
  e.position = GetLE16(p + 12);
  e.index = GetLE16(p + 14);
  e.length = GetLE16(p + 16);
  for (size_t k = 0; k < kMaxText; ++k) e.text[k] = char16_t(GetLE16(p + 18 + 2 * k));
  return e;
}
// The values behind the element rows (to the end of the list memory).
std::span<uint8_t> ValuesArea(const ObjectCall& c) {
  // The values area starts right after the element rows, so it moves with kElementCount. With 3
  // elements it starts at kMemList + 3 * kElementEntrySize. It is empty when that start lies past
  // the memory.
  const std::span<uint8_t> mem = Memory(c);
  const size_t start = kMemList + size_t(Field(c, kElementCount)) * kElementEntrySize;
  return start <= mem.size() ? mem.subspan(start) : std::span<uint8_t>{};
}

// --- texts and names --------------------------------------------------------------
char16_t Fold(char16_t ch) {
  // Maps ASCII A to Z and the Latin-1 capitals U+00C0 to U+00DE (except the multiplication sign
  // U+00D7) to lower case by adding 32; for example U+00C4 becomes U+00E4. Other characters are
  // left as they are.
  if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) return char16_t(ch + 32);
  return ch;
}
// When one name is a prefix of the other, the shorter one sorts first, as
// std::lexicographical_compare does.
bool LessIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Fold(x) < Fold(y); });
}

// A multi-language text of the project in the current language, else `fallback`.
std::u16string_view ProjectText(const RuntimeContext& ctx, uint16_t size, uint32_t offset, std::string_view fallback,
                                TextBuffer& buf) {
  // A size of 0 means the project has no multi-language text; an empty text in the current
  // language also falls back to the plain name.
  if (size != 0) {
    const std::u16string_view t = TextOfLanguage(ctx, offset, size, buf);
    if (!t.empty()) return t;
  }
  // Names are in the project's code page, one character per byte.
  const size_t n = std::min(fallback.size(), kMaxText);
  // The fallback is cut to kMaxText characters so that it fits the buffer.
  for (size_t k = 0; k < n; ++k) buf[k] = Cp1252ToUtf16(uint8_t(fallback[k]));
  return {buf.data(), n};
}

// A record name from the operator: cut to 60 characters and kept only when
// it survives the trip to ANSI and may become a file name below "Recipes".
std::optional<std::string> OperatorName(std::u16string_view typed) {
  // The name is checked after the round trip through CP1252, so the name that was checked is the
  // one that gets stored and used in paths. Refused names are traced with the reason the check
  // gives and yield nullopt.
  const std::u16string_view cut = typed.substr(0, std::min(typed.size(), recipes::kMaxRecordName));
  const std::string ansi = Utf16ToCp1252(cut);
  const char* why = nullptr;
  if (!recipes::IsSafeRecordName(Cp1252ToUtf16(ansi), &why)) {
    TraceFmt("VISU: record name refused: %s", why ? why : "");
    return std::nullopt;
  }
  return ansi;
}

// Without an archive folder there is no place for record files (never the
// working folder).
std::string PathOf(const ObjectCall& c, std::string_view record) {
  // An empty path is what every caller treats as failure: Exists gives false, and the loads,
  // saves, renames and deletes do not run.
  if (c.ctx.archiveFolder.empty()) return {};
  return recipes::RecordPath(c.ctx.archiveFolder, Cp1252ToUtf16(RecipeName(c)), Cp1252ToUtf16(record));
}
std::string FolderOf(const ObjectCall& c) {
  if (c.ctx.archiveFolder.empty()) return {};
  return recipes::RecipeFolder(c.ctx.archiveFolder, Cp1252ToUtf16(RecipeName(c)));
}
// An empty path or a file-system error both count as "does not exist".
bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec);
}

// The recipe is looked up by the id in kShown; without a project there is none.
std::optional<recipes::Recipe> ShownRecipe(const ObjectCall& c) {
  if (c.ctx.project == nullptr) return std::nullopt;
  return recipes::FindProjectRecipe(*c.ctx.project, uint16_t(Field(c, kShown)));
}

// Takes over the recipe with `id`: its name, element count and record offset.
bool ShowRecipe(ObjectCall& c, uint16_t id) {
  // The recipe table supplies the record offset, and the full recipe supplies the name and the
  // element count. On any failure the fields are left untouched and false is returned.
  if (c.ctx.project == nullptr) return false;
  for (const recipes::RecipeEntry& e : recipes::ProjectRecipeTable(*c.ctx.project)) {
    if (e.id != id) continue;
    const std::optional<recipes::Recipe> r = recipes::FindProjectRecipe(*c.ctx.project, id);
    if (!r) return false;
    SetField(c, kShown, id);
    PutU32(c.record, kRecordOffset, e.offset);
    SetField(c, kElementCount, int(r->elements.size()));
    PutName(Memory(c), kMemRecipeName, kRecipeNameCap, r->name);
    return true;
  }
  return false;
}

// Rounds the row down to the start of its page. With 5 visible rows, row 12 gives 10; with 0
// visible rows, 0.
int PageStart(const ObjectCall& c, int row) {
  const int v = Visible(c);
  return v > 0 ? v * (row / v) : 0;
}
// The selected row is put on the first line of the page that contains it.
void Select(ObjectCall& c, int row) {
  SetField(c, kSelected, row);
  SetField(c, kFirstVisible, PageStart(c, row));
}

// The PLC's recipe id, 0 when unknown.
int32_t PlcRecipeId(ObjectCall& c) {
  // A failed read gives 0, which the callers take as "no recipe".
  int32_t v = 0;
  return ReadVarValue(c.ctx, c.record, kRecipeVar, &v) ? v : 0;
}
// The PLC's record name when the record-name variable is a STRING.
bool PlcRecordName(ObjectCall& c, std::array<uint8_t, 256>& buf, std::string_view* out) {
  // The buffer is read as a STRING: byte 1 holds the current length and the characters start at
  // byte 2. The length is clamped to 254 so that it stays inside the buffer. `out` points into
  // `buf`.
  const std::optional<TDMGR_VarRef> ref = RecordOf(c).Var(kNameVar);
  if (!ref || !ref->IsVariable() || ref->type != kDmgrString || c.ctx.plc == nullptr) return false;
  if (c.ctx.plc->GetString(*ref, buf.data(), buf.size()) != 0) return false;
  const size_t n = std::min<size_t>(buf[1], buf.size() - 2);
  *out = std::string_view(reinterpret_cast<const char*>(buf.data() + 2), n);
  return true;
}
// Record-name highlighting and selection apply to the recipe the PLC holds.
bool PlcNameApplies(ObjectCall& c) {
  // With a start recipe configured, the PLC's record name always applies; otherwise only while the
  // PLC's recipe id is the one shown.
  return RecordOf(c).U16(kStartRecipe) != 0 || PlcRecipeId(c) == Field(c, kShown);
}

// --- building the lists -----------------------------------------------------------
void BuildRecipeList(ObjectCall& c) {
  // The project must be non-null; UpdateRecipe checks this before any rebuild. A table with more
  // than kMaxEntries recipes gives an empty list, and recipes that fail to load are skipped. The
  // rows show each recipe's text in the current language and are sorted without regard to case
  // when kOptSorted is set; otherwise they keep table order. The row of the recipe shown is
  // selected, else row 0.
  const std::span<uint8_t> mem = Memory(c);
  std::vector<std::pair<std::u16string, uint16_t>> rows;
  const std::vector<recipes::RecipeEntry> table = recipes::ProjectRecipeTable(*c.ctx.project);
  if (table.size() <= kMaxEntries) {
    for (size_t i = 0; i < table.size(); ++i) {
      const std::optional<recipes::Recipe> r = recipes::ProjectRecipe(*c.ctx.project, i);
      if (!r) continue;
      TextBuffer buf;
      rows.emplace_back(std::u16string(ProjectText(c.ctx, r->textSize, r->textOffset, r->name, buf)), r->id);
    }
  }
  if (Options(c) & kOptSorted)
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return LessIgnoringCase(a.first, b.first); });
  int selected = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    PutEntry(mem, i, rows[i].second, rows[i].first);
    // Id 0 means no recipe is shown, so it never selects a row.
    if (rows[i].second == Field(c, kShown) && Field(c, kShown) != 0) selected = int(i);
  }
  SetField(c, kRows, int(rows.size()));
  Select(c, selected);
}

// Lists the record files in the shown recipe's folder. A folder with more than kMaxEntries usable
// files lists nothing, as BuildRecipeList does. What is selected depends on the level the object
// came from, which Rebuild stores in kPreviousLevel.
void BuildRecordList(ObjectCall& c) {
  const std::span<uint8_t> mem = Memory(c);
  std::vector<std::u16string> names;
  const std::string folder = FolderOf(c);
  std::error_code ec;
  bool tooMany = false;
  if (!folder.empty())
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      // The name is the text before the first ".rec" anywhere in the file name: "Batch.rec" gives
      // "Batch", and "x.rec.bak" gives "x".
      const size_t dot = file.find(".rec");
      if (dot == std::string::npos) continue;
      const std::u16string name = Utf8ToUtf16(file.substr(0, dot));
      // Only names the object can open again are listed.
      if (!recipes::IsSafeRecordName(name)) continue;
      if (names.size() == kMaxEntries) {
        tooMany = true;
        break;
      }
      names.push_back(name);
    }
  if (tooMany) names.clear();
  if (Options(c) & kOptSorted) std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
  else std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size(); ++i) PutEntry(mem, i, 0, names[i]);
  const int rows = int(names.size());
  SetField(c, kRows, rows);

  int selected = 0;
  const uint8_t from = RecordOf(c).U8(kPreviousLevel);
  auto find = [&](std::u16string_view wanted) {
    for (int i = 0; i < rows; ++i)
      if (recipes::EqualIgnoringCase(names[size_t(i)], wanted)) return i;
    return 0;
  };
  // Coming back from the values level selects the record that was just open or saved.
  // RenameOrCopy, TakeRead and Leave rely on this by passing kLevelValues.
  if (from == kLevelValues) {
    selected = find(Cp1252ToUtf16(RecordName(c)));
  } else if (from == kLevelRecipes) {
    std::array<uint8_t, 256> buf{};
    std::string_view plcName;
    if (PlcRecordName(c, buf, &plcName) && PlcNameApplies(c)) selected = find(Cp1252ToUtf16(plcName));
  } else {
    // Any other origin, such as a delete, goes back to the row that was remembered, clamped to the
    // list. With 3 rows and a remembered row of 5, row 2 is selected; with no rows, row 0.
    selected = std::min(Field(c, kRowToSelect), std::max(rows - 1, 0));
  }
  Select(c, selected);
}

// The element rows and default values of the recipe; false when they do not
// fit the list memory.
bool BuildElements(ObjectCall& c, const recipes::Recipe& r) {
  // The checks make sure that the rows and the values both fit the list memory, and that the
  // values' size fits the 16-bit fields. When they fail, nothing is written and the list memory
  // keeps its old contents.
  const std::span<uint8_t> mem = Memory(c);
  const size_t m = r.elements.size();
  if (mem.size() != kListMemorySize || m > (mem.size() - kMemList) / kElementEntrySize ||
      r.ValuesSize() > mem.size() - kMemList - m * kElementEntrySize || r.ValuesSize() > 0xFFFF) {
    TraceLine("VISU: recipe too large for the recipe object");
    return false;
  }
  std::vector<ElementRow> rows(m);
  for (size_t i = 0; i < m; ++i) {
    const recipes::RecipeElement& e = r.elements[i];
    ElementRow& row = rows[i];
    row.type = e.type();
    row.decimals = e.decimals;
    row.lower = e.lower;
    row.upper = e.upper;
    row.size = uint16_t(e.valueSize);
    row.position = uint16_t(e.valueOffset);
    // The recipe's own element index, kept so that the element can be found after sorting.
    row.index = uint16_t(i);
    row.length = uint16_t(ProjectText(c.ctx, e.textSize, e.textOffset, e.name, row.text).size());
  }
  if (Options(c) & kOptSorted)
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ElementRow& a, const ElementRow& b) { return LessIgnoringCase(a.Text(), b.Text()); });
  for (size_t i = 0; i < m; ++i) PutElementRow(mem, i, rows[i]);
  // This must come before ValuesArea, which places the values after this many rows.
  SetField(c, kElementCount, int(m));
  const std::span<uint8_t> values = ValuesArea(c);
  // The recipe's defaults fill the values, so a new record and a loaded one both start from them.
  std::copy(r.defaults.begin(), r.defaults.end(), values.begin());
  SetField(c, kRows, int(m));
  Select(c, 0);
  return true;
}

// Exactly the recipe's value bytes, or an empty span when the values area is shorter than that.
std::span<uint8_t> RecordValues(ObjectCall& c, const recipes::Recipe& r) {
  const std::span<uint8_t> v = ValuesArea(c);
  return v.size() >= r.ValuesSize() ? v.first(r.ValuesSize()) : std::span<uint8_t>{};
}

// --- drawing -----------------------------------------------------------------------
KeyArea PanelKeys(uint8_t level) {
  // The panel keys of the three levels follow one another in the record: the recipe level has keys
  // 0 and 1, the record level keys 2 to 7, and the values level keys 8 to 13.
  const size_t first = level == kLevelRecipes ? 0 : level == kLevelRecords ? 2 : 8;
  const size_t count = level == kLevelRecipes ? 2 : 6;
  return {kPanelKeys + first * keyrec::kSize, count, kPressedPanel, KeyLook::kImages};
}
KeyArea ScrollKeys() { return {kScrollKeys, 2, kPressedScroll, KeyLook::kImages}; }

// Keys without an image are not drawn; PressRecipe ignores them too.
void DrawPanel(ObjectCall& c) {
  const RecordReader r = RecordOf(c);
  FillRect(c.ctx, r.RectAt(kPanelArea), r.U16(kPanelColour));
  const KeyArea area = PanelKeys(Level(c));
  KeyRecord key;
  for (size_t i = 0; i < area.count; ++i)
    if (ReadKey(r, area, i, &key) && key.imageSize != 0) DrawKey(c.ctx, key, false);
}

// The recipe level shows the object's own title text, the record level shows the recipe's text,
// and the values level shows the record name (a size of 0 forces the fallback).
void DrawTitle(ObjectCall& c) {
  const RecordReader r = RecordOf(c);
  if (!(Options(c) & kOptTitle)) return;
  TextBuffer buf;
  std::u16string_view text;
  switch (Level(c)) {
    case kLevelRecipes:
      if (r.U16(kTitleSize) != 0) text = TextOfLanguage(c.ctx, r.U32(kTitleOffset), r.U16(kTitleSize), buf);
      break;
    case kLevelRecords: {
      const std::optional<recipes::Recipe> rc = ShownRecipe(c);
      if (rc) text = ProjectText(c.ctx, rc->textSize, rc->textOffset, rc->name, buf);
      break;
    }
    default:
      text = ProjectText(c.ctx, 0, 0, RecordName(c), buf);
      break;
  }
  const Rect area = r.RectAt(kTitleArea);
  FillRect(c.ctx, area, r.U16(kTitleBack));
  c.ctx.graphic->DrawText(area, int16_t(r.U8(kTitleFont)), r.U16(kTitleLayout), r.U16(kTitleText),
                          r.U16(kTitleBack), text);
}

// The value of an element row as the record holds it.
int32_t ReadValue(const ElementRow& e, std::span<const uint8_t> values) {
  // A value that lies outside the values area reads as 0. Char values are sign-extended and byte
  // values are not, so 0xFF reads as -1 and 255. An element too small for its type also reads as
  // 0.
  if (size_t(e.position) + e.size > values.size()) return 0;
  const uint8_t* p = values.data() + e.position;
  switch (e.type) {
    case kDmgrBool:
    case kDmgrByte:
      return p[0];
    case kDmgrChar:
      return int8_t(p[0]);
    case kDmgrWord:
    case kDmgrDate:
    case kDmgrCounter:
      return e.size >= 2 ? GetLE16(p) : 0;
    case kDmgrInt:
      return e.size >= 2 ? int16_t(GetLE16(p)) : 0;
    default:
      return e.size >= 4 ? int32_t(GetLE32(p)) : 0;
  }
}

// Draws the visible page from kFirstVisible. Each row is inset 2 pixels inside the list area, so
// with a row height of 20, row i of the page spans area.top + 2 + 20*i to area.top + 22 + 20*i.
// The space left below the last row is cleared with the list background.
void DrawRows(ObjectCall& c) {
  const RecordReader r = RecordOf(c);
  const std::span<uint8_t> mem = Memory(c);
  const Rect area = r.RectAt(kListArea);
  const int h = RowHeight(c), visible = Visible(c), rows = Field(c, kRows), first = Field(c, kFirstVisible),
            selected = Field(c, kSelected);
  const int16_t font = int16_t(r.U8(kListFont));
  const uint16_t back = r.U16(kListBack), text = r.U16(kListText), plcText = r.U16(kTitleText);
  const uint8_t level = Level(c);
  // The PLC's recipe id is read only at the recipe level, where it marks a row.
  const int32_t plcId = level == kLevelRecipes ? PlcRecipeId(c) : 0;
  std::array<uint8_t, 256> nameBuf{};
  std::string_view plcName;
  // At the record level, the record the PLC holds is marked when its name applies (see
  // PlcNameApplies).
  const bool byName = level == kLevelRecords && PlcRecordName(c, nameBuf, &plcName) && PlcNameApplies(c);
  const std::span<uint8_t> values = level == kLevelValues ? ValuesArea(c) : std::span<uint8_t>{};
  int i = 0;
  for (; first + i < rows && i < visible; ++i) {
    const int row = first + i;
    // The row's rectangle, inset by 2 pixels inside the list area.
    const Rect rect{area.left + 2, area.top + 2 + i * h, area.right - 2, area.top + 2 + (i + 1) * h};
    uint16_t fg = text, bg = back;
    TextBuffer buf;
    if (level == kLevelValues) {
      const ElementRow e = GetElementRow(mem, size_t(row));
      // The selected row is drawn with text and background swapped.
      if (row == selected) std::swap(fg, bg);
      // The element's text takes kElementColumn pixels; its value starts 4 pixels further on and
      // gets the rest of the row.
      const Rect name{rect.left, rect.top, std::min(rect.left + int(r.U16(kElementColumn)), rect.right), rect.bottom};
      c.ctx.graphic->DrawText(name, font, layout::kFill, fg, bg, e.Text());
      const Rect value{name.right + 4, rect.top, rect.right, rect.bottom};
      std::string shown;
      // A value outside the values area is drawn as empty text.
      if (size_t(e.position) + e.size <= values.size())
        shown = recipes::FormatRecipeValue(e.type, e.size, e.decimals, values.subspan(e.position, e.size));
      if (!value.Empty()) c.ctx.graphic->DrawTextAnsi(value, font, layout::kFill, fg, bg, shown);
      continue;
    }
    // The selection wins over the PLC marking, which reuses the title's text colour.
    const std::u16string_view t = EntryText(mem, size_t(row), buf);
    if (row == selected) std::swap(fg, bg);
    else if (level == kLevelRecipes && plcId != 0 && EntryId(mem, size_t(row)) == uint16_t(plcId)) fg = plcText;
    else if (byName && Cp1252ToUtf16(plcName) == t) fg = plcText;
    c.ctx.graphic->DrawText(rect, font, layout::kFill, fg, bg, t);
  }
  // The space below the last row drawn, cleared with the list background.
  const Rect below{area.left + 2, area.top + 2 + i * h, area.right - 2, area.bottom};
  if (!below.Empty()) FillRect(c.ctx, below, back);
}

// The parts drawn once when the object appears.
void DrawStatic(ObjectCall& c) {
  // Frame style 0 means no frame; the styles above 0 are passed on less one.
  const RecordReader r = RecordOf(c);
  if (r.U8(kFrameStyle) != 0)
    c.ctx.graphic->DrawFrame(ObjectRect(c.view), r.U8(kFrameStyle) - 1, r.U16(kFrameColour), false, 0);
  if (Options(c) & kOptTitle) FillRect(c.ctx, r.RectAt(kTitleArea), r.U16(kTitleBack));
  if (Options(c) & kOptScrollKeys) {
    FillRect(c.ctx, r.RectAt(kScrollArea), r.U16(kScrollColour));
    KeyRecord key;
    for (size_t i = 0; i < 2; ++i)
      if (ReadKey(r, ScrollKeys(), i, &key)) DrawKey(c.ctx, key, false);
  }
  FillRect(c.ctx, r.RectAt(kListArea), r.U16(kListBack));
}

// The run-time fields as the screen opens.
void Reset(ObjectCall& c) {
  // Clears every run-time byte of the record from kPressedScroll on. The two pressed-key slots are
  // then set to kNoKey, because 0 is a valid key index.
  for (size_t at = kPressedScroll; at < kEnd; ++at) c.record[at] = 0;
  c.record[kPressedScroll] = kNoKey;
  c.record[kPressedPanel] = kNoKey;
  const uint16_t start = RecordOf(c).U16(kStartRecipe);
  SetLevel(c, kLevelRecipes);
  SetPrevious(c, kLevelRecipes);
  // With a start recipe configured the object opens directly on that recipe's records; when the
  // recipe cannot be shown, it stays at the recipe list.
  if (start != 0 && ShowRecipe(c, start)) SetLevel(c, kLevelRecords);
  // kStarted keeps Reset from running again when the object is drawn anew; kRebuild builds the
  // level on this same update.
  SetFlags(c, kStarted | kRebuild);
}

// --- popups ---------------------------------------------------------------------------
void Continue(ObjectCall& c, Op op, int answer, const popups::PopupResult& result);

// Popup answers come in later, so the object is found again by its offset in the current screen.
// This fails when the screen header cannot be parsed, when no recipe object sits at that offset,
// or when its record is shorter than kEnd.
std::optional<ObjectCall> RecipeObjectAt(RuntimeContext& ctx, size_t offset) {
  const std::span<uint8_t> screen = ctx.Screen();
  ScreenHeader h;
  ObjectView v;
  if (!ParseScreenHeader(screen, &h) || !ReadObjectAt(screen, offset, screen.size(), &v) ||
      !v.Is(ObjectType::kRecipe) || v.bytes.size() < kEnd)
    return std::nullopt;
  return ObjectCall{ctx, screen.subspan(v.offset, v.bytes.size()), v, h.background, false};
}

// The cookie holds the object's offset above bit 8 and the operation in the low byte. An
// unconfirmed answer becomes -1, so no "answer == 1" branch runs. kRedraw repaints the list once
// the popup is gone.
void Answered(RuntimeContext& ctx, const popups::PopupResult& result, uintptr_t cookie) {
  std::optional<ObjectCall> c = RecipeObjectAt(ctx, size_t(cookie >> 8));
  if (!c) return;
  AddFlags(*c, kRedraw);
  const int answer = result.confirmed ? result.value : -1;
  Continue(*c, Op(cookie & 0xFF), answer, result);
}

// Packs the offset and the operation: offset 0x1234 with kOpDelete (1) gives 0x123401.
popups::Continuation Then(const ObjectCall& c, Op op) { return {Answered, (uintptr_t(c.view.offset) << 8) | op}; }

// These messages only inform; the others are questions whose answer continues an operation.
bool IsNotice(uint8_t m) { return m == kMsgDeleted || m == kMsgDeleteFailed || m == kMsgSaved || m == kMsgFailed; }

// Opens message `m` when the mask enables it and the table has it; false
// when it is not shown.
bool ShowMessage(ObjectCall& c, uint8_t m, Op op) {
  // Bit m of kMessageMask enables message m. In the table, the u32 at 0 is where the message part
  // starts (`split`), the u16 at 6 counts the buttons, and the 10-byte button entries start at 8.
  // At `split`, 8 header bytes hold the message count at +6, followed by 10-byte message entries
  // with the text size at +2 and the text offset at +6.
  const RecordReader r = RecordOf(c);
  if (!(r.U16(kMessageMask) & (1u << m)) || c.ctx.project == nullptr) return false;
  const RecordReader t(c.ctx.project->View(r.U32(kMessageTable), r.U16(kMessageSize)));
  const size_t split = t.U32(0);
  if (!t.Has(split, 8) || m >= t.U16(split + 6)) return false;
  // For example, message 3 starts at split + 8 + 30.
  const size_t at = split + 8 + size_t(m) * 10;
  if (!t.Has(at, 10)) return false;
  std::array<char16_t, popups::msgbox::kMaxText> text{};
  const std::u16string_view message = TextOfLanguage(c.ctx, t.U32(at + 6), t.U16(at + 2), text);
  std::array<std::array<char16_t, popups::msgbox::kMaxText>, popups::msgbox::kMaxButtons> texts{};
  std::array<popups::MessageButton, popups::msgbox::kMaxButtons> buttons{};
  size_t n = 0;
  for (size_t i = 0; i < t.U16(6) && n < buttons.size(); ++i) {
    const size_t b = 8 + i * 10;
    // Buttons must end before the message part and inside the table; the first one that does not
    // stops the list.
    if (b + 10 > split || !t.Has(b, 10)) break;
    // A button's u16 at 0 is the value the popup returns when it is chosen.
    buttons[n] = {t.U16(b), TextOfLanguage(c.ctx, t.U32(b + 6), t.U16(b + 2), texts[n])};
    ++n;
  }
  popups::MessageBoxRequest request;
  request.text = message;
  request.buttons = std::span<const popups::MessageButton>(buttons.data(), n);
  request.mask = IsNotice(m) ? 0x04 : 0x03;
  request.font = int16_t(r.U8(kListFont));
  request.centreOn = r.RectAt(kListArea);
  if (!popups::OpenMessageBox(c.ctx, request, Then(c, op))) return false;
  // Marked only when the box really opened; UpdateRecipe uses the flag to redraw the panel behind
  // it.
  AddFlags(c, kPopupOpen);
  return true;
}

// Whether the notice was shown does not matter, since nothing continues after it.
void Notice(ObjectCall& c, uint8_t m) { ShowMessage(c, m, kOpNotice); }

// A question: shown, or the operation goes on as if answered with 1.
void Ask(ObjectCall& c, uint8_t m, Op op) {
  // A question that is disabled or missing from the table counts as agreed, so the operation runs
  // at once.
  if (!ShowMessage(c, m, op)) Continue(c, op, 1, {});
}

// The keyboard starts with `start` as its text and allows at most kMaxRecordName characters; the
// answer continues at `op`.
void AskName(ObjectCall& c, std::string_view start, Op op) {
  const std::u16string text = Cp1252ToUtf16(start);
  popups::TextEntry entry;
  entry.text = text;
  entry.maxLength = recipes::kMaxRecordName;
  entry.recordName = true;
  if (popups::OpenKeyboard(c.ctx, entry, Then(c, op))) AddFlags(c, kPopupOpen);
}

// --- operations ------------------------------------------------------------------------
void Rebuild(ObjectCall& c, uint8_t level, uint8_t from) {
  // The origin is recorded in kPreviousLevel, where BuildRecordList uses it to choose the row to
  // select. The list itself is built on the next update.
  SetLevel(c, level);
  SetPrevious(c, from);
  AddFlags(c, kRebuild);
}

// The record file's folder, made when missing.
bool MakeFolder(ObjectCall& c) {
  // An existing folder is used as it is; a missing archive folder or a failed create gives a
  // failure notice and false.
  const std::string folder = FolderOf(c);
  std::error_code ec;
  if (folder.empty() || (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec))) {
    TraceLine("VISU: Could not create recipe dir");
    Notice(c, kMsgFailed);
    return false;
  }
  return true;
}

// Writes the record under its name without a question.
void WriteRecord(ObjectCall& c) {
  // Needs a shown recipe with elements and a folder to write into. A missing path or an empty
  // encoding counts as a failed create, so the operator gets the failure notice.
  const std::optional<recipes::Recipe> r = ShownRecipe(c);
  if (!r || r->elements.empty() || !MakeFolder(c)) return;
  const std::string path = PathOf(c, RecordName(c));
  const std::vector<uint8_t> bytes =
      recipes::EncodeRecordFile(*r, RecordValues(c, *r), uint16_t(Field(c, kPosition)));
  std::string error;
  const recipes::FileResult res = path.empty() || bytes.empty() ? recipes::FileResult::kCreateFailed
                                                                : recipes::SaveRecordFile(path, bytes, &error);
  if (res == recipes::FileResult::kOk) {
    // Only values that reached the file are no longer unsaved.
    ClearFlags(c, kChanged);
    Notice(c, kMsgSaved);
    return;
  }
  if (res == recipes::FileResult::kFolderFailed) TraceLine("VISU: Could not create recipe dir");
  else TraceLine("VISU: Error recipe file create");
  Notice(c, kMsgFailed);
}

// Saving under a name the operator just gave: an existing file asks first.
void SaveNewName(ObjectCall& c) {
  // A recipe without elements has nothing to save.
  if (Field(c, kElementCount) == 0 || !MakeFolder(c)) return;
  if (Exists(PathOf(c, RecordName(c)))) Ask(c, kMsgOverwrite, kOpSaveOverwrite);
  else WriteRecord(c);
}

void SavePlain(ObjectCall& c) {
  // A record without a name first asks for one, which continues at kOpSaveName; a named record
  // asks to confirm the save.
  if (Field(c, kElementCount) == 0) return;
  if (RecordName(c).empty()) {
    AskName(c, {}, kOpSaveName);
    return;
  }
  if (!MakeFolder(c)) return;
  Ask(c, kMsgSave, kOpSavePlain);
}

// Reads the record file `name` into the element rows: 0, or -1 (open) ...
// -5 (the recipe does not fit) as the load reports them.
int LoadRecord(ObjectCall& c, std::string_view name) {
  // Return codes: -1 when there is no path or the file cannot be opened, -2 when the file is too
  // short, -3 when it belongs to another recipe, -4 for other read errors or values of the wrong
  // size, and -5 when the recipe is missing or does not fit. Only -4 and -5 have already replaced
  // the list with element rows.
  const std::string path = PathOf(c, name);
  std::vector<uint8_t> bytes;
  recipes::RecordFile rec;
  recipes::RecordCheck check = recipes::RecordCheck::kOk;
  const recipes::FileResult res = path.empty() ? recipes::FileResult::kOpenFailed
                                               : recipes::LoadRecordFile(path, Field(c, kShown), &bytes, &rec, &check);
  if (res == recipes::FileResult::kOpenFailed) {
    TraceLine("VISU: Error open record file");
    return -1;
  }
  if (res != recipes::FileResult::kOk) {
    if (check == recipes::RecordCheck::kOtherRecipe) {
      TraceLine("VISU: Invalid recipe id in record file");
      return -3;
    }
    TraceLine("VISU: Record file read error");
    return check == recipes::RecordCheck::kTooShort ? -2 : -4;
  }
  // The name is kept before the rows are built, so the title and saves use it even when a later
  // step fails.
  SetRecordName(c, name);
  const std::optional<recipes::Recipe> r = ShownRecipe(c);
  if (!r || !BuildElements(c, *r)) return -5;
  // Building the rows put the defaults in the values; the merge gives the record's values laid
  // over them, which are then copied in.
  const std::vector<uint8_t> merged = recipes::MergeRecordValues(*r, rec);
  const std::span<uint8_t> values = RecordValues(c, *r);
  if (merged.size() != values.size()) return -4;
  std::copy(merged.begin(), merged.end(), values.begin());
  return 0;
}

// With no row selected, for example in an empty list, the name is empty.
std::string SelectedName(const ObjectCall& c) {
  if (Field(c, kSelected) >= Field(c, kRows)) return {};
  TextBuffer buf;
  return Utf16ToCp1252(EntryText(Memory(c), size_t(Field(c, kSelected)), buf));
}

// The row is remembered so that the record list can come back to it. On success the 1-based row
// goes into kPosition (0 marks a new record). Codes -4 and -5 have overwritten the list memory, so
// the record list is rebuilt; the other failures leave it as it was.
void OpenRecord(ObjectCall& c) {
  if ((Options(c) & kOptNoContents) || Field(c, kSelected) >= Field(c, kRows)) return;
  SetField(c, kRowToSelect, Field(c, kSelected));
  const int row = Field(c, kSelected);
  const int res = LoadRecord(c, SelectedName(c));
  if (res == 0) {
    SetField(c, kPosition, row + 1);
    ClearFlags(c, kChanged);
    Rebuild(c, kLevelValues, kLevelRecords);
  } else if (res == -4 || res == -5) {
    Rebuild(c, kLevelRecords, kLevelRecords);
  }
}

// A new record has no name and holds the defaults, so the first save asks for a name (see
// SavePlain).
void NewDefaultRecord(ObjectCall& c) {
  if (Options(c) & kOptNoContents) return;
  const std::optional<recipes::Recipe> r = ShownRecipe(c);
  if (!r) return;
  SetRecordName(c, {});
  if (!BuildElements(c, *r)) return;
  SetField(c, kPosition, 0);
  ClearFlags(c, kChanged);
  Rebuild(c, kLevelValues, kLevelRecords);
}

// All values, the recipe id and the record name go to the PLC between one BeginWrite and one
// EndWrite. The name is written only when its variable is a STRING.
void WriteToPlc(ObjectCall& c) {
  const std::optional<recipes::Recipe> r = ShownRecipe(c);
  if (!r || c.ctx.plc == nullptr) return;
  PlcData& plc = *c.ctx.plc;
  const RecordReader rec = RecordOf(c);
  plc.BeginWrite();
  recipes::AddRecordWrites(plc, *r, RecordValues(c, *r));
  const std::optional<TDMGR_VarRef> id = rec.Var(kRecipeVar);
  if (id && id->IsVariable()) plc.WriteValue(*id, Field(c, kShown));
  const std::optional<TDMGR_VarRef> name = rec.Var(kNameVar);
  if (name && name->IsVariable() && name->type == kDmgrString) {
    const std::string_view n = RecordName(c);
    plc.WriteText(*name, n.data(), n.size());
  }
  plc.EndWrite();
}

// kReading is set only when the read really started; UpdateRecipe polls for its arrival.
void StartRead(ObjectCall& c) {
  const std::optional<recipes::Recipe> r = ShownRecipe(c);
  if (!r || c.ctx.plc == nullptr) return;
  if (recipes::StartRecordRead(*c.ctx.plc, *r, Owner(c))) AddFlags(c, kReading);
}

// The read came in: the values go into the record, and a record made from
// the PLC is saved and the object goes back to the record list.
void TakeRead(ObjectCall& c) {
  // The once-request is reset even when there is no recipe to take the values into.
  ClearFlags(c, kReadDone);
  const std::optional<recipes::Recipe> r = ShownRecipe(c);
  if (r && c.ctx.plc) recipes::TakeRecordValues(*c.ctx.plc, *r, RecordValues(c, *r));
  if (c.ctx.plc) c.ctx.plc->ResetOnceRequest(Owner(c));
  AddFlags(c, kRedraw);
  // For a record made from the PLC, the values are saved under the pending name and the record
  // list comes back with that record selected.
  if (Flags(c) & kSaveOnRead) {
    ClearFlags(c, kSaveOnRead);
    WriteRecord(c);
    Rebuild(c, kLevelRecords, kLevelValues);
  }
}

// The unsaved values are dropped: going back to the record list rebuilds it over them.
void Leave(ObjectCall& c) {
  ClearFlags(c, kChanged);
  Rebuild(c, kLevelRecords, kLevelValues);
}

// Editing needs kOptEdit. An object without a panel (a height of zero or less) may always edit;
// otherwise one of the values-level keys must have function 0 and an image.
bool MayEdit(const ObjectCall& c) {
  const RecordReader r = RecordOf(c);
  if (!(Options(c) & kOptEdit)) return false;
  const Rect panel = r.RectAt(kPanelArea);
  if (panel.bottom <= panel.top) return true;
  const KeyArea area = PanelKeys(kLevelValues);
  KeyRecord key;
  for (size_t i = 0; i < area.count; ++i)
    if (ReadKey(r, area, i, &key) && key.function == 0 && key.imageSize != 0) return true;
  return false;
}

// Strings are stored as a maximum-length byte, a length byte and the characters, so the keyboard
// gets the current text and at most size - 2 characters. Numeric types go to the keypad with their
// current value; types 0, 13 to 27 and those above 29 open nothing.
void EditValue(ObjectCall& c) {
  if (!MayEdit(c) || Field(c, kSelected) >= Field(c, kRows)) return;
  const ElementRow e = GetElementRow(Memory(c), size_t(Field(c, kSelected)));
  const std::span<uint8_t> values = ValuesArea(c);
  if (size_t(e.position) + e.size > values.size()) return;
  if (e.type == kDmgrString) {
    if (e.size < 2) return;
    const uint8_t* p = values.data() + e.position;
    // The stored length is clamped to the element's room, so a damaged length byte cannot read
    // past it.
    const size_t len = std::min<size_t>(p[1], e.size - 2u);
    const std::u16string text = Cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(p + 2), len));
    popups::TextEntry entry;
    entry.text = text;
    entry.maxLength = e.size - 2u;
    if (popups::OpenKeyboard(c.ctx, entry, Then(c, kOpEditValue))) AddFlags(c, kPopupOpen);
    return;
  }
  if (e.type == 0 || (e.type >= 13 && e.type <= 27) || e.type > 29) return;
  popups::NumericEntry entry;
  entry.value = ReadValue(e, values);
  entry.type = e.type;
  entry.decimals = e.decimals;
  if (popups::OpenNumericKeypad(c.ctx, entry, Then(c, kOpEditValue))) AddFlags(c, kPopupOpen);
}

// A cancelled popup, or a selection that is now outside the list, stores nothing. kChanged is set
// only when the bytes really change.
void StoreEdit(ObjectCall& c, const popups::PopupResult& result) {
  if (!result.confirmed || Field(c, kSelected) >= Field(c, kRows)) return;
  const ElementRow e = GetElementRow(Memory(c), size_t(Field(c, kSelected)));
  const std::span<uint8_t> values = ValuesArea(c);
  if (size_t(e.position) + e.size > values.size()) return;
  bool changed = false;
  if (e.type == kDmgrString) {
    uint8_t* p = values.data() + e.position;
    const std::string text = Utf16ToCp1252(result.text);
    // With an element size of 12, the maximum is 10 and a 15-character text keeps its first 10
    // characters.
    const size_t max = e.size - 2u, len = std::min(text.size(), max);
    changed = p[0] != max || p[1] != len || std::memcmp(p + 2, text.data(), len) != 0;
    p[0] = uint8_t(max);
    p[1] = uint8_t(len);
    std::memcpy(p + 2, text.data(), len);
  } else {
    const std::optional<recipes::Recipe> r = ShownRecipe(c);
    if (!r || e.index >= r->elements.size()) return;
    // The recipe's element is reached by the index kept in the row, not by the sorted row number.
    changed = recipes::StoreElementValue(*r, RecordValues(c, *r), e.index, result.value);
  }
  if (changed) AddFlags(c, kChanged);
}

// A copy loads the file with any recipe id (-1) and saves its bytes under the new name; a rename
// moves the file. Success makes the pending name the record name and rebuilds as if coming from
// the values level, so the new name is selected.
void RenameOrCopy(ObjectCall& c, bool copy) {
  const std::string from = PathOf(c, SelectedName(c)), to = PathOf(c, PendingName(c));
  std::error_code ec;
  bool ok = !from.empty() && !to.empty();
  if (ok && copy) {
    std::vector<uint8_t> bytes;
    recipes::RecordFile rec;
    ok = recipes::LoadRecordFile(from, -1, &bytes, &rec) == recipes::FileResult::kOk &&
         recipes::SaveRecordFile(to, bytes) == recipes::FileResult::kOk;
  } else if (ok) {
    fs::rename(from, to, ec);
    ok = !ec;
  }
  if (!ok) {
    Notice(c, kMsgFailed);
    return;
  }
  SetRecordName(c, PendingName(c));
  Rebuild(c, kLevelRecords, kLevelValues);
}

// The new name for a rename or copy at the record list.
void NameForRenameOrCopy(ObjectCall& c, bool copy, const popups::PopupResult& result) {
  // A cancelled keyboard does nothing. A refused name gives the failure notice unless the text was
  // empty, and keeping the same name does nothing.
  if (!result.confirmed) return;
  const std::optional<std::string> name = OperatorName(result.text);
  if (!name) {
    if (!result.text.empty()) Notice(c, kMsgFailed);
    return;
  }
  if (*name == SelectedName(c)) return;
  SetPendingName(c, *name);
  if (!Exists(PathOf(c, *name))) RenameOrCopy(c, copy);
  // An existing record is replaced only when the operator agrees to it.
  else ShowMessage(c, kMsgReplace, copy ? kOpCopyReplace : kOpRenameReplace);
}

// The selected row is remembered first, so that the rebuilt list selects the row at the same place
// (see BuildRecordList).
void Delete(ObjectCall& c) {
  const std::string path = PathOf(c, SelectedName(c));
  std::error_code ec;
  SetField(c, kRowToSelect, Field(c, kSelected));
  if (path.empty() || !fs::remove(path, ec)) {
    Notice(c, kMsgDeleteFailed);
    return;
  }
  // The rebuild comes before the notice, so the list is rebuilt once the notice is closed.
  Rebuild(c, kLevelRecords, kLevelRecords);
  Notice(c, kMsgDeleted);
}

// `answer` is the chosen button's value, -1 for a cancelled popup, or 1 for a question that was
// not shown.
void Continue(ObjectCall& c, Op op, int answer, const popups::PopupResult& result) {
  switch (op) {
    case kOpNotice:
      return;
    case kOpDelete:
      if (answer == 1) Delete(c);
      return;
    case kOpRenameName:
    case kOpCopyName:
      NameForRenameOrCopy(c, op == kOpCopyName, result);
      return;
    case kOpRenameReplace:
    case kOpCopyReplace:
      if (answer == 1) RenameOrCopy(c, op == kOpCopyReplace);
      return;
    case kOpSavePlain:
      if (answer == 1) WriteRecord(c);
      return;
    case kOpSaveName: {
      if (!result.confirmed) return;
      const std::optional<std::string> name = OperatorName(result.text);
      if (!name) {
        if (!result.text.empty()) Notice(c, kMsgFailed);
        return;
      }
      SetRecordName(c, *name);
      SaveNewName(c);
      return;
    }
    case kOpSaveOverwrite:
      // Declining the overwrite clears the name, so the next save asks for a name again.
      if (answer == 1) WriteRecord(c);
      else SetRecordName(c, {});
      return;
    case kOpWritePlc:
      if (answer == 1) WriteToPlc(c);
      return;
    case kOpWritePlcRecord:
      // Loading puts the record's values where the list was: the row to come
      // back to is taken first.
      SetField(c, kRowToSelect, Field(c, kSelected));
      if (answer == 1 && LoadRecord(c, SelectedName(c)) == 0) WriteToPlc(c);
      Rebuild(c, kLevelRecords, kLevelRecords);
      return;
    case kOpReadPlc:
      if (answer == 1) StartRead(c);
      return;
    case kOpNewFromPlcName: {
      // An empty or cancelled name ends the operation without a notice.
      if (!result.confirmed || result.text.empty()) return;
      const std::optional<std::string> name = OperatorName(result.text);
      if (!name) {
        Notice(c, kMsgFailed);
        return;
      }
      SetPendingName(c, *name);
      if (Exists(PathOf(c, *name))) Ask(c, kMsgOverwrite, kOpNewFromPlcOverwrite);
      else Continue(c, kOpNewFromPlcOverwrite, 1, {});
      return;
    }
    // Sets up a default record under the pending name at the values level and asks the PLC for its
    // values. kSaveOnRead makes TakeRead save the record and go back to the record list. When no
    // read started, the flag is dropped so that it cannot act on a later read.
    case kOpNewFromPlcOverwrite: {
      if (answer != 1) {
        SetRecordName(c, {});
        return;
      }
      const std::optional<recipes::Recipe> r = ShownRecipe(c);
      SetRecordName(c, PendingName(c));
      if (!r || !BuildElements(c, *r)) return;
      SetField(c, kPosition, 0);
      Rebuild(c, kLevelValues, kLevelRecords);
      AddFlags(c, kSaveOnRead);
      StartRead(c);
      if (!(Flags(c) & kReading)) ClearFlags(c, kSaveOnRead);
      return;
    }
    case kOpLeave:
      if (answer == 1) Leave(c);
      return;
    case kOpRenameShownName: {
      if (!result.confirmed) return;
      const std::optional<std::string> name = OperatorName(result.text);
      if (!name) {
        if (!result.text.empty()) Notice(c, kMsgFailed);
        return;
      }
      const std::string current(RecordName(c));
      // With no current name, or the same name, there is no file to rename: the record is simply
      // saved under the name.
      if (current.empty() || *name == current) {
        SetRecordName(c, *name);
        WriteRecord(c);
        return;
      }
      SetPendingName(c, *name);
      if (!Exists(PathOf(c, *name))) Continue(c, kOpRenameShownReplace, 1, {});
      else ShowMessage(c, kMsgReplace, kOpRenameShownReplace);
      return;
    }
    case kOpRenameShownReplace: {
      if (answer != 1) return;
      const std::string from = PathOf(c, RecordName(c)), to = PathOf(c, PendingName(c));
      std::error_code ec;
      // The operator has agreed to replace the target, so it is removed first; the rename then
      // runs, and the values are saved under the new name.
      if (!to.empty() && Exists(to)) fs::remove(to, ec);
      if (from.empty() || to.empty() || (fs::rename(from, to, ec), ec)) {
        Notice(c, kMsgFailed);
        return;
      }
      SetRecordName(c, PendingName(c));
      WriteRecord(c);
      return;
    }
    case kOpEditValue:
      StoreEdit(c, result);
      return;
  }
}

// --- functions and key codes ---------------------------------------------------------
void MoveSelection(ObjectCall& c, uint16_t code) {
  // Up and down move by one row and scroll just enough to keep the selection visible. Codes 41 and
  // 42 move back and forward by one page of visible rows. For example, with 20 rows, 5 visible,
  // selection 7 and first row 5, code 42 gives selection 12 and first row 10.
  const int rows = Field(c, kRows), visible = Visible(c);
  int sel = Field(c, kSelected), first = Field(c, kFirstVisible);
  if (rows == 0) return;
  switch (code) {
    case keys::kUp:
      if (sel == 0) return;
      --sel;
      if (sel < first) first = sel;
      break;
    case keys::kDown:
      if (sel + 1 >= rows) return;
      ++sel;
      if (sel >= first + visible) first = sel - visible + 1;
      break;
    case keys::kHome:
      sel = first = 0;
      break;
    case keys::kEnd:
      // With 20 rows, 5 visible and the first row 0, the last row 19 lies below the page, so the
      // first row becomes 15.
      if (rows - 1 >= first + visible) first = std::max(rows - visible, 0);
      sel = rows - 1;
      break;
    case 41:
      sel = std::max(sel - visible, 0);
      first = std::max(first - visible, 0);
      break;
    case 42:
      sel = std::min(sel + visible, rows - 1);
      if (sel >= first + visible) first += visible;
      break;
    default:
      return;
  }
  SetField(c, kSelected, sel);
  SetField(c, kFirstVisible, std::max(first, 0));
  AddFlags(c, kRedraw);
}

// The selected entry's stored id picks the recipe; the record list is built on the next update.
void OpenSelectedRecipe(ObjectCall& c) {
  if (Field(c, kSelected) >= Field(c, kRows)) return;
  if (ShowRecipe(c, EntryId(Memory(c), size_t(Field(c, kSelected))))) Rebuild(c, kLevelRecords, kLevelRecipes);
}

// Function `fn` of a key at the current level.
void RunFunction(ObjectCall& c, uint8_t fn) {
  // Up and down work the same at every level; all other function numbers depend on the level.
  if (fn == keys::kUp || fn == keys::kDown) {
    MoveSelection(c, fn);
    return;
  }
  switch (Level(c)) {
    case kLevelRecipes:
      if (fn == 0) OpenSelectedRecipe(c);
      return;
    case kLevelRecords:
      switch (fn) {
        case 0: OpenRecord(c); return;
        case 1: NewDefaultRecord(c); return;
        // Functions 2 to 4 need a selected record row; the answer continues at the rename, delete
        // or copy operation.
        case 2: if (Field(c, kSelected) < Field(c, kRows)) AskName(c, SelectedName(c), kOpRenameName); return;
        case 3: if (Field(c, kSelected) < Field(c, kRows)) Ask(c, kMsgDelete, kOpDelete); return;
        case 4: if (Field(c, kSelected) < Field(c, kRows)) AskName(c, SelectedName(c), kOpCopyName); return;
        case 5: if (Options(c) & kOptBackToRecipes) Rebuild(c, kLevelRecipes, kLevelRecords); return;
        default: return;
      }
    default:
      switch (fn) {
        case 0: EditValue(c); return;
        case 1: SavePlain(c); return;
        case 2: Ask(c, kMsgWritePlc, kOpWritePlc); return;
        case 3: Ask(c, kMsgReadPlc, kOpReadPlc); return;
        case 5:
          // Only edited, unsaved values ask before leaving; otherwise the object goes straight
          // back to the record list.
          if ((Options(c) & kOptEdit) && (Flags(c) & kChanged)) Ask(c, kMsgLeave, kOpLeave);
          else Leave(c);
          return;
        default: return;
      }
  }
}

// Codes the object knows are consumed even when the current level does nothing with them; only
// unknown codes return false. Nothing runs while the object is disabled, has no project or
// recipes, or lacks a full list memory.
bool RecipeKey(ObjectCall& c, uint16_t code) {
  if (!RecordOf(c).Has(0, kEnd) || (ObjectState(c) & kObjDisabled) || c.ctx.project == nullptr ||
      recipes::ProjectRecipeTable(*c.ctx.project).empty() || Memory(c).size() != kListMemorySize)
    return false;
  const uint8_t level = Level(c);
  const bool records = level == kLevelRecords, values = level == kLevelValues;
  const bool rowSelected = Field(c, kSelected) < Field(c, kRows);
  switch (code) {
    case keys::kEnd: case keys::kHome: case keys::kUp: case keys::kDown: case 41: case 42:
      MoveSelection(c, code);
      return true;
    case keys::kEnter: case 200:
      RunFunction(c, 0);
      return true;
    case keys::kEscape: case 201:
      // Escape at the recipe list does nothing, since there is no level above it.
      if (level != kLevelRecipes) RunFunction(c, 5);
      return true;
    case 202:
      if (records) RunFunction(c, 3);
      return true;
    case 203:
      // At the record list this copies the selected record; at the values level it saves under a
      // new name.
      if (records && rowSelected) AskName(c, SelectedName(c), kOpCopyName);
      else if (values) AskName(c, RecordName(c), kOpSaveName);
      return true;
    case 204:
      if (records && rowSelected) AskName(c, SelectedName(c), kOpRenameName);
      else if (values) AskName(c, RecordName(c), kOpRenameShownName);
      return true;
    case 205:
      if (values) SavePlain(c);
      return true;
    case 206:
      if (records && rowSelected) Ask(c, kMsgWritePlc, kOpWritePlcRecord);
      else if (values) Ask(c, kMsgWritePlc, kOpWritePlc);
      return true;
    case 207:
      if (records) AskName(c, {}, kOpNewFromPlcName);
      else if (values) Ask(c, kMsgReadPlc, kOpReadPlc);
      return true;
    case 208:
      if (records) NewDefaultRecord(c);
      return true;
    default:
      return false;
  }
}

// --- the cycle ----------------------------------------------------------------------
void RegisterRecipe(ObjectCall& c, int channel) {
  // The record-name variable is registered only when it is a STRING, the only kind PlcRecordName
  // reads.
  RegisterVarAt(c.ctx, c.record, kRecipeVar, channel);
  const std::optional<TDMGR_VarRef> name = RecordOf(c).Var(kNameVar);
  if (name && name->type == kDmgrString) RegisterVarAt(c.ctx, c.record, kNameVar, channel);
}

// Only the recipe and record levels are built here; at the values level the element rows from
// BuildElements stay as they are. kPreviousLevel is reset to the current level, so a later plain
// rebuild selects by kRowToSelect.
void RebuildLevel(ObjectCall& c) {
  DrawPanel(c);
  DrawTitle(c);
  if (Level(c) == kLevelRecipes) BuildRecipeList(c);
  else if (Level(c) == kLevelRecords) BuildRecordList(c);
  SetPrevious(c, Level(c));
  SetFlags(c, uint16_t((Flags(c) & ~kRebuild) | kRedraw));
}

// At the recipe list, the recipe the PLC names is shown when none is yet.
void FollowPlcRecipe(ObjectCall& c) {
  // Follows the PLC only while no recipe is shown, and only for ids from 1 to 65535 that have a
  // row in the list.
  if (Level(c) != kLevelRecipes || Field(c, kShown) != 0) return;
  const int32_t id = PlcRecipeId(c);
  if (id <= 0 || id > 0xFFFF) return;
  const std::span<uint8_t> mem = Memory(c);
  for (int i = 0; i < Field(c, kRows); ++i)
    if (EntryId(mem, size_t(i)) == uint16_t(id) && ShowRecipe(c, uint16_t(id))) {
      Select(c, i);
      return;
    }
}

// Each cycle runs in this order: first drawing when the object appears, then the arrival of a PLC
// read, a pending rebuild, taking the read values, a second rebuild, and the row redraw. It
// returns true when anything was drawn.
bool UpdateRecipe(ObjectCall& c) {
  if (!RecordOf(c).Has(0, kEnd) || c.ctx.graphic == nullptr || c.ctx.project == nullptr ||
      Memory(c).size() != kListMemorySize)
    return false;
  bool drew = false;
  if (!(ObjectState(c) & kObjDrawn)) {
    const uint16_t flags = Flags(c);
    // A popup or PLC read still pending keeps the current list, so its level is not rebuilt.
    const bool waiting = (flags & (kPopupOpen | kReadDone | kSaveOnRead | kReading)) != 0;
    if (!(flags & kStarted)) Reset(c);
    DrawStatic(c);
    if (waiting) {
      // Behind an open popup only the panel and the title are drawn again, and the rows are
      // redrawn below.
      if ((flags & kPopupOpen) && !(flags & (kReadDone | kSaveOnRead))) {
        DrawPanel(c);
        DrawTitle(c);
        AddFlags(c, kRedraw);
      }
    } else if (flags & kStarted) {
      // Drawn anew (a language change): the same level in the new texts.
      AddFlags(c, kRebuild);
    }
    drew = true;
  }
  PlcData* plc = c.ctx.plc;
  if ((Flags(c) & kReading) && plc && plc->OnceRequestArrived(Owner(c))) {
    ClearFlags(c, kReading);
    // The values are taken only at the values level with elements; otherwise the request is just
    // reset.
    if (Level(c) == kLevelValues && Field(c, kElementCount) > 0) AddFlags(c, kReadDone);
    else plc->ResetOnceRequest(Owner(c));
  }
  if (Flags(c) & kRebuild) {
    RebuildLevel(c);
    drew = true;
  }
  if (Flags(c) & kReadDone) TakeRead(c);
  // TakeRead may request a rebuild (after a save from the PLC), so that rebuild runs on this same
  // cycle.
  if (Flags(c) & kRebuild) RebuildLevel(c);
  if (Flags(c) & kRedraw) {
    FollowPlcRecipe(c);
    FillRect(c.ctx, RecordOf(c).RectAt(kListArea), RecordOf(c).U16(kListBack));
    DrawRows(c);
    // kPopupOpen is cleared here, after the redraw that the answer requested.
    ClearFlags(c, kRedraw | kPopupOpen);
    drew = true;
  }
  return drew;
}

// --- touch ------------------------------------------------------------------------------
bool HoldsKey(const RecordReader& r, size_t at) { return r.U8(at) != kNoKey && r.U8(at) < 6; }

// A press in the list area only takes the focus; the row is chosen on release. A press on a scroll
// key or on a panel key with an image draws the key pressed and records its index for
// ReleaseRecipe.
InputResult PressRecipe(InputCall& in) {
  std::optional<ObjectCall> c = CallOnScreen(in.ctx, in.object);
  if (!c || !RecordOf(*c).Has(0, kEnd)) return InputResult::kNone;
  const RecordReader r = RecordOf(*c);
  const int x = in.event.x, y = in.event.y;
  if (r.RectAt(kListArea).Contains(x, y)) return TakeFocus(in);
  if ((Options(*c) & kOptScrollKeys) && r.RectAt(kScrollArea).Contains(x, y)) {
    const std::optional<size_t> k = KeyAt(r, ScrollKeys(), x, y);
    KeyRecord key;
    if (k && ReadKey(r, ScrollKeys(), *k, &key)) {
      DrawKey(in.ctx, key, true);
      c->record[kPressedScroll] = uint8_t(*k);
    }
    return TakeFocus(in);
  }
  const KeyArea area = PanelKeys(Level(*c));
  const std::optional<size_t> k = KeyAt(r, area, x, y);
  KeyRecord key;
  if (k && ReadKey(r, area, *k, &key) && key.imageSize != 0) {
    DrawKey(in.ctx, key, true);
    c->record[kPressedPanel] = uint8_t(*k);
    return TakeFocus(in);
  }
  return InputResult::kNone;
}

// The pressed key (scroll or panel) and where it is kept.
std::optional<std::pair<KeyRecord, size_t>> Pressed(const ObjectCall& c) {
  // The scroll key is checked before the panel key.
  const RecordReader r = RecordOf(c);
  KeyRecord key;
  if (HoldsKey(r, kPressedScroll) && ReadKey(r, ScrollKeys(), r.U8(kPressedScroll), &key))
    return std::make_pair(key, kPressedScroll);
  if (HoldsKey(r, kPressedPanel) && ReadKey(r, PanelKeys(Level(c)), r.U8(kPressedPanel), &key))
    return std::make_pair(key, kPressedPanel);
  return std::nullopt;
}

// The edges count as inside the key.
bool InKey(const KeyRecord& k, int x, int y) {
  return x >= k.rect.left && x <= k.rect.right && y >= k.rect.top && y <= k.rect.bottom;
}

// Sliding off the pressed key draws it released, forgets it and drops the focus, so the release
// then runs no function.
InputResult MoveRecipe(InputCall& in) {
  std::optional<ObjectCall> c = CallOnScreen(in.ctx, in.object);
  if (!c || !RecordOf(*c).Has(0, kEnd)) return InputResult::kNone;
  const auto pressed = Pressed(*c);
  if (pressed && !InKey(pressed->first, in.event.x, in.event.y)) {
    DrawKey(in.ctx, pressed->first, false);
    c->record[pressed->second] = kNoKey;
    in.ctx.focused = 0;
  }
  return InputResult::kNone;
}

// Paging forward moves the first row on only while another page follows. With 12 rows and 5
// visible, first row 5 becomes 10, and first row 10 stays 10.
void Page(ObjectCall& c, bool forward) {
  const int rows = Field(c, kRows), visible = Visible(c);
  int sel = Field(c, kSelected), first = Field(c, kFirstVisible);
  if (forward) {
    sel = std::min(sel + visible, rows - 1);
    if (first + visible < rows) first += visible;
  } else {
    sel = std::max(sel - visible, 0);
    first = std::max(first - visible, 0);
  }
  SetField(c, kSelected, sel);
  SetField(c, kFirstVisible, first);
  AddFlags(c, kRedraw);
}

// The focus is dropped first, whatever the release hits.
InputResult ReleaseRecipe(InputCall& in) {
  in.ctx.focused = 0;
  std::optional<ObjectCall> c = CallOnScreen(in.ctx, in.object);
  if (!c || !RecordOf(*c).Has(0, kEnd)) return InputResult::kNone;
  const RecordReader r = RecordOf(*c);
  const int x = in.event.x, y = in.event.y;
  if (const auto pressed = Pressed(*c)) {
    DrawKey(in.ctx, pressed->first, false);
    c->record[pressed->second] = kNoKey;
    // The key's function runs only when the release lands on the key that was pressed.
    if (InKey(pressed->first, x, y)) RunFunction(*c, pressed->first.function);
    return InputResult::kNone;
  }
  const Rect list = r.RectAt(kListArea);
  if (list.Contains(x, y) && RowHeight(*c) > 0) {
    // With the list top at 100, a row height of 20, y at 145 and first row 10, the row is 12.
    // Tapping the selected row opens it; tapping another row selects it.
    const int row = (y - list.top) / RowHeight(*c) + Field(*c, kFirstVisible);
    if (row - Field(*c, kFirstVisible) >= Visible(*c) || row >= Field(*c, kRows)) return InputResult::kNone;
    if (row == Field(*c, kSelected)) {
      RunFunction(*c, 0);
    } else {
      SetField(*c, kSelected, row);
      AddFlags(*c, kRedraw);
    }
    return InputResult::kNone;
  }
  // Between the two scroll keys, a tap in the upper half pages back and in the lower half pages
  // forward. With the up key ending at 40 and the down key starting at 140, the split is at 90.
  // This works only when there are more rows than fit.
  if ((Options(*c) & kOptScrollKeys) && Field(*c, kRows) > Visible(*c) && r.RectAt(kScrollArea).Contains(x, y)) {
    KeyRecord up, down;
    if (ReadKey(r, ScrollKeys(), 0, &up) && ReadKey(r, ScrollKeys(), 1, &down) && y > up.rect.bottom &&
        y < down.rect.top)
      Page(*c, y >= (up.rect.bottom + down.rect.top) / 2);
  }
  return InputResult::kNone;
}

}  // namespace

// Connects the recipe object to the runtime: variable registration, the update cycle, touch press,
// move and release, and key codes.
const ObjectTypeOps kRecipeOps = {
    .registerVars = RegisterRecipe,
    .update = UpdateRecipe,
    .press = PressRecipe,
    .move = MoveRecipe,
    .release = ReleaseRecipe,
    .key = RecipeKey,
};

// Registers kRecipeOps for ObjectType::kRecipe.
void InstallRecipeObject() { InstallObjectType(ObjectType::kRecipe, &kRecipeOps); }

}  // namespace kv
