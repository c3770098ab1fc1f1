/*
 * Fixes how a catalog is laid out in SQLite: it makes the base tables, turns a volume id into a
 * table name, and creates, finishes and removes volume tables. An id read as raw bytes passes
 * through volumeIdFromBytes and then volumeTableName before it names a table. A load creates the
 * table, inserts its rows and only then adds the indexes; MarkHasChildren needs the rows with
 * their ISDIR and PARENT values in place. The reserved-name test guards both creation, which
 * throws, and DropVolume, which returns without a change.
 */
#include "store/CatalogSchema.h"
#include "store/ArchiveRows.h"
#include "store/CatalogWriter.h"
#include "store/MediaDetails.h"
#include "store/NameIndex.h"
#include "store/Utf8.h"

namespace kadrix {

namespace {

const QString kAltered = QStringLiteral("v#");

QString q(const QString& name) {
    return quoteIdentifier(name);
}

// Creation and marking call this before any SQL is built, so a reserved or empty name fails with a
// DbError and changes nothing.
void requireVolumeTable(const QString& t) {
    if (isReservedTableName(t)) {
        throw DbError("\"" + t.toStdString() + "\" cannot name a volume table", 1);
    }
}

}  // namespace

void createCatalogSchema(Database& db) {
    // There is no IF NOT EXISTS here, so running this on a database that already holds these
    // tables is an error, not a silent reuse.
    db.execute(
        QStringLiteral("CREATE TABLE \"Index\" ("
                       "tablename TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, date TEXT, "
                       "size REAL, free REAL, used REAL, dirs INTEGER, files INTEGER, "
                       "volumetype INTEGER, version REAL);"
                       "CREATE INDEX \"#IndexTableName\" ON \"Index\" (tablename);"
                       "CREATE TABLE \"Description Temp\" ("
                       "path TEXT COLLATE NOCASE, description TEXT COLLATE NOCASE);"
                       "CREATE INDEX \"#DescriptionPath\" ON \"Description Temp\" (path);"));
}

DriveTypeTexts driveTypeTexts(int code) noexcept {
    switch (code) {
        case kDriveNoRoot:
            return {QLatin1String("closed"), QLatin1String("no root")};
        case kDriveRemovable:
            return {QLatin1String("removable"), QLatin1String("removable")};
        case kDriveFixed:
            return {QLatin1String("fixed"), QLatin1String("fixed")};
        case kDriveNetwork:
            return {QLatin1String("network"), QLatin1String("network")};
        case kDriveCdRom:
            return {QLatin1String("CD"), QLatin1String("CD-ROM")};
        case kDriveRamDisk:
            return {QLatin1String("ramdisk"), QLatin1String("RAM disk")};
        // Code 0 has no case of its own and lands here with unlisted values: 0 and 9 both give
        // "closed" and "unknown".
        default:
            return {QLatin1String("closed"), QLatin1String("unknown")};
    }
}

// The comparison is made in lower case because SQLite matches table names without regard to case.
// Auxiliary tables whose names start with "#" are caught by the prefix test; those without it,
// such as "Hashes", have to be spelled out, so a new one of that sort needs its own comparison
// here.
bool isReservedTableName(const QString& tableName) {
    const QString t = tableName.toLower();
    return t.isEmpty() || t == QLatin1String("index") || t == QLatin1String("description temp") ||
           t == QLatin1String("haschildren") || t.startsWith(QLatin1String("sqlite_")) ||
           t.startsWith(QLatin1Char('#')) || t == QLatin1String("hashes") ||
           t == QLatin1String("verifications") || t == QLatin1String("verification problems");
}

QString volumeTableName(const QString& volumeId) {
    const QString t = volumeId.toLower();
    // An empty id stays empty, which counts as reserved: createVolumeTable then throws and
    // DropVolume does nothing.
    if (t.isEmpty())
        return t;
    // Prefixing ids that already start with "v#" keeps altered names apart from real ones: "Index"
    // becomes "v#index", while an id that reads "v#index" becomes "v#v#index".
    if (isReservedTableName(t) || t.startsWith(kAltered))
        return kAltered + t;
    return t;
}

namespace {

// The length of the valid UTF-8 sequence at the start of bytes (no overlong
// forms, surrogates or values past U+10FFFF); 0 when there is none.
qsizetype validSequenceLength(QByteArrayView bytes) {
    char32_t cp = 0;
    return qsizetype(utf8Sequence(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  std::size_t(bytes.size()), cp));
}

}  // namespace

QString volumeIdFromBytes(QByteArrayView bytes) {
    static constexpr char16_t kMark = 0xFFFD;
    static constexpr char kHex[] = "0123456789abcdef";
    QString id;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype n = validSequenceLength(bytes.sliced(i));
        // Only one byte is consumed, so a cut-off sequence is escaped byte by byte: 41 E2 82 gives
        // "A", the mark, "e2", the mark, "82". The digits are lower case already, so
        // volumeTableName leaves them unchanged.
        if (n == 0) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            id += QChar(kMark);
            id += QLatin1Char(kHex[b >> 4]);
            id += QLatin1Char(kHex[b & 0xF]);
            ++i;
            continue;
        }
        const QString text = QString::fromUtf8(bytes.sliced(i, n));
        id += text;
        // After a mark comes either a hex digit (an escaped byte) or a second mark (a real
        // U+FFFD), so the two cases cannot be confused.
        if (text == QChar(kMark))
            id += QChar(kMark);
        i += n;
    }
    return id;
}

