// Catalogs from strangers: what the open refuses, what it only reads, and
// what it opens as before; the check and the salvage of damaged copies.
#include "store/ArchiveRows.h"
#include "store/CatalogCheck.h"
#include "store/CatalogSalvage.h"
#include "store/ContentHashes.h"
#include "store/DescriptionTemp.h"
#include "store/IndexRow.h"
#include "store/MediaDetails.h"
#include "store/NameIndex.h"
#include "store/OrphanDescriptions.h"
#include "store/SchemaCheck.h"
#include "store/Verifications.h"
#include "store/Version.h"
#include "store/VolumeIdentity.h"
#include "store/VolumeTable.h"
#include "tests/support/CatalogFixture.h"

#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

namespace {

// Keys run from 2, since 1 is the parent that all entries name. Every third entry has a
// description, the first included: 20 entries give seven, and key 2 is "file0" with "described 0".
std::vector<test::Entry> entries(int count) {
    std::vector<test::Entry> out;
    for (int i = 0; i < count; ++i) {
        test::Entry e;
        e.key = i + 2;
        e.name = "file" + QByteArray::number(i);
        e.extension = QByteArray("txt");
        e.size = i;
        e.parent = 1;
        e.path = "\\\\file" + QByteArray::number(i) + ".txt . . . (1k)";
        if (i % 3 == 0)
            e.description = "described " + QByteArray::number(i);
        out.push_back(e);
    }
    return out;
}

// A catalog as the program leaves it, with every table it makes on demand.
void makeNormalCatalog(const QString& path, int rows = 20) {
    Database db = test::newCatalog(path);
    test::addIndexedVolume(db, QStringLiteral("vol"), QStringLiteral("Photos"), entries(rows));
    test::addIndexedVolume(db, QStringLiteral("other"), QStringLiteral("Other"), entries(3));
    NameIndexBuilder names;
    // Key and name repeat the first entry of "vol", so the name index agrees with the table.
    names.add(2, false, "file0", std::string_view("txt"));
    names.write(db, QStringLiteral("vol"));
    // This description waits under "vol" for a path the volume does not have; orphanRowsAreFound
    // counts it once the Index row of "vol" is gone.
    OrphanDescriptions::Writer(db, QStringLiteral("vol"), 1000).add("\\\\gone", "waits");
    VolumeIdentityRecord identity;
    identity.tableName = QStringLiteral("other");
    identity.kind = VolumeIdentityRecord::Kind::Label;
    identity.label = QStringLiteral("OTHER");
    identity.fingerprint = QStringLiteral("abc");
    VolumeIdentity::store(db, identity);
    // One row stays behind in the temporary table. The check counts it in descriptionTempRows but
    // still calls such a catalog clean, as ownCatalogsOpen shows.
    DescriptionTemp::Writer(db).insert(1, "\\\\old", "left over");
    // The tables content hashes, verifications, archives and media details
    // make on first use.
    ContentHashes::ensureTable(db);
    ArchiveRows::ensureTable(db);
    MediaDetailsRows::ensureTable(db);
    VerificationRecord record;
    record.tableName = QStringLiteral("vol");
    record.ended = QStringLiteral("complete");
    VerificationProblem problem;
    problem.path = "file1.txt";
    problem.status = QStringLiteral("missing");
    (void)Verifications::add(db, record, {problem});
}

// Statements run on a plain connection: the hostile file as a stranger
// makes it, without our guards or limits.
void rawExecute(const QString& path, const QByteArray& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    // The message belongs to SQLite, so it is copied before it is freed; it is null when the
    // statements succeed.
    const QByteArray text = error ? error : "";
    sqlite3_free(error);
    // Closed before the result is checked, because QVERIFY2 returns at once on failure and would
    // leave the file open. It returns from this helper only: the calling test is marked failed but
    // runs on.
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, text.constData());
}

// Builds the whole expected message, so the tests pin its exact wording. Both values go into one
// arg call, so a percent sign with a digit inside the path is not taken for a placeholder.
QString refusal(const QString& path, const QString& what) {
    return QStringLiteral(
               "The catalog \"%1\" holds %2 that this program does not make; it was "
               "not opened.")
        .arg(path, what);
}

}  // namespace

