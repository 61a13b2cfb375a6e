/*
 * Implements the base archive item and the container. An item hooks onto a tree node through
 * AttachNode and gives it up again in its destructor. A container keeps owned raw pointers in
 * items_, with the first Count slots in use, and grows them by 8. The root builds its children
 * through MakeRootChildren, using a kind-indexed factory table for the list kinds, and then has
 * each child open files or read in from the device.
 */
#include "archives/ArchItem.h"

#include <algorithm>
#include <array>

#include "archives/ArchMessages.h"
#include "archives/LogicalCompare.h"
#include "resources/StringTable.h"
#include "runtime/TKVPictoformRT.h"

namespace kv {

// ---- TKVArchItem ----

TKVArchItem::~TKVArchItem() {
  // The viewer is dropped first, while the item is still whole.
  viewer_.reset();
  if (Node) {
    // Node is cleared and its back pointer nulled before Delete, so nothing reached through the
    // node's removal finds this dying item.
    TKVTreeNode* node = Node;
    Node = nullptr;
    node->SetItem(nullptr);
    node->Delete();
  }
}

std::string TKVArchItem::GetLocation() const { return ArchTextFmt(IDS_ARCH_LOCATION, Source); }

void TKVArchItem::AttachNode(TKVTreeNode* node) {
  if (!node) {
    // A null node only unhooks the old one, which stays in the view.
    if (Node) Node->SetItem(nullptr);
    Node = nullptr;
    return;
  }
  Node = node;
  // GetName is virtual, so the node shows the subclass's name.
  Node->SetText(GetName());
  Node->SetImages(ImageIndex, SelectedIndex);
}

void TKVArchItem::SetIcons(int32_t icon) {
  ImageIndex = SelectedIndex = icon;
  if (Node) Node->SetImages(ImageIndex, SelectedIndex);
}

bool TKVArchItem::CanAction(int code) const {
  switch (code) {
    case kArchActionExport: return CanExport();
    case kArchActionSave: return CanSave();
    case kArchActionNew: return CanNew();
    case kArchActionDelete: return CanDelete();
    case kArchActionRename: return CanRename();
    case kArchActionCopy: return CanCopy();
    case kArchActionDownload: return CanDownload();
    default: return false;  // 1, 2 and 10 have slots that no kind enables
  }
}

int TKVArchItem::DoAction(int code) {
  switch (code) {
    case kArchActionExport: return DoExport();
    case kArchActionSave: return DoSave();
    case kArchActionNew: return DoNew();
    case kArchActionDelete: return DoDelete();
    case kArchActionRename: return DoRename();
    case kArchActionCopy: return DoCopy();
    case kArchActionDownload: return DoDownload();
    default: return kArchRefused;
  }
}

bool TKVArchItem::AddToTree(TKVTreeNodes& nodes, TKVTreeNode* parent) {
  if (!ShowNode) return false;
  // An already attached node is reused, so adding the item twice makes no second node.
  if (!Node) AttachNode(nodes.AddChild(parent, GetName(), this));
  return true;
}

void TKVArchItem::ShowViewer(TKVViewerPanel& panel) { viewer_ = panel.CreateViewer(*this); }

// ---- TKVArchives ----

namespace {
// There are twelve slots, indexed by kind code 0..11. A kind whose slot stays empty is left out of
// the root.
std::array<TKVArchives::ListFactory, 12> gListFactories{};
}  // namespace

void TKVArchives::SetListFactory(int32_t kind, ListFactory factory) {
  // Kinds outside 0..11 are ignored.
  if (kind >= 0 && kind < int32_t(gListFactories.size())) gListFactories[size_t(kind)] = factory;
}

// This only marks the container as shown. Name and runtime are left to the caller.
TKVArchives::TKVArchives(ContainerTag, int32_t kind) {
  Kind = kind;
  ShowNode = true;
  SetIcons(kArchIconFolder);
}

TKVArchives::TKVArchives(TKVPictoformRT* runtime, bool createChildren) {
  Kind = kArchKindArchives;
  Name = ArchText(IDS_ARCH_ARCHIVES);
  Runtime = runtime;
  SetIcons(kArchIconFolder);
  if (createChildren) {
    // Kinds without a factory come back null and are skipped.
    for (auto& child : MakeRootChildren(false))
      if (child) Add(std::move(child));
  }
}

TKVArchives::~TKVArchives() { Clear(); }

void TKVArchives::SetCapacity(int32_t n) {
  // Zero or a negative value destroys every child and frees the slots.
  if (n <= 0) {
    Clear();
    items_.clear();
    items_.shrink_to_fit();
    Capacity = Count = 0;
    return;
  }
  // Never below the count: the items beyond it would be lost.
  if (n < Count) n = Count;
  // New slots are filled with null. For example, with Count 10, SetCapacity(4) keeps 10 slots.
  items_.resize(size_t(n), nullptr);
  Capacity = n;
}

TKVArchItem* TKVArchives::Item(int32_t index) const {
  return index >= 0 && index < Count ? items_[size_t(index)] : nullptr;
}

TKVArchItem* TKVArchives::FindKind(int32_t kind) const {
  for (int32_t i = 0; i < Count; ++i)
    if (items_[size_t(i)]->Kind == kind) return items_[size_t(i)];
  return nullptr;
}

int TKVArchives::CompareNames(const TKVArchItem& a, const TKVArchItem& b) {
  const std::string x = a.GetName(), y = b.GetName();
  if (x.empty() || y.empty()) return CompareNoCase(x, y);
  return CompareLogical(x, y);
}

void TKVArchives::Add(std::unique_ptr<TKVArchItem> item) {
  if (!item) return;
  // The slots grow 0, 8, 16 and so on, one step each time they are full.
  if (Count == Capacity) SetCapacity(Capacity + 8);
  TKVArchItem* raw = item.release();
  items_[size_t(Count++)] = raw;
  raw->SetParent(this);
  // The child is attached at once only when this container is already in a view with its children
  // shown. Otherwise a later AddToTree adds it.
  if (Node && ShowChildren && nodes_) raw->AddToTree(*nodes_, Node);
}

std::unique_ptr<TKVArchItem> TKVArchives::Remove(TKVArchItem* item) {
  for (int32_t i = 0; i < Count; ++i) {
    if (items_[size_t(i)] != item) continue;
    // Later items shift down one slot, so their order is kept. The caller takes ownership, and an
    // unknown item gives null and is left untouched.
    for (int32_t k = i; k + 1 < Count; ++k) items_[size_t(k)] = items_[size_t(k + 1)];
    items_[size_t(--Count)] = nullptr;
    item->SetParent(nullptr);
    return std::unique_ptr<TKVArchItem>(item);
  }
  return nullptr;
}

// Deleting an item that is not in this container does nothing.
void TKVArchives::Delete(TKVArchItem* item) { Remove(item).reset(); }

void TKVArchives::Clear() {
  // Empty the slots before destroying, so nothing sees a half-destroyed child.
  std::vector<TKVArchItem*> doomed(items_.begin(), items_.begin() + Count);
  Count = 0;
  std::fill(items_.begin(), items_.end(), nullptr);
  // Each child's destructor also deletes its tree node.
  for (TKVArchItem* item : doomed) delete item;
}

std::string TKVArchives::GetLocation() const { return TKVArchItem::GetLocation(); }

void TKVArchives::DetachTree() {
  AttachNode(nullptr);
  // With the node gone, the icon falls back to the closed folder.
  SetIcons(kArchIconFolder);
  nodes_ = nullptr;
  for (int32_t i = 0; i < Count; ++i) items_[size_t(i)]->DetachTree();
}

bool TKVArchives::AddToTree(TKVTreeNodes& nodes, TKVTreeNode* parent) {
  // The view is remembered so that later calls to Add can attach new children at once.
  nodes_ = &nodes;
  if (ShowNode && !Node) AttachNode(nodes.AddChild(parent, GetName(), this));
  // A hidden container puts its children directly under its own parent.
  TKVTreeNode* under = ShowNode ? Node : parent;
  if (ShowChildren)
    for (int32_t i = 0; i < Count; ++i) items_[size_t(i)]->AddToTree(nodes, under);
  return true;
}

void TKVArchives::CloseViewer() {
  TKVArchItem::CloseViewer();
  for (int32_t i = 0; i < Count; ++i) items_[size_t(i)]->CloseViewer();
}

void TKVArchives::ReloadTexts() {
  // Only the root's name comes from the string table; other containers keep theirs.
  if (Kind == kArchKindArchives) Name = ArchText(IDS_ARCH_ARCHIVES);
  for (int32_t i = 0; i < Count; ++i) items_[size_t(i)]->ReloadTexts();
}

void TKVArchives::ShowViewer(TKVViewerPanel& panel) {
  // An empty container shows the closed folder even while its node is expanded.
  if (Count == 0) SetIcons(kArchIconFolder);
  TKVArchItem::ShowViewer(panel);
}

void TKVArchives::Collapsed() {
  // Only the two folder icons swap, so a container with any other icon keeps it.
  if (ImageIndex == kArchIconFolderOpen) SetIcons(kArchIconFolder);
}

void TKVArchives::Expanded() {
  if (ImageIndex == kArchIconFolder) SetIcons(kArchIconFolderOpen);
}

std::vector<std::unique_ptr<TKVArchItem>> TKVArchives::MakeRootChildren(bool withoutRuntimeDataList) {
  std::vector<std::unique_ptr<TKVArchItem>> out;
  auto list = [&](int32_t kind) -> std::unique_ptr<TKVArchItem> {
    ListFactory make = gListFactories[size_t(kind)];
    return make ? make(Runtime) : nullptr;
  };
  if (Runtime) {
    // Order of the children: alarms (capacity 0), events (1), recipe list (3), trend list (2),
    // then the data list.
    if (Runtime->GetArchiveCapacity(0) > 0) out.push_back(std::make_unique<TKVArchAlarms>(Runtime));
    if (Runtime->GetArchiveCapacity(1) > 0) out.push_back(std::make_unique<TKVArchEvents>(Runtime));
    if (Runtime->GetArchiveCapacity(3) > 0) out.push_back(list(kArchKindRecList));
    if (Runtime->GetArchiveCapacity(2) > 0) out.push_back(list(kArchKindTrends));
  }
  // ReadIn passes true, so it gets a data list even without a runtime.
  if (Runtime || withoutRuntimeDataList) out.push_back(list(kArchKindDataList));
  return out;
}

int TKVArchives::OpenFile(const std::string& folder, bool showErrors) {
  if (Kind != kArchKindArchives) return kArchRefused;
  // Clearing comes before the runtime check, so a root without a runtime ends up empty and returns
  // kArchNothing.
  Clear();
  if (!Runtime) return kArchNothing;
  SourceKind = kArchSourcePc;
  Source = folder;
  Port = kDefaultArchPort;
  // A separator is appended only when missing: "a" becomes "a/alarm.bin", and an empty folder
  // gives "alarm.bin".
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (auto& made : MakeRootChildren(false)) {
    if (!made) continue;
    TKVArchItem* child = made.get();
    // The container takes ownership here, so the child is reached through the raw pointer kept
    // above.
    Add(std::move(made));
    // A missing or bad file leaves that child empty; the set still opens.
    if (child->Kind == kArchKindAlarms)
      child->OpenFile(base + "alarm.bin", false);
    else if (child->Kind == kArchKindEvents)
      child->OpenFile(base + "event.bin", false);
    else
      child->OpenFile(folder, showErrors);
  }
  // Children's results are not checked, so the set counts as opened even when some are empty.
  return kArchOk;
}

int TKVArchives::ReadIn(const std::string& address, int port, bool /*showErrors*/) {
  if (Kind != kArchKindArchives) return kArchRefused;
  Clear();
  SourceKind = kArchSourceDevice;
  Source = address;
  Port = port;
  for (auto& made : MakeRootChildren(true)) {
    if (!made) continue;
    TKVArchItem* child = made.get();
    Add(std::move(made));
    // Loading is all or nothing: the first child that fails clears the whole set, and any failure
    // code becomes kArchAccess.
    if (child->ReadIn(address, port, false) != kArchOk) {
      Clear();
      return kArchAccess;
    }
  }
  return kArchOk;
}

}  // namespace kv
