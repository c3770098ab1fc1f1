#pragma once

#include "catalog/FolderExclusion.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <optional>

namespace kadrix {

// How many entries a walk of `folder` would list below its root line,
// found quickly: names only, no sizes, so a first catalogue has a measure
// of its own for its progress. Keeps the walk's rules: no link followed, a
// mount point inside counts as one empty folder, left-out folders neither
// counted nor entered, an unreadable folder counts without contents.
// nullopt when `cancel` was set or the folder cannot be opened.
[[nodiscard]] std::optional<std::int64_t> countTreeEntries(const QByteArray& folder,
                                                           const std::atomic<bool>& cancel,
                                                           const FolderExclusion* exclude,
                                                           int threads = 0);

// True when `folder` is the root of its file system (a medium, a partition),
// so that the file system's used bytes are its own; false for a folder
// somewhere on a disk, or when it cannot be told.
[[nodiscard]] bool isFileSystemRoot(const QByteArray& folder);

}  // namespace kadrix
