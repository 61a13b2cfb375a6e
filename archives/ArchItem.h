#pragma once
// The archive tree: every archive the archive mode shows is an item of one
// tree of polymorphic items. An item is a node of the tree view, owns its
// data, makes its viewer and carries out the archive actions (DoAction).
// Containers (TKVArchives) own their children; the root container opens or
// reads in a whole archive set. Everything here runs on the GUI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archives/ArchHost.h"

namespace kv {

class TKVPictoformRT;
class TKVArchives;

// Kind codes.
enum TKVArchKind : int32_t {
  kArchKindNone = 0,
  kArchKindArchives = 1,
  kArchKindMessages = 2,
  kArchKindTrends = 3,
  kArchKindRecList = 4,
  kArchKindAlarms = 5,
  kArchKindEvents = 6,
  kArchKindDataList = 7,
  kArchKindTrend = 8,
  kArchKindRecipe = 9,
  kArchKindRecord = 10,
  kArchKindData = 11,
};

// Action codes (the tags of the archive actions and the viewers' menu commands).
enum TKVArchAction : int {
  kArchActionExport = 3,
  kArchActionSave = 4,
  kArchActionNew = 5,
  kArchActionDelete = 6,
  kArchActionRename = 7,
  kArchActionCopy = 8,
  kArchActionDownload = 9,
};

// Icons of the 16x16 archive image list.
enum TKVArchIcon : int32_t {
  kArchIconFolder = 2,
  kArchIconFolderOpen = 5,
  kArchIconTrend = 8,
  kArchIconRecord = 9,
  kArchIconAlarms = 10,
  kArchIconEvents = 11,
  kArchIconData = 12,
  kArchIconRecordChanged = 13,
};

// Where the data of an item came from.
enum TKVArchSource : int32_t { kArchSourceNone = 0, kArchSourcePc = 1, kArchSourceDevice = 2 };

// Results of the loading and execute operations.
enum TKVArchResult : int {
  kArchOk = 0,
  kArchRefused = -1,      // refused, cancelled by the user, or failed
  kArchNothing = -2,      // nothing to work on (no runtime, no data)
  kArchInvalid = -3,      // invalid archive data, or a cancelled save dialog
  kArchAccess = -4,       // file or device access failed
  kArchNameExists = -5,
  kArchWriteFailed = -6,
};

constexpr int kDefaultArchPort = 102;

class TKVArchItem {
 public:
  TKVArchItem() = default;
  virtual ~TKVArchItem();
  TKVArchItem(const TKVArchItem&) = delete;
  TKVArchItem& operator=(const TKVArchItem&) = delete;

  int32_t Kind = kArchKindNone;
  std::string Name;                  // UTF-8
  bool ShowNode = false;
  bool ShowChildren = false;
  TKVArchives* Parent = nullptr;
  TKVPictoformRT* Runtime = nullptr;
  TKVTreeNode* Node = nullptr;
  int32_t SourceKind = kArchSourceNone;
  std::string Source;                // folder or file path, or the device address
  int32_t Port = kDefaultArchPort;
  int32_t ImageIndex = -1;
  int32_t SelectedIndex = -1;

  virtual std::string GetName() const { return Name; }
  // "Location: %s" with the source.
  virtual std::string GetLocation() const;
  bool GetShowNode() const { return ShowNode; }
  bool GetShowChildren() const { return ShowChildren; }
  void SetShowNode(bool on) { ShowNode = on; }
  void SetShowChildren(bool on) { ShowChildren = on; }
  virtual void SetRuntime(TKVPictoformRT* runtime) { Runtime = runtime; }
  // With a node: keep it and give it the item's text and icons. With null:
  // the old node no longer points here, and the item forgets it.
  virtual void AttachNode(TKVTreeNode* node);
  void SetParent(TKVArchives* parent) { Parent = parent; }

  // One query and one execute slot per action code; the defaults refuse.
  virtual bool CanExport() const { return false; }
  virtual int DoExport() { return kArchRefused; }
  virtual bool CanSave() const { return false; }
  virtual int DoSave() { return kArchRefused; }
  virtual bool CanNew() const { return false; }
  virtual int DoNew() { return kArchRefused; }
  virtual bool CanDelete() const { return false; }
  virtual int DoDelete() { return kArchRefused; }
  virtual bool CanRename() const { return false; }
  virtual int DoRename() { return kArchRefused; }
  virtual bool CanCopy() const { return false; }
  virtual int DoCopy() { return kArchRefused; }
  virtual bool CanDownload() const { return false; }
  virtual int DoDownload() { return kArchRefused; }
  // Codes 1..10 go to their slots (1, 2 and 10 have none that any kind
  // enables); any other code gives false and -1.
  bool CanAction(int code) const;
  int DoAction(int code);

