#pragma once

#include "store/Database.h"
#include "store/Progress.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <vector>

namespace kadrix {

// One volume of the list, at its display position. The list is held in a
// growable vector: no ceiling on the number of volumes, free space as double.
struct VolumeListEntry {
    QString tableName;    // Index.tablename: the volume table to open
    QString name;         // Index.name as stored
    QString displayName;  // name, or name with initial capitals when AutoCap is on
    QString date;         // Index.date as stored ("mm/dd/yy")
    double size = 0;
    double free = 0;
    std::int64_t dirs = 0;
    std::int64_t files = 0;
    int volumetype = 0;
};

// Reads the Index rows in table order, with display names by the AutoCap rule,
// unsorted. Pumps events every few hundred rows. Throws DbError.
[[nodiscard]] std::vector<VolumeListEntry> readVolumeIndex(Database& db, bool autoCap,
                                                           Progress* progress = nullptr);

// Stable sort by the upper-cased display name, compared by character code:
// the order of a full exchange sort, in O(n log n). Pumps events now and then.
void sortVolumeList(std::vector<VolumeListEntry>& entries, Progress* progress = nullptr);

// readVolumeIndex followed by sortVolumeList: the list in display order.
[[nodiscard]] std::vector<VolumeListEntry> loadVolumeList(Database& db, bool autoCap,
                                                          Progress* progress = nullptr);

// The initial-capital rule: the first character upper case; every later one
// upper case after a character (as converted) of code 64 or less, else lower.
[[nodiscard]] QString autoCapName(const QString& name);

// Picture key of a volume node by drive type: "removable" / "floppy" (2, by
// size above or up to 2,950,000 bytes), "fixed" (3), "network" (4), "CD" (5),
// "ramdisk" (6); any other code gets "closed", so every row still has its node.
[[nodiscard]] QString volumePictureKey(const VolumeListEntry& entry);
[[nodiscard]] QString volumePictureKey(int volumetype, double size);

// Status panel 1: the stored "mm/dd/yy" date as "m/d/yyyy" with the locale's
// date separator; a two-digit year 80-99 is 19xx, 00-79 is 20xx. A text that
// is no month/day/year date comes back unchanged.
[[nodiscard]] QString volumeStatusDate(const QString& storedDate,
                                       const QLocale& locale = QLocale());

// Status panel 2: the free space with one decimal, then " free" ("1.4mb free").
[[nodiscard]] QString volumeStatusFree(double freeBytes, const QLocale& locale = QLocale());

// List position of a table name, compared without regard to case; -1 when absent.
// How ShownVolume follows its table across a reload.
[[nodiscard]] int findVolumePosition(const std::vector<VolumeListEntry>& entries,
                                     const QString& tableName);

}  // namespace kadrix
