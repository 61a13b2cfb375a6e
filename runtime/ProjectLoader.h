#pragma once
// Loading at connect: rebuilds the runtime image from the in-memory project.
// The directory is copied to the start of the image, then the sections the
// runtime keeps, in directory order; sections that must survive a PLC STOP
// go to the retain store instead. What the later stages (alarms, trends,
// login, fonts) do with their sections is handed to a LoaderHost.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "runtime/ProjectFile.h"
#include "runtime/RetainStore.h"
#include "runtime/draw/Font.h"

namespace kv {

constexpr size_t kRuntimeImageSize = 871424;

// The fixed working area: bump-allocated while loading, then the current
// screen and scratch space above the allocation pointer.
class RuntimeImage {
 public:
  RuntimeImage() : bytes_(new uint8_t[kRuntimeImageSize]()) {}
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return kRuntimeImageSize; }
  size_t allocated() const { return alloc_; }
  void Reset() { alloc_ = 0; }
  // Copies `size` bytes of the file at `offset` to the allocation pointer and
  // advances it; -1 (nothing copied) when they run past the file or the image.
  long CopySection(const ProjectFile& project, uint32_t offset, size_t size);
  std::span<uint8_t> At(size_t offset, size_t size) {
    if (offset > kRuntimeImageSize || size > kRuntimeImageSize - offset) return {};
    return {bytes_.get() + offset, size};
  }
  std::span<uint8_t> Free() { return {bytes_.get() + alloc_, kRuntimeImageSize - alloc_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t alloc_ = 0;
};

// A section kept in the image: offset into the image and size, size 0 = absent.
struct ImageSection {
  size_t offset = 0;
  size_t size = 0;
  bool present() const { return size != 0; }
};

struct LoadedProject {
  ImageSection directory;
  ImageSection alarms;  // table format 1 (20) or 2 (103)
  int alarmFormat = 0;
  ImageSection events;  // 22 or 120
  int eventFormat = 0;
  ImageSection screenTable;
  ImageSection section61;
  ImageSection recipes;  // 96 or 102, the later one wins
  ImageSection heartbeat;
  ImageSection projectInfo;
  bool haveTrends = false;  // retain block 12 exists
  bool haveLogin = false;   // retain block 53 exists
  bool haveBuzzer = false;  // retain block 250 exists
  int16_t requestedScreen = 0;
  bool historyRing = false;
  bool ackThroughPlc = false;
  bool compressedBitmaps = false;
  size_t fontsAdded = 0;
  size_t sectionsSkipped = 0;   // unknown ids
  size_t sectionsDamaged = 0;   // ran past the file, the image or the store
  size_t screenBuffer = 0;      // start of the free area (the current screen)
};

// The stages that act on loaded sections. Every call is optional.
class LoaderHost {
 public:
  virtual ~LoaderHost() = default;
  virtual void TrendsLoaded(std::span<uint8_t> /*retainBlock*/) {}
  virtual void AlarmsLoaded(int /*format*/, std::span<uint8_t> /*section*/) {}
  virtual void EventsLoaded(int /*format*/, std::span<uint8_t> /*section*/) {}
  // `created` is true when the block was made from the file in this load.
  virtual void LoginLoaded(std::span<uint8_t> /*retainBlock*/, bool /*created*/) {}
};

// Walks the directory of `project`. The image is reset first; the screen
// number at the start of the free area is set to 0 (no screen open).
// `fonts`, when given, is cleared and receives the project's fonts.
// Returns 0, or -3 when the project holds no header to walk.
int LoadAtConnect(const ProjectFile& project, RuntimeImage& image, RetainStore& retain, LoadedProject* out,
                  FontStore* fonts = nullptr, LoaderHost* host = nullptr);

// Copies the record of screen `number` (through the loaded screen table) into
// the screen buffer; the record's view, empty when the screen does not exist
// or its record runs past the file or the image.
std::span<uint8_t> OpenScreenRecord(const ProjectFile& project, RuntimeImage& image, const LoadedProject& loaded,
                                    int16_t number);

}  // namespace kv
