// Fuzz target: a project file from outside goes through the checks before
// opening, the whole load at connect with its alarm and event tables and a
// few cycles of them, and the opening of every screen with its objects,
// attributes, pictures and texts, and every popup opened from its section
// and worked with touches and keys.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/ProjectFile.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Font.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/popups/Popups.h"

using namespace kv;

namespace {

// Largest area drawn per picture, so slow inputs stay fast to run.
constexpr int kMaxDrawPixels = 320 * 240;

struct State {
  int fd = -1;
  std::string path;
  RuntimeImage image;
  RetainStore retain;
  FontStore fonts;
  std::vector<uint16_t> frame = std::vector<uint16_t>(kMaxDrawPixels);
  HostScreen screen;
  // The object pass draws into its own screen, with every variable readable.
  HostScreen objectScreen;
  ProjectBitmapDecoder decoder;
  TPFRT_Graphic graphic{objectScreen};
  MemoryHostWindow window;
  popups::PopupSet popupSet;
  State() {
    objectScreen.SetScreenSize(320, 240);
    objectScreen.SetBitmapDecoder(&decoder);
    screen.SetScreenSize(320, 240);
    fd = memfd_create("project", 0);
    path = "/proc/self/fd/" + std::to_string(fd);
  }
};

State& S() {
  static State* s = new State;
  return *s;
}

void DrawPicture(const ProjectFile& p, std::span<const uint8_t> image, const Rect16& r, bool compressed) {
  const int w = int(r.right) - r.left, h = int(r.bottom) - r.top;
  if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxDrawPixels) return;
  uint16_t* dst = S().frame.data();
  if (compressed) {
    DrawCompressedBitmap(image, dst, w, w, h);
  } else if (const auto pic = ParsePicture(image)) {
    S().screen.SetSwapPixelBytes(p.SwapPixels());
    S().screen.DrawRawBitmap(0, 0, *pic, {0, 0, w, h}, std::nullopt);
  }
}

// Opens the screen for the object pass and runs its objects: registration,
// a first cycle, a cycle with changed values and a full redraw.
// The context is the one the message tables were set up in, so list objects
// find an active list.
void UpdateObjects(const ProjectFile& p, RuntimeContext& ctx, PlcValueTable& plc, std::span<uint8_t> rec,
                   int16_t number) {
  State& s = S();
  for (const ObjectView& o : ListScreenObjects(rec).objects) {
    for (const int16_t v : {o.rect.left, o.rect.top, o.rect.right, o.rect.bottom})
      if (v < -1024 || v > 1024) return;  // huge rectangles only make the run slow
  }
  ctx.graphic = &s.graphic;
  ctx.screenSize = rec.size();
  ctx.focused = 0;
  s.objectScreen.SetSwapPixelBytes(p.SwapPixels());
  s.graphic.SetProjectData(p.bytes());
  RegisterScreenObjects(ctx, kChannelScreen);
  int32_t value = number;
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (const TDMGR_VarRef& ref : plc.Registered(kChannelScreen)) plc.Set(ref, value++);
    UpdateScreenObjects(ctx, cycle == 2);
  }
}

// The message tables: set up at connect (inside LoadRuntimeImage), then a few
// cycles of the alarm and event steps with changing bit areas, the lines of
// every listed message, an acknowledgement and the clear actions.
void RunMessages(const ProjectFile& p, RuntimeContext& ctx, PlcValueTable& plc) {
  State& s = S();
  ctx.project = &p;
  ctx.image = &s.image;
  ctx.retain = &s.retain;
  ctx.plc = &plc;
  ctx.fonts = &s.fonts;
  LoadRuntimeImage(ctx);
  for (int table = 0; table < 2; ++table) {
    alarms::MessageTable t;
    const auto kind = table == 0 ? alarms::MessageKind::kAlarm : alarms::MessageKind::kEvent;
    if (!alarms::FindProjectTable(p, kind, &t)) continue;
    alarms::MessageDefinition d;
    for (size_t i = 0; i < t.count(); ++i) t.Definition(i, &d);
  }
  std::vector<uint8_t> bits;
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (const TDMGR_VarRef& ref : plc.Registered(kChannelBackground)) {
      bits.assign(ref.size, 0);
      for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(cycle == 1 ? 0 : 0x5A ^ (i * 37 + cycle));
      plc.SetBytes(ref, bits);
    }
    ctx.now += 250;
    alarms::AlarmStep(ctx);
    alarms::EventStep(ctx);
    char16_t line[160];
    for (const auto kind : {alarms::MessageKind::kAlarm, alarms::MessageKind::kEvent})
      for (size_t i = 0; i < alarms::ActiveCount(ctx, kind); ++i) {
        int state = 0;
        alarms::FormatEntryLine(ctx, kind, i, 0x3F, line, &state);
      }
    alarms::AcknowledgeAt(ctx, 0);
  }
  alarms::ClearMessages(ctx, alarms::MessageKind::kAlarm);
  alarms::ClearMessages(ctx, alarms::MessageKind::kEvent);
}

