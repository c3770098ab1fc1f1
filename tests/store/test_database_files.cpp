// Whole database files: a new database from the template, and compaction.

#include "store/CatalogLock.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DatabaseFiles.h"
#include "store/IndexRow.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>
#include <memory>

#include <cstdint>
#include <vector>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// An Index row with a table name and a name, every figure zero.
kadrix::IndexRow namedRow(const QString& tableName, const QString& name = QString()) {
    kadrix::IndexRow row;
    row.tableName = tableName;
    row.name = name;
    return row;
}

// The generator is seeded with the size, so a given size yields the same bytes on each run and a
// failure can be repeated. Two calls with the same size return equal arrays.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(size);
    // bounded(256) gives 0 to 255, so zero bytes occur too and the contents must be handled by
    // length, not as text.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

// Lists hidden files as well, so a stray log, lock or scratch file shows up in a comparison.
// Folders are left out, and so is a link to nowhere, which Qt lists only with QDir::System.
// Sorting by name lets two listings be compared directly.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A catalog with two volumes, one of them thinned out so that compaction has
// free pages to give back.
void buildCatalog(const QString& path) {
    // The connection lives only inside this function. Callers therefore get a closed file that
    // they can size, copy, give away or compact.
    Database db = Database::create(path);
    createCatalogSchema(db);
    // One transaction covers the schema's rows, the 6000 inserts and the delete. Without it SQLite
    // would commit each statement on its own, which is far slower.
    Transaction tx(db);
    // The first name holds a space, so the table works only where its name is quoted. That tests
    // the quoting in the code that later copies or dumps it.
    for (const QString& t : {QStringLiteral("vol one"), QStringLiteral("v2")}) {
        createVolumeTable(db, t);
        Statement insert = db.prepare(
            QStringLiteral("INSERT INTO %1 (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, ISDIR, "
                           "HASCHILDREN, EXTENSION, DESCRIPTION, PATH) "
                           "VALUES (?, ?, ?, 1, 1, 0, NULL, 'txt', ?, ?)")
                .arg(quoteIdentifier(t)));
        // Each fifth row has a description and the others hold NULL, so a dump can tell a kept
        // NULL from a changed one. For k = 10 the row is file10, size 70, "note 10" and a path
        // ending in "(70 bytes)".
        for (std::int64_t k = 1; k <= 3000; ++k) {
            insert.run({k, QStringLiteral("file%1").arg(k), k * 7,
                        k % 5 == 0 ? Param(QStringLiteral("note %1").arg(k)) : Param(nullptr),
                        QStringLiteral("\\\\file%1.txt . . . (%2 bytes)").arg(k).arg(k * 7)});
        }
        createVolumeIndexes(db, t);
        // These figures are fixed, not counted from the table: used 600 and free 400 make up the
        // 1000, and v2 still says 2999 files after the delete below. The tests only need them to
        // survive unchanged.
        IndexRow row;
        row.tableName = t;
        row.name = t.toUpper();
        row.date = "11/01/96";
        row.size = 1000;
        row.free = 400;
        row.used = 600;
        row.dirs = 1;
        row.files = 2999;
        row.volumeType = kDriveFixed;
        insertIndexRow(db, row);
    }
    // Leaves 100 of the 3000 rows in v2. SQLite keeps the emptied pages in the file unless it is
    // vacuumed, and compactKeepsCatalogue relies on that when it expects a smaller file.
    db.execute(QStringLiteral("DELETE FROM v2 WHERE INDEXKEY > 100"));
    tx.commit();
}

// Every object and every row of a database, as text.
QStringList dumpCatalog(const QString& path) {
    // Works in two passes: first the schema objects, noting which are tables, then the rows of
    // each table. The ORDER BY clauses make the text independent of page layout, so dumps taken
    // before and after a compaction can be compared line by line.
    Database db = Database::open(path);
    QStringList out;
    QStringList tables;
    Statement objects =
        db.query(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
    for (; !objects.atEnd(); objects.next()) {
        out << objects.toString(0) + QLatin1Char('|') + objects.toString(1) + QLatin1Char('|') +
                   objects.toString(2);
        // Only tables have rows to select; an index is covered by its line of SQL from the schema.
        if (objects.toString(0) == QLatin1String("table"))
            tables << objects.toString(1);
    }
    for (const QString& t : tables) {
        Statement rows =
            db.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quoteIdentifier(t)));
        for (; !rows.atEnd(); rows.next()) {
            // A row becomes its table name followed by "|value" for each column, such as
            // "Index|v2|V2|...". compactRefusesDatabaseInUse searches for exactly that prefix, so
            // a change of format must be made there too.
            QString line = t;
            for (int c = 0; c < rows.columnCount(); ++c) {
                // NULL gets a mark of its own, as it would otherwise read like an empty string and
                // a change from one to the other would go unnoticed.
                line += QLatin1Char('|') +
                        (rows.isNull(c) ? QStringLiteral("<null>") : rows.toString(c));
            }
            out << line;
        }
    }
    return out;
}

// SQLite answers with the single row "ok" when it finds nothing wrong, otherwise with rows that
// describe problems. Only the first row is returned, which is enough to compare with "ok" and to
// show a first complaint.
QString integrity(const QString& path) {
    Database db = Database::open(path);
    Statement st = db.query(QStringLiteral("PRAGMA integrity_check"));
    return st.toString(0);
}

}  // namespace

class TestDatabaseFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test: it
    // fills the table for the slot of the same name without the suffix, which then runs once per
    // row.
    void newDatabaseCopies_data();
    void newDatabaseCopies();
    void newDatabaseFailureLeavesTarget_data();
    void newDatabaseFailureLeavesTarget();
    void newDatabaseFromTemplateIsACatalog();
    void newDatabaseDropsStaleLog();
    void newDatabaseKilledLeavesACatalog_data();
    void newDatabaseKilledLeavesACatalog();
    void compactKeepsCatalogue_data();
    void compactKeepsCatalogue();
    void compactFailureLeavesDatabase_data();
    void compactFailureLeavesDatabase();
    void compactRefusesDatabaseInUse();
    void compactKeepsOwnerAndGroup();
    void compactByAnotherUserKeepsTheOwner();
    void messagesNameTheCatalogNotItsUri();
    void compactionsAtOnce();
    void checkCatalogDatabaseRefuses();
    void createDatabaseOverAnExistingFile_data();
    void createDatabaseOverAnExistingFile();
    void createDatabaseKeepsEveryBackup_data();
    void createDatabaseKeepsEveryBackup();
    void createDatabaseRemovesOnlyItsLeftovers();
};

void TestDatabaseFiles::newDatabaseCopies_data() {
    QTest::addColumn<int>("templateSize");
    QTest::addColumn<int>("existingSize");            // -1: no file there yet
    // The values are running totals, not block sizes: 70000 bytes in blocks of 32000 report 32000,
    // 64000 and 70000.
    QTest::addColumn<QList<std::int64_t>>("copied");  // after each block

    QTest::newRow("70000 bytes: 32000, 32000, 6000")
        << 70000 << -1 << QList<std::int64_t>{32000, 64000, 70000};
    QTest::newRow("replacing a larger file")
        << 70000 << 200000 << QList<std::int64_t>{32000, 64000, 70000};
    QTest::newRow("replacing a smaller file")
        << 70000 << 10 << QList<std::int64_t>{32000, 64000, 70000};
    // A size that is a whole number of blocks must end with its last full block, with no further
    // report for an empty read.
    QTest::newRow("exactly two blocks") << 64000 << -1 << QList<std::int64_t>{32000, 64000};
    QTest::newRow("one byte over a block") << 32001 << -1 << QList<std::int64_t>{32000, 32001};
    QTest::newRow("less than a block") << 100 << -1 << QList<std::int64_t>{100};
    // With nothing to copy no progress step is expected, yet the 50 bytes already at the target
    // must give way to an empty file.
    QTest::newRow("empty template") << 0 << 50 << QList<std::int64_t>{};
}

void TestDatabaseFiles::newDatabaseCopies() {
    QFETCH(int, templateSize);
    QFETCH(int, existingSize);
    QFETCH(QList<std::int64_t>, copied);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tpl = dir.filePath(QStringLiteral("dist.tpl"));
    const QString target = dir.filePath(QStringLiteral("new.mdb"));
    // Random bytes are enough as a template here, because newDatabase copies it byte for byte and
    // this test never opens the result as a database.
    const QByteArray bytes = randomBytes(templateSize);
    QVERIFY(writeFile(tpl, bytes));
    // The old file is filled with one letter, so in the 200000 byte case any tail of it left
    // behind the 70000 new bytes would show in both the size and the contents.
    if (existingSize >= 0)
        QVERIFY(writeFile(target, QByteArray(existingSize, 'x')));

    RecordingProgress progress;
    const DatabaseFileResult result = newDatabase(tpl, target, progress);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(QFileInfo(target).size(), qint64(templateSize));
    QCOMPARE(readFile(target), bytes);
    QCOMPARE(progress.maximum, std::int64_t(templateSize));
    QCOMPARE(progress.values, copied);
    // The events are to be pumped once for each block, so that the number of pumps equals the
    // number of reported values.
    QCOMPARE(progress.pumps, int(copied.size()));
    // Also shows that no temporary copy stays in the folder after a successful run.
    QCOMPARE(filesIn(dir.path()), (QStringList{"dist.tpl", "new.mdb"}));
}

void TestDatabaseFiles::newDatabaseFailureLeavesTarget_data() {
    QTest::addColumn<bool>("templateMissing");
    QTest::addColumn<bool>("folderMissing");
    QTest::newRow("template missing") << true << false;
    QTest::newRow("target folder missing") << false << true;
}

