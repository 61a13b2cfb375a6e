#pragma once
// A record's values to and from the PLC through the data manager: writes go
// as one write batch, reads through the one-time read channel.
#include <cstdint>
#include <span>

#include "runtime/recipes/RecipeTable.h"

namespace kv {
class PlcData;
}

namespace kv::recipes {

// Adds one write per element to the open batch (STRING elements as their S7
// string bytes, within the variable's size; other types as a 1-, 2- or
// 4-byte number). The caller opens and closes the batch, so the recipe
// object can add its recipe id and record name to the same job.
void AddRecordWrites(PlcData& plc, const Recipe& recipe, std::span<const uint8_t> values);
// BeginWrite, AddRecordWrites, EndWrite.
void WriteRecordToPlc(PlcData& plc, const Recipe& recipe, std::span<const uint8_t> values);

// Starts the one-time read of every element variable for `owner`; false
// while another owner's one-time read is held. PlcData::OnceRequestArrived
// tells when it came in; the owner lets go with ResetOnceRequest.
bool StartRecordRead(PlcData& plc, const Recipe& recipe, uintptr_t owner);
// After the read: every element's value in the record layout (values of
// recipe.ValuesSize() bytes), with the value conversions of reading
// (timers and S5TIME as milliseconds, counters as their count, BOOL from
// its bit; a STRING with the element's maximum and its current length
// limited to it). False, and `values` untouched, when a value is missing.
bool TakeRecordValues(PlcData& plc, const Recipe& recipe, std::span<uint8_t> values);

}  // namespace kv::recipes
