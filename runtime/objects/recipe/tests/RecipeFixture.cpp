/*
 * Builds the JSON project that the recipe-object tests run against, and the rig that drives it.
 * RecipeObjectJson writes the object's fields in record order, then moves every named "store"
 * (texts, key images, the message table) ahead of all plain fields. RecipeProject wraps that
 * object in a popup project with a list font, keyboard fonts and the Mix and Bread recipes.
 * RecipeRig gives each test an empty archive folder of its own, and Start must succeed before any
 * helper that reads the object's record, list memory or popups. The input helpers end with Run, so
 * the object's reaction is visible as soon as they return.
 */
#include "runtime/objects/recipe/tests/RecipeFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/popups/MessageBox.h"
#include "runtime/recipes/RecordFile.h"

namespace kv::test::recipe {

using namespace recipeobj;

namespace {

// A rectangle is written as the four-element array [left, top, right, bottom].
Json RectJson(const Rect& r) { return Json::array({r.left, r.top, r.right, r.bottom}); }

// An image store of w by h pixels filled with one colour; later "size16" and "offset" fields refer
// to it by `name`.
Json Image(const char* name, int w, int h, uint16_t colour) {
  return F("store", Json{{"name", name}, {"size", {w, h}}, {"image", Fill(colour)}});
}

// A text store holding a single entry under the key 1033, the string `en`.
Json Text(const char* name, const char* en) { return F("store", Json{{"name", name}, {"text", {{"1033", en}}}}); }

// A key record with images of the key's size, or without images.
void Key(Json& fields, const Rect& r, int function, const std::string& tag) {
  // A key without a function keeps only its rectangle and 12 zero bytes, and adds no image stores,
  // so nothing is drawn for it.
  if (function < 0) {
    fields.push_back(F("rect", RectJson(r)));
    fields.push_back(F("zeros", 12));
    return;
  }
  const std::string up = "up" + tag, down = "down" + tag;
  // Each insert goes to the front, so "down" ends up ahead of "up". The callers later split stores
  // from fields by their "store" key, so only the order among the stores changes. Both images take
  // the key's own width and height.
  fields.insert(fields.begin(), Image(up.c_str(), r.Width(), r.Height(), kKeyFaceUp));
  fields.insert(fields.begin(), Image(down.c_str(), r.Width(), r.Height(), kKeyFaceDown));
  fields.push_back(F("rect", RectJson(r)));
  fields.push_back(F("u8", function));
  fields.push_back(F("u8", 0));
  // A single size field, taken from the up image, comes before the offsets of both images.
  fields.push_back(F("size16", up));
  fields.push_back(F("offset", up));
  fields.push_back(F("offset", down));
}

// Buttons Yes (1), No (2), OK (4); messages 0-11 "Message <i>".
Json MessageTable(Json& stores) {
  const char* buttons[] = {"Yes", "No", "OK"};
  const int values[] = {1, 2, 4};
  // The u16 count 3 that opens the table is the number of button entries that follow it.
  Json fields = Json::array({F("u32", 8 + 3 * 10), F("zeros", 2), F("u16", 3)});
  for (int i = 0; i < 3; ++i) {
    const std::string n = "button" + std::to_string(i);
    stores.push_back(Text(n.c_str(), buttons[i]));
    // Each button entry holds its answer value, its text's size, two zero bytes and its text's
    // offset. The text stores go into the caller's `stores`, so those names resolve.
    for (Json f : {F("u16", values[i]), F("size16", n), F("zeros", 2), F("offset", n)}) fields.push_back(f);
  }
  fields.push_back(F("zeros", 6));
  // Six zero bytes separate the buttons from the count of message entries.
  fields.push_back(F("u16", 12));
  for (int m = 0; m < 12; ++m) {
    const std::string n = "message" + std::to_string(m);
    stores.push_back(Text(n.c_str(), ("Message " + std::to_string(m)).c_str()));
    // A message entry has the same layout as a button entry, except that two zero bytes stand
    // where the value would be.
    for (Json f : {F("zeros", 2), F("size16", n), F("zeros", 2), F("offset", n)}) fields.push_back(f);
  }
  // The table is itself a store named "messages", and RecipeObjectJson refers to it by that name.
  return F("store", Json{{"name", "messages"}, {"fields", fields}});
}

}  // namespace

// Even i goes in the left column and odd i in the right, with keys 34 by 28 at a pitch of 37 by
// 32. For example, i = 5 gives col 1 and row 2, so {279, 70, 313, 98}. i = 13 ends at bottom 226,
// inside kPanelRect.
Rect PanelKeyRect(size_t i) {
  // Two columns of seven keys.
  const int col = int(i % 2), row = int(i / 2);
  return {242 + col * 37, 6 + row * 32, 242 + col * 37 + 34, 6 + row * 32 + 28};
}

Json RecipeObjectJson(const RecipeSpec& spec) {
  Json stores = Json::array();
  stores.push_back(Text("title", "Recipes"));
  // MessageTable pushes its button and message texts first, so those stores come before the table
  // store.
  Json table = MessageTable(stores);
  stores.push_back(table);
  Json f = Json::array();
  // The fixed head of the object's fields, in record order. The second "var" is the record-name
  // variable (DB 9, byte 22, STRING of 20) that NameRef reads back. kRowHeight is written both as
  // the list font and as the row height.
  for (Json x : {F("u16", spec.options), F("u16", spec.startRecipe), F("var", RecipeIdVar().json()),
                 F("var", Json{{"area", "DB"}, {"db", 9}, {"type", "STRING"}, {"byte", 22}, {"stringLength", 20}}), F("u8", 1), F("u8", 0), F("color", kFrameFg),
                 F("color", kListBg), F("rect", RectJson(kListRect)), F("color", kListFg), F("u8", kRowHeight),
                 F("u8", spec.visibleRows), F("u16", 100), F("rect", RectJson(kTitleRect)), F("size16", "title"),
                 F("offset", "title"), F("color", kTitleBg), F("color", kTitleFg), F("u16", 0x0010),
                 F("u8", kRowHeight), F("u8", 0), F("rect", RectJson(kScrollRect))})
    f.push_back(x);
  Json keys = Json::array();
  // The two scroll keys each get images; their image stores join `stores` and their other fields
  // join `f`.
  Key(keys, kUpKey, keys::kUp, "su");
  Key(keys, kDownKey, keys::kDown, "sd");
  for (const Json& k : keys)
    if (k.contains("store")) stores.push_back(k);
    else f.push_back(k);
  // The message mask sits between the message table's size field and its offset field.
  for (Json x : {F("color", kScrollBg), F("rect", RectJson(kPanelRect)), F("color", kPanelBg),
                 F("size16", "messages"), F("u16", spec.mask), F("offset", "messages")})
    f.push_back(x);
  for (size_t i = 0; i < kPanelKeyCount; ++i) {
    Json k = Json::array();
    // Keys past the end of spec.functions get -1, so they have no image and only 12 zero bytes.
    // The tag "p<i>" keeps each key's image names distinct.
    Key(k, PanelKeyRect(i), i < spec.functions.size() ? spec.functions[i] : -1, "p" + std::to_string(i));
    for (const Json& x : k)
      if (x.contains("store")) stores.push_back(x);
      else f.push_back(x);
  }
  f.push_back(F("zeros", 20 + 42));
  // Every store is placed ahead of every plain field in the object's list.
  Json all = stores;
  for (const Json& x : f) all.push_back(x);
  // The object has type 51 and covers the full 320 by 240 screen; "input" lets it take touches.
  Json o = Obj(51, {0, 0, 320, 240}, all);
  o["input"] = true;
  return o;
}

Json RecipeProject(const RecipeSpec& spec) {
  Json d = PopupProject(Json::array({RecipeObjectJson(spec)}), {NumericLayout()});
  // The font's id is kRowHeight (16), the same id the object's fields use for the list.
  d["fonts"].push_back(Json{{"id", kRowHeight}, {"family", "DejaVu Sans"}, {"pixelHeight", 12}, {"ascii", true}});
  d["keyboard"] = Json{{"font", 1}, {"keyFont", 1}};
  d["recipes"] = Json::parse(R"([
    { "id": 7, "name": "Mix", "text": { "1033": "Mixing" },
      "elements": [
        { "name": "Water", "var": { "area": "DB", "db": 5, "type": "INT", "byte": 0 }, "decimals": 0,
          "lower": 0, "upper": 1000, "default": 500 },
        { "name": "Temp", "var": { "area": "DB", "db": 5, "type": "REAL", "byte": 2 }, "decimals": 1,
          "lower": 0.0, "upper": 100.0, "default": 20.5 },
        { "name": "Stir", "var": { "area": "DB", "db": 5, "type": "BOOL", "byte": 6, "bit": 0 },
          "lower": 0, "upper": 1, "default": 0 },
        { "name": "Label", "var": { "area": "DB", "db": 5, "type": "STRING", "byte": 8, "stringLength": 10 },
          "default": "base" } ] },
    { "id": 3, "name": "Bread",
      "elements": [ { "name": "Flour", "var": { "area": "DB", "db": 6, "type": "INT", "byte": 0 },
                      "lower": 0, "upper": 5000, "default": 2500 } ] }
  ])");
  // Bread has no "text", so its list row shows this name; tests swap it to check how names are
  // converted.
  d["recipes"][1]["name"] = spec.breadName;
  return d;
}