void TestDatabaseFiles::newDatabaseFailureLeavesTarget() {
    QFETCH(bool, templateMissing);
    QFETCH(bool, folderMissing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tpl = dir.filePath(QStringLiteral("dist.tpl"));
    if (!templateMissing)
        QVERIFY(writeFile(tpl, randomBytes(1000)));
    // Neither "no" nor "such" exists, so the copy has nowhere to be written. In the other case the
    // target is an existing file whose contents have to survive.
    const QString target = folderMissing ? dir.filePath(QStringLiteral("no/such/new.mdb"))
                                         : dir.filePath(QStringLiteral("new.mdb"));
    if (!folderMissing)
        QVERIFY(writeFile(target, QByteArray("old database")));
    const QStringList before = filesIn(dir.path());

    RecordingProgress progress;
    const DatabaseFileResult result = newDatabase(tpl, target, progress);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    // The message has to name the path at fault: the template when that is missing, the target
    // when its folder is.
    QVERIFY2(result.error.contains(templateMissing ? tpl : target), qPrintable(result.error));
    if (!folderMissing)
        QCOMPARE(readFile(target), QByteArray("old database"));
    QCOMPARE(filesIn(dir.path()), before);
}

namespace {

// Runs fn in a child process with KADRIX_CRASH_AT set to the point; true
// when the child was killed there.
bool killedAt(const char* point, const std::function<void()>& fn) {
    // The variable is set in the child only, so the parent's later calls are not affected. If fn
    // returns, the child leaves through _exit(0), which skips the destructors and exit handlers of
    // the test process; otherwise it would delete the temporary folder the parent still uses.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KADRIX_CRASH_AT", point, 1);
        fn();
        ::_exit(0);
    }
    int status = 0;
    // A failed fork or wait counts as not killed, so the calling test fails instead of going on
    // with files that were never interrupted.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    // Only SIGKILL counts. A normal exit means the point was not reached, and a signal such as
    // SIGSEGV or SIGABRT is a different failure.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

void TestDatabaseFiles::newDatabaseKilledLeavesACatalog_data() {
    // The value is handed to killedAt as the crash point. If newDatabase no longer passes a point
    // of that name, the child exits normally and the test fails, so the names here must follow
    // those in the code under test.
    QTest::addColumn<QByteArray>("point");
    QTest::newRow("copy written") << QByteArray("new-written");
    QTest::newRow("old log removed") << QByteArray("new-sidecars-removed");
    QTest::newRow("new file in place") << QByteArray("new-swapped");
}

// A kill at any moment of "new" over a catalog that has a log beside it
// leaves a sound catalog: the old one whole with its row, or the new empty one.
void TestDatabaseFiles::newDatabaseKilledLeavesACatalog() {
    QFETCH(QByteArray, point);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tpl = dir.filePath(QStringLiteral("dist.tpl"));
    const QString target = dir.filePath(QStringLiteral("old.mdb"));
    {
        Database db = Database::create(tpl);
        createCatalogSchema(db);
    }
    {
        // 200 rows spread the Index table over several pages, so pages of the old log laid over
        // the new, empty file would damage its tree or change the row count.
        Database db = Database::create(target);
        createCatalogSchema(db);
        for (int i = 0; i < 200; ++i)
            insertIndexRow(db, namedRow(QStringLiteral("v%1").arg(i), QStringLiteral("X")));
    }
    // The log of a later change alone: its pages belong to the old file's tree.
    QByteArray log;
    {
        // The log must be read while the connection is open: when the last connection closes,
        // SQLite moves the log into the database and deletes it. The earlier scope has closed by
        // then, so this log starts with the insert of "last".
        Database db = Database::open(target);
        insertIndexRow(db, namedRow(QStringLiteral("last"), QStringLiteral("X")));
        log = readFile(target + QStringLiteral("-wal"));
    }
    QVERIFY(log.size() > 0);
    // Putting the log back beside the closed file recreates what a crash leaves. The main file
    // already holds all 201 rows, so replaying the log over it changes nothing, while over any
    // other file it would do harm.
    QVERIFY(writeFile(target + QStringLiteral("-wal"), log));

    QVERIFY(killedAt(point.constData(), [&] {
        RecordingProgress progress;
        (void)newDatabase(tpl, target, progress);
    }));
    QCOMPARE(integrity(target), QStringLiteral("ok"));
    Database db = Database::open(target);
    const std::int64_t rows = db.query(QStringLiteral("SELECT count(*) FROM \"Index\"")).toInt64(0);
    // 200 rows plus "last" make 201, the old catalog whole; 0 is the new one from the template.
    // Any other count would be a mixture of the two.
    QVERIFY2(rows == 0 || rows == 201, qPrintable(QString::number(rows)));
}

void TestDatabaseFiles::newDatabaseFromTemplateIsACatalog() {
    // This is the template from the build's output folder, not one made by the test, so that file
    // must be built before the test runs.
    const QString tpl = QStringLiteral(KADRIX_BIN_DIR "/dist.tpl");
    QVERIFY2(QFileInfo::exists(tpl), qPrintable(tpl));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("Kadrix.mdb"));
    RecordingProgress progress;
    QVERIFY(newDatabase(tpl, target, progress).ok);
    // The bytes are compared before a connection is opened for the checks below, while the target
    // is still just the copied file.
    QCOMPARE(readFile(target), readFile(tpl));
    QVERIFY(checkCatalogDatabase(target).ok);
    Database db = Database::open(target);
    QVERIFY(db.tableExists(QStringLiteral("Index")));
    QVERIFY(db.tableExists(QStringLiteral("Description Temp")));
    Statement count = db.query(QStringLiteral("SELECT count(*) FROM \"Index\""));
    QCOMPARE(count.toInt64(0), std::int64_t(0));
}

void TestDatabaseFiles::newDatabaseDropsStaleLog() {
    // The database being replaced left a write-ahead log behind (a crash):
    // the engine would replay it into the fresh copy.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tpl = dir.filePath(QStringLiteral("dist.tpl"));
    const QString target = dir.filePath(QStringLiteral("old.mdb"));
    {
        Database db = Database::create(tpl);
        createCatalogSchema(db);
    }
    // Taken inside the scope, since closing the last connection makes SQLite remove the log.
    // Written back afterwards, it stands for the log of a process that died.
    QByteArray staleLog;
    {
        Database db = Database::create(target);
        createCatalogSchema(db);
        insertIndexRow(db, namedRow(QStringLiteral("x"), QStringLiteral("X")));
        staleLog = readFile(target + QStringLiteral("-wal"));
    }
    QVERIFY(staleLog.size() > 0);
    QVERIFY(writeFile(target + QStringLiteral("-wal"), staleLog));

    RecordingProgress progress;
    QVERIFY(newDatabase(tpl, target, progress).ok);
    {
        Database db = Database::open(target);
        Statement count = db.query(QStringLiteral("SELECT count(*) FROM \"Index\""));
        // The template has no rows. Had the old log been replayed into the copy, the row "x" could
        // turn up here, or the integrity check below could fail.
        QCOMPARE(count.toInt64(0), std::int64_t(0));
    }
    QCOMPARE(integrity(target), QStringLiteral("ok"));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("-wal")));
}