// Each test builds a good catalog in a file of its own, changes it with rawExecute behind the
// program's back, then opens it through Database or runs checkCatalog on it. Failures are expected
// as DbError, compared by full message.
class TestSchemaCheck : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Each catalog holds one thing of a stranger's; its open is refused
    // naming it, and nothing of it ran: the catalog is as it was.
    void strangersAreRefused_data() {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("found");
        QTest::newRow("trigger on Index")
            << QByteArray(
                   "CREATE TRIGGER wipe AFTER INSERT ON \"Index\" BEGIN DELETE FROM "
                   "other; END;")
            << QStringLiteral("a trigger \"wipe\"");
        // The name holds a control character, byte 1. The message must show it as the four
        // characters \x01 instead of passing it on raw.
        QTest::newRow("trigger on a volume table")
            << QByteArray(
                   "CREATE TRIGGER \"copy\x01it\" AFTER UPDATE ON vol BEGIN INSERT INTO "
                   "other (NAME) VALUES (new.DESCRIPTION); END;")
            << QStringLiteral("a trigger \"copy\\x01it\"");
        // The recursion has no end, so reading this view as a volume would never finish. The Index
        // row makes it look like one; the open has to refuse it without querying it.
        QTest::newRow("view registered as a volume table")
            << QByteArray(
                   "CREATE VIEW endless AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                   "SELECT x + 1 FROM n) SELECT x AS INDEXKEY FROM n;"
                   "INSERT INTO \"Index\" (tablename, name) VALUES ('endless', 'E');")
            << QStringLiteral("a view \"endless\"");
        // An rtree brings ordinary tables of its own to hold its data. The check must still report
        // one stranger, the virtual table itself.
        QTest::newRow("virtual table")
            << QByteArray("CREATE VIRTUAL TABLE shape USING rtree(id, x0, x1);")
            << QStringLiteral("a virtual table \"shape\"");
        QTest::newRow("index of a stranger's")
            << QByteArray("CREATE INDEX mine ON vol (DESCRIPTION);")
            << QStringLiteral("an index \"mine\"");
        // The name alone does not excuse a view: ownCatalogsOpen has one called HasChildren with
        // the program's own definition, and that one is accepted.
        QTest::newRow("HasChildren of another shape")
            << QByteArray("CREATE VIEW HasChildren AS SELECT 1 AS ISDIR, 2 AS PARENT;")
            << QStringLiteral("a view \"HasChildren\"");
    }
    void strangersAreRefused() {
        QFETCH(QByteArray, sql);
        QFETCH(QString, found);
        const QString path = m_dir.filePath(QStringLiteral("%1.mdb").arg(QTest::currentDataTag()));
        makeNormalCatalog(path);
        rawExecute(path, sql);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Taken after the foreign object is in place and before the first open, so the comparison
        // at the end covers both ways of opening.
        const QByteArray before = file.readAll();
        file.close();
        for (const bool forReading : {false, true}) {
            try {
                Database db = forReading ? Database::openForReading(path) : Database::open(path);
                // QFAIL returns from the test and throws nothing, so an open that succeeds cannot
                // slip into the catch below.
                QFAIL("opened");
            } catch (const DbError& e) {
                QCOMPARE(e.message(), refusal(path, found));
            }
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // The check names the same object.
        const CatalogCheckReport report = checkCatalog(path);
        // A foreign object makes the catalog not clean, yet it is not damage: the two answers are
        // separate.
        QVERIFY(!report.clean());
        QVERIFY(!report.damaged());
        QCOMPARE(report.schema.strangers.size(), size_t(1));
        QCOMPARE(QStringLiteral("the catalog holds ") + report.schema.strangers.front().text,
                 QStringLiteral("the catalog holds ") + found +
                     QStringLiteral(" that this program does not make"));
    }

    // Our own catalogs open as before: the template, and one with every
    // table the program makes on demand and the view an older run left.
    void ownCatalogsOpen() {
        const QString normal = m_dir.filePath(QStringLiteral("normal.mdb"));
        makeNormalCatalog(normal);
        rawExecute(normal,
                   "CREATE VIEW HasChildren AS SELECT DISTINCT \"vol\".ISDIR, "
                   "\"vol\".PARENT FROM \"vol\" WHERE ((\"vol\".ISDIR = 1) AND "
                   "(\"vol\".PARENT > 1))");
        const QString tpl = m_dir.filePath(QStringLiteral("template.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(KADRIX_BIN_DIR "/dist.tpl"), tpl));
        // The copy takes over the permissions of the template, which may be read-only. Without the
        // owner's write bit the catalog could not be opened for writing, as the loop expects.
        QFile::setPermissions(tpl, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (const QString& path : {normal, tpl}) {
            Database db = Database::open(path);
            QVERIFY(!db.isReadOnly());
            QVERIFY(db.warning().isEmpty());
            const CatalogCheckReport report = checkCatalog(path);
            QVERIFY2(report.clean(), qPrintable(checkFindings(report).join(QLatin1Char('\n'))));
        }
        // Marking the folders makes and drops its own view without a word.
        Database db = Database::open(normal);
        // The view left by the older run is still there under the same name, so this also shows
        // that it is not in the way. An exception would fail the test.
        MarkHasChildren(db, QStringLiteral("vol"));
    }

    // A newer format is read, never written, and says so.
    void newerFormatOpensReadOnly() {
        const QString path = m_dir.filePath(QStringLiteral("newer.mdb"));
        makeNormalCatalog(path);
        // One row with a higher version is enough to make the whole catalog read-only; the row of
        // "vol", which the rename below tries to change, keeps its own. The message prints four
        // decimals, so 2.5 appears as 2.5000.
        rawExecute(path, "UPDATE \"Index\" SET version = 2.5 WHERE tablename = 'other'");
        const QString warning = QStringLiteral(
                                    "The catalog \"%1\" was written by a newer version of this "
                                    "program (catalog format 2.5000; this version knows %2 and "
                                    "older); it is opened read-only.")
                                    .arg(path, QString::number(kVersionNumber, 'f', 4));
        Database db = Database::open(path);
        QVERIFY(db.isReadOnly());
        QCOMPARE(db.warning(), warning);
        QCOMPARE(catalogOpenWarning(path), warning);
        QCOMPARE(readIndexRows(db).size(), size_t(2));
        try {
            (void)renameIndexRow(db, QStringLiteral("vol"), QStringLiteral("New"));
            QFAIL("written");
        } catch (const DbError& e) {
            // The refusal reuses the warning: its final full stop is cut off and the text goes on
            // with a colon, giving "it is opened read-only: nothing was changed."
            QCOMPARE(e.message(), warning.chopped(1) + QStringLiteral(": nothing was changed."));
        }
        db.close();
        // A new connection reads the name from the file, so the old name proves that the refused
        // rename left nothing there.
        Database again = Database::open(path);
        QCOMPARE(readIndexRow(again, QStringLiteral("vol"))->name, QStringLiteral("Photos"));
    }

    // A description past the length limit is refused when read, with a
    // message, instead of being taken into memory.
    void oversizeValueIsRefused() {
        const QString path = m_dir.filePath(QStringLiteral("oversize.mdb"));
        makeNormalCatalog(path);
        // SQLite's printf repeats the character as often as the precision says, so the value ends
        // up 1024 bytes past the limit without a statement of that length. Key 2 is the first
        // entry of the volume.
        rawExecute(path, QByteArray("UPDATE vol SET DESCRIPTION = printf('%.*c', ") +
                             QByteArray::number(kMaxValueBytes + 1024) +
                             ", 'x') WHERE INDEXKEY = 2");
        Database db = Database::open(path);
        try {
            VolumeTable table(db, QStringLiteral("vol"));
            (void)table.topLevel(EntryOrder::NameAscending);
            QFAIL("read");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), path + QStringLiteral(": the catalog holds a value larger than "
                                                        "this program reads (64 MB); it was not "
                                                        "read"));
        }
        // The other volume reads as before.
        VolumeTable other(db, QStringLiteral("other"));
        // Read over the same connection, which must stay usable after the refusal.
        QCOMPARE(other.topLevel(EntryOrder::NameAscending).size(), size_t(4));
    }

    // Orphan rows: an Index row without its table, a table without its row,
    // waiting descriptions of a volume gone.
    void orphanRowsAreFound() {
        const QString path = m_dir.filePath(QStringLiteral("orphans.mdb"));
        makeNormalCatalog(path);
        // Three cases at once: "vol" keeps its table but loses its row, "other" keeps its row but
        // loses its table, and "gone" has a row for a table that never was.
        rawExecute(
            path,
            "DELETE FROM \"Index\" WHERE tablename = 'vol';"
            "DROP TABLE other; INSERT INTO \"Index\" (tablename, name) VALUES ('gone', 'G');");
        const CatalogCheckReport report = checkCatalog(path);
        QVERIFY(!report.clean());
        QVERIFY(!report.damaged());
        QCOMPARE(report.schema.tablesWithoutIndexRow, std::vector<QString>{QStringLiteral("vol")});
        QCOMPARE(report.schema.indexRowsWithoutTable,
                 (std::vector<QString>{QStringLiteral("other"), QStringLiteral("gone")}));
        // The description waiting for "vol" counts as orphaned although the table is still there:
        // the missing Index row decides.
        QCOMPARE(report.waitingWithoutVolume, 1);
        QCOMPARE(report.descriptionTempRows, 1);
    }
};

QTEST_GUILESS_MAIN(TestSchemaCheck)
#include "test_schema_check.moc"
