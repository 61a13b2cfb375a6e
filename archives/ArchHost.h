#pragma once
// What the archive items need from the program around them, kept behind small
// interfaces so the items stay plain C++: texts and message boxes (the user
// interface), the tree view that shows them, the viewer panel, and the device
// transfers (the read-in and download dialogs).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class TKVArchItem;

// Message box flags and answers as the rest of the program passes them.
enum TKVArchBox : int {
  kArchBoxError = 16,            // error sign, OK
  kArchBoxQuestionYesNo = 36,    // question sign, Yes and No
  kArchBoxWarningYesNo = 52,
  kArchBoxInformation = 64,
};
enum TKVArchAnswer : int { kArchAnswerOk = 1, kArchAnswerCancel = 2, kArchAnswerYes = 6, kArchAnswerNo = 7 };

// Texts of the string table in the current user-interface language, and modal
// message boxes. Without one installed the items use the built-in English
// texts and every message box answers "No" (nothing destructive happens).
class TKVArchUi {
 public:
  virtual ~TKVArchUi() = default;
  virtual std::string Text(int id) = 0;  // UTF-8
  virtual int MessageBox(const std::string& text, int flags) = 0;
  // Modal questions of the archive actions; the defaults answer "Cancel".
  // A one-line text with caption and prompt; `text` comes in pre-filled.
  virtual bool InputQuery(const std::string& /*caption*/, const std::string& /*prompt*/, std::string& /*text*/) {
    return false;
  }
  // A device address and port, pre-filled.
  virtual bool AskAddress(std::string& /*address*/, int& /*port*/) { return false; }
  // The input box: caption and prompt are text ids, `text` comes in pre-filled
  // and goes out edited. False when cancelled or left empty.
  virtual bool InputQuery(int /*captionId*/, int /*promptId*/, std::string& /*text*/) { return false; }
  // The folder browser; `folder` is the start and, on true, the chosen folder.
  virtual bool BrowseForFolder(int /*captionId*/, std::string& /*folder*/) { return false; }
  // The save dialog with the filter text `filterId` ("Name|pattern|..."), a
  // suggested file name, asking before it overwrites; `path` gets the choice.
  virtual bool SaveFileName(int /*filterId*/, const std::string& /*fileName*/, std::string& /*path*/) { return false; }
};
void SetArchUi(TKVArchUi* ui);
// The archive frame's folder and device, where folder and address questions start.
struct TKVArchPlace {
  std::string folder;
  std::string address;
  int port = 102;
};
TKVArchPlace& ArchPlace();
TKVArchUi* ArchUi();
std::string ArchText(int id);
// The text of `id` as a format with one %s argument.
std::string ArchTextFmt(int id, const std::string& arg);
int ArchMessageBox(const std::string& text, int flags);

// The read-in and download dialogs as the archive items use them. The Qt side
// implements this over TFormUpload and TFormDownload.
struct TKVDeviceRead {
  int errorState = 0;           // the read-in dialog's error state (0: no error)
  bool received = false;        // a file arrived; its bytes are below
  std::vector<uint8_t> bytes;
};
class TKVArchDevice {
 public:
  virtual ~TKVArchDevice() = default;
  // Reads "alarm.bin" (alarms true) or "event.bin" from the device. With
  // `closeWhenMissing` the dialog also closes by itself when the device reports
  // the file as missing (the quiet read-in of a whole archive set).
  virtual TKVDeviceRead ReadInMessages(bool alarms, const std::string& address, int port,
                                       bool closeWhenMissing) = 0;
  // Deletes the alarm or event archive on the device; true when the device
  // reported success.
  virtual bool DeleteMessageArchive(const std::string& address, int port, bool alarms) = 0;
  // Reads trend archives one after another in one read-in dialog, starting
  // with "trend_<firstTrendId>.bin". `received` gets every file that arrived
  // (its name and bytes) and returns the id of the next trend to read, or -1
  // when none is left. Returns the dialog's error state (0: no error). A
  // device without trend transfers reports an error.
  using TrendReceived = std::function<int(const std::string& fileName, const std::vector<uint8_t>& bytes)>;
  virtual int ReadInTrends(const std::string& /*address*/, int /*port*/, int /*firstTrendId*/,
                           const TrendReceived& /*received*/) {
    return -1;
  }
  // Deletes the trend archive of `trendId` on the device; true when the
  // device reported success.
  virtual bool DeleteTrendArchive(const std::string& /*address*/, int /*port*/, int /*trendId*/) { return false; }

