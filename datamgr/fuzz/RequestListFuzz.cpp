// Variable references come from project files: any 10 bytes must give a
// request list whose value places lie inside the value area.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "datamgr/Dmgr_channel.h"
#include "datamgr/Dmgr_s7data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr int kPdus[] = {240, 480, 960};
  const int pdu = kPdus[data[0] % 3];
  std::vector<kv::TDMGR_VarRef> refs;
  for (size_t at = 1; at + 10 <= size && refs.size() < 400; at += 10) {
    auto r = kv::TDMGR_VarRef::FromBytes({data + at, 10});
    if (r && r->IsVariable()) refs.push_back(*r);
  }
  const kv::TDMGR_RequestList list = kv::BuildRequestList(refs, pdu);
  if (list.itemOffsets.size() != refs.size()) std::abort();
  std::vector<uint8_t> area(static_cast<size_t>(list.dataSize) + 1, 0xA5);
  for (size_t i = 0; i < refs.size(); ++i) {
    const int off = list.itemOffsets[i];
    // A STRING sits in a 62-byte wire item; everything else within its entry.
    const int width = refs[i].type == kv::kDmgrString ? 2 : refs[i].DataSize();
    if (off < 0 || off + width > list.dataSize) std::abort();
    (void)kv::DecodeValue(refs[i], area.data() + off, area.size() - static_cast<size_t>(off), false);
    (void)kv::DecodeValue(refs[i], area.data() + off, area.size() - static_cast<size_t>(off), true);
  }
  return 0;
}
