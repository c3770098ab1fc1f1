#include "store/CatalogSchema.h"
#include "store/IndexRow.h"
#include "store/VolumeExclusions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

namespace {

// An Index row with a table name and a name, every figure zero.
kadrix::IndexRow namedRow(const QString& tableName, const QString& name = QString()) {
    kadrix::IndexRow row;
    row.tableName = tableName;
    row.name = name;
    return row;
}

}  // namespace

namespace {

// A catalog database with the two standing tables, one description and one volume.
QString makeCatalog(const QTemporaryDir& dir, const QString& name) {
    const QString p = dir.filePath(name);
    QFile::remove(p);
    Database db = Database::create(p);
    createCatalogSchema(db);
    db.execute(QStringLiteral("INSERT INTO \"Description Temp\" VALUES ('\\\\a', 'keep me')"));
    insertIndexRow(db, namedRow(QStringLiteral("other"), QStringLiteral("Other")));
    createVolumeTable(db, QStringLiteral("other"));
    createVolumeIndexes(db, QStringLiteral("other"));
    return p;
}

QStringList columns(Database& db, const QString& table) {
    QStringList out;
    Statement rs = db.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    for (; !rs.atEnd(); rs.next())
        out << rs.toString(0);
    return out;
}

std::int64_t count(Database& db, const QString& sql) {
    Statement rs = db.query(sql);
    return rs.toInt64(0);
}

// Rows (INDEXKEY, PARENT, ISDIR) of a folder shape; the root is row 1.
struct Row {
    int key, parent, isDir;
};

}  // namespace