void TestDatabaseFiles::compactKeepsCatalogue_data() {
    // A file in the catalog's folder before the compaction; empty: none.
    QTest::addColumn<QString>("leftName");
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<bool>("staysThere");  // not one of this catalog's scratch files
    QTest::newRow("no compaction file") << QString() << QByteArray() << false;
    // A scratch name is the catalog's file name, ".compact-" and six characters. "k1LLed" and
    // "000000" fit and are cleared away whether or not they hold data; "toolong" has seven
    // characters and stays, as does a name that begins with another catalog.
    QTest::newRow("scratch file left by a killed run")
        << "Kadrix.mdb.compact-k1LLed" << QByteArray("left from an earlier run") << false;
    QTest::newRow("empty scratch file left")
        << "Kadrix.mdb.compact-000000" << QByteArray("") << false;
    QTest::newRow("another catalog's scratch file")
        << "Other.mdb.compact-k1LLed" << QByteArray("the other run's") << true;
    QTest::newRow("not a scratch name")
        << "Kadrix.mdb.compact-toolong" << QByteArray("mine") << true;
    QTest::newRow("the old shared compaction file") << "backup42.mdb" << QByteArray("x") << true;
}

void TestDatabaseFiles::compactKeepsCatalogue() {
    QFETCH(QString, leftName);
    QFETCH(QByteArray, stale);
    QFETCH(bool, staysThere);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("Kadrix.mdb"));
    buildCatalog(db);
    QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The permissions are read back, not taken from the mask above, because Qt also reports the
    // flags for the current user, and the comparison at the end would otherwise fail.
    const QFile::Permissions permissions = QFile::permissions(db);
    const QStringList before = dumpCatalog(db);
    const qint64 sizeBefore = QFileInfo(db).size();
    if (!leftName.isEmpty())
        QVERIFY(writeFile(dir.filePath(leftName), stale));

    const DatabaseFileResult result = compactDatabase(db);
    QVERIFY2(result.ok, qPrintable(result.error));
    QStringList expected{QStringLiteral("Kadrix.mdb")};
    if (staysThere) {
        expected << leftName;
        // filesIn returns names in sorted order, so the expected list has to be sorted in the same
        // way once a second name is in it.
        expected.sort();
        QCOMPARE(readFile(dir.filePath(leftName)), stale);
    }
    QCOMPARE(filesIn(dir.path()), expected);
    QCOMPARE(integrity(db), QStringLiteral("ok"));
    QCOMPARE(dumpCatalog(db), before);
    // The 2900 rows deleted from v2 left free pages, so a real compaction has to shrink the file.
    // An equal size would mean that nothing was compacted.
    QVERIFY(QFileInfo(db).size() < sizeBefore);
    QCOMPARE(QFile::permissions(db), permissions);
}

void TestDatabaseFiles::compactFailureLeavesDatabase_data() {
    // Null and empty differ here: the test calls isNull, so an empty but non-null array would
    // create a file of no bytes. The last row also has null content, but its leftover flag makes
    // the test build a real catalog.
    QTest::addColumn<QByteArray>("content");  // null: no database file
    QTest::addColumn<bool>("leftover");
    QTest::newRow("not a database") << QByteArray("plain text, not a catalog") << false;
    QTest::newRow("no database") << QByteArray() << false;
    QTest::newRow("leftover scratch that cannot be removed") << QByteArray() << true;
}

void TestDatabaseFiles::compactFailureLeavesDatabase() {
    QFETCH(QByteArray, content);
    QFETCH(bool, leftover);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("Kadrix.mdb"));
    QStringList catalogue;
    if (leftover) {
        buildCatalog(db);
        catalogue = dumpCatalog(db);
        // The scratch name is taken by a folder that has another folder inside, so neither a file
        // removal nor a plain rmdir can clear it, even for root. The compaction has to give up
        // before it touches the catalog.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Kadrix.mdb.compact-AbC123/in-the-way")));
    } else if (!content.isNull()) {
        QVERIFY(writeFile(db, content));
    }
    const QStringList before = filesIn(dir.path());

    const DatabaseFileResult result = compactDatabase(db);
    QVERIFY(!result.ok);
    // With a leftover the message must point at the thing in the way, since the catalog itself is
    // sound. Otherwise it must name the database.
    QVERIFY2(result.error.contains(
                 leftover ? dir.filePath(QStringLiteral("Kadrix.mdb.compact-AbC123")) : db),
             qPrintable(result.error));
    QCOMPARE(filesIn(dir.path()), before);
    if (leftover)
        QCOMPARE(dumpCatalog(db), catalogue);
    if (!content.isNull())
        QCOMPARE(readFile(db), content);
}

