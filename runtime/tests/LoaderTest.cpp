/*
 * Builds project files from JSON with the external pfbuild tool, loads them with LoadAtConnect
 * into a runtime image, a retain store and a font store, and checks the LoadedProject summary, the
 * screen records, the fonts, the texts and the retain blocks. Build runs the tool, loads the
 * result and checks the file, and each test that needs the tool starts with KV_REQUIRE_PFBUILD.
 * The damage tests patch the raw bytes of the directory or the screen table and load them again
 * with LoadFromBytes, so no second tool run is needed. The retain tests reuse one RetainStore
 * across several LoadAtConnect calls to tell a reconnect from a reload.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/draw/Font.h"
#include "runtime/ProjectLoader.h"
#include "runtime/ScreenRecord.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;

namespace {

// Wraps a value as a one-key object that names its kind, e.g. Field("u16", 0x1234) gives {"u16":
// 0x1234}.
Json Field(const char* kind, Json v) { return Json{{kind, std::move(v)}}; }

// A project with texts in three languages on two screens, fonts, heartbeat,
// buzzer and some sections the loader only copies.
Json RichProject() {
  Json d = kv::test::MinimalProject(0x07000000);
  // The texts are keyed by language id; the second object has a German text only, and the loader
  // test reads it with 1033.
  Json texts1 = {{"1033", "Pump running"}, {"1031", "Pumpe läuft"}, {"1036", "Pompe en marche"}};
  Json texts2 = Json::array({Json{{"lang", 1031}, {"text", "Nur Deutsch"}}});
  d["screens"] = Json::array(
      {Json{{"number", 7},
            {"background", "#336699"},
            {"objects", Json::array({Json{{"type", 106},
                                          {"id", 11},
                                          {"rect", {10, 20, 110, 40}},
                                          {"input", true},
                                          {"level", 3},
                                          {"overlapsAfter", true},
                                          {"fields", Json::array({Field("u16", 0x1234), Field("text", texts1),
                                                                  Field("color", "#ff0000")})}},
                                     Json{{"type", 72},
                                          {"id", 12},
                                          {"rect", {0, 0, 4, 2}},
                                          {"hidden", true},
                                          {"fields", Json::array({Field("text", texts2)})},
                                          {"attributes",
                                           Json::array({Json{{"code", 153},
                                                             {"fields", Json::array({Field(
                                                                            "imageList", Json{{"fill", "#00ff00"}})})}}})}}})}},
       Json{{"number", 2}, {"background", "#000000"}}});
  d["screenTable"] = {{"historyRing", true}};
  d["fonts"] = Json::array({Json{{"id", 5}, {"family", "DejaVu Sans"}, {"pixelHeight", 14}, {"ascii", false}}});
  // The interval is in hundredths of a second and becomes 1500 ms in the heartbeat block.
  d["heartbeat"] = {{"interval", 150}, {"variable", {{"area", "M"}, {"type", "BOOL"}, {"byte", 4}, {"bit", 2}}}};
  d["buzzer"] = Json::array({Json{{"id", 0}, {"on", true}}, Json{{"id", 3}, {"on", true}, {"period", 500}, {"resetOnReload", true}}});
  // Section 61 is copied as it is, the u32 6000 of section 53 becomes the 60000 of the login
  // block, and section 13 is the one counted as skipped.
  d["sections"] = Json::array({Json{{"id", 61}, {"fields", Json::array({Field("hex", "0A0B0C")})}},
                               Json{{"id", 53}, {"fields", Json::array({Field("zeros", 8), Field("u32", 6000), Field("zeros", 4)})}},
                               Json{{"id", 13}, {"fields", Json::array({Field("hex", "FF")})}}});
  return d;
}

// It asserts fatally, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test on failure.
void Build(const Json& d, const std::string& name, ProjectFile* p) {
  const auto r = kv::test::RunPfBuild(d, name);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ASSERT_EQ(p->LoadFromFile(r.path), 0);
  ASSERT_TRUE(CheckProjectFile(r.path, false));
}

}  // namespace

TEST(Loader, RoundTripOfTheRichProject) {
  KV_REQUIRE_PFBUILD();
  ProjectFile p;
  ASSERT_NO_FATAL_FAILURE(Build(RichProject(), "loader-rich", &p));
  RuntimeImage image;
  RetainStore retain;
  FontStore fonts;
  LoadedProject lp;
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp, &fonts), 0);

  EXPECT_EQ(lp.directory.offset, 0u);
  EXPECT_EQ(lp.directory.size, p.directory().size());
  EXPECT_EQ(lp.requestedScreen, 7);
  EXPECT_TRUE(lp.historyRing);
  EXPECT_FALSE(lp.compressedBitmaps);
  EXPECT_EQ(lp.sectionsSkipped, 1u) << "section 13";
  EXPECT_EQ(lp.sectionsDamaged, 0u);
  ASSERT_TRUE(lp.section61.present());
  EXPECT_EQ(image.data()[lp.section61.offset + 1], 0x0B);
  ASSERT_TRUE(lp.heartbeat.present());
  EXPECT_EQ(GetLE16(image.data() + lp.heartbeat.offset + 4), 1500) << "hundredths of a second to milliseconds";
  EXPECT_EQ(image.data()[lp.heartbeat.offset + 8], 0x83);
  EXPECT_EQ(image.data()[lp.heartbeat.offset + 16], 1u << 2);
  EXPECT_TRUE(lp.haveLogin);
  EXPECT_EQ(GetLE32(retain.Find(kSectionLogin).data() + 8), 60000u);
  EXPECT_TRUE(lp.haveBuzzer);
  EXPECT_EQ(lp.fontsAdded, 1u);
  // The screen buffer is expected where the image's allocation ended once loading was done.
  EXPECT_EQ(lp.screenBuffer, image.allocated());

  // Fonts: the characters of every text, in code order, each with a mask.
  const std::optional<FontView> f = fonts.Find(5);
  ASSERT_TRUE(f.has_value());
  EXPECT_GT(f->lineHeight(), 10);
  EXPECT_TRUE(f->Find(u'ä'));
  EXPECT_TRUE(f->Find(u'P'));
  // The font holds only the characters used by texts; with ascii false, no ASCII range is added.
  EXPECT_FALSE(f->Find(u'X')) << "not used and ASCII left out";
  const std::optional<Glyph> g = f->Find(u'N');
  ASSERT_TRUE(g);
  // The mask has one byte per pixel, width times height, and ink counts the nonzero ones.
  std::span<const uint8_t> mask = p.View(g->maskOffset, size_t(g->width) * size_t(g->height));
  ASSERT_FALSE(mask.empty());
  size_t ink = 0;
  for (uint8_t m : mask) ink += m != 0;
  EXPECT_GT(ink, 5u);
  // Glyph codes rise strictly, so a lookup can rely on order and no code appears twice.
  for (int i = 1; i < f->glyphCount(); ++i) EXPECT_LT(f->GlyphAt(i - 1)->code, f->GlyphAt(i)->code);

  // The start screen, its objects and their texts in every language.
  std::span<uint8_t> rec = OpenScreenRecord(p, image, lp, 7);
  ASSERT_FALSE(rec.empty());
  ScreenHeader sh;
  ASSERT_TRUE(ParseScreenHeader(rec, &sh));
  EXPECT_EQ(sh.number, 7);
  // #336699 in 5-6-5 bits is 6<<11 | 25<<5 | 19 = 0x3333; the same rule gives 0xF800 for #ff0000
  // and 0x07E0 for #00ff00.
  EXPECT_EQ(sh.background, 0x3333);
  EXPECT_EQ(sh.rect.right, 320);
  EXPECT_EQ(sh.rect.bottom, 240);
  const ScreenObjects objs = ListScreenObjects(rec);
  ASSERT_FALSE(objs.damaged());
  ASSERT_EQ(objs.objects.size(), 2u);
  const ObjectView& o = objs.objects[0];
  EXPECT_EQ(o.type, 106);
  EXPECT_EQ(o.id, 11);
  EXPECT_EQ(o.level, 3);
  EXPECT_TRUE(o.acceptsInput);
  EXPECT_EQ(o.state, kObjOverlapsAfter);
  EXPECT_EQ(o.rect.left, 10);
  EXPECT_EQ(o.rect.bottom, 40);
  EXPECT_EQ(o.attributeFlags, 0);
  // The fields follow the object header in the order given: the u16 at 22, the text offset at 24,
  // the text size at 28 and the colour at 30.
  EXPECT_EQ(GetLE16(o.bytes.data() + 22), 0x1234);
  const uint32_t textOffset = GetLE32(o.bytes.data() + 24);
  const uint16_t textSize = GetLE16(o.bytes.data() + 28);
  EXPECT_EQ(GetLE16(o.bytes.data() + 30), 0xF800);
  struct Case {
    uint16_t lcid;
    std::u16string want;
  } cases[] = {{1033, u"Pump running"}, {1031, u"Pumpe läuft"}, {1036, u"Pompe en marche"}, {1040, u"Pump running"}};
  for (const Case& c : cases) EXPECT_EQ(p.GetText(textOffset, textSize, c.lcid), c.want) << c.lcid;
  // Two bytes less makes the French entry run past the block, and the result is empty instead of a
  // cut text.
  EXPECT_EQ(p.GetText(textOffset, textSize - 2, 1036), u"") << "a text cut off by its block size is not shown";

  const ObjectView& hidden = objs.objects[1];
  EXPECT_EQ(hidden.state, kObjHidden);
  EXPECT_EQ(hidden.attributeFlags, kAttrEraseImage);
  // With a text as its only field, this object's text offset starts at 22 and its size follows at
  // 26.
  EXPECT_EQ(p.GetText(GetLE32(hidden.bytes.data() + 22), GetLE16(hidden.bytes.data() + 26), 1033), u"Nur Deutsch");
  AttributeView erase;
  ASSERT_TRUE(FindAttribute(hidden, kAttrCodeEraseImage, &erase));
  ImageListView list;
  ASSERT_TRUE(ParseImageList(erase.data, &list));
  ASSERT_EQ(list.entries.size(), 1u);
  // The 4 by 2 object rect gives 8 pixels of 2 bytes each, 16 bytes.
  EXPECT_EQ(list.imageSize, 4u * 2u * 2u);
  std::span<const uint8_t> px = p.View(ChooseImage(list, 1031)->offset, list.imageSize);
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(GetLE16(px.data()), 0x07E0);

  EXPECT_FALSE(OpenScreenRecord(p, image, lp, 2).empty());
  // Screen 3 is not in the table, so no record opens.
  EXPECT_TRUE(OpenScreenRecord(p, image, lp, 3).empty());
}

TEST(Loader, RetainBlocksSurviveReconnectButNotReload) {
  KV_REQUIRE_PFBUILD();
  ProjectFile p;
  ASSERT_NO_FATAL_FAILURE(Build(RichProject(), "loader-retain", &p));
  RuntimeImage image;
  RetainStore retain;
  LoadedProject lp;
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp), 0);
  std::span<uint8_t> buzzer = retain.Find(kSectionBuzzer);
  // As the test uses it, the block has a 4-byte head and two 12-byte settings, for ids 0 and 3, at
  // 4 and 16. Bit 0 of byte 1 of a setting means sounding, and its u16 at 4 is the start time.
  ASSERT_EQ(buzzer.size(), 28u);
  // The runtime changes state: setting 0 sounding, setting 3 sounding with a start time, a new logout time.
  buzzer[4 + 1] |= 0x01;
  buzzer[16 + 1] |= 0x01;
  PutLE16(buzzer.data() + 16 + 4, 777);
  PutLE16(buzzer.data() + 4 + 4, 555);
  PutLE32(retain.Find(kSectionLogin).data() + 8, 12345);
  const size_t blocks = retain.BlockCount();

  // The reconnect keeps the same store. Sounding bits are cleared, the start time is reset only
  // for setting 3, which has resetOnReload, and the login time stays 12345 instead of being
  // multiplied by ten again.
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp), 0);  // reconnect after a STOP
  EXPECT_EQ(retain.BlockCount(), blocks) << "blocks are reused, not made again";
  buzzer = retain.Find(kSectionBuzzer);
  EXPECT_EQ(buzzer[4 + 1] & 0x01, 0) << "sounding cleared";
  EXPECT_EQ(buzzer[16 + 1] & 0x01, 0);
  EXPECT_EQ(GetLE16(buzzer.data() + 16 + 4), 0) << "start time reset where asked";
  EXPECT_EQ(GetLE16(buzzer.data() + 4 + 4), 555) << "kept elsewhere";
  EXPECT_EQ(GetLE32(retain.Find(kSectionLogin).data() + 8), 12345u) << "not multiplied again";

  // With the store cleared, the blocks are made again from the file, so the login time is 60000
  // once more.
  retain.Clear();  // what loading the project again does
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp), 0);
  EXPECT_EQ(GetLE32(retain.Find(kSectionLogin).data() + 8), 60000u);
  EXPECT_EQ(GetLE16(retain.Find(kSectionBuzzer).data() + 16 + 4), 0);
}

TEST(Loader, FullRetainStoreLeavesTheFeatureInactive) {
  KV_REQUIRE_PFBUILD();
  ProjectFile p;
  ASSERT_NO_FATAL_FAILURE(Build(RichProject(), "loader-full", &p));
  RuntimeImage image;
  RetainStore retain;
  // The archive buffer is reserved first, and the loop below fills what remains.
  ASSERT_FALSE(retain.Create(kRetainAlarmArchiveBuffer, uint16_t(kRetainArchiveBufferSize)).empty());
  // Leave less room than the login block needs.
  size_t left = kRetainStoreSize - kRetainDataStart - kRetainArchiveBufferSize;
  // Block sizes are u16, so the space is filled in pieces of at most 65535.
  while (left > 65535) {
    ASSERT_FALSE(retain.Create(1000, 65535).empty());
    left -= 65535;
  }
  ASSERT_FALSE(retain.Create(1001, uint16_t(left - 5)).empty());
  LoadedProject lp;
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp), 0);
  // Neither the login nor the buzzer block fits, yet LoadAtConnect still returns 0 and loads the
  // rest.
  EXPECT_FALSE(lp.haveLogin);
  EXPECT_FALSE(lp.haveBuzzer);
  EXPECT_TRUE(lp.heartbeat.present()) << "the rest of the project loads";
  EXPECT_EQ(lp.requestedScreen, 7);
}

TEST(Loader, DamagedSectionsAreSkipped) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(RichProject(), "loader-damage");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // The directory count is the u16 at offset 2 after the header, and the 8-byte entries start at
  // offset 4.
  const size_t n = GetLE16(r.bytes.data() + kProjectHeaderSize + 2);
  for (size_t i = 0; i < n; ++i) {
    // Each value puts the u32 at byte 4 of the entry at or past the end of the file, so the
    // section it describes cannot be read.
    for (uint32_t bad : {uint32_t(r.bytes.size()), 0xFFFFFFFFu, uint32_t(r.bytes.size() - 1)}) {
      std::vector<uint8_t> f = r.bytes;
      uint8_t* e = f.data() + kProjectHeaderSize + 4 + 8 * i;
      const uint16_t id = GetLE16(e);
      PutLE32(e + 4, bad);
      ProjectFile p;
      ASSERT_EQ(p.LoadFromBytes(f), 0);
      RuntimeImage image;
      RetainStore retain;
      FontStore fonts;
      LoadedProject lp;
      ASSERT_EQ(LoadAtConnect(p, image, retain, &lp, &fonts), 0);
      // Section 13 is skipped anyway, and the font table is only checked through fontsAdded below.
      if (id != 13 && id != kSectionFontTable) {
        EXPECT_EQ(lp.sectionsDamaged, 1u) << "id " << id;
      }
      if (id == kSectionScreenTable) {
        EXPECT_FALSE(lp.screenTable.present());
      }
      if (id == kSectionLogin) {
        EXPECT_FALSE(lp.haveLogin);
      }
      if (id == kSectionFontTable) {
        EXPECT_EQ(lp.fontsAdded, 0u);
      }
    }
  }
  // A screen whose record runs past the end of the file does not open.
  ProjectFile p;
  std::vector<uint8_t> f = r.bytes;
  ASSERT_EQ(p.LoadFromBytes(f), 0);
  const DirectoryEntry* st = p.FindEntry(kSectionScreenTable);
  ASSERT_NE(st, nullptr);
  // The screen table is patched in f, so the project is loaded again from the patched bytes;
  // screen 2 still opens.
  PutLE16(f.data() + st->offset + 8 + 2, 0xFFFF);  // size of screen 7
  ASSERT_EQ(p.LoadFromBytes(f), 0);
  RuntimeImage image;
  RetainStore retain;
  LoadedProject lp;
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp), 0);
  EXPECT_TRUE(OpenScreenRecord(p, image, lp, 7).empty());
  EXPECT_FALSE(OpenScreenRecord(p, image, lp, 2).empty());
}

TEST(ScreenObjects, BrokenObjectListsStopTheWalk) {
  // A 26-byte record header is followed by two 22-byte objects, each starting with its u16 size;
  // the record's own size is the u16 at 0.
  std::vector<uint8_t> rec(26 + 22 + 22, 0);
  PutLE16(rec.data(), uint16_t(rec.size()));
  PutLE16(rec.data() + 26, 22);
  PutLE16(rec.data() + 26 + 2, 71);
  PutLE16(rec.data() + 48, 22);
  EXPECT_EQ(ListScreenObjects(rec).objects.size(), 2u);
  struct Case {
    const char* name;
    size_t at;
    uint16_t value;
    size_t objects;
    size_t damageAt;
  } cases[] = {{"size zero", 48, 0, 1, 48},       {"size below header", 48, 21, 1, 48},
               {"size past record", 48, 23, 1, 48}, {"record size larger than data", 0, 200, 2, 0},
               {"record size cuts object", 0, 60, 1, 48}};
  // A bad size at 48 stops the walk after the first object. A record size of 200 keeps both
  // objects but marks damage at 0, and 60 cuts the second object, which would end at 70.
  for (const Case& c : cases) {
    std::vector<uint8_t> r = rec;
    PutLE16(r.data() + c.at, c.value);
    const ScreenObjects o = ListScreenObjects(r);
    EXPECT_EQ(o.objects.size(), c.objects) << c.name;
    EXPECT_EQ(o.damageOffset, c.damageAt) << c.name;
  }
  // Attribute records past the object are damage, not a read outside it.
  std::vector<uint8_t> r = rec;
  // An attribute at 18 of the object with size 19 would end at 37, past the object's 22 bytes.
  PutLE16(r.data() + 26 + 18, kAttrVisibility);
  PutLE16(r.data() + 26 + 20, 19);
  bool damaged = false;
  EXPECT_TRUE(ListAttributes(ListScreenObjects(r).objects[0], &damaged).empty());
  EXPECT_TRUE(damaged);
}

namespace {
// Logs each loader callback as a string, so a test can check their order, formats and sizes.
struct RecordingHost : LoaderHost {
  std::vector<std::string> calls;
  void TrendsLoaded(std::span<uint8_t> block) override { calls.push_back("trends " + std::to_string(block.size())); }
  void AlarmsLoaded(int format, std::span<uint8_t> s) override {
    calls.push_back("alarms " + std::to_string(format) + " " + std::to_string(s.size()));
  }
  void EventsLoaded(int format, std::span<uint8_t> s) override {
    calls.push_back("events " + std::to_string(format) + " " + std::to_string(s.size()));
  }
  void LoginLoaded(std::span<uint8_t>, bool created) override { calls.push_back(created ? "login new" : "login kept"); }
};
}  // namespace

// Values from the file that would not fit where they go are held in range.
TEST(Loader, OversizedValuesStayInRange) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  // 7000 hundredths is 70000 ms, above 65535, so it is held at 0xFFFF.
  d["heartbeat"] = {{"interval", 7000}, {"variable", nullptr}};
  // A trend table whose declared block size (u16 at 8) is smaller than the section itself.
  d["sections"] = Json::array({Json{{"id", 12}, {"fields", Json::array({Field("hex", "0102030405060708"), Field("u16", 12),
                                                                       Field("hex", "AABBCCDDEEFF112233445566")})}},
                               Json{{"id", 103}, {"fields", Json::array({Field("zeros", 6)})}},
                               Json{{"id", 22}, {"fields", Json::array({Field("zeros", 4)})}},
                               Json{{"id", 53}, {"fields", Json::array({Field("zeros", 12)})}}});
  ProjectFile p;
  ASSERT_NO_FATAL_FAILURE(Build(d, "loader-ranges", &p));
  RuntimeImage image;
  RetainStore retain;
  LoadedProject lp;
  RecordingHost host;
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp, nullptr, &host), 0);
  EXPECT_EQ(GetLE16(image.data() + lp.heartbeat.offset + 4), 0xFFFF) << "70 s does not fit 16 bits of milliseconds";
  const std::span<uint8_t> trends = retain.Find(kSectionTrends);
  ASSERT_EQ(trends.size(), 12u);
  EXPECT_EQ(trends[11], 0xBB) << "the section is copied as far as the block reaches";
  // The trends block is the first in the store, so the byte right after its 12 bytes must stay
  // zero.
  EXPECT_EQ(retain.bytes()[kRetainDataStart + 12], 0) << "and not beyond";
  EXPECT_EQ(lp.alarmFormat, 2);
  EXPECT_EQ(lp.eventFormat, 1);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"trends 12", "alarms 2 6", "events 1 4", "login new"}));
  host.calls.clear();
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp, nullptr, &host), 0);
  // On the second connect the login block already exists, so the host is told it was kept.
  EXPECT_EQ(host.calls.back(), "login kept");
}
