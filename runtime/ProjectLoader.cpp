/*
 * Rebuilds the runtime image from a loaded project file at connect. LoadAtConnect resets the
 * image's bump allocator, copies the directory first so it sits at image offset 0, then walks the
 * directory entries. Each kept section is either copied into the image through ToImage and
 * CopySection, or placed in a retain block through RetainFromFile so its state survives a STOP.
 * Offsets and flags go into LoadedProject, and the optional LoaderHost is told about each stage's
 * data. Everything allocated ends at screenBuffer, and OpenScreenRecord later copies one screen
 * record into the free area above it, so it only makes sense after LoadAtConnect.
 */
#include "runtime/ProjectLoader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Trace.h"
#include "runtime/ScreenRecord.h"

namespace kv {

// Returns the image offset where the copy began and moves the allocation pointer past it. On
// failure the pointer does not move.
long RuntimeImage::CopySection(const ProjectFile& project, uint32_t offset, size_t size) {
  // Written as a subtraction so that alloc_ + size cannot overflow. For example, with alloc_
  // 871000 only 424 bytes remain, so a 500-byte section is refused.
  if (size > kRuntimeImageSize - alloc_) return -1;
  if (project.ReadSection(offset, size, bytes_.get() + alloc_) != size) return -1;
  const long at = long(alloc_);
  alloc_ += size;
  return at;
}

namespace {

// Counts the entry in sectionsDamaged and traces its id, offset and size with the reason.
void Damaged(LoadedProject* out, const DirectoryEntry& e, const char* why) {
  ++out->sectionsDamaged;
  TraceFmt("VISU: section %u (offset %u, %u bytes) %s", unsigned(e.id), unsigned(e.offset), unsigned(e.size), why);
}

// Returns whether *dst now describes a copy of the section. A zero-size entry is left absent
// without being counted as damaged.
bool ToImage(const ProjectFile& project, RuntimeImage& image, const DirectoryEntry& e, ImageSection* dst,
             LoadedProject* out) {
  if (e.size == 0) return false;
  const long at = image.CopySection(project, e.offset, e.size);
  if (at < 0) {
    Damaged(out, e, "does not fit the file or the image");
    return false;
  }
  *dst = {size_t(at), e.size};
  return true;
}

// Finds or creates the retain block of a section that is copied from the file.
std::span<uint8_t> RetainFromFile(const ProjectFile& project, RetainStore& retain, const DirectoryEntry& e,
                                  uint16_t blockSize, bool* created, LoadedProject* out) {
  *created = false;
  // A block kept from an earlier connect is returned as is, so the file's copy never overwrites
  // retained state, and *created stays false.
  std::span<uint8_t> block = retain.Find(static_cast<int16_t>(e.id));
  if (!block.empty()) return block;
  std::span<const uint8_t> src = project.View(e.offset, e.size);
  if (src.empty()) {
    Damaged(out, e, "runs past the end of the file");
    return {};
  }
  // The block size comes from the caller and can differ from the section size. For trends it is
  // read from the section's own header.
  block = retain.Create(static_cast<int16_t>(e.id), blockSize);
  if (block.empty()) {
    TraceFmt("VISU: retain store full, section %u stays inactive", unsigned(e.id));
    return {};
  }
  // The block may be declared smaller than the section: copy only what fits.
  std::memcpy(block.data(), src.data(), std::min(src.size(), block.size()));
  *created = true;
  return block;
}

}  // namespace

// *out is reset first so that values from a previous load cannot carry over, even when -3 is
// returned.
int LoadAtConnect(const ProjectFile& project, RuntimeImage& image, RetainStore& retain, LoadedProject* out,
                  FontStore* fonts, LoaderHost* host) {
  *out = LoadedProject{};
  image.Reset();
  if (!project.loaded()) return -3;

  // The directory copy at the start of the image.
  const std::span<const uint8_t> dir = project.directory();
  if (!dir.empty()) {
    // The directory copy is the first allocation, so it lands at image offset 0. If it does not
    // fit, out->directory stays absent and RuntimeContext::Language reads 0.
    const long at = image.CopySection(project, kProjectHeaderSize, dir.size());
    if (at >= 0) out->directory = {size_t(at), dir.size()};
  }

  for (const DirectoryEntry& e : project.entries()) {
    switch (e.id) {
      case kSectionTrends: {
        std::span<const uint8_t> sec = project.View(e.offset, e.size);
        // Ten bytes are needed because the retain block size is the u16 at bytes 8 and 9.
        if (sec.size() < 10) {
          Damaged(out, e, "is too short for a trend table");
          break;
        }
        bool created = false;
        // The file's trend section is copied only up to the smaller of the two sizes.
        std::span<uint8_t> block = RetainFromFile(project, retain, e, GetLE16(sec.data() + 8), &created, out);
        if (block.empty()) break;
        out->haveTrends = true;
        if (host) host->TrendsLoaded(block);
        break;
      }
      case kSectionAlarms1:
      case kSectionAlarms2:
        if (ToImage(project, image, e, &out->alarms, out)) {
          // The entry id picks the table format that the host and the runtime see.
          out->alarmFormat = e.id == kSectionAlarms1 ? 1 : 2;
          if (host) host->AlarmsLoaded(out->alarmFormat, image.At(out->alarms.offset, out->alarms.size));
        }
        break;
      case kSectionEvents1:
      case kSectionEvents2:
        if (ToImage(project, image, e, &out->events, out)) {
          out->eventFormat = e.id == kSectionEvents1 ? 1 : 2;
          if (host) host->EventsLoaded(out->eventFormat, image.At(out->events.offset, out->events.size));
        }
        break;
      case kSectionScreenTable:
        // The start screen is the first table entry's number, or 0 for an empty table. If the
        // table is not valid, requestedScreen stays 0 and historyRing stays false.
        if (ToImage(project, image, e, &out->screenTable, out)) {
          const ScreenTableView table(image.At(out->screenTable.offset, out->screenTable.size));
          if (table.valid()) {
            out->historyRing = table.HistoryRing();
            out->requestedScreen = table.count() == 0 ? 0 : table.At(0).number;
          }
        }
        break;
      case kSectionLogin: {
        bool created = false;
        // The block is as large as the section. The scaling below runs only on creation, so a
        // retained block is not multiplied again: 300 hundredths become 3000 once.
        std::span<uint8_t> block = RetainFromFile(project, retain, e, e.size, &created, out);
        if (block.empty()) break;
        // The file holds the automatic logout time in hundredths of a second.
        if (created && block.size() >= 12) PutLE32(block.data() + 8, GetLE32(block.data() + 8) * 10u);
        out->haveLogin = true;
        if (host) host->LoginLoaded(block, created);
        break;
      }
      case kSectionKeep61:
        // A failed or empty copy just leaves section61 absent.
        ToImage(project, image, e, &out->section61, out);
        break;
      case kSectionRecipes96:
      case kSectionRecipes102:
        // When both ids are present, the earlier copy keeps its space in the image even though
        // out->recipes no longer points at it.
        ToImage(project, image, e, &out->recipes, out);
        break;
      case kSectionHeartbeat:
        // The size check keeps the u16 at offset 4 inside the copied section.
        if (ToImage(project, image, e, &out->heartbeat, out) && e.size >= 6) {
          // Hundredths of a second in the file, milliseconds at run time; a
          // value that does not fit 16 bits is held at the largest one.
          uint8_t* p = image.data() + out->heartbeat.offset + 4;
          // For example, 7000 hundredths times 10 gives 70000, which is stored as 65535.
          PutLE16(p, static_cast<uint16_t>(std::min<uint32_t>(GetLE16(p) * 10u, 0xFFFF)));
        }
        break;
      case kSectionBuzzer: {
        // A buzzer block kept from an earlier connect is reworked in place. The entry count is the
        // u16 at its start, capped at the 12-byte entries that fit after the 4-byte header: a
        // 40-byte block allows at most 3. In each entry, bit 0 of byte 1 is cleared, and the u16
        // at offset 4 is zeroed when bit 6 is set.
        std::span<uint8_t> block = retain.Find(kSectionBuzzer);
        if (!block.empty()) {
          const size_t n = block.size() >= 4 ? std::min<size_t>(GetLE16(block.data()), (block.size() - 4) / 12) : 0;
          for (size_t i = 0; i < n; ++i) {
            uint8_t* entry = block.data() + 4 + i * 12;
            entry[1] &= static_cast<uint8_t>(~0x01);
            if (entry[1] & 0x40) PutLE16(entry + 4, 0);
          }
        } else {
          bool created = false;
          // On the first connect the block is taken from the file without that pass.
          block = RetainFromFile(project, retain, e, e.size, &created, out);
        }
        out->haveBuzzer = !block.empty();
        break;
      }
      case kSectionProjectInfo: {
        // The copy is always kProjectInfoSize bytes, whatever the entry's size, so the
        // fixed-extent span below is filled.
        DirectoryEntry info = e;
        info.size = kProjectInfoSize;
        if (ToImage(project, image, info, &out->projectInfo, out)) {
          const ProjectInfo pi = ParseProjectInfo(
              std::span<const uint8_t, kProjectInfoSize>(image.data() + out->projectInfo.offset, kProjectInfoSize));
          out->ackThroughPlc = pi.AckThroughPlc();
          out->compressedBitmaps = IsCompressedBitmapDevice(pi.deviceType);
        }
        break;
      }
      case kSectionFontTable: {
        // Without a font store the entry is neither loaded nor counted.
        if (!fonts) break;
        fonts->Clear();
        std::span<const uint8_t> table = project.View(e.offset, e.size);
        // A zero-size entry is not treated as damage. The store is still cleared and LoadTable
        // gets an empty table.
        if (table.empty() && e.size != 0) {
          Damaged(out, e, "runs past the end of the file");
          break;
        }
        std::vector<FontTableEntry> refused;
        // Refused records are traced one by one but not counted in sectionsDamaged.
        out->fontsAdded += size_t(fonts->LoadTable(table, project.bytes(), &refused));
        for (const FontTableEntry& f : refused)
          TraceFmt("VISU: font record at %u (%u bytes) cannot be loaded", unsigned(f.fileOffset),
                   unsigned(f.recordSize));
        break;
      }
      default:
        ++out->sectionsSkipped;
        break;
    }
  }

  // Everything from here on is the screen buffer and scratch space.
  out->screenBuffer = image.allocated();
  // No screen open: the screen number field of the (empty) screen buffer is 0.
  std::span<uint8_t> screen = image.Free();
  // Six bytes are needed to hold the u16 screen number at offset 4.
  if (screen.size() >= 6) PutLE16(screen.data() + 4, 0);
  return 0;
}

// Finds the screen in the table copy held in the image and reads its record from the file to
// screenBuffer. The previous screen and any scratch data there are overwritten, and the allocation
// pointer does not move.
std::span<uint8_t> OpenScreenRecord(const ProjectFile& project, RuntimeImage& image, const LoadedProject& loaded,
                                    int16_t number) {
  if (!loaded.screenTable.present()) return {};
  ScreenTableEntry s;
  if (!ScreenTableView(image.At(loaded.screenTable.offset, loaded.screenTable.size)).Find(number, &s)) return {};
  std::span<uint8_t> dst = image.At(loaded.screenBuffer, s.size);
  // At returns empty when the record would run past the image end. Records shorter than a screen
  // header are refused as well.
  if (dst.empty() || s.size < kScreenHeaderSize) return {};
  if (project.ReadSection(s.offset, s.size, dst.data()) != s.size) {
    TraceFmt("VISU: screen %d record (offset %u, %u bytes) runs past the end of the file", int(number),
             unsigned(s.offset), unsigned(s.size));
    return {};
  }
  return dst;
}

}  // namespace kv
