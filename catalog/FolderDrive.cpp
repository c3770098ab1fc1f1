#include "catalog/FolderDrive.h"

#include "catalog/LinuxDriveSystem.h"
#include "settings/IniFile.h"
#include "settings/IniFileLock.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "store/IndexRow.h"
#include "store/VolumeRows.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

namespace kadrix {

namespace {

const QString kUsedSuffix = QStringLiteral("Used");

QString usedKey(QChar letter) {
    return QString(letter.toLower()) + kUsedSuffix;
}

// The letter to give again when d: to z: are all taken: one whose folder is
// gone, else the one used least recently. A mounted medium keeps its letter:
// it would only take another one back at the next listing.
QChar letterToTakeBack(const std::vector<DriveInfo>& drives, const IniFile& ini) {
    QChar oldest;
    qint64 oldestUse = std::numeric_limits<qint64>::max();
    for (const DriveInfo& drive : drives) {
        const QChar letter = drive.letter.toLower();
        if (letter == QLatin1Char('c') || drive.medium)
            continue;
        if (!QFileInfo(drive.folder).isDir())
            return letter;
        const qint64 use = driveLastUse(ini, letter);
        if (use < oldestUse) {
            oldestUse = use;
            oldest = letter;
        }
    }
    return oldest;
}

}  // namespace

qint64 driveLastUse(const IniFile& ini, QChar letter) {
    const std::optional<QString> text = ini.read(LinuxDriveSystem::kDrivesSection, usedKey(letter));
    bool ok = false;
    const qint64 stamp = text ? text->toLongLong(&ok) : 0;
    return ok ? stamp : 0;
}

bool stampDriveUse(const QString& settingsPath, QChar letter) {
    const IniFileLock lock(settingsPath);
    IniFile ini(settingsPath);
    qint64 newest = 0;
    for (const QString& key : ini.keys(LinuxDriveSystem::kDrivesSection)) {
        if (key.size() == 1 + kUsedSuffix.size() && key.endsWith(kUsedSuffix, Qt::CaseInsensitive))
            newest = std::max(newest, driveLastUse(ini, key.at(0)));
    }
    // Strictly later than every stamp, so two uses in one millisecond (or a
    // clock set back) still keep their order.
    const qint64 stamp = std::max(QDateTime::currentMSecsSinceEpoch(), newest + 1);
    return ini.write(LinuxDriveSystem::kDrivesSection, usedKey(letter), QString::number(stamp));
}

bool releaseDriveLetter(const QString& settingsPath, QChar letter) {
    letter = letter.toLower();
    if (letter == QLatin1Char('c') || !letter.isLetter())
        return true;
    const IniFileLock lock(settingsPath);
    IniFile ini(settingsPath);
    const std::optional<QString> folder =
        ini.readWhole(LinuxDriveSystem::kDrivesSection, QString(letter));
    if (!folder || folder->isEmpty())
        return true;
    // An empty value names no folder: the letter is free for the next mapping.
    return ini.write(LinuxDriveSystem::kDrivesSection, QString(letter), QString()) &&
           ini.write(LinuxDriveSystem::kDrivesSection, usedKey(letter), QString());
}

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
    // From reading the letters taken to writing the new one: two runs at once
    // would otherwise both take the first free letter, and the last to write
    // would send the other's walk into its folder.
    const IniFileLock lock(settingsPath);
    std::set<QChar> used;
    for (const DriveInfo& drive : drives.drives()) {
        used.insert(drive.letter.toLower());
        const QString have = QFileInfo(drive.folder).canonicalFilePath();
        if (!have.isEmpty() && QDir::cleanPath(have) == wanted) {
            out.ok = true;
            out.letter = drive.letter.toLower();
            // Only the order of later take-backs depends on it.
            (void)stampDriveUse(settingsPath, out.letter);
            return out;
        }
    }
    for (char c = 'd'; c <= 'z'; ++c) {
        if (used.count(QLatin1Char(c)) == 0) {
            out.letter = QLatin1Char(c);
            break;
        }
    }
    IniFile ini(settingsPath);
    if (out.letter.isNull())
        out.letter = letterToTakeBack(drives.drives(), ini);
    if (out.letter.isNull()) {
        out.error = QStringLiteral("No drive letter is free for %1.").arg(wanted);
        return out;
    }
    errno = 0;
    if (!ini.write(LinuxDriveSystem::kDrivesSection, QString(out.letter), wanted) ||
        !stampDriveUse(settingsPath, out.letter)) {
        // The system's reason where the failed write left one (a full disk).
        const int error = errno;
        out.error = error != 0 ? QStringLiteral("Cannot save the drive letter for %1 in %2: %3.")
                                     .arg(wanted, settingsPath, systemReason(error))
                               : QStringLiteral("Cannot save the drive letter for %1 in %2.")
                                     .arg(wanted, settingsPath);
        out.letter = QChar();
        return out;
    }
    out.ok = true;
    out.added = true;
    return out;
}

QChar volumeDriveLetter(Database& db, const QString& tableName) {
    const std::optional<QString> root = VolumeRows::rootName(db, tableName);
    return root ? driveLetterOf(*root) : QChar();
}

QChar volumeDriveLetter(Database& db, const SchemaTableNames& tables, const QString& tableName) {
    const std::optional<QString> root = VolumeRows::rootName(db, tables, tableName);
    return root ? driveLetterOf(*root) : QChar();
}

bool releaseLetterIfUnused(Database& db, const QString& settingsPath, QChar letter) {
    letter = letter.toLower();
    if (letter.isNull())
        return true;
    const SchemaTableNames tables(db);
    for (const IndexRow& row : readIndexRows(db)) {
        if (volumeDriveLetter(db, tables, row.tableName) == letter)
            return true;
    }
    return releaseDriveLetter(settingsPath, letter);
}

}  // namespace kadrix