// Lower-casing makes creation and DropVolume arrive at the same name whatever case the caller
// uses: "Disk1" gives "#KeyIndex:disk1". Tables and indexes share one namespace in SQLite, and the
// leading "#" keeps this name clear of volume tables.
QString keyIndexName(const QString& tableName) {
    return QStringLiteral("#KeyIndex:") + tableName.toLower();
}

QString parentIndexName(const QString& tableName) {
    return QStringLiteral("#ParentIndex:") + tableName.toLower();
}

void createVolumeTable(Database& db, const QString& tableName) {
    requireVolumeTable(tableName);
    // INDEXKEY is unique in a volume table, so it doubles as the row id: rows
    // are stored in listing order and looked up by key without a second index.
    db.execute(QStringLiteral("CREATE TABLE %1 (INDEXKEY INTEGER PRIMARY KEY, "
                              "NAME TEXT COLLATE NOCASE, FILESIZE INTEGER, INDENTLEVEL INTEGER, "
                              "PARENT INTEGER, ISDIR INTEGER, HASCHILDREN INTEGER, "
                              "EXTENSION TEXT COLLATE NOCASE, DESCRIPTION TEXT COLLATE NOCASE, "
                              "PATH TEXT COLLATE NOCASE, MTIME INTEGER)")
                   .arg(q(tableName)));
}

bool hasDateColumn(Database& db, const QString& tableName) {
    Statement column = db.query(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = "
                                               "'MTIME' COLLATE NOCASE"),
                                {tableName});
    return !column.atEnd();
}

void createVolumeIndexes(Database& db, const QString& tableName) {
    requireVolumeTable(tableName);
    // A second call for the same table fails, since neither statement has IF NOT EXISTS.
    db.execute(QStringLiteral("CREATE INDEX %1 ON %2 (INDEXKEY, PARENT, HASCHILDREN)")
                   .arg(q(keyIndexName(tableName)), q(tableName)));
    db.execute(QStringLiteral("CREATE INDEX %1 ON %2 (PARENT)")
                   .arg(q(parentIndexName(tableName)), q(tableName)));
}

// The results of tryExecute are not checked, so a table this catalog lacks does not stop the steps
// after it. Callers who want the removal to be all or nothing must hold a transaction around the
// call.
void DropVolume(Database& db, const QString& tableName) {
    const QString t = tableName.toLower();
    if (isReservedTableName(t))
        return;
    db.tryExecute(QStringLiteral("DELETE FROM \"Index\" WHERE tablename = ?"), {t});
    dropNameIndex(db, t);
    // The archive marks, when the catalog has them (none: nothing to do).
    db.tryExecute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?")
                      .arg(q(QString::fromLatin1(kArchivesTable))),
                  {t});
    // Its photo and music details likewise: they belong to the rows dropped.
    db.tryExecute(QStringLiteral("DELETE FROM %1 WHERE tablename = ?")
                      .arg(q(QString::fromLatin1(kMediaDetailsTable))),
                  {t});
    db.tryExecute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(keyIndexName(t))));
    db.tryExecute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(parentIndexName(t))));
    // Only a table: a view or index of that name is not ours to drop.
    db.tryExecute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(t)));
}

void DropVolume(const QString& databasePath, const QString& tableName) {
    CatalogWriter writer = CatalogWriter::open(databasePath);
    Database& db = writer.db();
    // Declared after the writer, so the transaction ends before the connection closes and the lock
    // is released.
    Transaction tx(db);
    DropVolume(db, tableName);
    tx.commit();
}

void MarkHasChildren(Database& db, const QString& tableName) {
    requireVolumeTable(tableName);
    const QString t = q(tableName);
    // A view left by an interrupted run of an older catalogue goes first.
    db.tryExecute(QStringLiteral("DROP VIEW IF EXISTS main.HasChildren"));
    // CREATE TEMP VIEW fails if the name is taken, so a view left on this connection by a call
    // that threw before its own DROP VIEW has to go too.
    db.tryExecute(QStringLiteral("DROP VIEW IF EXISTS temp.HasChildren"));
    // A temporary view: it is never written into the catalog file.
    db.execute(QStringLiteral("CREATE TEMP VIEW HasChildren AS SELECT DISTINCT %1.ISDIR, "
                              "%1.PARENT FROM %1 WHERE ((%1.ISDIR = 1) AND (%1.PARENT > 1))")
                   .arg(t));
    // With folder 2 under root 1 and folder 5 under folder 2, the view yields only parent 2, so
    // row 2 is marked; folder 2's own parent, 1, fails the test PARENT > 1. Files are not counted,
    // and rows without sub-folders keep the value they had.
    db.execute(QStringLiteral("UPDATE %1 SET HASCHILDREN = 1 WHERE INDEXKEY IN "
                              "(SELECT PARENT FROM HasChildren)")
                   .arg(t));
    db.execute(QStringLiteral("DROP VIEW temp.HasChildren"));
}

}  // namespace kadrix