RecipeRig::RecipeRig() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Slashes from parameterized test names would create nested folders, so they are replaced with
  // '_'.
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& ch : name)
    if (ch == '/') ch = '_';
  folder = std::filesystem::temp_directory_path() / ("kv_recipeobj_" + std::to_string(::getpid())) / name;
  // A folder left behind by an earlier run with the same pid and test name is cleared first.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
}

RecipeRig::~RecipeRig() {
  std::error_code ec;
  // This uses the error_code overload, so a failed cleanup cannot throw from the destructor.
  std::filesystem::remove_all(folder, ec);
}

bool RecipeRig::Start(const RecipeSpec& spec) {
  // An empty build path means the project tool is not there; START turns this false into a skipped
  // test.
  if (PfBuildPath().empty()) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("recipeobj_") + info->test_suite_name() + "_" + info->name();
  for (char& ch : name)
    if (ch == '/') ch = '_';
  if (!Open(RecipeProject(spec), name)) return false;
  // The archive folder gets a trailing '/', is set only after Open succeeds, and one Update runs
  // before the test's first step.
  ctx.archiveFolder = folder.string() + "/";
  Update();
  return true;
}

recipes::Recipe RecipeRig::Mix() {
  std::optional<recipes::Recipe> r = recipes::FindProjectRecipe(project, kMixId);
  EXPECT_TRUE(r.has_value());
  // A missing Mix is reported as a test failure, and an empty Recipe is returned so the caller
  // does not dereference nothing.
  return r ? *r : recipes::Recipe{};
}

