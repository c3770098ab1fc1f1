#pragma once

#include <QString>

#include <cstdint>

namespace kadrix {

// What tells one committed state of a catalog file from the next: the file
// itself (a compaction or a copy renamed over it is another file) and the
// change counter that the engine raises in the file's header on every commit.
// Opening, reading and closing leave it as it is, so a watcher that compares
// stamps sees other programs' commits and never its own reads. In write-ahead
// mode the header is not kept up to date; there the time stamp and size count.
struct CatalogStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::uint32_t changeCounter = 0;
    std::int64_t modifiedNs = 0;  // in write-ahead mode only
    friend bool operator==(const CatalogStamp&, const CatalogStamp&) = default;
};

// The stamp of the file at path; a missing or unreadable file has the empty stamp.
[[nodiscard]] CatalogStamp readCatalogStamp(const QString& path) noexcept;

}  // namespace kadrix
