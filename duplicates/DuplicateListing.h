#pragma once

#include "store/Database.h"
#include "store/Progress.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// The duplicates of either comparison with what a list of them shows and
// needs to open one: each file's volume, INDEXKEY and real path. The groups
// are those of findDuplicates (by name and size) or of contentDuplicates
// (by content), in their order: largest waste first.

enum class DuplicateBasis { NameAndSize, Content };

struct ListedDuplicate {
    std::size_t volume = 0;     // position in the tables given
    std::int64_t indexKey = 0;  // 0: the entry is no longer in its table
    QByteArray path;            // from the volume's root, "/" between names, as on the medium
    [[nodiscard]] QByteArray name() const { return path.mid(path.lastIndexOf('/') + 1); }
};

struct ListedGroup {
    std::int64_t size = 0;
    std::optional<std::int64_t> mtime;  // by name and size: the group's date, when known
    QByteArray hash;                    // by content: the digest in canonical bytes
    std::vector<ListedDuplicate> files;
    std::int64_t waste = 0;  // bytes that all copies but one take
};

struct DuplicateListingRequest {
    std::vector<QString> tables;  // the volume tables, in the order results name them
    DuplicateBasis basis = DuplicateBasis::NameAndSize;
    double minBytes = 0;  // by name and size only: smaller files are left out
};

struct DuplicateListing {
    enum class Status { Done, Aborted, Failed };
    Status status = Status::Done;
    QString error;
    std::vector<ListedGroup> groups;
    std::int64_t filesCompared = 0;  // by content: the hashed files; else the files read
    // The waste of all groups, held to the largest value.
    [[nodiscard]] std::int64_t totalWaste() const;
};

// Runs the comparison over the tables from one snapshot of the catalog.
// Progress gets a value per volume and its event pump; an abort there (or
// of a statement, through AbortFlag) ends the run as Aborted. Never throws.
[[nodiscard]] DuplicateListing listDuplicates(Database& db, const DuplicateListingRequest& request,
                                              Progress* progress = nullptr);

// Whether any of the volumes holds a file with a stored content hash: only
// then can duplicates be found by content. Throws DbError.
[[nodiscard]] bool holdsContentHashes(Database& db, const std::vector<QString>& tables);

}  // namespace kadrix