void TestDatabaseFiles::compactRefusesDatabaseInUse() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kadrix.mdb"));
    buildCatalog(path);
    const QStringList before = dumpCatalog(path);
    // This connection stays open across the compaction. Its update is committed but may still be
    // only in the log, so swapping the file underneath it could lose the write.
    Database other = Database::open(path);
    other.execute(QStringLiteral("UPDATE \"Index\" SET name = 'CHANGED' WHERE tablename = 'v2'"));

    const DatabaseFileResult result = compactDatabase(path);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QStringLiteral("in use")), qPrintable(result.error));
    QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".compact-")), QStringList());
    // The other connection's write is still in the database.
    other.close();
    // The expected dump is the earlier one with a single change: the Index line of v2 now reads
    // CHANGED where it had V2. All other lines must match exactly.
    QStringList expected = before;
    for (QString& line : expected) {
        if (line.startsWith(QStringLiteral("Index|v2|"))) {
            line.replace(QStringLiteral("Index|v2|V2|"), QStringLiteral("Index|v2|CHANGED|"));
        }
    }
    QCOMPARE(dumpCatalog(path), expected);
}

namespace {

// A stranger to the files the tests make: no user or group of this system
// needs to have these numbers.
constexpr uid_t kOwner = 4242;
// Differs from kOwner, so a user and a group that were swapped would be noticed.
constexpr gid_t kGroup = 4343;

// The defaulted comparison covers all three fields, so one QCOMPARE checks owner, group and mode
// together.
struct Ownership {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    friend bool operator==(const Ownership&, const Ownership&) = default;
};

Ownership ownershipOf(const QString& path) {
    // If stat fails the result is all zeros, which cannot equal the ownership of a catalog that
    // was given to kOwner.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
    // that st_mode also carries.
    return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777)};
}

}  // namespace

// The compacted copy takes the catalog's place with its owner and group, not
// only its mode. Giving a file to another owner needs root.
void TestDatabaseFiles::compactKeepsOwnerAndGroup() {
    if (::geteuid() != 0)
        QSKIP("giving the catalog to another owner needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("Kadrix.mdb"));
    buildCatalog(db);
    // Owner and mode are set after buildCatalog, once its connection is closed, and recorded
    // before the compaction. The mode 0660 gives the group write access, so it is unlike what a
    // private temporary file usually has.
    QCOMPARE(::chown(QFile::encodeName(db).constData(), kOwner, kGroup), 0);
    QCOMPARE(::chmod(QFile::encodeName(db).constData(), 0660), 0);
    const Ownership before = ownershipOf(db);
    const QStringList catalogue = dumpCatalog(db);

    const DatabaseFileResult result = compactDatabase(db);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(ownershipOf(db), before);
    QCOMPARE(dumpCatalog(db), catalogue);
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Kadrix.mdb")});
}

// Another user who may write the catalog (and its folder) cannot give the
// compacted copy to the catalog's owner: the compaction is refused and the
// catalog stays the owner's, as it was. Run as root, the other user is a
// child process that gives its rights up.
void TestDatabaseFiles::compactByAnotherUserKeepsTheOwner() {
    if (::geteuid() != 0)
        QSKIP("making a catalog of another owner needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("Kadrix.mdb"));
    buildCatalog(db);
    // QTemporaryDir makes a folder that only its owner may enter. Opening it here and the catalog
    // below leaves ownership as the one obstacle for the other user, so the refusal cannot come
    // from a plain lack of access.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    QCOMPARE(::chown(QFile::encodeName(db).constData(), kOwner, kGroup), 0);
    QCOMPARE(::chmod(QFile::encodeName(db).constData(), 0666), 0);
    const Ownership before = ownershipOf(db);
    const QStringList catalogue = dumpCatalog(db);

    // The child has its own copy of memory, so its result has to come back through a pipe: either
    // "ok" or the text of the error.
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        constexpr uid_t kOther = 4244;
        // The order matters: groups first, then the group id, the user id last, because a process
        // that has given up root may no longer change its groups. All three ids are set, so root
        // cannot be regained. Exit code 2 makes the parent's status check fail.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
            ::setresuid(kOther, kOther, kOther) != 0)
            ::_exit(2);
        const DatabaseFileResult r = compactDatabase(db);
        const QByteArray said = (r.ok ? QByteArray("ok") : r.error.toUtf8());
        (void)!::write(pipeFds[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buffer[512];
    // Reads until end of file, which arrives only when every write end is closed; that is why the
    // parent closes its own first. Reading comes before waitpid, so a child with a long message
    // cannot hang on a full pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, qsizetype(n));
    ::close(pipeFds[0]);
    int status = -1;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // Accepts only exit code 0, so a child that could not give up its rights is not mistaken for a
    // refused compaction.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString error = QString::fromUtf8(said);
    QVERIFY2(error != QLatin1String("ok"), "compacted into a file of another owner");
    QVERIFY2(error.contains(db) && error.contains(QStringLiteral("owner")), qPrintable(error));
    QCOMPARE(ownershipOf(db), before);
    QCOMPARE(dumpCatalog(db), catalogue);
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("Kadrix.mdb")});
}

// A catalog that can be read only as it is (its folder not writable) is
// opened through the engine's URI of it; what is said about it names the
// file. Root writes any folder, so there it is never opened that way.
void TestDatabaseFiles::messagesNameTheCatalogNotItsUri() {
    if (::geteuid() == 0)
        QSKIP("root writes read-only folders (tools/run-unprivileged-tests.sh runs this)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("notes.mdb"));
    QVERIFY(writeFile(plain, "not a database at all, just some text of some length"));
    const QString folder = dir.path();
    // Without write permission on the folder SQLite cannot create its log files beside the
    // database, which is the situation this test needs.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Both results are collected first and checked only after the folder is writable again. A
    // failing QVERIFY returns at once, and a folder left read-only could not be emptied by
    // QTemporaryDir.
    const DatabaseFileResult checked = checkCatalogDatabase(plain);
    QString opened;
    try {
        Database db = Database::open(plain);
    } catch (const DbError& e) {
        // Both forms of the text are joined so that the loop below examines each of them. If open
        // did not throw, the string would stay empty and the search for the path would fail.
        opened = e.message() + QLatin1Char('|') + QString::fromUtf8(e.what());
    }
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(!checked.ok);
    for (const QString& said : {checked.error, opened}) {
        QVERIFY2(said.contains(plain), qPrintable(said));
        QVERIFY2(
            !said.contains(QStringLiteral("file:")) && !said.contains(QStringLiteral("immutable")),
            qPrintable(said));
    }
}

// Two catalogs in one folder compacted at the same moment each keep their
// own catalogue; a second compaction of a catalog being compacted is refused
// and leaves it alone.
void TestDatabaseFiles::compactionsAtOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.mdb"));
    const QString small = dir.filePath(QStringLiteral("small.mdb"));
    buildCatalog(big);
    {
        Database db = Database::create(small);
        createCatalogSchema(db);
    }
    const QStringList bigBefore = dumpCatalog(big);
    const QStringList smallBefore = dumpCatalog(small);
    // Whether the two runs really overlap depends on the scheduler, so they are repeated. Each
    // round must leave both dumps unchanged, and the next one starts from the files just
    // compacted.
    for (int round = 0; round < 10; ++round) {
        DatabaseFileResult first;
        DatabaseFileResult second;
        // Each thread writes only its own result, which is read after the join, so no lock is
        // needed. The checks stay in the main thread, since a failing QVERIFY merely returns from
        // the function it stands in.
        std::thread a([&] { first = compactDatabase(big); });
        std::thread b([&] { second = compactDatabase(small); });
        a.join();
        b.join();
        QVERIFY2(first.ok, qPrintable(first.error));
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(dumpCatalog(big), bigBefore);
        QCOMPARE(dumpCatalog(small), smallBefore);
    }
    QCOMPARE(filesIn(dir.path()), (QStringList{"big.mdb", "small.mdb"}));

    // Another run holds the catalog's lock (its file FILE.lock) all along.
    const QByteArray bytes = readFile(big);
    // Held through a pointer so that the lock can be let go at a chosen moment: after the refused
    // run, but before the checks, whose file listing expects no lock file.
    auto other = std::make_unique<CatalogLock>(big);
    QVERIFY(other->held());
    const DatabaseFileResult refused = compactDatabase(big);
    other.reset();
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.contains(big) && refused.error.contains(QStringLiteral("is busy")),
             qPrintable(refused.error));
    // Compares raw bytes, which is stricter than a dump: even a rewrite with the same rows would
    // be noticed.
    QCOMPARE(readFile(big), bytes);
    QCOMPARE(filesIn(dir.path()), (QStringList{"big.mdb", "small.mdb"}));
}

