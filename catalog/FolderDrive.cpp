#include "catalog/FolderDrive.h"

#include "catalog/LinuxDriveSystem.h"
#include "settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace kadrix {

FolderDrive mapFolderToDrive(DriveSystem& drives, const QString& settingsPath,
                             const QString& folder) {
    FolderDrive out;
    const QFileInfo info(folder);
    if (!info.isDir()) {
        out.error = QStringLiteral("\"%1\" is not a folder.").arg(folder);
        return out;
    }
    // The real path, so that a link or "a/../b" finds the letter already given.
    const QString wanted = QDir::cleanPath(info.canonicalFilePath());
    std::set<QChar> used;
    for (const DriveInfo& drive : drives.drives()) {
        used.insert(drive.letter.toLower());
        const QString have = QFileInfo(drive.folder).canonicalFilePath();
        if (!have.isEmpty() && QDir::cleanPath(have) == wanted) {
            out.ok = true;
            out.letter = drive.letter.toLower();
            return out;
        }
    }
    for (char c = 'd'; c <= 'z'; ++c) {
        if (used.count(QLatin1Char(c)) == 0) {
            out.letter = QLatin1Char(c);
            break;
        }
    }
    // With every letter taken, a letter whose folder is gone is free again.
    if (out.letter.isNull()) {
        for (const DriveInfo& drive : drives.drives()) {
            if (drive.letter != QLatin1Char('c') && !QFileInfo(drive.folder).isDir()) {
                out.letter = drive.letter.toLower();
                break;
            }
        }
    }
    if (out.letter.isNull()) {
        out.error = QStringLiteral("No drive letter is free for %1.").arg(wanted);
        return out;
    }
    IniFile ini(settingsPath);
    if (!ini.write(LinuxDriveSystem::kDrivesSection, QString(out.letter), wanted)) {
        out.error =
            QStringLiteral("Cannot save the drive letter for %1 in %2.").arg(wanted, settingsPath);
        out.letter = QChar();
        return out;
    }
    out.ok = true;
    out.added = true;
    return out;
}

}  // namespace kadrix
