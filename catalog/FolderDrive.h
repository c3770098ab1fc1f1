#pragma once

#include "catalog/DriveSystem.h"

#include <QChar>
#include <QString>

namespace kadrix {

class Database;
class IniFile;
class SchemaTableNames;

struct FolderDrive {
    bool ok = false;
    QChar letter;        // lower case
    bool added = false;  // a new letter was written to the settings file
    QString error;
};

// The drive letter that stands for a folder: the letter of a drive whose
// folder it is, else the first free letter from d: to z:, mapped to it in the
// section Drives of the settings file so that it keeps that letter. With
// every letter taken, a letter whose folder is gone is given again, else the
// one whose mapping was used least recently (never a mounted medium's): a
// letter only names a folder in paths, a volume is known by its marker.
// Every mapping handed out is stamped as used now.
[[nodiscard]] FolderDrive mapFolderToDrive(DriveSystem& drives, const QString& settingsPath,
                                           const QString& folder);

// Records in the section Drives that a letter's mapping is used now (the key
// "<letter>Used", in milliseconds since 1970, always later than every stamp
// already there). False when the settings file cannot be written.
[[nodiscard]] bool stampDriveUse(const QString& settingsPath, QChar letter);

// When a letter's mapping was last used (its "<letter>Used" stamp in the
// section Drives); 0, the oldest, when it was never stamped.
[[nodiscard]] qint64 driveLastUse(const IniFile& ini, QChar letter);

// Frees a letter's mapping (and its stamp) in the section Drives; c: and
// letters no mapping names are left alone. False when the file cannot be written.
[[nodiscard]] bool releaseDriveLetter(const QString& settingsPath, QChar letter);

// The letter a volume was catalogued under (its root row's "x:\"); null when
// the table has no such root. Throws DbError.
[[nodiscard]] QChar volumeDriveLetter(Database& db, const QString& tableName);
// The same for many volumes, the tables known from one read of the schema.
[[nodiscard]] QChar volumeDriveLetter(Database& db, const SchemaTableNames& tables,
                                      const QString& tableName);

// After a volume was deleted: frees its letter's mapping when no volume left
// in the catalog was catalogued under that letter. False only when the
// settings file cannot be written. Throws DbError.
[[nodiscard]] bool releaseLetterIfUnused(Database& db, const QString& settingsPath, QChar letter);

}  // namespace kadrix
