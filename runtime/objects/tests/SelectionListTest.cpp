// Selection lists (types 90, 91, 108) and the on-screen keys they share with
// the other keyed objects: the entry shown for a value, the key codes that
// step the variable, touch on the keys, and damaged records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kValue{"M", "INT", 10}, kSelector{"M", "INT", 12};

// The list covers (10, 10) - (110, 60); key 0 at its top right, key 1 below it.
const std::vector<int> kListRect{10, 10, 110, 60};
const std::vector<int> kKey0{80, 10, 110, 30}, kKey1{80, 40, 110, 60};
constexpr uint16_t kReleasedKey = 0x8410, kPressedKey = kWhite;
// Offsets in the type 90 record.
constexpr size_t kShownAt = 40, kPressedAt = 41, kListAt = 24, kListSizeAt = 22, kKeyCountAt = 39;
// Offsets in the type 108 record.
constexpr size_t kSelectedAt = 50, kTableAt = 44;

// A key record with its two images stored under names made from `name`.
Json KeyFields(const std::string& name, const std::vector<int>& rect) {
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  return Json::array({StoreSized((name + "r").c_str(), "image", Fill(kReleasedKey), w, h),
                      StoreSized((name + "p").c_str(), "image", Fill(kPressedKey), w, h), F("rect", rect), F("u8", 0),
                      F("u8", 0), F("size16", name + "r"), F("offset", name + "r"), F("offset", name + "p")});
}

void Append(Json& fields, const Json& more) {
  for (const Json& f : more) fields.push_back(f);
}

// Four entries 0-9 red, 10-19 green, 20-29 blue, 30-39 yellow.
Json FourRanges() {
  Json r = Json::array();
  const uint16_t colours[] = {kRed, kGreen, kBlue, kYellow};
  for (int i = 0; i < 4; ++i) r.push_back(Json{{"low", 10 * i}, {"high", 10 * i + 9}, {"images", Fill(colours[i])}});
  return r;
}

// A type 90 or 91 list with `count` entries named in its record and two keys.
Json SelectionList(int type, int id, const Json& ranges, int count = 4, int keys = 2) {
  const std::string n = "list" + std::to_string(id);
  Json fields = Json::array({Store(n.c_str(), "valueRanges", ranges), F("size16", n), F("offset", n),
                             F("var", kValue.json()), F("u8", count), F("u8", keys), F("u8", 0), F("u8", 255),
                             F("u32", 0)});
  Append(fields, KeyFields(n + "k0", kKey0));
  Append(fields, KeyFields(n + "k1", kKey1));
  return InputObj(type, id, kListRect, fields);
}

// A type 108 list: selector 0-9 -> {0 red, 1 green}, 5-19 -> {0 blue,
// 1 yellow}, 100 -> {0 cyan}.
Json TwoLevelList(int id) {
  auto two = [](uint16_t a, uint16_t b) {
    return Json{{"valueRanges", Json::array({Json{{"low", 0}, {"high", 0}, {"images", Fill(a)}},
                                             Json{{"low", 1}, {"high", 1}, {"images", Fill(b)}}})}};
  };
  const Json table = Json{{"entries", Json::array({Json{{"low", 0}, {"high", 9}, {"data", two(kRed, kGreen)}},
                                                   Json{{"low", 5}, {"high", 19}, {"data", two(kBlue, kYellow)}},
                                                   Json{{"low", 100}, {"high", 100}, {"data", two(kCyan, kCyan)}}})}};
  Json fields = Json::array({Store("table", "rangeTable", table), F("var", kSelector.json()), F("var", kValue.json()),
                             F("size16", "table"), F("offset", "table"), F("u8", 3), F("u8", 2), F("u8", 0),
                             F("u8", 255), F("u32", 0), F("u32", 0)});
  Append(fields, KeyFields("two-k0", kKey0));
  Append(fields, KeyFields("two-k1", kKey1));
  return InputObj(108, id, kListRect, fields);
}

Json OneObject(const Json& object) { return ScreenProject(Json::array({object}), kRawDevice, kBlack); }

