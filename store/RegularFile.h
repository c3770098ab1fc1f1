#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kadrix {

// Files a user or a medium can replace (the settings file, the result
// header, the template, a listing) may be a FIFO, a device or endless.
// These open only regular files, without blocking on the open, and read
// no more than a bound.

// Bytes a settings or header file may hold; more is not one of ours.
inline constexpr std::int64_t kSmallFileLimit = std::int64_t(1) << 20;

struct RegularFileRead {
    std::optional<QByteArray> content;  // empty optional: the file could not be read
    QString reason;                     // why not, for a message that names the file
    bool missing = false;               // no file of that name at all
};

// Opens path for reading when it is a regular file (links followed): the
// descriptor, blocking again for reads; -1 with the reason set otherwise.
[[nodiscard]] int openRegularFile(const QString& path, QString& reason, bool* missing = nullptr);

// The whole of a regular file of at most limit bytes.
[[nodiscard]] RegularFileRead readRegularFile(const QString& path,
                                              std::int64_t limit = kSmallFileLimit);

}  // namespace kadrix