class TestCatalogSchema : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void templateHasBothTablesWithTheirColumns() {
        const QString tpl = QStringLiteral(KADRIX_BIN_DIR "/dist.tpl");
        QVERIFY2(QFile::exists(tpl), qPrintable(tpl));
        Database db = Database::open(tpl);
        QCOMPARE(columns(db, QStringLiteral("Index")),
                 QStringList({"tablename", "name", "date", "size", "free", "used", "dirs", "files",
                              "volumetype", "version"}));
        QCOMPARE(columns(db, QStringLiteral("Description Temp")),
                 QStringList({"path", "description"}));
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM \"Index\"")), 0);
        // The description lookup of a re-catalogue goes through an index on path.
        Statement plan = db.query(QStringLiteral(
            "EXPLAIN QUERY PLAN SELECT * FROM \"Description Temp\" WHERE path = 'x'"));
        QVERIFY(plan.toString(QStringLiteral("detail")).contains(QLatin1String("INDEX")));
    }

    void volumeTableColumnsAndIndexes() {
        const QString p = makeCatalog(m_dir, QStringLiteral("columns.mdb"));
        Database db = Database::open(p);
        QCOMPARE(columns(db, QStringLiteral("other")),
                 QStringList({"INDEXKEY", "NAME", "FILESIZE", "INDENTLEVEL", "PARENT", "ISDIR",
                              "HASCHILDREN", "EXTENSION", "DESCRIPTION", "PATH", "MTIME"}));
        QVERIFY(hasDateColumn(db, QStringLiteral("other")));
        Statement idx =
            db.query(QStringLiteral("SELECT group_concat(name, ',') FROM pragma_index_info(?)"),
                     {keyIndexName(QStringLiteral("other"))});
        QCOMPARE(idx.toString(0), QStringLiteral("INDEXKEY,PARENT,HASCHILDREN"));
        Statement plan =
            db.query(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM other WHERE PARENT = 5"));
        QVERIFY(plan.toString(QStringLiteral("detail")).contains(QLatin1String("INDEX")));
        // Text compares without regard to case.
        db.execute(QStringLiteral("INSERT INTO other (INDEXKEY, NAME) VALUES (1, 'Readme')"));
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM other WHERE NAME = 'README'")), 1);
    }

    void tableNameRule_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("table");
        QTest::newRow("digits") << "28957904"
                                << "28957904";
        QTest::newRow("upper") << "MyDisk"
                               << "mydisk";
        QTest::newRow("index") << "index"
                               << "v#index";
        QTest::newRow("Index") << "Index"
                               << "v#index";
        QTest::newRow("description temp") << "Description Temp"
                                          << "v#description temp";
        QTest::newRow("haschildren") << "HasChildren"
                                     << "v#haschildren";
        QTest::newRow("sqlite_master") << "sqlite_master"
                                       << "v#sqlite_master";
        QTest::newRow("SQLITE_x") << "SQLITE_sequence"
                                  << "v#sqlite_sequence";
        QTest::newRow("our index prefix") << "#KeyIndex:abc"
                                          << "v##keyindex:abc";
        QTest::newRow("already altered") << "v#index"
                                         << "v#v#index";
        QTest::newRow("bracket") << "a]b"
                                 << "a]b";
        QTest::newRow("quote") << "a\"b"
                               << "a\"b";
        QTest::newRow("injection") << "x'; drop table [Index]; --"
                                   << "x'; drop table [index]; --";
        QTest::newRow("index with blank") << "index "
                                          << "index ";
        QTest::newRow("hashes") << "Hashes"
                                << "v#hashes";
        QTest::newRow("verification problems") << "VERIFICATION problems"
                                               << "v#verification problems";
    }
    void tableNameRule() {
        QFETCH(QString, id);
        QFETCH(QString, table);
        QCOMPARE(volumeTableName(id), table);
        QVERIFY(!isReservedTableName(volumeTableName(id)));
    }

    void idFromBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << QByteArray("28957904") << "28957904";
        QTest::newRow("valid accents") << QByteArray("caf\xC3\xA9") << QStringLiteral("caf\u00E9");
        QTest::newRow("four-byte character")
            << QByteArray("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("lone byte") << QByteArray("x\xE9") << QStringLiteral("x\uFFFDe9");
        QTest::newRow("another lone byte") << QByteArray("x\xE8") << QStringLiteral("x\uFFFDe8");
        QTest::newRow("replacement character doubled")
            << QByteArray("x\xEF\xBF\xBD") << QStringLiteral("x\uFFFD\uFFFD");
        QTest::newRow("overlong NUL")
            << QByteArray("\xC0\x80") << QStringLiteral("\uFFFDc0\uFFFD80");
        QTest::newRow("surrogate")
            << QByteArray("\xED\xA0\x80") << QStringLiteral("\uFFFDed\uFFFDa0\uFFFD80");
        QTest::newRow("cut sequence")
            << QByteArray("\xE2\x82") << QStringLiteral("\uFFFDe2\uFFFD82");
        QTest::newRow("past U+10FFFF")
            << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\uFFFDf4\uFFFD90\uFFFD80\uFFFD80");
    }
    void idFromBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, id);
        QCOMPARE(volumeIdFromBytes(bytes), id);
    }
    // Byte strings that a lossy decoding, or a careless escape, would merge.
    void idFromBytesIsOneToOne() {
        const QList<QByteArray> ids = {"x\xE9",
                                       "x\xE8",
                                       "x\xEF\xBF\xBD",
                                       "x\xEF\xBF\xBD"
                                       "e9",
                                       "x\xEF\xBF\xBD\xE9",
                                       "x\xE9\xE9",
                                       "x",
                                       "xe9",
                                       "\xE9",
                                       "x\xC3\xA9",
                                       "x\xC3",
                                       "x\xC3\xC3\xA9"};
        QSet<QString> tables;
        for (const QByteArray& bytes : ids)
            tables.insert(volumeTableName(volumeIdFromBytes(bytes)));
        QCOMPARE(tables.size(), ids.size());
    }

    void hostileIdsNeverTouchOurObjects_data() {
        QTest::addColumn<QString>("id");
        for (const char* id :
             {"index", "Description Temp", "HasChildren", "sqlite_master", "a]b", "a\"b",
              "x'; drop table [Index]; --", "#KeyIndex:other", "v#index"}) {
            QTest::newRow(id) << QString::fromUtf8(id);
        }
    }
    void hostileIdsNeverTouchOurObjects() {
        QFETCH(QString, id);
        const QString p = makeCatalog(m_dir, QStringLiteral("hostile.mdb"));
        Database db = Database::open(p);
        const QString t = volumeTableName(id);
        createVolumeTable(db, t);
        createVolumeIndexes(db, t);
        db.execute(QStringLiteral("INSERT INTO %1 (INDEXKEY, PARENT, ISDIR) VALUES (1, 0, 1)")
                       .arg(quoteIdentifier(t)));
        MarkHasChildren(db, t);
        insertIndexRow(db, namedRow(t, QStringLiteral("x")));
        QVERIFY(db.tableExists(t));
        DropVolume(db, t);
        QVERIFY(!db.tableExists(t));
        // The id as it came from the medium, unaltered, is refused or names no object of ours.
        DropVolume(db, id);
        QVERIFY(db.tableExists(QStringLiteral("Index")));
        QVERIFY(db.tableExists(QStringLiteral("Description Temp")));
        QVERIFY(db.tableExists(QStringLiteral("other")));
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM \"Index\"")), 1);
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM \"Description Temp\"")), 1);
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ?1")),
                 0);
    }

    void reservedNamesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("index") << "INDEX";
        QTest::newRow("temp") << "description temp";
        QTest::newRow("view") << "haschildren";
        QTest::newRow("engine") << "Sqlite_Master";
        QTest::newRow("our index") << "#keyindex:other";
        QTest::newRow("hashes") << "hashes";
        QTest::newRow("verifications") << "Verifications";
        QTest::newRow("empty") << "";
    }
    void reservedNamesAreRefused() {
        QFETCH(QString, name);
        const QString p = makeCatalog(m_dir, QStringLiteral("refused.mdb"));
        Database db = Database::open(p);
        QVERIFY(isReservedTableName(name));
        QVERIFY_THROWS_EXCEPTION(DbError, createVolumeTable(db, name));
        QVERIFY_THROWS_EXCEPTION(DbError, MarkHasChildren(db, name));
        DropVolume(db, name);
        QVERIFY(db.tableExists(QStringLiteral("Index")));
        QVERIFY(db.tableExists(QStringLiteral("Description Temp")));
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM \"Index\"")), 1);
    }

    // A volume's remembered folder list: kept in order per volume (its name in
    // any case), replaced by the next; a stored value that is not a list of
    // texts (a catalog may come from anyone) is no list. The catalog with the
    // table opens as ours.
    void volumeExclusions_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("isList");
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("texts") << QByteArray("[\"b*\", \"a/c\", \"x\\\"y\"]") << true
                               << QStringList{"b*", "a/c", "x\"y"};
        QTest::newRow("empty list") << QByteArray("[]") << true << QStringList{};
        QTest::newRow("not JSON") << QByteArray("cache") << false << QStringList{};
        QTest::newRow("object") << QByteArray("{\"a\": \"b\"}") << false << QStringList{};
        QTest::newRow("a number in it") << QByteArray("[\"a\", 1]") << false << QStringList{};
    }
    void volumeExclusions() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, isList);
        QFETCH(QStringList, patterns);
        const QString p = makeCatalog(m_dir, QStringLiteral("exclusions.mdb"));
        {
            Database db = Database::open(p);
            QCOMPARE(VolumeExclusions::read(db, QStringLiteral("other")), std::nullopt);
            VolumeExclusions::remember(db, QStringLiteral("Other"), {QStringLiteral("first")});
            VolumeExclusions::remember(db, QStringLiteral("OTHER"),
                                       {QStringLiteral("z"), QStringLiteral("a")});
            QCOMPARE(VolumeExclusions::read(db, QStringLiteral("other")),
                     std::optional<QStringList>(QStringList{"z", "a"}));
            QCOMPARE(VolumeExclusions::read(db, QStringLiteral("another")), std::nullopt);
            db.execute(QStringLiteral("UPDATE \"#Volume Exclusions\" SET patterns = ?"),
                       {QString::fromUtf8(stored)});
        }
        Database db = Database::open(p);
        const std::optional<QStringList> read = VolumeExclusions::read(db, QStringLiteral("other"));
        QCOMPARE(read.has_value(), isList);
        QCOMPARE(read.value_or(QStringList{}), patterns);
    }

    void dropVolume() {
        const QString p = makeCatalog(m_dir, QStringLiteral("drop.mdb"));
        {
            Database db = Database::open(p);
            createVolumeTable(db, QStringLiteral("abc"));
            createVolumeIndexes(db, QStringLiteral("abc"));
            insertIndexRow(db, namedRow(QStringLiteral("abc")));
        }
        // A missing id completes quietly and changes nothing.
        DropVolume(p, QStringLiteral("nosuch"));
        // "ABC" removes the table named "abc" and its Index row.
        DropVolume(p, QStringLiteral("ABC"));
        Database db = Database::open(p);
        QVERIFY(!db.tableExists(QStringLiteral("abc")));
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM \"Index\"")), 1);
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE "
                                          "'%abc%'")),
                 0);
        QVERIFY(db.tableExists(QStringLiteral("other")));
    }

    void markHasChildren_data() {
        QTest::addColumn<QList<int>>("parents");  // PARENT per row from key 2 on
        QTest::addColumn<QList<int>>("isDir");    // ISDIR per row from key 2 on
        QTest::addColumn<QList<int>>("marked");   // keys with HASCHILDREN = 1 (root included)
        QTest::newRow("root holds only files")
            << QList<int>{1, 1} << QList<int>{0, 0} << QList<int>{1};
        QTest::newRow("folder holds only files")
            << QList<int>{1, 2} << QList<int>{1, 0} << QList<int>{1};
        QTest::newRow("empty sub-folder in a root folder")
            << QList<int>{1, 2} << QList<int>{1, 1} << QList<int>{1, 2};
        // \A, \A\f.txt, \A\B\, \A\B\g, \C\, \h
        QTest::newRow("mixed") << QList<int>{1, 2, 2, 4, 1, 1} << QList<int>{1, 0, 1, 0, 1, 0}
                               << QList<int>{1, 2};
        QTest::newRow("deep chain")
            << QList<int>{1, 2, 3, 4} << QList<int>{1, 1, 1, 1} << QList<int>{1, 2, 3, 4};
    }
    void markHasChildren() {
        QFETCH(QList<int>, parents);
        QFETCH(QList<int>, isDir);
        QFETCH(QList<int>, marked);
        const QString p = makeCatalog(m_dir, QStringLiteral("mark.mdb"));
        Database db = Database::open(p);
        const QString t = QStringLiteral("vol");
        createVolumeTable(db, t);
        db.execute(
            QStringLiteral("INSERT INTO vol (INDEXKEY, PARENT, ISDIR, HASCHILDREN) "
                           "VALUES (1, 0, 1, 1)"));
        Statement ins = db.prepare(
            QStringLiteral("INSERT INTO vol (INDEXKEY, PARENT, ISDIR) VALUES (?, ?, ?)"));
        for (int i = 0; i < parents.size(); ++i) {
            ins.run({std::int64_t(i + 2), std::int64_t(parents[i]), std::int64_t(isDir[i])});
        }
        MarkHasChildren(db, t);
        QList<int> got;
        Statement rs = db.query(
            QStringLiteral("SELECT INDEXKEY FROM vol WHERE HASCHILDREN = 1 ORDER BY INDEXKEY"));
        for (; !rs.atEnd(); rs.next())
            got << int(rs.toInt64(0));
        QCOMPARE(got, marked);
        // Every other row stays null, and the view is gone again.
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM vol WHERE HASCHILDREN IS NULL")),
                 parents.size() + 1 - marked.size());
        QVERIFY(!db.tableExists(QStringLiteral("HasChildren")));
        QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM sqlite_temp_master")), 0);
    }
};

QTEST_GUILESS_MAIN(TestCatalogSchema)
#include "test_catalog_schema.moc"