// The values written to `v` since the last ClearJobs, one per job.
std::vector<int32_t> Writes(ScreenRig& s, const Var& v) {
  std::vector<int32_t> out;
  for (const auto& job : s.plc.jobs())
    for (const auto& w : job) {
      EXPECT_EQ(w.ref, v.ref());
      out.push_back(w.value);
    }
  return out;
}

// Gives the key code to the object at `index` as a key action does.
void SendKey(ScreenRig& s, size_t index, uint16_t code) {
  const ObjectView view = s.View(index);
  const ObjectTypeOps* ops = FindObjectType(view.type);
  ASSERT_TRUE(ops && ops->key);
  std::optional<ObjectCall> call = CallOnScreen(s.ctx, view);
  ASSERT_TRUE(call);
  ops->key(*call, code);
}

}  // namespace

// The first entry holding the value is shown; none: the first entry's image,
// and the index is the number of entries. The keys lie over the image.
TEST(SelectionList, EntryShownForTheValue) {
  KV_REQUIRE_PFBUILD();
  for (int type : {90, 91}) {
    SCOPED_TRACE(type);
    ScreenRig s;
    ASSERT_TRUE(s.Open(OneObject(SelectionList(type, 5, FourRanges())), "sel-shown"));
    struct Case {
      int32_t value;
      uint16_t colour;
      uint8_t index;
    } const cases[] = {{5, kRed, 0}, {15, kGreen, 1}, {29, kBlue, 2}, {30, kYellow, 3}, {40, kRed, 4}, {-3, kRed, 4}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      s.Set(kValue, c.value);
      ASSERT_TRUE(s.Update());
      EXPECT_EQ(s.Px(20, 20), c.colour);
      EXPECT_EQ(s.Px(90, 20), kReleasedKey);
      EXPECT_EQ(s.Px(90, 50), kReleasedKey);
      EXPECT_EQ(s.Record(0)[kShownAt], c.index);
    }
  }
}

// Drawn again only when the value changed, also within the same entry.
TEST(SelectionList, RedrawOnlyOnChange) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(OneObject(SelectionList(90, 5, FourRanges())), "sel-redraw"));
  s.Set(kValue, 12);
  EXPECT_TRUE(s.Update());
  EXPECT_FALSE(s.Update());
  s.Set(kValue, 12);
  EXPECT_FALSE(s.Update());
  s.Set(kValue, 13);
  EXPECT_TRUE(s.Update());
  EXPECT_EQ(s.Px(20, 20), kGreen);
  s.plc.Forget(kValue.ref());
  EXPECT_FALSE(s.Update()) << "a failed read leaves the list as it is";
}

// Key codes write the low bound of the first, last, previous or next entry;
// nothing at either end.
TEST(SelectionList, KeyCodes) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    int count;  // entries named in the record
    int32_t value;
    uint16_t code;
    std::optional<int32_t> write;
  } const cases[] = {
      {"first: home", 4, 5, 36, 0},
      {"first: end", 4, 5, 35, 30},
      {"first: up", 4, 5, 38, std::nullopt},
      {"first: left", 4, 5, 37, std::nullopt},
      {"first: down", 4, 5, 40, 10},
      {"first: right", 4, 5, 39, 10},
      {"middle: up", 4, 15, 38, 0},
      {"middle: left", 4, 15, 37, 0},
      {"middle: down", 4, 15, 40, 20},
      {"last: down", 4, 35, 40, std::nullopt},
      {"last: right", 4, 35, 39, std::nullopt},
      {"last: end", 4, 35, 35, 30},
      {"last: home", 4, 35, 36, 0},
      {"last: up", 4, 35, 38, 20},
      {"none: up goes to the last", 4, 99, 38, 30},
      {"none: down", 4, 99, 40, std::nullopt},
      {"none: home", 4, 99, 36, 0},
      {"enter is no list key", 4, 15, 13, std::nullopt},
      {"page down is no list key", 4, 15, 34, std::nullopt},
      {"record names two entries: end", 2, 5, 35, 10},
      {"record names two entries: past them", 2, 25, 38, 10},
      {"record names more than the list holds", 9, 5, 35, 30},
      {"no entries", 0, 5, 35, std::nullopt},
  };
  for (int type : {90, 91}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(type) + " " + c.name);
      ScreenRig s;
      ASSERT_TRUE(s.Open(OneObject(SelectionList(type, 5, FourRanges(), c.count)), "sel-keys"));
      s.Set(kValue, c.value);
      s.Update();
      SendKey(s, 0, c.code);
      const std::vector<int32_t> writes = Writes(s, kValue);
      if (c.write) {
        EXPECT_EQ(writes, std::vector<int32_t>{*c.write});
      } else {
        EXPECT_TRUE(writes.empty());
      }
    }
  }
}

