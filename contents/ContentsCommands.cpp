#include "contents/ContentsCommands.h"

#include "store/CatalogSchema.h"

namespace kadrix {

namespace {

EntryChange failure(const QString& error) {
    EntryChange c;
    c.error = error;
    return c;
}

EntryChange success(std::int64_t rows) {
    EntryChange c;
    c.ok = true;
    c.rows = rows;
    return c;
}

QString refusal(const QString& tableName) {
    return QStringLiteral("\"%1\" is not a volume table").arg(tableName);
}

}  // namespace

EntryChange DeleteEntry(Database& db, const DeleteEntryRequest& request) {
    const QString& tableName = request.tableName;
    const std::int64_t indexKey = request.indexKey;
    if (isReservedTableName(tableName))
        return failure(refusal(tableName));
    if (indexKey == 1)
        return failure(QStringLiteral("Cannot delete the root directory!"));
    const QString t = quoteIdentifier(tableName);
    return inTransaction(db, [&] {
        // The whole subtree, walked down the PARENT index. UNION (not UNION
        // ALL) stops at a key already seen, so a damaged table whose PARENT
        // links form a loop cannot make the walk endless.
        db.execute(QStringLiteral("WITH RECURSIVE subtree(k) AS (SELECT ?1 UNION "
                                  "SELECT e.INDEXKEY FROM %1 AS e JOIN subtree ON e.PARENT = "
                                  "subtree.k) DELETE FROM %1 WHERE INDEXKEY IN subtree")
                       .arg(t),
                   {indexKey});
        return success(db.changes());
    });
}

EntryChange EditDescription(Database& db, const DescribeRequest& request) {
    const QString& tableName = request.tableName;
    const std::int64_t indexKey = request.indexKey;
    const QString& description = request.description;
    if (isReservedTableName(tableName))
        return failure(refusal(tableName));
    return inTransaction(db, [&] {
        // A deleted description is the empty text, never NULL.
        const QString value = description.isNull() ? QStringLiteral("") : description;
        db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = ? WHERE INDEXKEY = ?")
                       .arg(quoteIdentifier(tableName)),
                   {value, indexKey});
        const std::int64_t rows = db.changes();
        if (rows == 0)
            return failure(QStringLiteral("no entry %1 in \"%2\"").arg(indexKey).arg(tableName));
        EntryChange c = success(rows);
        c.node = loadEntry(db, tableName, indexKey);
        return c;
    });
}

}  // namespace kadrix
