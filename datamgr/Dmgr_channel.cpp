#include "datamgr/Dmgr_channel.h"

#include <algorithm>
#include <cstring>

#include "s7/S7Pdu.h"

namespace kv {

namespace {

struct Range {
  TDMGR_VarRef ref;  // area, type, db, address, size of the range
};

bool IsString(const TDMGR_VarRef& r) { return r.type == kDmgrString; }

// Bytes a range of `count` units takes: timers and counters are 2 bytes each.
int RangeBytes(const TDMGR_VarRef& r, int count) { return r.IsTimerOrCounterArea() ? 2 * count : count; }

// Requests the connection's packing needs for the entries in `order`; an
// entry too large for any request goes alone (the connection refuses it).
int SequentialRequests(const std::vector<s7_any>& anys, const std::vector<size_t>& order, int pduSize) {
  std::vector<s7_any> seq;
  seq.reserve(order.size());
  for (size_t i : order) seq.push_back(anys[i]);
  const int count = static_cast<int>(seq.size());
  int requests = 0;
  for (int cursor = 0; cursor < count; ++requests) {
    cursor += std::max(1, s7pdu::PackReadItems(seq.data(), count, cursor, pduSize));
  }
  return requests;
}

// List order, or the first-fit-decreasing order when that needs fewer
// requests. Each first-fit bin is emitted whole: no entry of a later bin fits
// into an earlier one, so the connection's packing reproduces the bins.
std::vector<size_t> PackingOrder(const std::vector<s7_any>& anys, int pduSize) {
  std::vector<size_t> identity(anys.size());
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = i;
  std::vector<size_t> bySize = identity;
  std::stable_sort(bySize.begin(), bySize.end(),
                   [&](size_t a, size_t b) {
                     return s7pdu::ReadAnswerCost(anys[a]) > s7pdu::ReadAnswerCost(anys[b]);
                   });
  const int budget = s7pdu::ReadAnswerBudget(pduSize);
  const int maxItems = s7pdu::MaxReadItems(pduSize);
  struct Bin {
    int used = 0;
    std::vector<size_t> members;
  };
  std::vector<Bin> bins;
  for (size_t i : bySize) {
    const int cost = s7pdu::ReadAnswerCost(anys[i]);
    Bin* home = nullptr;
    for (Bin& b : bins) {
      if (static_cast<int>(b.members.size()) < maxItems && b.used + cost <= budget) {
        home = &b;
        break;
      }
    }
    if (!home) home = &bins.emplace_back();
    home->used += cost;
    home->members.push_back(i);
  }
  std::vector<size_t> packed;
  packed.reserve(anys.size());
  for (const Bin& b : bins) packed.insert(packed.end(), b.members.begin(), b.members.end());
  if (SequentialRequests(anys, packed, pduSize) < SequentialRequests(anys, identity, pduSize)) return packed;
  return identity;
}

}  // namespace

TDMGR_RequestList BuildRequestList(std::span<const TDMGR_VarRef> vars, int pduSize) {
  const int budget = pduSize - 18;
  std::vector<TDMGR_VarRef> list(vars.begin(), vars.end());

  // Merge in list order: the earlier entry takes the later one's range when
  // the two touch or overlap and the result still fits into one answer.
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsString(list[i])) continue;
    for (size_t j = i + 1; j < list.size();) {
      TDMGR_VarRef& a = list[i];
      const TDMGR_VarRef& b = list[j];
      if (IsString(b) || b.area != a.area || b.db != a.db) {
        ++j;
        continue;
      }
      const int aEnd = a.address + a.size;
      const int bEnd = b.address + b.size;
      if (b.address > aEnd || a.address > bEnd) {
        ++j;
        continue;
      }
      const int lo = std::min<int>(a.address, b.address);
      const int hi = std::max(aEnd, bEnd);
      if (RangeBytes(a, hi - lo) > budget) {
        ++j;
        continue;
      }
      a.address = static_cast<uint16_t>(lo);
      a.size = static_cast<uint16_t>(hi - lo);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
      j = i + 1;  // the grown range may now reach entries passed over
    }
  }

  std::vector<s7_any> anys;
  anys.reserve(list.size());
  for (const TDMGR_VarRef& e : list) {
    if (IsString(e)) {
      anys.push_back(RefAddress(e, kDmgrString, 1));
    } else if (e.area == kDmgrAreaTimers) {
      anys.push_back(RefAddress(e, kDmgrTimer, e.size));
    } else if (e.area == kDmgrAreaCounters) {
      anys.push_back(RefAddress(e, kDmgrCounter, e.size));
    } else {
      anys.push_back(RefAddress(e, kDmgrByte, e.size));
    }
  }

  // The connection packs the entries into requests in list order. When
  // another order needs fewer requests, the entries go in that order.
  const std::vector<size_t> order = PackingOrder(anys, pduSize);
  std::vector<TDMGR_VarRef> sortedList;
  sortedList.reserve(list.size());
  TDMGR_RequestList out;
  std::vector<int> entryOffset(list.size());
  for (size_t k = 0; k < order.size(); ++k) {
    sortedList.push_back(list[order[k]]);
    const s7_any& a = anys[order[k]];
    entryOffset[k] = out.dataSize;
    // The connection lays the answers out by the items' own data sizes.
    out.dataSize += S7DataTypeSize(a.type, a.Count());
    out.entries.push_back(a);
  }
  list = std::move(sortedList);

  out.itemOffsets.reserve(vars.size());
  for (const TDMGR_VarRef& v : vars) {
    int offset = -1;
    for (size_t k = 0; k < list.size() && offset < 0; ++k) {
      const TDMGR_VarRef& e = list[k];
      if (e.area != v.area || e.db != v.db || IsString(e) != IsString(v)) continue;
      if (IsString(v)) {
        if (e.address == v.address && e.size == v.size) offset = entryOffset[k];
      } else if (v.address >= e.address && v.address + v.size <= e.address + e.size) {
        offset = entryOffset[k] + RangeBytes(e, v.address - e.address);
      }
    }
    out.itemOffsets.push_back(offset);
  }
  return out;
}