// Written here byte by byte, independently of the record file writer.
void RecipeRig::WriteMix(const std::string& name, int16_t water, float temp, bool stir, const std::string& label) {
  // A 10-byte header, a type table of 4 entries at 2 bytes each, and 19 value bytes make 37 bytes
  // in all. Everything not set below stays zero, including the word at offset 6.
  std::vector<uint8_t> f(10 + 2 * 4 + 19, 0);
  // The first word is the whole file's length, 37.
  PutLE16(f.data(), uint16_t(f.size()));
  PutLE16(f.data() + 2, 97);
  // The Mix recipe id goes at offset 4 and the element count at offset 8.
  PutLE16(f.data() + 4, kMixId);
  PutLE16(f.data() + 8, 4);
  // Type and size pairs: 2 + 4 + 1 + 12 = 19 value bytes, matching the vector's size.
  const uint8_t types[] = {kDmgrInt, 2, kDmgrReal, 4, kDmgrBool, 1, kDmgrString, 12};
  std::memcpy(f.data() + 10, types, sizeof types);
  uint8_t* v = f.data() + 18;
  PutLE16(v, uint16_t(water));
  uint32_t bits;
  // memcpy takes the float's bit pattern without breaking the aliasing rules.
  std::memcpy(&bits, &temp, 4);
  PutLE32(v + 2, bits);
  v[6] = stir ? 1 : 0;
  // The STRING value holds its maximum of 10 at v[7], its length at v[8] and its text from v[9]. A
  // label longer than 10 is cut to 10 characters.
  v[7] = 10;
  v[8] = uint8_t(std::min<size_t>(label.size(), 10));
  std::memcpy(v + 9, label.data(), v[8]);
  std::filesystem::create_directories(MixFolder());
  std::ofstream(MixFolder() / (name + ".rec"), std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

std::vector<uint8_t> RecipeRig::FileBytes(const std::string& name) const {
  std::ifstream in(MixFolder() / (name + ".rec"), std::ios::binary);
  // If the file cannot be opened, the result is an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool RecipeRig::Key(uint16_t code) {
  std::optional<ObjectCall> call = CallOnScreen(ctx, View(0));
  const ObjectTypeOps* ops = FindObjectType(51);
  // No key is sent when the object is not on screen or its type has no key handler.
  if (!call || ops == nullptr || ops->key == nullptr) return false;
  const bool taken = ops->key(*call, code);
  Run();
  return taken;
}

std::u16string RecipeRig::RowText(size_t i) {
  const std::span<uint8_t> mem = RecipeListMemory(ctx);
  const uint8_t* p = mem.data() + kMemList + i * kEntrySize;
  std::u16string t;
  // The entry's length word sits at +2 and its UTF-16 code units start at +4.
  for (size_t k = 0; k < GetLE16(p + 2); ++k) t.push_back(char16_t(GetLE16(p + 4 + 2 * k)));
  return t;
}

std::vector<uint8_t> RecipeRig::ValueBytes() {
  const std::span<uint8_t> mem = RecipeListMemory(ctx);
  // The value block follows the element entries and is read as 19 bytes, with the same layout
  // WriteMix uses: Water at 0, Temp at 2, Stir at 6, STRING maximum at 7, length at 8, text at 9.
  const size_t at = kMemList + Field(kElementCount) * kElementEntrySize;
  return std::vector<uint8_t>(mem.begin() + long(at), mem.begin() + long(at) + 19);
}

Rect RecipeRig::RowRect(int visibleRow) {
  // Rows are inset 2 pixels in the list area. For example, row 1 is {12, 48, 228, 64}.
  return {kListRect.left + 2, kListRect.top + 2 + visibleRow * kRowHeight, kListRect.right - 2,
          kListRect.top + 2 + (visibleRow + 1) * kRowHeight};
}

void RecipeRig::ClickRow(int visibleRow) {
  const Rect r = RowRect(visibleRow);
  // The row under a release is counted from the list area's top.
  const int y = kListRect.top + visibleRow * kRowHeight + kRowHeight / 2;
  // For row 1 this clicks at x = (12 + 228) / 2 = 120 and y = 30 + 16 + 8 = 54.
  Click((r.left + r.right) / 2, y);
  Run();
}

void RecipeRig::ClickPanelKey(size_t i) {
  const Rect r = PanelKeyRect(i);
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  Run();
}

TDMGR_VarRef RecipeRig::NameRef() {
  TDMGR_VarRef ref;
  EXPECT_TRUE(RecordReader(Object()).Get(kNameVar, &ref));
  return ref;
}

bool RecipeRig::MessageOpen() { return ctx.popups[kPopupRecipeMessage]->IsOpen(); }

bool RecipeRig::Answer(uint16_t value) {
  auto* box = dynamic_cast<popups::MessageBox*>(ctx.popups[kPopupRecipeMessage]);
  if (box == nullptr || !box->IsOpen()) return false;
  // Yes (1) maps to button 0 and No (2) to button 1, while OK (4) also maps to button 0. Any value
  // that gives an index at or past the box's button count returns false; value 0 wraps to a huge
  // index and does so too.
  const size_t index = value == 4 ? 0 : size_t(value - 1);
  if (index >= box->geometry().buttons) return false;
  const Rect b = box->geometry().Button(index);
  Click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  Run();
  return true;
}

}  // namespace kv::test::recipe
