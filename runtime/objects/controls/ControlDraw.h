#pragma once
// Helpers of the control types on top of the shared object helpers:
// bounded reads of an object record, value comparison and scaling by data
// type, images at offsets inside a record and texts. Every read checks its
// bounds; a field that lies outside the record reads as absent.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/draw/Rect.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv::controls {

uint16_t StateOf(const ObjectCall& call);
inline bool IsDrawn(const ObjectCall& call) { return (StateOf(call) & kObjDrawn) != 0; }
inline Rect ObjectRect(const ObjectCall& call) { return kv::ObjectRect(call.view); }

// How the values of a data type compare: signed (CHAR, INT, DINT, TIME),
// float (REAL), unsigned (the other displayable types) or not at all.
enum class Compare { Signed, Unsigned, Float, None };
Compare CompareOf(uint8_t dataType);
// -1, 0 or 1; values of types that do not compare are equal.
int CompareValues(Compare kind, int32_t a, int32_t b);
// (value - low) * length / (high - low), truncated and kept in [0, length];
// 0 for a value at or below low, length at or above high. A REAL that is not
// finite counts as below.
int ScaledPosition(Compare kind, int32_t value, int32_t low, int32_t high, int length);

// Adds the reference at `offset` (when the record holds one) to the channel.
void RegisterVarAt(ObjectCall& call, int channel, size_t offset);
// The variable's value; false when the record holds no reference there or
// the PLC has no value for it.
bool ReadVarAt(ObjectCall& call, size_t offset, int32_t* value, bool raw = false);

// A language image list inside the record at `offset` (an offset from the
// object start, 0 = none), drawn into `rect`. False when nothing was drawn.
bool DrawImageListAt(RuntimeContext& ctx, std::span<const uint8_t> record, size_t offset, const Rect& rect);
// An image of `size` bytes at a file offset covering `rect`; size 0 draws
// nothing.
bool DrawSizedImage(RuntimeContext& ctx, uint32_t fileOffset, uint32_t size, const Rect& rect);
// A multi-language text block of the project, in the current language, at
// most `maxChars` characters, laid out in `rect`.
void DrawTextBlock(RuntimeContext& ctx, uint32_t fileOffset, uint32_t size, const Rect& rect, int16_t font,
                   uint16_t flags, uint16_t textColour, uint16_t backColour, size_t maxChars = 100);

}  // namespace kv::controls
