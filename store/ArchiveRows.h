#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>
#include <map>

namespace kadrix {

// The marks of the files of a volume that are archives (docs/archives.md):
// one row per archive file a catalogue looked inside, whether its members
// could be listed (they are rows of the volume table below the archive's
// row) or not (then the note says why). Made the first time a catalogue
// looks inside archives: a catalog that never did keeps the plain schema.
// The '#' keeps the name from ever being taken for a volume table.
inline constexpr const char* kArchivesTable = "#Archives";

struct ArchiveMark {
    std::int64_t members = 0;  // member rows below the archive's row
    bool listed = false;       // false: shown as a plain file, see note
    QString note;              // why not listed, or which limit stopped the listing
};

namespace ArchiveRows {

[[nodiscard]] bool exist(Database& db);
// Makes the table and its index when missing.
void ensureTable(Database& db);
// The volume's marks by the archive row's INDEXKEY. None without the table.
[[nodiscard]] std::map<std::int64_t, ArchiveMark> forVolume(Database& db, const QString& tableName);
// Whether the volume's catalogue looked inside archives: it marked at least
// one archive file. False without the table.
[[nodiscard]] bool anyForVolume(Database& db, const QString& tableName);
// Removes the volume's marks (its table is made anew or deleted).
void forgetVolume(Database& db, const QString& tableName);

// The marks of one catalogue, the insert prepared once; the caller makes the
// table first and owns the transaction.
class Writer {
public:
    Writer(Database& db, const QString& tableName);
    void put(std::int64_t key, const ArchiveMark& mark);

private:
    QString m_tableName;
    Statement m_put;
};

}  // namespace ArchiveRows

}  // namespace kadrix