// Every popup opened in turn from the project's sections (or built, for the
// message box), touched across a grid of points and given keys, then closed.
void RunPopups(const ProjectFile& p, RuntimeContext& ctx) {
  State& s = S();
  ctx.graphic = &s.graphic;
  ctx.host = &s.window;
  s.graphic.SetProjectData(p.bytes());
  s.objectScreen.SetSwapPixelBytes(p.SwapPixels());
  s.popupSet.Install(ctx);
  s.window.EnableInput(true);
  TDMGR_VarRef var;
  var.area = kDmgrAreaFlags;
  var.type = kDmgrInt;
  var.size = 2;
  const auto work = [&] {
    for (int y = 0; y < 240; y += 24)
      for (int x = 0; x < 320; x += 32) {
        for (const uint8_t kind : {kInputPress, kInputMove, kInputRelease}) {
          s.window.mouse().queue().Push({x + 3, y + 5, kind});
          for (PopupWindow* w : ctx.popups)
            if (w && w->IsOpen()) w->Cycle(ctx);
        }
      }
    for (const uint16_t key : {uint16_t{'1'}, uint16_t{'A'}, keys::kLeft, keys::kRight, keys::kBackspace, keys::kEnd})
      if (PopupKeyHandler* h = s.window.keyHandler()) {
        h->KeyDown(key, 0);
        if (PopupKeyHandler* again = s.window.keyHandler()) again->KeyPress(char16_t(key));
      }
    for (PopupWindow* w : ctx.popups)
      if (w && w->IsOpen()) w->Close(ctx);
  };
  popups::NumericEntry entry;
  entry.var = var;
  entry.type = kDmgrInt;
  entry.decimals = 2;
  if (popups::OpenNumericKeypad(ctx, entry)) work();
  if (popups::OpenHexKeypad(ctx, entry)) work();
  entry.type = kDmgrReal;
  if (popups::OpenNumericKeypad(ctx, entry)) work();
  popups::DateTimeEntry stamp;
  stamp.dateCode = 1;
  stamp.timeCode = 1;
  if (popups::OpenDateTimeDialog(ctx, stamp)) work();
  if (popups::OpenIpAddressDialog(ctx, var, 0xC0A80001u)) work();
  popups::TextEntry text;
  text.text = u"name";
  text.maxLength = 60;
  text.recordName = true;
  if (popups::OpenKeyboard(ctx, text, popups::Continuation{[](RuntimeContext&, const popups::PopupResult&, uintptr_t) {}}))
    work();
  ctx.accessLevel = 1;
  for (const bool change : {false, true})
    if (popups::OpenLogin(ctx, LoginRequest{.level = 0, .screen = 0, .changePassword = change, .toLevelScreen = false,
                                            .levelScreens = {}}))
      work();
  const popups::MessageButton buttons[] = {{1, u"Yes"}, {2, u"No"}};
  popups::MessageBoxRequest box;
  box.text = u"Overwrite?";
  box.buttons = buttons;
  box.centreOn = Rect{0, 0, 320, 240};
  if (popups::OpenMessageBox(ctx, box, popups::Continuation{[](RuntimeContext&, const popups::PopupResult&, uintptr_t) {}}))
    work();
  ctx.accessLevel = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  State& s = S();
  if (ftruncate(s.fd, 0) != 0 || pwrite(s.fd, data, size, 0) != ssize_t(size)) return 0;
  uint8_t record[kProjectInfoSize];
  const bool acceptable = CheckProjectFile(s.path, false, record);

  ProjectFile p;
  if (p.LoadFromBytes(std::vector<uint8_t>(data, data + size)) != 0) return 0;
  if (acceptable && (!p.hasInfo() || GetLE32(record) != p.info().deviceType)) __builtin_trap();

  PlcValueTable plc;
  RuntimeContext ctx;
  RunMessages(p, ctx, plc);
  RunPopups(p, ctx);
  const LoadedProject& lp = ctx.loaded;
  if (s.image.allocated() > s.image.size()) __builtin_trap();

  for (int i = 0; i < s.fonts.FontCount(); ++i) {
    const FontView f = s.fonts.FontAt(i);
    if (const auto g = f.Find(u'A')) p.View(g->maskOffset, size_t(g->width) * size_t(g->height));
  }

  ScreenTable table;
  if (!lp.screenTable.present() ||
      !ParseScreenTable(s.image.At(lp.screenTable.offset, lp.screenTable.size), &table))
    return 0;
  const bool compressed = lp.compressedBitmaps;
  for (const ScreenTableEntry& e : table.entries) {
    std::span<uint8_t> rec = OpenScreenRecord(p, s.image, lp, e.number);
    if (rec.empty()) continue;
    ScreenHeader h;
    if (!ParseScreenHeader(rec, &h)) continue;
    if (h.DrawsPicture())
      DrawPicture(p, ChoosePicture(p.View(h.pictureOffset, h.pictureSize), p.Language()), h.rect, compressed);
    for (const ObjectView& o : ListScreenObjects(rec).objects) {
      for (const AttributeView& a : ListAttributes(o)) {
        if (a.code != kAttrCodeEraseImage) continue;
        ImageListView list;
        if (!ParseImageList(a.data, &list)) continue;
        const ImageListEntry* img = ChooseImage(list, p.Language());
        if (!img) continue;
        const int w = int(o.rect.right) - o.rect.left, hh = int(o.rect.bottom) - o.rect.top;
        if (w <= 0 || hh <= 0 || int64_t(w) * hh > kMaxDrawPixels) continue;
        if (compressed) DrawCompressedBitmap(p.Tail(img->offset), s.frame.data(), w, w, hh);
        else {
          s.screen.SetSwapPixelBytes(p.SwapPixels());
          s.screen.DrawRawBitmap(0, 0, ImageOfSize(p.View(img->offset, list.imageSize), w, hh), {0, 0, w, hh},
                                 std::nullopt);
        }
      }
      // Objects keep text references (u32 offset, u16 size) in their own part;
      // try the first place one may sit.
      if (o.bytes.size() >= 28) p.GetText(GetLE32(o.bytes.data() + 22), GetLE16(o.bytes.data() + 26), p.Language());
    }
    UpdateObjects(p, ctx, plc, rec, e.number);
  }
  return 0;
}
