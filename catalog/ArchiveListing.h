#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kadrix {

// How far one archive is listed (docs/archives.md). A listing that reaches a
// limit keeps the members read so far and says so in its note.
struct ArchiveLimits {
    std::int64_t members = 100'000;
    std::int64_t nameBytes = 16 * 1024 * 1024;  // all member names together
    // What listing may decompress (a compressed tar is read to be listed).
    std::int64_t decompressedBytes = std::int64_t(4) * 1024 * 1024 * 1024;
    std::chrono::milliseconds time{30'000};
};

// Looking inside archives while cataloguing: off unless set.
struct ArchiveOptions {
    bool enabled = false;
    ArchiveLimits limits;
};

// A member as its header gives it: its path as names below the archive, its
// uncompressed size, its time.
struct ArchiveMember {
    std::vector<std::string> names;  // normalised (normaliseMemberPath), never empty
    bool folder = false;
    std::int64_t size = 0;
    std::int64_t mtime = std::numeric_limits<std::int64_t>::min();  // none
};

struct ArchiveContents {
    bool listed = false;  // false: a plain file; note says why
    QString note;         // why not listed, or the limit reached
    std::vector<ArchiveMember> members;
};

// A member's path from its header as names below the archive, never anything
// the file system resolves: "/" and "\" both separate names; empty names, "."
// and ".." are dropped (a member never climbs out of its archive); control
// bytes and bytes outside valid UTF-8 become U+FFFD. A path of nothing but
// such parts gives no names.
[[nodiscard]] std::vector<std::string> normaliseMemberPath(std::string_view raw);

// True for names that are looked inside: zip, 7z, tar and its compressed
// kinds, iso, cpio, rar (by extension, case aside).
[[nodiscard]] bool looksLikeArchive(std::string_view fileName);

// Lists the members of the archive at `path` from its headers alone: no
// member is extracted, nothing is written. Opened without following a final
// symbolic link. A corrupt, truncated, unreadable or unknown archive gives
// listed = false and the reason; an encrypted one lists what its headers show.
[[nodiscard]] ArchiveContents listArchive(const QByteArray& path, const ArchiveLimits& limits);

}  // namespace kadrix
