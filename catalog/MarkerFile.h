#pragma once

#include "store/VolumeTable.h"

#include <QString>

#include <optional>

namespace kadrix {

// The marker file "Kadrix.cat" in a volume's root folder. Its content comes
// from the medium, so it is read with care: a symbolic link, a FIFO, a device
// or a folder of that name is never opened for reading, and only a short
// prefix of a regular file is read.
namespace MarkerFile {

inline const QString kFileName = kMarkerFileName;
// The most that is read of the file; the first line must end within it.
inline constexpr int kReadLimit = 1024;

// The first line (up to CR, LF, NUL or the read limit); nullopt when the
// file is missing, is not a regular file or cannot be read. Odd bytes are
// kept as volumeIdFromBytes spells them, so no two lines read alike.
[[nodiscard]] std::optional<QString> readFirstLine(const QString& folder);

// Replaces the marker file with one holding `line` and CRLF. An existing
// file or link of that name is removed first (never written through); the
// new file is created exclusively. False when it cannot be written, e.g.
// on a read-only medium or when a folder of that name is in the way.
[[nodiscard]] bool write(const QString& folder, const QString& line);

// Replaces the marker file atomically: the new one is written in full
// beside it and renamed over the name, so at every moment the folder
// holds the old marker or the new one. Whatever had the name (a file or
// a link) is replaced, never followed. False when it cannot be written;
// the old marker then stays as it was.
[[nodiscard]] bool replace(const QString& folder, const QString& line);

}  // namespace MarkerFile

}  // namespace kadrix
