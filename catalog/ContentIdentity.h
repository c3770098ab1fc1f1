#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// Files by content across volumes: duplicates, the files that have too few
// copies, and whether a local folder is already held on catalogued media
// (docs/content-hashes.md). All of them work on one load of the catalogued
// files with their hashes.

// One catalogued file with what its content is known by.
struct IdentifiedFile {
    std::uint32_t volume = 0;  // position in the tables loaded
    bool hasDigest = false;
    // The volume's verification that last looked at the file found it
    // damaged, unreadable, missing or modified: it is no copy to rely on.
    bool failed = false;
    bool hasHead = false;
    QByteArray path;  // from the volume's root, "/" between names
    std::int64_t size = 0;
    std::int64_t indexKey = 0;  // its row in the volume table
    // XXH3-128 in canonical bytes when a stored hash belongs to the file
    // (kept inline: a catalog may hold millions of files).
    std::array<char, 16> digest{};
    // The first 8 bytes of the stored head hash (the first kHashHeadBytes
    // bytes), when there is one: enough to rule a candidate out.
    std::uint64_t head = 0;

    [[nodiscard]] bool hashed() const { return hasDigest; }
    [[nodiscard]] QByteArray hash() const { return QByteArray(digest.data(), 16); }
    [[nodiscard]] QByteArray name() const { return path.mid(path.lastIndexOf('/') + 1); }
};

struct CatalogContents {
    std::vector<QString> tables;  // the volume tables, in the order given
    std::vector<IdentifiedFile> files;
    // Tables of the list that are not there (a damaged catalog): read as
    // volumes without files, so none of their files counts as a copy.
    std::vector<QString> missing;
};

// What is said of the missing tables: that their files count as no copy;
// empty when none is missing.
[[nodiscard]] QString missingVolumesText(const CatalogContents& contents);

// The files of the given volume tables (folders and entries of unknown size
// left out) with the stored hash of each that belongs to it (same size and
// date as catalogued) and what their volume's verifications found. Stops
// between volumes once `cancel` is set (the files loaded so far are left).
[[nodiscard]] CatalogContents loadCatalogContents(Database& db, const std::vector<QString>& tables,
                                                  const std::atomic<bool>* cancel = nullptr);

// Files of equal hash and size, whatever their names, dates and volumes.
struct ContentGroup {
    std::int64_t size = 0;
    QByteArray hash;
    std::vector<std::size_t> files;  // positions in CatalogContents::files, by volume then path
    // Bytes that all copies but one take.
    [[nodiscard]] std::int64_t waste() const;
};

// Groups of two or more non-empty hashed files, largest waste first (then
// larger files, then by hash, so the order is the same every run).
[[nodiscard]] std::vector<ContentGroup> contentDuplicates(const CatalogContents& contents);

// How the copies of an at-risk file were counted.
enum class CopyBasis {
    Content,      // every copy by equal hash and size
    NameAndSize,  // some copy by name and size alone: a side without a hash
};

struct RiskFile {
    std::size_t file = 0;  // position in CatalogContents::files
    int copies = 0;        // distinct volumes holding it (its own counts, unless failed)
    CopyBasis basis = CopyBasis::Content;
};

struct RiskTotal {
    std::uint32_t volume = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t unknownFiles = 0;
    std::int64_t unknownBytes = 0;
};

struct RiskReport {
    int wanted = 2;
    std::vector<RiskFile> atRisk;    // hashed files on fewer than `wanted` volumes
    std::vector<RiskFile> unknown;   // never hashed: their copies by name and size only
    std::vector<RiskTotal> volumes;  // one per volume looked at, in table order
};

// The hashed files of the volume (or of every volume) held on fewer than
// `wanted` distinct volumes: by hash and size where the other side has a
// hash, by name (ASCII letters without regard to case) and size where it has
// none. Copies count per medium, not per path, and a failed copy does not
// count. A file without a hash is never taken as safe: it is listed apart
// as unknown, whatever its name matches. Empty files are left out (there is
// nothing in them to lose). Once `cancel` is set it stops early and the
// report is incomplete: the caller, who set it, throws it away.
[[nodiscard]] RiskReport atRisk(const CatalogContents& contents, int wanted,
                                std::optional<std::uint32_t> volume = std::nullopt,
                                const std::atomic<bool>* cancel = nullptr);

// The report's files of one volume, for showing them under its heading:
// positions [begin, end) in RiskReport::atRisk and RiskReport::unknown.
struct RiskGroup {
    RiskTotal total;
    std::size_t atRiskBegin = 0, atRiskEnd = 0;
    std::size_t unknownBegin = 0, unknownEnd = 0;
    [[nodiscard]] std::size_t atRiskCount() const { return atRiskEnd - atRiskBegin; }
    [[nodiscard]] std::size_t unknownCount() const { return unknownEnd - unknownBegin; }
};

// One group per volume with a file at risk or unknown, in table order (a
// volume with neither is left out, as it has nothing to show).
[[nodiscard]] std::vector<RiskGroup> riskGroups(const CatalogContents& contents,
                                                const RiskReport& report);

// Whether the files under a local folder are held on catalogued media.
struct HeldFile {
    QByteArray path;  // from the folder, "/" between names, no leading "/"
    std::int64_t size = 0;
    std::vector<std::size_t> copies;  // catalogued files with the same content
    QString error;                    // the file could not be read: held nowhere, this is why
    bool read = false;                // its contents were read (a size matched)
};

struct HeldFolder {
    QByteArray path;  // "" for the top folder
    std::int64_t files = 0, held = 0;
    std::int64_t bytes = 0, heldBytes = 0;
};

struct WhereResult {
    bool ok = true;
    QString message;                  // when not ok
    std::vector<HeldFile> files;      // by path
    std::vector<HeldFolder> folders;  // each folder with files directly in it, by path
    std::int64_t notArchived = 0;
    std::int64_t bytesRead = 0;
    [[nodiscard]] HeldFolder total() const;
};

// Walks the folder (regular files only, never through a link) and looks
// for each file's content: a size that no hashed file has needs no reading;
// when every file of that size has a stored head, the first kHashHeadBytes
// bytes are read and a head that none of them has rules the file out;
// otherwise the whole file is hashed, and only an equal full hash and size
// is a copy (an equal head never is). Copies that failed their last verification are no copies.
// Stops between files once `cancel` is set (ok stays, the rest is left out).
[[nodiscard]] WhereResult whereHeld(const CatalogContents& contents, const QString& folder,
                                    const std::atomic<bool>* cancel = nullptr);

// A volume whose last verification is older than the limit, or none.
struct DueVolume {
    QString tableName;
    std::optional<std::int64_t> last;  // started, seconds since 1970 UTC; none: never verified
};

// The volumes never verified or last verified (a complete run) before
// now - days, never verified first, then the oldest.
[[nodiscard]] std::vector<DueVolume> dueVolumes(Database& db, const std::vector<QString>& tables,
                                                double days, std::int64_t now);

}  // namespace kadrix
