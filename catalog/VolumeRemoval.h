#pragma once

#include "volumes/VolumeCommands.h"

#include <QChar>
#include <QString>

namespace kadrix {

class Database;

struct VolumeRemoval {
    VolumeChange change;  // the delete itself
    QChar letterFreed;    // the drive letter given up with it; null when none
    QString warning;      // the letter could not be given up (the volume is gone all the same)
};

// Deletes a volume and, when no volume left was catalogued under its drive
// letter, frees that letter in the section Drives, so folders beyond z: can
// have it. The catalog change is one transaction; the settings file is
// written only after it committed.
[[nodiscard]] VolumeRemoval deleteVolumeFreeingLetter(Database& db, const QString& settingsPath,
                                                      const QString& tableName);

// The same on the catalog at databasePath, under the catalog's lock from the
// first look to the commit. It is looked at on a read-only handle first and
// opened for writing only when the volume is there: a delete of a volume that
// is gone (a failure: nothing was deleted) or of a reserved name leaves the
// file as it was, byte for byte and its time too.
[[nodiscard]] VolumeRemoval deleteVolumeFreeingLetter(const QString& databasePath,
                                                      const QString& settingsPath,
                                                      const QString& tableName);

}  // namespace kadrix
