#include "archives/BatchText.h"

namespace kv::batch {

// The text builders live with the archive export; until they are part of
// this build every conversion says so instead of writing a wrong file.
int MessageArchiveText(TKVPictoformRT&, MessageArchiveKind, const std::vector<uint8_t>&, std::string*) {
  return kTextNotAvailable;
}
int TrendArchiveText(TKVPictoformRT&, int, const std::vector<uint8_t>&, std::string*) { return kTextNotAvailable; }
int RecordText(TKVPictoformRT&, int, const std::string&, const std::vector<uint8_t>&, std::string*) {
  return kTextNotAvailable;
}

}  // namespace kv::batch
