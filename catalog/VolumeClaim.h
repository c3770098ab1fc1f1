#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kadrix {

class Database;
class DriveSystem;

// A medium whose marker names a catalogued volume it does not look like (a
// copied stick, a backup that took the marker along), and how the two differ.
struct VolumeConflict {
    QString tableName;   // the volume the marker names
    QString storedName;  // its name in Index
    // Root entries, by name (the marker left out): shared by both, and the
    // ones only the catalogue or only the medium has, in name order.
    std::int64_t sharedRootEntries = 0;
    std::vector<QByteArray> onlyCatalogued;
    std::vector<QByteArray> onlyOnMedium;
    // The file system's size, as catalogued and as the medium reports it now
    // (0: not known); told, not weighed.
    std::int64_t cataloguedTotal = 0;
    std::int64_t mediumTotal = 0;
    // What the catalog keeps of the volume's file system (empty when it keeps
    // nothing) and what the medium's says now.
    QString cataloguedLabel;
    QString mediumLabel;
    QString cataloguedUuid;
    QString mediumUuid;
    // Another folder, the one the volume was last catalogued from, that
    // still holds the same marker; empty when there is none.
    QString otherFolder;
    // Which of the above made it a conflict.
    bool rootEntriesDiffer = false;
    bool labelDiffers = false;
    bool uuidDiffers = false;
};

// Whether the medium at root, whose marker names the catalogued volume
// tableName, is plausibly that volume: nullopt when it is (or when the
// catalog holds nothing to compare), else how the two differ. Looks only;
// writes nothing. Throws DbError.
[[nodiscard]] std::optional<VolumeConflict> checkVolumeClaim(Database& db, DriveSystem& drives,
                                                             const QString& root,
                                                             const QString& tableName);

// How names from a medium are spelled in the lines below.
using NameSpelling = std::function<QString(QByteArrayView)>;

// The differences, a line each ("Root entries: ...", "Size: ...", "Label:
// ...", ...), for the window's question and the command line's refusal.
// Without a spelling, names are shown as the drive list shows labels.
[[nodiscard]] QStringList volumeConflictLines(const VolumeConflict& conflict,
                                              const NameSpelling& spell = {},
                                              const QLocale& locale = QLocale());

// The catalog window's question: which volume the medium claims to be, how
// the two differ, and what Yes (replace that volume's catalogue), No (a new
// volume) and Cancel do.
[[nodiscard]] QString volumeClaimQuestion(const VolumeConflict& conflict,
                                          const QLocale& locale = QLocale());

}  // namespace kadrix
