#include "catalog/VolumeRemoval.h"

#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "settings/IniFile.h"
#include "store/CatalogSchema.h"
#include "store/CatalogWriter.h"
#include "store/Database.h"
#include "store/IndexRow.h"
#include "store/VolumeTable.h"

namespace kadrix {

namespace {

bool isMapped(const QString& settingsPath, QChar letter) {
    const auto folder = IniFile(settingsPath)
                            .readWhole(LinuxDriveSystem::kDrivesSection, QString(letter.toLower()));
    return folder && !folder->isEmpty();
}

}  // namespace

VolumeRemoval deleteVolumeFreeingLetter(Database& db, const QString& settingsPath,
                                        const QString& tableName) {
    VolumeRemoval out;
    // Read before the table goes: its root row names the letter.
    QChar letter;
    try {
        letter = volumeDriveLetter(db, tableName);
    } catch (const DbError&) {
        // A table without a readable root row holds no letter to give up.
    }
    out.change = deleteVolume(db, tableName);
    if (!out.change.ok || letter.isNull() || letter.toLower() == QLatin1Char('c'))
        return out;
    const bool wasMapped = isMapped(settingsPath, letter);
    try {
        if (!releaseLetterIfUnused(db, settingsPath, letter)) {
            out.warning = QStringLiteral("The drive letter %1: could not be freed in %2.")
                              .arg(letter.toLower(), settingsPath);
        } else if (wasMapped && !isMapped(settingsPath, letter)) {
            out.letterFreed = letter.toLower();
        }
    } catch (const DbError& e) {
        out.warning = e.message();
    }
    return out;
}

VolumeRemoval deleteVolumeFreeingLetter(const QString& databasePath, const QString& settingsPath,
                                        const QString& tableName) {
    VolumeRemoval out;
    if (isReservedTableName(tableName.toLower())) {
        out.change =
            Outcome::failure(QStringLiteral("\"%1\" is not a volume table").arg(tableName));
        return out;
    }
    try {
        // Held from the look to the commit, as every writer holds it.
        const std::unique_ptr<CatalogLock> lock = lockCatalogForWriting(databasePath);
        {
            Database look = Database::openForReading(databasePath);
            if (countIndexRows(look, tableName.toLower()) == 0 &&
                !volumeTableExists(look, tableName)) {
                // Gone already (another run deleted it, or a new catalog
                // took the place): nothing to write, and nothing was deleted.
                out.change = Outcome::failure(
                    QStringLiteral("the volume is no longer in the catalog (table %1)")
                        .arg(tableName));
                return out;
            }
        }
        Database db = Database::open(databasePath);
        return deleteVolumeFreeingLetter(db, settingsPath, tableName);
    } catch (const DbError& e) {
        out.change = Outcome::failure(e.message());
        return out;
    }
}

}  // namespace kadrix
