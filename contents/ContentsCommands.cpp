/*
 * Applies the two edits a volume table's entries can take, removing a subtree and replacing a
 * description. Both refuse a reserved table name before any store work starts, then run the change
 * inside inTransaction. A refusal comes back as an EntryChange carrying an error text, built by
 * the small helpers above the two commands.
 */
#include "contents/ContentsCommands.h"

#include "store/CatalogSchema.h"
#include "store/VolumeTable.h"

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
    // Key 1 is the root, so deleting its subtree would take every entry beneath it too.
    if (indexKey == 1)
        return failure(QStringLiteral("Cannot delete the root directory!"));
    return inTransaction(
        db, [&] { return success(VolumeTable(db, tableName).deleteSubtree(indexKey)); });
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
        const std::int64_t rows = VolumeTable(db, tableName).setDescription(indexKey, value);
        if (rows == 0)
            return failure(QStringLiteral("no entry %1 in \"%2\"").arg(indexKey).arg(tableName));
        EntryChange c = success(rows);
        // Read back after the write and within the same transaction, so the node's text is built
        // from the description just stored.
        c.node = loadEntry(db, tableName, indexKey);
        return c;
    });
}

}  // namespace kadrix