TDMGR_Channel::TDMGR_Channel(int kind, int capacity, int key) : kind_(kind), key_(key), capacity_(capacity) {
  items_.reserve(static_cast<size_t>(capacity));
  values_.assign(static_cast<size_t>(capacity) * kValueBytesPerItem, 0);
}

bool TDMGR_Channel::Add(const TDMGR_VarRef& ref) {
  if (!ref.IsVariable()) return false;
  const RefKey k{ref.KeyHigh(), ref.KeyLow()};
  if (index_.count(k) != 0) return false;
  if (ItemCount() >= capacity_) {
    capacity_ += 10;
    items_.reserve(static_cast<size_t>(capacity_));
    if (!Built()) values_.assign(std::max(values_.size(), static_cast<size_t>(capacity_) * kValueBytesPerItem), 0);
  }
  items_.push_back(Item{ref, -1});
  index_.emplace(k, ItemCount() - 1);
  flags_ |= kItemsAdded;
  return true;
}

void TDMGR_Channel::Rebuild(int pduSize) {
  std::vector<TDMGR_VarRef> refs;
  refs.reserve(items_.size());
  for (const Item& it : items_) refs.push_back(it.ref);
  TDMGR_RequestList list = BuildRequestList(refs, pduSize);
  requests_ = std::move(list.entries);
  for (size_t i = 0; i < items_.size(); ++i) items_[i].offset = list.itemOffsets[i];
  const size_t need = static_cast<size_t>(std::max(list.dataSize, 1));
  if (need > values_.size()) values_.resize(need);
  std::fill(values_.begin(), values_.end(), 0);
  builtPdu_ = pduSize;
  flags_ = (flags_ | kListBuilt) & ~kHasValues;
}

void TDMGR_Channel::Start(int pduSize) {
  if (!Built()) Rebuild(pduSize);
  if (!Active()) {
    ++starts_;
    flags_ &= ~kHasValues;
  }
  flags_ |= kActive;
}

void TDMGR_Channel::Clear() {
  flags_ = 0;
  items_.clear();
  index_.clear();
  requests_.clear();
  builtPdu_ = 0;
  std::fill(values_.begin(), values_.end(), 0);
  userObject = nullptr;
}

int TDMGR_Channel::Find(const TDMGR_VarRef& ref) const {
  auto it = index_.find(RefKey{ref.KeyHigh(), ref.KeyLow()});
  return it == index_.end() ? -1 : it->second;
}

const uint8_t* TDMGR_Channel::ValueBytes(int index, size_t* avail) const {
  if (index < 0 || index >= ItemCount()) return nullptr;
  const int off = items_[static_cast<size_t>(index)].offset;
  if (off < 0 || static_cast<size_t>(off) >= values_.size()) return nullptr;
  *avail = values_.size() - static_cast<size_t>(off);
  return values_.data() + off;
}

std::shared_ptr<TDMGR_ReadBuffers> TDMGR_Channel::MakeReadBuffers() const {
  auto b = std::make_shared<TDMGR_ReadBuffers>();
  b->requests = requests_;
  b->data = values_;
  b->start = starts_;
  return b;
}

void TDMGR_Channel::Publish(const TDMGR_ReadBuffers& done) {
  // Copied rather than swapped, so value pointers handed out stay valid.
  const size_t n = std::min(done.data.size(), values_.size());
  std::memcpy(values_.data(), done.data.data(), n);
  if (done.start == starts_ && Built()) flags_ |= kHasValues;
}

}  // namespace kv
