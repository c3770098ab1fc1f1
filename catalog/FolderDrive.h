#pragma once

#include "catalog/DriveSystem.h"

#include <QChar>
#include <QString>

namespace kadrix {

struct FolderDrive {
    bool ok = false;
    QChar letter;        // lower case
    bool added = false;  // a new letter was written to the settings file
    QString error;
};

// The drive letter that stands for a folder: the letter of a drive whose
// folder it is, else the first free letter from d: to z:, mapped to it in the
// section Drives of the settings file so that it keeps that letter.
[[nodiscard]] FolderDrive mapFolderToDrive(DriveSystem& drives, const QString& settingsPath,
                                           const QString& folder);

}  // namespace kadrix
