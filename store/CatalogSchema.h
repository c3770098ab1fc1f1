#pragma once

#include "store/Database.h"

#include <QByteArrayView>
#include <QLatin1String>
#include <QString>

#include <cstdint>

namespace kadrix {

// Drive type codes as the catalog stores them (Index.volumetype).
enum DriveTypeCode : std::int16_t {
    kDriveUnknown = 0,  // type not determined
    kDriveNoRoot = 1,   // no root folder
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveNetwork = 4,
    kDriveCdRom = 5,
    kDriveRamDisk = 6,
};

// The texts of a drive type code: the volume list's picture key ("closed"
// for 0, 1 and codes no drive reports; "removable" for 2, which the list
// shows as "floppy" at 2,950,000 bytes or less) and the command line's name
// ("unknown" for 0 and unknown codes).
struct DriveTypeTexts {
    QLatin1String pictureKey;
    QLatin1String name;
};
[[nodiscard]] DriveTypeTexts driveTypeTexts(int code) noexcept;

// The two tables every catalog database holds from its creation.
inline constexpr const char* kIndexTable = "Index";
inline constexpr const char* kDescriptionTemp = "Description Temp";
inline constexpr const char* kHasChildrenView = "HasChildren";

// The tables a catalog may hold beside Index, Description Temp and its volume
// tables: the ones the store makes on demand. A catalog is opened only when
// its schema holds nothing else (store/SchemaCheck.h); a new kind of table
// is added here with the code that makes it. Their indexes are named with a
// leading "#". "Hashes", "Verifications" and "Verification Problems" belong
// to the content hashes.
inline constexpr const char* kAuxiliaryTables[] = {
    "#NameIndex", "#Orphan Descriptions", "#Volume Identity",
    "Hashes",     "Verifications",        "Verification Problems",
    "#Archives",  "#Volume Exclusions",   "#Media Details",
};

// Creates Index and Description Temp (with its index on path) in an empty database.
void createCatalogSchema(Database& db);

// The fixed rule that turns a volume id into its table name (documented in
// docs/catalog-schema.md): the id in lower case, prefixed with "v#" when it
// would name one of our own objects (Index, Description Temp, HasChildren),
// an engine object (sqlite_...), one of our indexes ("#...") or an id the
// rule already altered ("v#..."). The rule is one-to-one.
[[nodiscard]] QString volumeTableName(const QString& volumeId);

// A volume id's text from a medium's bytes, one-to-one: valid UTF-8 reads as
// itself, except that U+FFFD is doubled; each byte outside valid UTF-8 becomes
// U+FFFD and its value in two lower-case hex digits. So ids that differ only
// in such bytes keep different table names, and valid ids without U+FFFD keep
// the names they always had.
[[nodiscard]] QString volumeIdFromBytes(QByteArrayView bytes);

// True for names a volume table must never have; every operation that takes
// a table name refuses these, so no outside id can reach our own objects.
[[nodiscard]] bool isReservedTableName(const QString& tableName);

// Names of the two indexes of a volume table (index names are per database
// in SQLite, so each table's carry its name).
[[nodiscard]] QString keyIndexName(const QString& tableName);
[[nodiscard]] QString parentIndexName(const QString& tableName);

// Creates the volume table with the catalogue's columns, without indexes, so a
// bulk load can add them after the rows. Throws on a reserved name.
void createVolumeTable(Database& db, const QString& tableName);
// The entry's modification time (whole seconds since 1970, UTC) is the
// column MTIME after the catalogue's own; null when the walk could not tell.
// Tables made before it have no such column, so readers ask per table.
[[nodiscard]] bool hasDateColumn(Database& db, const QString& tableName);
// Creates KeyIndex (INDEXKEY, PARENT, HASCHILDREN) and the PARENT index.
void createVolumeIndexes(Database& db, const QString& tableName);

// Removes a volume: its Index rows, its indexes and its table. A missing row,
// index or table is no error. Reserved names are left alone. Runs on the given
// connection (inside the caller's transaction, if any).
void DropVolume(Database& db, const QString& tableName);
// The same on a freshly opened connection, in one transaction of its own.
void DropVolume(const QString& databasePath, const QString& tableName);

// Sets HASCHILDREN = 1 on every folder, other than the root, that holds a
// sub-folder, through the transient view HasChildren.
void MarkHasChildren(Database& db, const QString& tableName);

}  // namespace kadrix