// A key action with the list's id gives the code to the list itself.
TEST(SelectionList, KeyActionReachesTheList) {
  KV_REQUIRE_PFBUILD();
  const Json sendDown = Json::array({Json{{"action", "sendKey"}, {"object", 5}, {"key", 40}}});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({SelectionList(90, 5, FourRanges()),
                                                TouchArea(1, {200, 200, 240, 230}, nullptr, sendDown)}),
                                   kRawDevice, kBlack),
                     "sel-action"));
  s.Set(kValue, 15);
  s.Update();
  s.Click(210, 210);
  EXPECT_EQ(Writes(s, kValue), std::vector<int32_t>{20});
  EXPECT_TRUE(s.hooks.keys.empty()) << "taken by the registry, not the fallback";
  s.plc.ClearJobs();
  s.SetState(0, kObjHidden);
  s.Click(210, 210);
  EXPECT_TRUE(Writes(s, kValue).empty()) << "hidden";
}

// Touch: key 0 steps back, key 1 forward, each drawn pressed while held and
// released again; a move off the key lets go of it without sending.
TEST(SelectionList, TouchOnTheKeys) {
  KV_REQUIRE_PFBUILD();
  for (int type : {90, 108}) {
    SCOPED_TRACE(type);
    ScreenRig s;
    ASSERT_TRUE(s.Open(OneObject(type == 90 ? SelectionList(90, 5, FourRanges()) : TwoLevelList(5)), "sel-touch"));
    const Var& stepped = type == 90 ? kValue : kSelector;
    s.Set(kValue, 1);
    s.Set(kSelector, 7);  // 108: the second table entry
    if (type == 90) s.Set(kValue, 15);
    ASSERT_TRUE(s.Update());
    const size_t offset = s.View(0).offset;

    s.Press(90, 20);
    EXPECT_EQ(s.Px(90, 20), kPressedKey);
    EXPECT_EQ(s.ctx.focused, offset);
    (void)s.host.Screen().frame().TakeInvalid();  // the pressed look
    EXPECT_FALSE(s.Update()) << "left alone while pressed";
    EXPECT_EQ(s.Px(90, 20), kPressedKey);
    s.Release(95, 25);
    EXPECT_EQ(s.Px(90, 20), kReleasedKey);
    EXPECT_EQ(s.ctx.focused, 0u);
    EXPECT_EQ(Writes(s, stepped), std::vector<int32_t>{0});

    s.plc.ClearJobs();
    s.Press(90, 50);
    EXPECT_EQ(s.Px(90, 50), kPressedKey);
    s.Move(85, 45);
    EXPECT_EQ(s.Px(90, 50), kPressedKey) << "still on the key";
    s.Move(70, 45);
    EXPECT_EQ(s.Px(90, 50), kReleasedKey);
    EXPECT_EQ(s.ctx.focused, 0u);
    s.Release(90, 50);
    EXPECT_TRUE(s.plc.jobs().empty()) << "the key was let go";

    s.Click(90, 50);
    EXPECT_EQ(s.Px(90, 50), kReleasedKey);
    EXPECT_EQ(Writes(s, stepped), std::vector<int32_t>{type == 90 ? 20 : 100});

    s.plc.ClearJobs();
    s.Press(90, 20);
    s.Release(90, 50);  // released on the other key
    EXPECT_TRUE(s.plc.jobs().empty());
    EXPECT_EQ(s.Px(90, 20), kReleasedKey);

    s.Click(30, 30);  // on the list, off the keys
    EXPECT_EQ(s.ctx.focused, 0u);
    EXPECT_TRUE(s.plc.jobs().empty());
  }
}

