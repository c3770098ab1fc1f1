#include "volumes/VolumeCommands.h"

#include "store/CatalogSchema.h"
#include "store/CatalogWriter.h"
#include "store/ContentHashes.h"
#include "store/IndexRow.h"
#include "store/Verifications.h"
#include "store/VolumeExclusions.h"
#include "store/VolumeTable.h"
#include "volumes/VolumeList.h"

namespace kadrix {

VolumeChange deleteVolume(Database& db, const QString& tableName) {
    const QString t = tableName.toLower();
    if (isReservedTableName(t))
        return Outcome::failure(QStringLiteral("\"%1\" is not a volume table").arg(tableName));
    return inTransaction(db, [&] {
        const std::int64_t rows = countIndexRows(db, t);
        // DropVolume ignores every error of its removals, so what it left is
        // checked here: a delete that did not happen is not reported as done.
        DropVolume(db, t);
        // The removal's own failure (a full disk) says why, where there was one.
        const auto notRemoved = [&](const QString& what) {
            const QString why = db.lastIgnoredFailure();
            return Outcome::failure(why.isEmpty()
                                        ? what + QStringLiteral(" could not be removed")
                                        : what + QStringLiteral(" could not be removed: ") + why);
        };
        // A re-catalogue keeps a volume's hashes for reuse; its deletion does not.
        ContentHashes::forgetVolume(db, t);
        Verifications::forgetVolume(db, t);
        VolumeExclusions::forgetVolume(db, t);
        if (countIndexRows(db, t) != 0)
            return notRemoved(QStringLiteral("the Index row of \"%1\"").arg(t));
        if (volumeTableExists(db, t))
            return notRemoved(QStringLiteral("the table \"%1\"").arg(t));
        return Outcome::success(rows);
    });
}

std::vector<VolumeNamesake> findNamesakes(Database& db, const QString& tableName,
                                          const QString& name) {
    std::vector<VolumeNamesake> out;
    // Equal names keep their table order in the list, whatever its AutoCap.
    for (const VolumeListEntry& other : loadVolumeList(db, false)) {
        if (other.tableName.compare(tableName, Qt::CaseInsensitive) != 0 &&
            other.name.compare(name, Qt::CaseInsensitive) == 0)
            out.push_back({other.tableName, other.name});
    }
    return out;
}

namespace {

QString takenBy(const std::vector<VolumeNamesake>& namesakes) {
    QStringList who;
    for (const VolumeNamesake& other : namesakes)
        who << QStringLiteral("\"%1\" (table %2)").arg(other.name, other.tableName);
    return QStringLiteral("volume %1 has that name already").arg(who.join(QStringLiteral(", ")));
}

}  // namespace

RenameResult renameVolume(Database& db, const RenameRequest& request) {
    RenameResult result;
    if (request.newName.isEmpty()) {
        result.error = QStringLiteral("no new name given");
        return result;
    }
    result = inTransaction(db, [&] {
        RenameResult r;
        r.namesakes = findNamesakes(db, request.tableName, request.newName);
        if (!r.namesakes.empty() && !request.shareName) {
            r.nameTaken = true;
            r.error = takenBy(r.namesakes);
            return r;
        }
        static_cast<Outcome&>(r) =
            Outcome::success(renameIndexRow(db, request.tableName, request.newName));
        return r;
    });
    return result;
}

RenameResult renameVolumeInCatalog(const QString& databasePath, const RenameRequest& request) {
    RenameResult result;
    if (request.newName.isEmpty()) {
        result.error = QStringLiteral("no new name given");
        return result;
    }
    try {
        // Held from the look to the commit: a delete or a compaction in
        // between would leave the rename said done with nothing renamed.
        const std::unique_ptr<CatalogLock> lock = lockCatalogForWriting(databasePath);
        {
            Database look = Database::openForReading(databasePath);
            const std::optional<IndexRow> row = IndexRowLookup(look).find(request.tableName);
            if (!row) {
                result.error = QStringLiteral("the volume is no longer in the catalog (table %1)")
                                   .arg(request.tableName);
                return result;
            }
            if (row->name == request.newName) {
                // Nothing to change: not a byte is written.
                static_cast<Outcome&>(result) = Outcome::success(0);
                return result;
            }
            result.namesakes = findNamesakes(look, request.tableName, request.newName);
            if (!result.namesakes.empty() && !request.shareName) {
                result.nameTaken = true;
                result.error = takenBy(result.namesakes);
                return result;
            }
        }
        Database db = Database::open(databasePath);
        return renameVolume(db, request);
    } catch (const DbError& e) {
        result = RenameResult{};
        result.error = e.message();
        return result;
    }
}

}  // namespace kadrix