  virtual void DetachTree() { AttachNode(nullptr); }
  // Adds the item's node under `parent` (top level when null); false when
  // the item is not shown as a node.
  virtual bool AddToTree(TKVTreeNodes& nodes, TKVTreeNode* parent);
  virtual void ReloadTexts() {}

  // The viewer exists only while the item's node is selected.
  virtual void ShowViewer(TKVViewerPanel& panel);
  virtual void HideViewer() { viewer_.reset(); }
  virtual void CloseViewer() { viewer_.reset(); }
  virtual void RefreshView() {
    if (viewer_) viewer_->Refresh();
  }
  TKVViewer* Viewer() const { return viewer_.get(); }

  // Icon switching of containers when their node opens or closes.
  virtual void Collapsed() {}
  virtual void Expanded() {}

  // Loading: 0 or a negative TKVArchResult; reports to the user only with
  // `showErrors`.
  virtual int OpenFile(const std::string& /*path*/, bool /*showErrors*/) { return kArchRefused; }
  virtual int ReadIn(const std::string& /*address*/, int /*port*/, bool /*showErrors*/) { return kArchRefused; }
  virtual int LoadFromStream(const std::vector<uint8_t>* /*stream*/, bool /*showErrors*/) { return kArchRefused; }
  virtual int SaveToFolder(const std::string& /*folder*/, bool /*showErrors*/) { return kArchRefused; }

 protected:
  void SetIcons(int32_t icon);
  std::unique_ptr<TKVViewer> viewer_;
};

// A container of items; with kind 1 the root of an archive set.
class TKVArchives : public TKVArchItem {
 public:
  // The root, named "Archives". With `createChildren` it gets, without
  // loading anything, the children the project has archives for.
  explicit TKVArchives(TKVPictoformRT* runtime = nullptr, bool createChildren = false);
  ~TKVArchives() override;

  int32_t Capacity = 0;  // allocated slots; grows by 8
  int32_t Count = 0;

  void SetCapacity(int32_t n);
  TKVArchItem* Item(int32_t index) const;
  TKVArchItem* FindKind(int32_t kind) const;
  // Logical order (digit runs by value); a plain order when a name is empty.
  static int CompareNames(const TKVArchItem& a, const TKVArchItem& b);
  // Takes ownership; attaches the child at once when this container is shown
  // with its children.
  void Add(std::unique_ptr<TKVArchItem> item);
  template <class T>
  T* AddNew(std::unique_ptr<T> item) {
    T* raw = item.get();
    Add(std::move(item));
    return raw;
  }
  void Delete(TKVArchItem* item);
  std::unique_ptr<TKVArchItem> Remove(TKVArchItem* item);
  void Clear();

  std::string GetLocation() const override;
  void DetachTree() override;
  bool AddToTree(TKVTreeNodes& nodes, TKVTreeNode* parent) override;
  void CloseViewer() override;
  void ReloadTexts() override;
  void ShowViewer(TKVViewerPanel& panel) override;
  void Collapsed() override;
  void Expanded() override;

  // The root: every archive of the project from a folder, or from the device.
  int OpenFile(const std::string& folder, bool showErrors) override;
  int ReadIn(const std::string& address, int port, bool showErrors) override;

  // The lists whose kinds live elsewhere (recipes 4, trends 3, data archives
  // 7) are made through these; the root leaves out a kind that has none.
  using ListFactory = std::unique_ptr<TKVArchives> (*)(TKVPictoformRT* runtime);
  static void SetListFactory(int32_t kind, ListFactory factory);

 protected:
  // A container of another kind (no root children).
  struct ContainerTag {};
  TKVArchives(ContainerTag, int32_t kind);

 private:
  // The children of a root in their order; null where a kind is not wanted.
  std::vector<std::unique_ptr<TKVArchItem>> MakeRootChildren(bool withoutRuntimeDataList);
  std::vector<TKVArchItem*> items_;  // owned; size() == Capacity
  TKVTreeNodes* nodes_ = nullptr;     // the view this container was added to
};

}  // namespace kv