void TestDatabaseFiles::checkCatalogDatabaseRefuses() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString catalog = dir.filePath(QStringLiteral("a.mdb"));
    buildCatalog(catalog);
    // The good catalog comes first to show that the check does not simply refuse everything.
    QVERIFY(checkCatalogDatabase(catalog).ok);
    const QString plain = dir.filePath(QStringLiteral("b.mdb"));
    QVERIFY(writeFile(plain, "not a database at all, just some text of some length"));
    QVERIFY(!checkCatalogDatabase(plain).ok);
    // A valid SQLite file without the catalog's tables. It opens normally, so the refusal has to
    // come from a look at its contents, and the message must say so.
    const QString other = dir.filePath(QStringLiteral("c.mdb"));
    {
        Database db = Database::create(other);
        db.execute(QStringLiteral("CREATE TABLE t (x)"));
    }
    const DatabaseFileResult r = checkCatalogDatabase(other);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(QStringLiteral("not a catalog database")));
    QVERIFY(!checkCatalogDatabase(dir.filePath(QStringLiteral("missing.mdb"))).ok);
}

namespace {

// The names of the volumes a catalog holds, or the open's error.
QStringList volumeNames(const QString& path) {
    // An error is returned as the only element of the list, so a comparison with the expected
    // names fails and prints the reason. An empty list means a catalog that opened and has no
    // volumes.
    try {
        Database db = Database::openForReading(path);
        QStringList names;
        for (Statement st = db.query(QStringLiteral("SELECT name FROM \"Index\" ORDER BY name"));
             !st.atEnd(); st.next())
            names << st.toString(0);
        return names;
    } catch (const DbError& e) {
        return {e.message()};
    }
}

}  // namespace

