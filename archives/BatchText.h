#pragma once
// The text conversions of the batch operations: the shared archive text
// builders with the fixed choices of the command line (double quote as text
// separator, ";" as delimiter; messages and records in every language of the
// project, trends in the current one), as UTF-16LE bytes with the byte-order
// mark.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {
class TKVPictoformRT;
}

namespace kv::batch {

enum class MessageArchiveKind : uint8_t { kAlarm, kEvent };

// Each returns 0 with the text in *out, or 8 (invalid archive data) when the
// bytes are not an archive the project accepts.
int MessageArchiveText(TKVPictoformRT& rt, MessageArchiveKind kind, const std::vector<uint8_t>& bytes,
                       std::string* out);
int TrendArchiveText(TKVPictoformRT& rt, int trendId, const std::vector<uint8_t>& bytes, std::string* out);
int RecordText(TKVPictoformRT& rt, int recipeId, const std::vector<uint8_t>& bytes, std::string* out);

}  // namespace kv::batch
