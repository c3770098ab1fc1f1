#pragma once

#include "store/Database.h"
#include "store/Progress.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kadrix {

// Files catalogued more than once: the same name, extension and size, on one
// volume or several. Names compare as the catalog's columns do (COLLATE
// NOCASE: ASCII letters without regard to case, every other byte exactly).
// A table with a MTIME column also compares dates, where both files have
// one: files with different dates are different files. Folders are never
// duplicates, and neither are empty files (they waste nothing) or files of
// unknown size.

struct DuplicateEntry {
    std::size_t volume = 0;  // position in the tables given
    std::int64_t indexKey = 0;
};

struct DuplicateGroup {
    std::int64_t size = 0;
    std::optional<std::int64_t> mtime;    // the group's date, when its files have one
    std::vector<DuplicateEntry> entries;  // by volume position, then INDEXKEY
    // Bytes that all copies but one take.
    [[nodiscard]] std::int64_t waste() const;
};

struct DuplicateResult {
    enum class Status { Done, Aborted, Failed };
    Status status = Status::Done;
    QString error;
    std::vector<DuplicateGroup> groups;  // largest waste first
    std::int64_t filesRead = 0;          // files at or above the size limit
};

struct DuplicatesRequest {
    std::vector<QString> tables;  // the volume tables, in the order results name them
    double minBytes = 0;          // files smaller than this are left out
};

// Reads the files of at least minBytes of the given volume tables (one
// sequential pass each, keeping 24 bytes per file) and groups them. Only
// the files whose size and name hash meet another's are read again, to
// compare names and dates exactly. Progress gets a value per volume and an
// event pump now and then; an abort there ends the run. Never throws.
[[nodiscard]] DuplicateResult findDuplicates(Database& db, const DuplicatesRequest& request,
                                             Progress* progress = nullptr);

}  // namespace kadrix
