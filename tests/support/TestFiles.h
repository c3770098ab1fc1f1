#pragma once

#include <QByteArray>
#include <QString>

namespace kadrix::test {

// Replaces the file with the bytes; false when that failed.
[[nodiscard]] bool writeFile(const QString& path, const QByteArray& bytes);

// The file's bytes, or a marker that no real content equals, so that a
// missing file never passes for an empty one.
[[nodiscard]] QByteArray readFile(const QString& path);

}  // namespace kadrix::test
