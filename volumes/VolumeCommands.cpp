#include "volumes/VolumeCommands.h"

#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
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
        if (countIndexRows(db, t) != 0)
            return Outcome::failure(
                QStringLiteral("the Index row of \"%1\" could not be removed").arg(t));
        if (volumeTableExists(db, t))
            return Outcome::failure(QStringLiteral("the table \"%1\" could not be removed").arg(t));
        return Outcome::success(rows);
    });
}

RenameResult renameVolume(Database& db, const RenameRequest& request) {
    RenameResult result;
    if (request.newName.isEmpty()) {
        result.error = QStringLiteral("no new name given");
        return result;
    }
    static_cast<Outcome&>(result) = inTransaction(db, [&] {
        return Outcome::success(renameIndexRow(db, request.tableName, request.newName));
    });
    if (!result.ok)
        return result;
    // Equal names keep their table order in the list, whatever its AutoCap.
    try {
        for (const VolumeListEntry& other : loadVolumeList(db, false)) {
            if (other.tableName.compare(request.tableName, Qt::CaseInsensitive) != 0 &&
                other.name.compare(request.newName, Qt::CaseInsensitive) == 0)
                result.namesakes.push_back({other.tableName, other.name});
        }
    } catch (const DbError&) {
        // The rename is done; only the warning about namesakes is lost.
    }
    return result;
}

}  // namespace kadrix
