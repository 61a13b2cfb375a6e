#pragma once
// The 16x16 pictures of the archive tree, by the item kinds' icon index
// (2 closed folder, 5 open folder, 8 trend, 9 recipe record, 10 alarm archive,
// 11 event archive, 12 data archive file, 13 record with unsaved changes).
#include <QIcon>

namespace kv {

// A null icon for an index without a picture.
QIcon ArchiveIcon16(int index);

}  // namespace kv
