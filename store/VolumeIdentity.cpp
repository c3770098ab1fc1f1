/*
 * Writes down how a volume can be recognised and finds its table name again from the same facts.
 * store() keeps one row per volume table; find() searches by the facts that count for the record's
 * kind, while ofTable() goes the other way, from table name to record. The kind is stored as a
 * word, so kindText() and kindOfText() must stay in step.
 */
#include "store/VolumeIdentity.h"

#include "store/Database.h"
#include "store/Statement.h"

namespace kadrix {

namespace {

// These words are stored in catalogs and compared by find(), so changing one would stop existing
// rows from matching. Folder leaves the switch and shares the final return.
QString kindText(VolumeIdentityRecord::Kind kind) {
    switch (kind) {
        case VolumeIdentityRecord::Kind::Uuid:
            return QStringLiteral("uuid");
        case VolumeIdentityRecord::Kind::Label:
            return QStringLiteral("label");
        case VolumeIdentityRecord::Kind::Folder:
            break;
    }
    return QStringLiteral("folder");
}

// Any text other than the two words tested, an unknown one included, reads as Folder.
VolumeIdentityRecord::Kind kindOfText(const QString& text) {
    if (text == QLatin1String("uuid"))
        return VolumeIdentityRecord::Kind::Uuid;
    if (text == QLatin1String("label"))
        return VolumeIdentityRecord::Kind::Label;
    return VolumeIdentityRecord::Kind::Folder;
}

// The name holds a "#" and a space, so SQL accepts it only in quotes.
QString table() {
    return QStringLiteral("\"%1\"").arg(QLatin1String(VolumeIdentity::kTable));
}

}  // namespace

std::optional<QString> VolumeIdentity::find(Database& db, const VolumeIdentityRecord& identity) {
    if (!db.tableExists(QLatin1String(kTable)))
        return std::nullopt;
    using Kind = VolumeIdentityRecord::Kind;
    // Kind is part of each search, so a row stored as label is not found by a uuid record even if
    // its uuid column agrees. The value for kind is bound first, ahead of those for the condition
    // added below.
    const QString select =
        QStringLiteral("SELECT tablename FROM %1 WHERE kind = ? AND ").arg(table());
    const QString order = QStringLiteral(" ORDER BY tablename LIMIT 1");
    const QString kind = kindText(identity.kind);
    // A Statement has no public default constructor, so the lambda lets the switch choose the
    // query that initialises it.
    Statement st = [&] {
        switch (identity.kind) {
            case Kind::Uuid:
                // The uuid column has no collation of its own, so NOCASE is asked for here: "ab12"
                // finds "AB12". Label and fingerprint below keep the exact comparison.
                return db.query(select + QStringLiteral("uuid = ? COLLATE NOCASE") + order,
                                {kind, identity.uuid});
            case Kind::Label:
                return db.query(select + QStringLiteral("label = ? AND fingerprint = ?") + order,
                                {kind, identity.label, identity.fingerprint});
            case Kind::Folder:
                break;
        }
        // All three must agree: the same device and inode with a changed root listing, and so
        // another fingerprint, is no match.
        return db.query(
            select + QStringLiteral("device = ? AND inode = ? AND fingerprint = ?") + order,
            {kind, identity.device, identity.inode, identity.fingerprint});
    }();
    if (st.atEnd())
        return std::nullopt;
    return st.toString(0);
}

std::optional<VolumeIdentityRecord> VolumeIdentity::ofTable(Database& db,
                                                            const QString& tableName) {
    if (!db.tableExists(QLatin1String(kTable)))
        return std::nullopt;
    // The table name is the primary key, so at most one row can match. The reads below go by
    // position in this SELECT list, from 0 for tablename to 6 for fingerprint.
    Statement st = db.query(QStringLiteral("SELECT tablename, kind, uuid, label, device, inode, "
                                           "fingerprint FROM %1 WHERE tablename = ? LIMIT 1")
                                .arg(table()),
                            {tableName.toLower()});
    if (st.atEnd())
        return std::nullopt;
    VolumeIdentityRecord r;
    r.tableName = st.toString(0);
    r.kind = kindOfText(st.toString(1));
    r.uuid = st.toString(2);
    r.label = st.toString(3);
    r.device = st.toString(4);
    r.inode = st.toInt64(5);
    r.fingerprint = st.toString(6);
    return r;
}

void VolumeIdentity::store(Database& db, const VolumeIdentityRecord& identity) {
    // Compared byte for byte: a label "Photos" is not "PHOTOS".
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (tablename TEXT PRIMARY KEY COLLATE "
                              "NOCASE, kind TEXT NOT NULL, uuid TEXT, label TEXT, device TEXT, "
                              "inode INTEGER, fingerprint TEXT)")
                   .arg(table()));
    // REPLACE deletes the row with the same tablename and inserts a whole new one, so nothing of
    // the old identity remains. The fields are written whatever the kind is; find() decides which
    // of them count.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO %1 (tablename, kind, uuid, label, device, "
                              "inode, fingerprint) VALUES (?, ?, ?, ?, ?, ?, ?)")
                   .arg(table()),
               {identity.tableName.toLower(), kindText(identity.kind), identity.uuid,
                identity.label, identity.device, identity.inode, identity.fingerprint});
}

}  // namespace kadrix