void TestDatabaseFiles::createDatabaseKeepsEveryBackup_data() {
    QTest::addColumn<QString>("kind");         // what is at the place the new catalog goes
    QTest::addColumn<int>("runs");             // how many times the catalog is made there
    QTest::addColumn<QString>("inTheWay");     // a name beside it that no backup may take
    QTest::addColumn<QStringList>("backups");  // the names the runs kept, in order
    using L = QStringList;
    QTest::newRow("a folder: refused") << "folder" << 1 << "" << L{};
    QTest::newRow("a JPEG: refused") << "jpeg" << 1 << "" << L{};
    QTest::newRow("a text file: refused") << "text" << 1 << "" << L{};
    QTest::newRow("an empty file: refused") << "empty" << 1 << "" << L{};
    QTest::newRow("an SQLite file of another program: refused") << "sqlite" << 1 << "" << L{};
    QTest::newRow("a link to a folder: refused") << "folderlink" << 1 << "" << L{};
    QTest::newRow("a catalog, once") << "catalog" << 1 << "" << L{"cat.mdb.bak"};
    // The first backup is FILE.bak; later ones put a number before the suffix and count from 1, so
    // the third is cat.mdb.2.bak.
    QTest::newRow("a catalog, twice") << "catalog" << 2 << "" << L{"cat.mdb.bak", "cat.mdb.1.bak"};
    QTest::newRow("a catalog, three times")
        << "catalog" << 3 << "" << L{"cat.mdb.bak", "cat.mdb.1.bak", "cat.mdb.2.bak"};
    QTest::newRow("FILE.bak is a folder")
        << "catalog" << 2 << "cat.mdb.bak" << L{"cat.mdb.1.bak", "cat.mdb.2.bak"};
    // The name cat.mdb.bak itself is free here, but SQLite finds a log by the database's name. A
    // catalog moved there would be paired with the stray log, so the name must be passed over.
    QTest::newRow("a stray log holds FILE.bak's place")
        << "catalog" << 1 << "cat.mdb.bak-wal" << L{"cat.mdb.1.bak"};
}

// new --force removes the half-made catalogs FILE.newPID that a killed run
// left, and nothing else of a name like them.
void TestDatabaseFiles::createDatabaseRemovesOnlyItsLeftovers() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tpl = dir.filePath(QStringLiteral("dist.tpl"));
    const QString target = dir.filePath(QStringLiteral("cat.mdb"));
    for (const QString& path : {tpl, target}) {
        Database db = Database::create(path);
        createCatalogSchema(db);
    }
    // Near misses of the leftover pattern: no number, a dash before it, letters only, and digits
    // followed by a letter. Only the name with plain digits after "new", cat.mdb.new123, may be
    // removed.
    const QStringList users{"cat.mdb.new", "cat.mdb.new-5", "cat.mdb.newer", "cat.mdb.new12a"};
    for (const QString& name : users + QStringList{"cat.mdb.new123"})
        QVERIFY(writeFile(dir.filePath(name), "some bytes"));
    RecordingProgress progress;
    const NewDatabaseResult r = createDatabase({tpl, target, ExistingFile::KeepBackup}, progress);
    QVERIFY2(r, qPrintable(r.error));
    QCOMPARE(r.backupPath, target + QStringLiteral(".bak"));
    // The pattern leaves out the template, the catalog and its backup, so the list holds just the
    // files that the cleanup had to decide about.
    QStringList left = QDir(dir.path()).entryList({QStringLiteral("cat.mdb.new*")}, QDir::Files);
    left.sort();
    QStringList expected = users;
    expected.sort();
    QCOMPARE(left, expected);
}

