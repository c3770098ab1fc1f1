#pragma once

#include <QByteArray>
#include <QString>

namespace kadrix::test {

// Replaces the file with the bytes; false when that failed.
[[nodiscard]] bool writeFile(const QString& path, const QByteArray& bytes);

// The file's bytes, or a marker that no real content equals, so that a
// missing file never passes for an empty one.
[[nodiscard]] QByteArray readFile(const QString& path);

// A database file's bytes with the counters the engine bumps on every write
// (the change counter and the version it is valid for) blanked: opening a
// catalog for writing changes them and nothing else.
[[nodiscard]] QByteArray databaseContent(const QString& path);

}  // namespace kadrix::test
