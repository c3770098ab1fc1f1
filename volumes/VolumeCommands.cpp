#include "volumes/VolumeCommands.h"

#include "store/CatalogSchema.h"

namespace kadrix {

namespace {

VolumeChange failure(const QString& error) {
    VolumeChange c;
    c.error = error;
    return c;
}

std::int64_t indexRowsOf(Database& db, const QString& tableName) {
    Statement st =
        db.query(QStringLiteral("SELECT count(*) FROM \"Index\" WHERE tablename = ?"), {tableName});
    return st.toInt64(0);
}

}  // namespace

VolumeChange deleteVolume(Database& db, const QString& tableName) {
    const QString t = tableName.toLower();
    if (isReservedTableName(t)) {
        return failure(QStringLiteral("\"%1\" is not a volume table").arg(tableName));
    }
    try {
        Transaction tx(db);
        const std::int64_t rows = indexRowsOf(db, t);
        // DropVolume ignores every error of its removals, so what it left is
        // checked here: a delete that did not happen is not reported as done.
        DropVolume(db, t);
        if (indexRowsOf(db, t) != 0) {
            return failure(QStringLiteral("the Index row of \"%1\" could not be removed").arg(t));
        }
        Statement left =
            db.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? "
                                    "COLLATE NOCASE"),
                     {t});
        if (!left.atEnd()) {
            return failure(QStringLiteral("the table \"%1\" could not be removed").arg(t));
        }
        tx.commit();
        VolumeChange c;
        c.ok = true;
        c.rows = rows;
        return c;
    } catch (const DbError& e) {
        return failure(QString::fromStdString(e.what()));
    }
}

VolumeChange renameVolume(Database& db, const QString& tableName, const QString& newName) {
    if (newName.isEmpty())
        return failure(QStringLiteral("no new name given"));
    try {
        Transaction tx(db);
        db.execute(QStringLiteral("UPDATE \"Index\" SET name = ? WHERE tablename = ?"),
                   {newName, tableName});
        const std::int64_t rows = db.changes();
        tx.commit();
        VolumeChange c;
        c.ok = true;
        c.rows = rows;
        return c;
    } catch (const DbError& e) {
        return failure(QString::fromStdString(e.what()));
    }
}

}  // namespace kadrix