// Type 91 is stepped by key actions only; touching its keys does nothing.
TEST(SelectionList, KeysOnlyListIgnoresTouch) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(OneObject(SelectionList(91, 5, FourRanges())), "sel-91"));
  s.Set(kValue, 15);
  s.Update();
  s.Press(90, 20);
  EXPECT_EQ(s.Px(90, 20), kReleasedKey);
  EXPECT_EQ(s.ctx.focused, 0u);
  s.Release(90, 20);
  EXPECT_TRUE(s.plc.jobs().empty());
}

// The selector chooses the last table entry holding it (none: the first);
// in that entry's list the value chooses the image. Keys step the selector
// through the table's low bounds.
TEST(SelectionList, TwoLevels) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(OneObject(TwoLevelList(5)), "sel-two"));
  struct Case {
    int32_t selector, value;
    uint16_t colour;
    uint8_t entry;
  } const cases[] = {{3, 0, kRed, 0},  {3, 1, kGreen, 0},  {7, 0, kBlue, 1}, {7, 1, kYellow, 1},
                     {12, 1, kYellow, 1}, {100, 0, kCyan, 2}, {50, 1, kGreen, 0}, {3, 9, kRed, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.selector) + "/" + std::to_string(c.value));
    s.Set(kSelector, c.selector);
    s.Set(kValue, c.value);
    ASSERT_TRUE(s.Update());
    EXPECT_EQ(s.Px(20, 20), c.colour);
    EXPECT_EQ(s.Px(90, 20), kReleasedKey);
    EXPECT_EQ(s.Record(0)[kSelectedAt], c.entry);
  }
  EXPECT_FALSE(s.Update());
  s.Set(kSelector, 4);  // same entry, same image, but a new selector value
  EXPECT_TRUE(s.Update());

  struct KeyCase {
    int32_t selector;
    uint16_t code;
    std::optional<int32_t> write;
  } const keys[] = {{7, 40, 100}, {7, 38, 0},  {7, 35, 100},          {7, 36, 0},
                    {3, 38, std::nullopt}, {100, 40, std::nullopt}, {50, 40, 5}};
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(std::to_string(k.selector) + " key " + std::to_string(k.code));
    s.Set(kSelector, k.selector);
    s.Update();
    s.plc.ClearJobs();
    SendKey(s, 0, k.code);
    const std::vector<int32_t> writes = Writes(s, kSelector);
    if (k.write) {
      EXPECT_EQ(writes, std::vector<int32_t>{*k.write});
    } else {
      EXPECT_TRUE(writes.empty());
    }
  }
  EXPECT_EQ(FindObjectType(108)->mainVariable, 22u) << "an indirect variable replaces the selector";
}

