/*
 * Stores the folder patterns of each volume as a compact JSON array, in one row keyed by the
 * lower-cased table name. remember() makes the table and writes the row, read() parses it back,
 * and forgetVolume() deletes it. Reading and deleting leave a catalog without the table as it is.
 */
#include "store/VolumeExclusions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kadrix {

namespace {

QString table() {
    return quoteIdentifier(QString::fromLatin1(kVolumeExclusionsTable));
}

}  // namespace

std::optional<QStringList> VolumeExclusions::read(Database& db, const QString& tableName) {
    if (!db.tableExists(QString::fromLatin1(kVolumeExclusionsTable)))
        return std::nullopt;
    Statement s =
        db.query(QStringLiteral("SELECT patterns FROM %1 WHERE tablename = ?").arg(table()),
                 {tableName.toLower()});
    if (s.atEnd() || s.isNull(0))
        return std::nullopt;
    // A catalog may come from anyone: only an array of texts is a list.
    const QJsonDocument doc = QJsonDocument::fromJson(s.toBytes(0));
    // Malformed JSON gives a null document, which is no array either, so both cases end here. A
    // stored [] passes and returns an empty list, which differs from nullopt.
    if (!doc.isArray())
        return std::nullopt;
    QStringList patterns;
    for (const QJsonValue& value : doc.array()) {
        // One entry of another type rejects the whole list: ["a", 1] gives nullopt, not just "a".
        if (!value.isString())
            return std::nullopt;
        patterns << value.toString();
    }
    return patterns;
}

void VolumeExclusions::remember(Database& db, const QString& tableName,
                                const QStringList& patterns) {
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tablename TEXT PRIMARY KEY COLLATE "
                              "NOCASE NOT NULL, patterns TEXT NOT NULL)")
                   .arg(table()),
               {});
    const QByteArray json =
        QJsonDocument(QJsonArray::fromStringList(patterns)).toJson(QJsonDocument::Compact);
    // The primary key on tablename raises the conflict, and excluded stands for the row that was
    // about to be inserted. A second call for a volume thus overwrites its patterns and leaves one
    // row.
    db.execute(QStringLiteral("INSERT INTO %1 (tablename, patterns) VALUES (?, ?) ON CONFLICT "
                              "(tablename) DO UPDATE SET patterns = excluded.patterns")
                   .arg(table()),
               {tableName.toLower(), QString::fromUtf8(json)});
}

void VolumeExclusions::forgetVolume(Database& db, const QString& tableName) {
    if (!db.tableExists(QString::fromLatin1(kVolumeExclusionsTable)))
        return;
    db.execute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?").arg(table()),
               {tableName.toLower()});
}

}  // namespace kadrix