  // Recipe records. Recipe and record names (the latter without ".rec") come
  // checked: each is one safe path component below "Recipes". The defaults
  // fail, as a device that cannot be reached.
  //
  // The record lists of several recipes in one run of the read-in dialog,
  // starting with `firstRecipe`: after each list `onList` gets the recipe and
  // the listing and returns the next recipe's name ("" ends the run). The
  // dialog's error state (0: no error).
  using RecordListHandler = std::function<std::string(const std::string& recipe, const std::vector<uint8_t>& list)>;
  virtual int ReadInRecordLists(const std::string& /*address*/, int /*port*/, const std::string& /*firstRecipe*/,
                                const RecordListHandler& /*onList*/) {
    return 1;
  }
  virtual TKVDeviceRead ReadInRecord(const std::string& /*address*/, int /*port*/, const std::string& /*recipe*/,
                                     const std::string& /*record*/) {
    return TKVDeviceRead{1, false, {}};
  }
  // The 16-byte information record of a file given by its device path.
  virtual TKVDeviceRead ReadInFileInfo(const std::string& /*address*/, int /*port*/, const std::string& /*path*/) {
    return TKVDeviceRead{1, false, {}};
  }
  // One run of the download dialog: the records one after another, `onDone`
  // with the index of each one that arrived. With `autoClose` the dialog
  // closes by itself on success. True when the run ended without error.
  struct RecordFile {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  using DoneHandler = std::function<void(size_t index)>;
  virtual bool DownloadRecords(const std::string& /*address*/, int /*port*/, const std::string& /*recipe*/,
                               const std::vector<RecordFile>& /*records*/, bool /*autoClose*/,
                               const DoneHandler& /*onDone*/) {
    return false;
  }
  virtual bool DeleteRecords(const std::string& /*address*/, int /*port*/, const std::string& /*recipe*/,
                             const std::vector<std::string>& /*records*/, const DoneHandler& /*onDone*/) {
    return false;
  }
  virtual bool RenameRecord(const std::string& /*address*/, int /*port*/, const std::string& /*recipe*/,
                            const std::string& /*from*/, const std::string& /*to*/) {
    return false;
  }
  virtual bool CopyRecord(const std::string& /*address*/, int /*port*/, const std::string& /*recipe*/,
                          const std::string& /*from*/, const std::string& /*to*/) {
    return false;
  }

  // The data archives of the device's "UserData" folder. Every path handed
  // over is built from a checked name (DataArchiveDevicePath), 8-bit text.
  // `autoClose`: the dialog closes by itself on success. The results are the
  // dialog's error state, 0 on success; the defaults report "not started".
  virtual TKVDeviceRead ReadInDataList(const std::string& /*address*/, int /*port*/) { return {-1, false, {}}; }
  virtual TKVDeviceRead ReadInDataFile(const std::string& /*address*/, int /*port*/, const std::string& /*path*/) {
    return {-1, false, {}};
  }
  virtual int RenameArchive(const std::string& /*address*/, int /*port*/, const std::string& /*path*/,
                            const std::string& /*newPath*/, bool /*autoClose*/) {
    return -1;
  }
  virtual int CopyArchive(const std::string& /*address*/, int /*port*/, const std::string& /*path*/,
                          const std::string& /*newPath*/, bool /*autoClose*/) {
    return -1;
  }
  // Deletes the files one after another in one run; `done(i)` is called once
  // paths[i] is gone. Stops at the first failure and returns its state.
  virtual int DeleteArchives(const std::string& /*address*/, int /*port*/, const std::vector<std::string>& /*paths*/,
                             bool /*autoClose*/, const std::function<void(size_t)>& /*done*/) {
    return -1;
  }
};
void SetArchDevice(TKVArchDevice* device);
TKVArchDevice* ArchDevice();

// One node of the tree view that shows the items. The view owns its nodes;
// Delete removes the node (and whatever is below it) from the view.
class TKVTreeNode {
 public:
  virtual void SetText(const std::string& text) = 0;
  virtual void SetImages(int image, int selected) = 0;
  // The back pointer to the item; null once the item let go of the node.
  virtual void SetItem(TKVArchItem* item) = 0;
  virtual void Delete() = 0;

 protected:
  ~TKVTreeNode() = default;
};
// The node collection of a tree view.
class TKVTreeNodes {
 public:
  virtual ~TKVTreeNodes() = default;
  // A new last child of `parent` (top level when null) that points at `item`.
  virtual TKVTreeNode* AddChild(TKVTreeNode* parent, const std::string& text, TKVArchItem* item) = 0;
};

// The viewer frame of an item while it is the selected node.
class TKVViewer {
 public:
  virtual ~TKVViewer() = default;
  virtual void Refresh() = 0;  // fill again from the item
};
// The panel that holds the viewer; it makes the viewer that fits the item
// (null when the kind has none).
class TKVViewerPanel {
 public:
  virtual ~TKVViewerPanel() = default;
  virtual std::unique_ptr<TKVViewer> CreateViewer(TKVArchItem& item) = 0;
};

}  // namespace kv