// new --force: every catalog it replaced is kept under a name of its own,
// and anything else at the place is left exactly as it was.
void TestDatabaseFiles::createDatabaseKeepsEveryBackup() {
    QFETCH(QString, kind);
    QFETCH(int, runs);
    QFETCH(QString, inTheWay);
    QFETCH(QStringList, backups);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tpl = dir.filePath(QStringLiteral("dist.tpl"));
    {
        Database db = Database::create(tpl);
        createCatalogSchema(db);
    }
    const QString target = dir.filePath(QStringLiteral("cat.mdb"));
    QByteArray bytes;
    // The folder is made as "photos" and then either renamed to the target or linked from it. With
    // the link the photo stays in its own folder and is reached through the target.
    if (kind == QLatin1String("folder") || kind == QLatin1String("folderlink")) {
        const QString folder = dir.filePath(QStringLiteral("photos"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/a.jpg"), "a photo"));
        QVERIFY(kind == QLatin1String("folder") ? QDir().rename(folder, target)
                                                : QFile::link(folder, target));
    } else if (kind == QLatin1String("sqlite")) {
        Database db = Database::create(target);
        db.execute(QStringLiteral("CREATE TABLE notes (x)"));
    } else if (kind != QLatin1String("catalog")) {
        bytes = kind == QLatin1String("jpeg")
                    ? QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0") + randomBytes(3000)
                : kind == QLatin1String("text") ? QByteArray("shopping list\nmilk\n")
                                                : QByteArray();
        QVERIFY(writeFile(target, bytes));
    }
    // The name decides what is made: a log is an ordinary file, anything else in the way becomes a
    // folder.
    if (inTheWay.endsWith(QLatin1String("-wal")))
        QVERIFY(writeFile(dir.filePath(inTheWay), "a log of nothing"));
    else if (!inTheWay.isEmpty())
        QVERIFY(QDir(dir.path()).mkdir(inTheWay));
    // Every kind but a catalog is handled here and returns at the end of the block; the backup
    // loop below is for catalogs alone.
    if (kind != QLatin1String("catalog")) {
        if (bytes.isNull())
            bytes = readFile(target);
        // Uses AllEntries instead of filesIn, because the thing at the target may itself be a
        // folder or a link to one, and a new folder would matter too.
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        RecordingProgress progress;
        const NewDatabaseResult r =
            createDatabase({tpl, target, ExistingFile::KeepBackup}, progress);
        QCOMPARE(int(r.status), int(NewDatabaseResult::Status::Refused));
        QVERIFY2(r.error.startsWith(target + QStringLiteral(" is ")), qPrintable(r.error));
        QVERIFY2(r.error.contains(QStringLiteral("nothing was written")), qPrintable(r.error));
        QVERIFY(r.backupPath.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        if (kind.startsWith(QLatin1String("folder")))
            QCOMPARE(readFile(target + QStringLiteral("/a.jpg")), QByteArray("a photo"));
        else
            QCOMPARE(readFile(target), bytes);
        return;
    }
    // Each run replaces a catalog holding one volume of its own, "run N".
    {
        Database db = Database::create(target);
        createCatalogSchema(db);
    }
    // Run 0 puts "run 0" into the catalog, which then moves to the first backup name and leaves an
    // empty catalog behind. Run 1 adds "run 1" to that one, and so on, so each backup can be told
    // by its single volume.
    for (int run = 0; run < runs; ++run) {
        {
            // The scope closes the connection before createDatabase runs, so the catalog is not in
            // use when it is replaced.
            Database db = Database::open(target);
            insertIndexRow(
                db, namedRow(QStringLiteral("t%1").arg(run), QStringLiteral("run %1").arg(run)));
        }
        RecordingProgress progress;
        const NewDatabaseResult r =
            createDatabase({tpl, target, ExistingFile::KeepBackup}, progress);
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(r.backupPath, dir.filePath(backups[run]));
        QCOMPARE(volumeNames(target), QStringList());
    }
    // The backups are read again after the last run, not inside the loop, to show that a later run
    // did not overwrite an earlier backup.
    for (int run = 0; run < runs; ++run)
        QCOMPARE(volumeNames(dir.filePath(backups[run])),
                 QStringList{QStringLiteral("run %1").arg(run)});
    if (inTheWay.endsWith(QLatin1String("-wal")))
        QCOMPARE(readFile(dir.filePath(inTheWay)), QByteArray("a log of nothing"));
    else if (!inTheWay.isEmpty())
        QVERIFY(QFileInfo(dir.filePath(inTheWay)).isDir());
}

// Supplies main with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file; members of the class may still be
// defined after it.
QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "test_database_files.moc"

void TestDatabaseFiles::createDatabaseOverAnExistingFile_data() {
    // The enums travel as int and are cast back in the test, so they need not be registered as Qt
    // meta types.
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("link");  // the place holds a link to nowhere, not a file
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("backupKept");

    using S = NewDatabaseResult::Status;
    QTest::newRow("refused: nothing written")
        << int(ExistingFile::Refuse) << false << int(S::Exists) << false;
    QTest::newRow("a dangling link is refused too")
        << int(ExistingFile::Refuse) << true << int(S::Exists) << false;
    QTest::newRow("replaced whole")
        << int(ExistingFile::Replace) << false << int(S::Created) << false;
    // Kept only where it is a catalog (createDatabaseKeepsEveryBackup): these bytes are none.
    QTest::newRow("kept as a backup: refused, it is no catalog")
        << int(ExistingFile::KeepBackup) << false << int(S::Refused) << false;
    QTest::newRow("kept as a backup: a dangling link is no catalog")
        << int(ExistingFile::KeepBackup) << true << int(S::Refused) << false;
}

void TestDatabaseFiles::createDatabaseOverAnExistingFile() {
    QFETCH(int, existing);
    QFETCH(bool, link);
    QFETCH(int, status);
    QFETCH(bool, backupKept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tpl = dir.filePath(QStringLiteral("dist.tpl"));
    const QString target = dir.filePath(QStringLiteral("cat.mdb"));
    // Random bytes serve as the template, so this test is about what happens at the target and not
    // about the contents of a catalog.
    QVERIFY(writeFile(tpl, randomBytes(70000)));
    const QByteArray old = randomBytes(5000);
    if (link)
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), target));
    else
        QVERIFY(writeFile(target, old));
    const QStringList before = filesIn(dir.path());

    RecordingProgress progress;
    const NewDatabaseResult r = createDatabase({tpl, target, ExistingFile(existing)}, progress);
    QCOMPARE(int(r.status), status);
    const QString backup = target + QStringLiteral(".bak");
    QCOMPARE(r.backupPath, backupKept ? backup : QString());
    if (r.status != NewDatabaseResult::Status::Created) {
        // The two ways of not creating differ in the message: Exists leaves the error empty, while
        // Refused must explain itself.
        QCOMPARE(r.error.isEmpty(), r.status == NewDatabaseResult::Status::Exists);
        QCOMPARE(filesIn(dir.path()), before);
        // filesIn does not list a link to nowhere, so the link needs a check of its own. An
        // ordinary file is compared byte for byte.
        QVERIFY(link ? QFileInfo(target).isSymLink() : readFile(target) == old);
        return;
    }
    QCOMPARE(readFile(target), readFile(tpl));
    QCOMPARE(QFileInfo::exists(backup), backupKept);
    if (backupKept)
        QCOMPARE(readFile(backup), old);
    QCOMPARE(filesIn(dir.path()).size(), backupKept ? 3 : 2);
}
