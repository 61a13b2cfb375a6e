#pragma once
// Record fields of the control types that operator input needs (the values a
// toggle writes, a slider's geometry, a field's variable and format) and the
// drawing of a button's pressed and released state. Readers return false
// when the record is too short for the fields.
#include <cstddef>
#include <cstdint>
#include <span>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/draw/Rect.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv::controls {

// Offset of the type's main variable reference in its record, 0 for none.
size_t MainVariableOffset(uint16_t type);

// Numeric and text fields (31, 78, 87) and the IP address field (95).
struct FieldInfo {
  TDMGR_VarRef var;
  uint16_t formatWord = 0;  // 95: the text layout flags
  uint8_t width = 0;        // characters
  uint8_t decimals = 0;
  int16_t font = 0;
  Rect textRect;
};
bool ReadField(uint16_t type, std::span<const uint8_t> record, FieldInfo* out);

// Two-state and option buttons (33, 34, 79, 80): `first` is the value shown
// as state A (the "on" value of option buttons), `second` the other one.
struct TwoStateInfo {
  TDMGR_VarRef var;
  int32_t first = 0;
  int32_t second = 0;
  uint16_t group = 0;  // option buttons only
  Rect stateRect;
  int32_t last = 0;  // the value last drawn
};
bool ReadTwoState(uint16_t type, std::span<const uint8_t> record, TwoStateInfo* out);

// Bit-pattern picture and text (37, 84): (value AND mask) = pattern is state A.
struct BitPatternInfo {
  TDMGR_VarRef var;
  int32_t pattern = 0;
  int32_t second = 0;
  uint32_t mask = 0;
  int32_t last = 0;  // the value last drawn
};
bool ReadBitPattern(uint16_t type, std::span<const uint8_t> record, BitPatternInfo* out);

// Slider (36).
struct SliderInfo {
  bool vertical = false;
  Rect touch;       // where input is taken
  Rect knob0;       // the knob at position 0
  Rect background;  // the background image
  int32_t maximum = 0;
  int32_t minimum = 0;
  uint16_t travel = 0;      // pixels
  uint16_t knobOffset = 0;  // pixels
  TDMGR_VarRef var;
};
bool ReadSlider(std::span<const uint8_t> record, SliderInfo* out);
// The knob's rectangle for `value` of data type `dataType`.
Rect SliderKnobRect(const SliderInfo& s, uint8_t dataType, int32_t value);

// The buzzer setting that a switch (104, 105) shows; -1 when none.
int SwitchSettingId(uint16_t type, std::span<const uint8_t> record);

// Buttons with a pressed look: draws the pressed or released state of types
// 32, 76 and 100 (their images), 106 (its text in a sunken frame) and 101
// (a sunken frame; with frame style 0 the image one pixel up and left).
// Released, types 101 and 106 are drawn anew as the cycle draws them. False
// for other types or when the record is too short.
bool DrawButtonState(ObjectCall& call, bool pressed);

// The slider's value for `offset` pixels along a travel of `travel` pixels:
// min + (max - min) * offset / travel in the arithmetic of the data type.
int32_t SliderValue(uint8_t type, int32_t min, int32_t max, int32_t offset, int32_t travel);

}  // namespace kv::controls