// Damaged records and stored data: nothing is read outside the record or
// the file, and a list without entries takes no keys.
TEST(SelectionList, BadRecords) {
  KV_REQUIRE_PFBUILD();
  {
    SCOPED_TRACE("record ends before its keys");
    Json o = InputObj(90, 5, kListRect,
                      Json::array({Store("short", "valueRanges", FourRanges()), F("size16", "short"),
                                   F("offset", "short"), F("var", kValue.json()), F("u8", 4), F("u8", 2)}));
    ScreenRig s;
    ASSERT_TRUE(s.Open(OneObject(o), "sel-short"));
    s.Set(kValue, 15);
    EXPECT_FALSE(s.Update());
    SendKey(s, 0, 35);
    s.Click(90, 20);
    EXPECT_TRUE(s.plc.jobs().empty());
  }
  {
    SCOPED_TRACE("key count runs past the record");
    ScreenRig s;
    ASSERT_TRUE(s.Open(OneObject(SelectionList(90, 5, FourRanges())), "sel-many-keys"));
    s.Record(0)[kKeyCountAt] = 200;
    s.Set(kValue, 15);
    ASSERT_TRUE(s.Update());
    EXPECT_EQ(s.Px(90, 50), kReleasedKey);
    s.Click(90, 50);
    EXPECT_EQ(Writes(s, kValue), std::vector<int32_t>{20}) << "the keys that fit still work";
  }
  // Lists and tables outside the file or without end: no entries, so
  // nothing is drawn but the keys, and no key writes.
  Json endless = FourRanges();
  endless[2]["entrySize"] = 4000;
  struct ListCase {
    const char* name;
    Json object;
    size_t at;  // the field changed, 0 = none
    uint32_t value;
    bool wide;  // a u32 field, else a u16
  } const lists[] = {
      {"list past the file", SelectionList(90, 5, FourRanges()), kListAt, 0xFFFFFF00u, true},
      {"list size past the file", SelectionList(90, 5, FourRanges()), kListSizeAt, 0xFFF0, false},
      {"list entry without end", SelectionList(90, 5, endless), 0, 0, false},
      {"two-level table past the file", TwoLevelList(5), kTableAt, 0xFFFFFF00u, true},
  };
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.name);
    ScreenRig s;
    ASSERT_TRUE(s.Open(OneObject(c.object), "sel-list-outside"));
    std::span<uint8_t> rec = s.Record(0);
    if (c.at && c.wide) PutLE32(rec.data() + c.at, c.value);
    if (c.at && !c.wide) PutLE16(rec.data() + c.at, uint16_t(c.value));
    s.Set(kValue, 15);
    s.Set(kSelector, 7);
    ASSERT_TRUE(s.Update());
    EXPECT_EQ(s.Px(20, 20), kBlack) << "no image";
    EXPECT_EQ(s.Px(90, 20), kReleasedKey);
    for (uint16_t code : {35, 36, 38, 40}) SendKey(s, 0, code);
    s.Click(90, 50);
    EXPECT_TRUE(s.plc.jobs().empty());
  }
  {
    SCOPED_TRACE("pressed key byte names no key");
    ScreenRig s;
    ASSERT_TRUE(s.Open(OneObject(SelectionList(90, 5, FourRanges())), "sel-stale-key"));
    s.Set(kValue, 15);
    s.Update();
    s.Press(30, 30);  // no key: no focus
    s.ctx.focused = s.View(0).offset;
    s.Record(0)[kPressedAt] = 7;
    s.Release(90, 50);
    EXPECT_EQ(s.ctx.focused, 0u);
    EXPECT_TRUE(s.plc.jobs().empty());
  }
}

// Keys are read only while their whole record lies inside the object record.
TEST(Keys, ReadOnlyWholeRecords) {
  std::vector<uint8_t> rec(30 + 2 * keyrec::kSize + 7, 0);
  const size_t key1 = 30 + keyrec::kSize;
  PutLE16(rec.data() + key1 + keyrec::kRect, 5);  // 5, 0 .. 10, 4
  PutLE16(rec.data() + key1 + keyrec::kRect + 4, 10);
  PutLE16(rec.data() + key1 + keyrec::kRect + 6, 4);
  PutLE16(rec.data() + key1 + keyrec::kImageSize, 600);
  const RecordReader r(rec);
  KeyRecord key;
  const KeyArea area{30, 200, 29};
  EXPECT_TRUE(ReadKey(r, area, 0, &key));
  ASSERT_TRUE(ReadKey(r, area, 1, &key));
  EXPECT_EQ(key.rect.left, 5);
  EXPECT_EQ(key.imageSize, 600);
  EXPECT_FALSE(ReadKey(r, area, 2, &key)) << "only 7 bytes of it";
  EXPECT_FALSE(ReadKey(r, area, size_t(-1), &key));
  EXPECT_FALSE(ReadKey(r, KeyArea{30, 1, 29}, 1, &key)) << "past the count";
  EXPECT_FALSE(ReadKey(r, KeyArea{rec.size() + 1, 5, 29}, 0, &key)) << "keys start past the record";
  EXPECT_FALSE(ReadKey(r, KeyArea{size_t(-1), 5, 29}, 0, &key));
  // Found where they lie; a pressed byte naming no key is none.
  EXPECT_EQ(KeyAt(r, area, 0, 0), std::optional<size_t>(0)) << "both edges count";
  EXPECT_EQ(KeyAt(r, area, 10, 4), std::optional<size_t>(1));
  EXPECT_EQ(KeyAt(r, area, 11, 4), std::nullopt);
  rec[29] = 2;
  EXPECT_EQ(PressedKey(RecordReader(rec), area), std::nullopt);
  rec[29] = 1;
  EXPECT_EQ(PressedKey(RecordReader(rec), area), std::optional<size_t>(1));
}
