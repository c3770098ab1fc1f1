#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DatabaseFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kadrix;

namespace {

// A change through the rollback journal too big for the cache: part of it is
// spilled into the file, and the journal beside it is hot until it ends.
constexpr const char* kHalfWrite =
    "PRAGMA cache_size = 2; BEGIN; DELETE FROM \"Index\"; CREATE TABLE big (t); "
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
    "INSERT INTO big SELECT printf('%0500d', i) FROM n";

}  // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

private Q_SLOTS:
    void openRefusesWhatIsNotADatabase_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("kind");  // bytes, another program's database, FIFO
        QTest::newRow("missing file") << QByteArray() << false << "bytes";
        QTest::newRow("text file")
            << QByteArray("[Environment]\r\nStartup=0\r\n") << true << "bytes";
        QTest::newRow("empty-looking garbage") << QByteArray(4096, '\xff') << true << "bytes";
        QTest::newRow("truncated header") << QByteArray("SQLite format 3") << true << "bytes";
        QTest::newRow("zero bytes") << QByteArray() << true << "bytes";
        QTest::newRow("another program's database") << QByteArray() << true << "foreign";
        QTest::newRow("FIFO") << QByteArray() << true << "fifo";
    }
    void openRefusesWhatIsNotADatabase() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, kind);
        const QString p = path(QTest::currentDataTag());
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        } else if (kind == QLatin1String("foreign")) {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(p).constData(), &raw), SQLITE_OK);
            QCOMPARE(
                sqlite3_exec(raw, "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x')",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(raw);
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadOnly));
            content = f.readAll();
        } else if (exists) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        for (auto open : {+[](const QString& f) { return Database::open(f); },
                          +[](const QString& f) { return Database::openForReading(f); }}) {
            bool threw = false;
            try {
                Database db = open(p);
            } catch (const DbError& e) {
                threw = true;
                QVERIFY(e.code() != 0);
            }
            QVERIFY(threw);
        }
        // Never silently created, never changed (not even its journal mode).
        QCOMPARE(QFile::exists(p), exists);
        if (exists && kind != QLatin1String("fifo")) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
        QVERIFY(!QFile::exists(p + QStringLiteral("-wal")));
    }

    // A catalog rests in write-ahead mode: chosen when the program makes
    // it, or by the first ordinary write to one made elsewhere, and kept by
    // bulk loads, which go through the rollback journal and put the mode
    // back. No log is left behind.
    void journalModeAtRest_data() {
        QTest::addColumn<bool>("madeHere");
        QTest::addColumn<bool>("bulkLoad");
        QTest::addColumn<int>("mode");  // header bytes 18 and 19
        QTest::newRow("made here") << true << false << 2;
        QTest::newRow("made here, bulk load") << true << true << 2;
        QTest::newRow("made elsewhere") << false << false << 2;
        QTest::newRow("made elsewhere, bulk load only") << false << true << 1;
    }
    void journalModeAtRest() {
        QFETCH(bool, madeHere);
        QFETCH(bool, bulkLoad);
        QFETCH(int, mode);
        const QString p =
            path(QStringLiteral("rest-%1-%2.db").arg(madeHere).arg(bulkLoad).toUtf8().constData());
        if (madeHere) {
            Database db = Database::create(p);
            db.execute(QStringLiteral("CREATE TABLE \"Index\" (k INTEGER)"));
        } else {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(p).constData(), &raw), SQLITE_OK);
            QCOMPARE(
                sqlite3_exec(raw, "CREATE TABLE \"Index\" (k INTEGER)", nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(raw);
        }
        for (int round = 0; round < 2; ++round) {
            Database::OpenOptions options;
            options.rollbackJournal = bulkLoad;
            Database db = Database::open(p, options);
            QVERIFY(!db.isReadOnly());
            db.execute(QStringLiteral("INSERT INTO \"Index\" VALUES (1)"));
        }
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray header = f.read(20);
        QCOMPARE(int(header.at(18)), mode);
        QCOMPARE(int(header.at(19)), mode);
        QVERIFY(!QFile::exists(p + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(p + QStringLiteral("-journal")));
    }

    // A compacted catalog rests in write-ahead mode, as a new one does: the
    // engine's copy comes out in rollback-journal mode, which its next open
    // would otherwise switch, changing the file.
    void compactedCatalogKeepsItsJournalMode() {
        const QString p = path("compact.db");
        {
            Database db = Database::create(p);
            createCatalogSchema(db);
        }
        const DatabaseFileResult compacted = compactDatabase(p);
        QVERIFY2(compacted.ok, qPrintable(compacted.error));
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray header = f.read(20);
        QCOMPARE(int(header.at(18)), 2);
        QCOMPARE(int(header.at(19)), 2);
        f.close();
        QVERIFY(!QFile::exists(p + QStringLiteral("-wal")));
    }

    // Opening and closing a catalog, for reading or for writing, leaves its
    // bytes and its time stamp as they were: a window watching the file must
    // not take our own open for another program's change.
    void openingChangesNothing_data() {
        QTest::addColumn<bool>("forReading");
        QTest::addColumn<bool>("madeHere");
        QTest::newRow("read-write") << false << true;
        QTest::newRow("read-only") << true << true;
        QTest::newRow("read-only, rollback journal") << true << false;
    }
    void openingChangesNothing() {
        QFETCH(bool, forReading);
        QFETCH(bool, madeHere);
        const QString p = path(
            QStringLiteral("still-%1-%2.db").arg(forReading).arg(madeHere).toUtf8().constData());
        {
            Database db = Database::create(p);
            if (!madeHere)
                db.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
            db.execute(
                QStringLiteral("CREATE TABLE \"Index\" (k INTEGER); "
                               "INSERT INTO \"Index\" VALUES (7)"));
        }
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        const QDateTime stamp = QFileInfo(p).lastModified();
        QTest::qWait(20);  // a change would show as a later time stamp
        for (int round = 0; round < 3; ++round) {
            Database db = forReading ? Database::openForReading(p) : Database::open(p);
            QCOMPARE(db.isReadOnly(), forReading);
            Statement st = db.query(QStringLiteral("SELECT k FROM \"Index\""));
            QCOMPARE(st.toInt64(0), std::int64_t(7));
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QFileInfo(p).lastModified(), stamp);
        QVERIFY(!QFile::exists(p + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(p + QStringLiteral("-journal")));
    }

    // Read-only media, a share: the catalog reads; a write fails saying so,
    // and the file is left as it was. Also a catalog a killed run left in
    // write-ahead mode. Root writes anyway, so these need an ordinary user.
    void readOnlyCatalog_data() {
        QTest::addColumn<bool>("folderReadOnly");
        QTest::addColumn<bool>("leftInWal");
        QTest::newRow("folder read-only") << true << false;
        QTest::newRow("file read-only") << false << false;
        QTest::newRow("folder read-only, left in write-ahead mode") << true << true;
    }
    void readOnlyCatalog() {
        QFETCH(bool, folderReadOnly);
        QFETCH(bool, leftInWal);
        if (::geteuid() == 0)
            QSKIP("root can write read-only files; run as an ordinary user");
        QTemporaryDir dir;
        const QString p = dir.filePath(QStringLiteral("Kadrix.mdb"));
        {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(p).constData(), &raw), SQLITE_OK);
            const char* sql = leftInWal ? "PRAGMA journal_mode=WAL; CREATE TABLE \"Index\" (k); "
                                          "INSERT INTO \"Index\" VALUES (42)"
                                        : "CREATE TABLE \"Index\" (k); "
                                          "INSERT INTO \"Index\" VALUES (42)";
            QCOMPARE(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        const QString locked = folderReadOnly ? dir.path() : p;
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        });
        {
            Database db = Database::open(p);
            QVERIFY(db.isReadOnly());
            QCOMPARE(db.query(QStringLiteral("SELECT k FROM \"Index\"")).toInt64(0), 42);
            try {
                db.execute(QStringLiteral("INSERT INTO \"Index\" VALUES (1)"));
                QFAIL("a write to a read-only catalog succeeded");
            } catch (const DbError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("is read-only")), e.what());
                QVERIFY(e.message().contains(p));
            }
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A run killed in the middle of a write through the rollback journal
    // (an import) leaves part of it in the file: where the catalog can be
    // written the journal undoes it on opening; where it cannot, the
    // catalog is refused rather than shown half changed.
    void catalogLeftMidWrite_data() {
        QTest::addColumn<bool>("folderReadOnly");
        QTest::newRow("folder writable") << false;
        QTest::newRow("folder read-only") << true;
    }
    void catalogLeftMidWrite() {
        QFETCH(bool, folderReadOnly);
        if (folderReadOnly && ::geteuid() == 0)
            QSKIP("root can write read-only files; run as an ordinary user");
        QTemporaryDir live;
        QTemporaryDir dir;
        const QString p = dir.filePath(QStringLiteral("Kadrix.mdb"));
        {
            const QString livePath = live.filePath(QStringLiteral("Kadrix.mdb"));
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(livePath).constData(), &raw), SQLITE_OK);
            QCOMPARE(
                sqlite3_exec(raw, "CREATE TABLE \"Index\" (k); INSERT INTO \"Index\" VALUES (42)",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
            QCOMPARE(sqlite3_exec(raw, kHalfWrite, nullptr, nullptr, nullptr), SQLITE_OK);
            // The state a kill leaves: the spilled pages and the hot journal.
            QVERIFY(QFileInfo(livePath + QStringLiteral("-journal")).size() > 0);
            QVERIFY(QFile::copy(livePath, p));
            QVERIFY(
                QFile::copy(livePath + QStringLiteral("-journal"), p + QStringLiteral("-journal")));
            sqlite3_close(raw);
        }
        if (!folderReadOnly) {
            Database db = Database::open(p);
            QVERIFY(!db.isReadOnly());
            QCOMPARE(db.query(QStringLiteral("SELECT k FROM \"Index\"")).toInt64(0), 42);
            QVERIFY(!db.tableExists(QStringLiteral("big")));
            return;
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        try {
            Database db = Database::open(p);
            QFAIL("a catalog left in the middle of a change was opened read-only");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("middle of a change")), e.what());
            QVERIFY(e.message().contains(p));
        }
    }

    // A handle for looking: at rest the file is not written at all; a log or
    // a journal that a killed run left is recovered first, so every commit
    // and nothing half-written is read; writes fail either way.
    void openForReading_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("at rest") << "rest";
        QTest::newRow("left in write-ahead mode") << "wal";
        QTest::newRow("left in the middle of a change") << "journal";
    }
    void openForReading() {
        QFETCH(QString, state);
        QTemporaryDir live;
        QTemporaryDir dir;
        const QString p = dir.filePath(QStringLiteral("Kadrix.mdb"));
        const QString livePath = live.filePath(QStringLiteral("Kadrix.mdb"));
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(livePath).constData(), &raw), SQLITE_OK);
        const auto closeRaw = qScopeGuard([&] { sqlite3_close(raw); });
        QCOMPARE(sqlite3_exec(raw, "CREATE TABLE \"Index\" (k); INSERT INTO \"Index\" VALUES (42)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QStringList beside;
        if (state == QLatin1String("wal")) {
            // Committed to the log, never copied into the file.
            QCOMPARE(sqlite3_exec(raw,
                                  "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                                  "INSERT INTO \"Index\" VALUES (43)",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            beside << QStringLiteral("-wal");
        } else if (state == QLatin1String("journal")) {
            QCOMPARE(sqlite3_exec(raw, kHalfWrite, nullptr, nullptr, nullptr), SQLITE_OK);
            beside << QStringLiteral("-journal");
        }
        // The files as a kill would leave them.
        QVERIFY(QFile::copy(livePath, p));
        for (const QString& suffix : beside) {
            QVERIFY(QFileInfo(livePath + suffix).size() > 0);
            QVERIFY(QFile::copy(livePath + suffix, p + suffix));
        }
        const auto fileState = [&] {
            QFile f(p);
            struct stat st {};
            const bool read =
                f.open(QIODevice::ReadOnly) && ::stat(QFile::encodeName(p).constData(), &st) == 0;
            return std::pair(read ? f.readAll() : QByteArray(),
                             std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        };
        const auto before = fileState();
        {
            Database db = Database::openForReading(p);
            QVERIFY(db.isReadOnly());
            Statement keys = db.query(QStringLiteral("SELECT group_concat(k) FROM \"Index\""));
            QCOMPARE(keys.toString(0), state == QLatin1String("wal") ? QStringLiteral("42,43")
                                                                     : QStringLiteral("42"));
            QVERIFY(!db.tableExists(QStringLiteral("big")));
            try {
                db.execute(QStringLiteral("INSERT INTO \"Index\" VALUES (1)"));
                QFAIL("a write through a handle for reading succeeded");
            } catch (const DbError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("is read-only")), e.what());
            }
        }
        if (state == QLatin1String("rest")) {
            QVERIFY(fileState() == before);
            QVERIFY(!QFile::exists(p + QStringLiteral("-wal")));
            QVERIFY(!QFile::exists(p + QStringLiteral("-journal")));
        }
        // Read again as the program would, with nothing lost.
        Database again = Database::open(p);
        QCOMPARE(again.query(QStringLiteral("SELECT count(*) FROM \"Index\"")).toInt64(0),
                 state == QLatin1String("wal") ? 2 : 1);
    }

    void rowSetWalkAndFields() {
        Database db = Database::create(path("rows.db"));
        db.execute(QStringLiteral("CREATE TABLE t (Name TEXT, Size INTEGER, Free REAL)"));
        Statement ins = db.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"));
        ins.run({QStringLiteral("a"), std::int64_t(5'000'000'000), 1.5});
        ins.run({QStringLiteral("b"), nullptr, nullptr});
        ins.run({QByteArray("\xff\xfe odd", 6), std::int64_t(-1), 0.0});

        Statement rs = db.query(QStringLiteral("SELECT * FROM t ORDER BY rowid"));
        QVERIFY(!rs.atEnd());
        QCOMPARE(rs.toString(QStringLiteral("NAME")), QStringLiteral("a"));
        QCOMPARE(rs.toInt64(QStringLiteral("size")), std::int64_t(5'000'000'000));
        QCOMPARE(rs.toDouble(QStringLiteral("fReE")), 1.5);
        QVERIFY(!rs.isNull(QStringLiteral("size")));
        QVERIFY(rs.next());
        QVERIFY(rs.isNull(QStringLiteral("Size")));
        QVERIFY(rs.isNull(QStringLiteral("free")));
        QVERIFY(rs.next());
        // Bytes that are not UTF-8 come back exactly as stored.
        QCOMPARE(rs.toBytes(QStringLiteral("name")), QByteArray("\xff\xfe odd", 6));
        QVERIFY(!rs.next());
        QVERIFY(rs.atEnd());
        QVERIFY_THROWS_EXCEPTION(DbError, (void)rs.toString(QStringLiteral("name")));
        QCOMPARE(rs.columnIndex(QStringLiteral("nosuch")), -1);
    }

    void finishedStatementNeedsAReset() {
        Database db = Database::create(path("finished.db"));
        Statement rs = db.query(QStringLiteral("SELECT 1"));
        QVERIFY(!rs.atEnd());
        QVERIFY(!rs.step());
        // Stepping on would silently start over; it is refused instead.
        try {
            (void)rs.step();
            QFAIL("a finished statement was stepped");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), 21);  // SQLITE_MISUSE
            QVERIFY(e.message().contains(QStringLiteral("reset")));
        }
        rs.reset();
        QVERIFY(rs.step());
        QCOMPARE(rs.toInt64(0), std::int64_t(1));
    }

    void bulkBindsKeepBytes() {
        Database db = Database::create(path("bulk.db"));
        db.execute(QStringLiteral("CREATE TABLE t (k INTEGER, a TEXT, b TEXT)"));
        Statement ins = db.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"));
        std::string name("\xff:odd\0x", 7);
        ins.bindInt64(1, 7).bindText(2, name).bindNull(3);
        ins.run();
        // An empty view is the empty text, not NULL.
        ins.bindInt64(1, 8).bindText(2, std::string_view()).bindText(3, "b");
        ins.run();
        Statement rs = db.query(QStringLiteral("SELECT k, a, b, a IS NULL FROM t ORDER BY k"));
        const int a = rs.requireColumn(QStringLiteral("A"));
        QCOMPARE(rs.toBytes(a), QByteArray(name.data(), qsizetype(name.size())));
        QVERIFY(rs.isNull(2));
        QVERIFY(rs.next());
        QCOMPARE(rs.toInt64(0), std::int64_t(8));
        QCOMPARE(rs.toInt64(3), std::int64_t(0));
        QCOMPARE(rs.toBytes(a), QByteArray());
        QCOMPARE(rs.toString(QStringLiteral("b")), QStringLiteral("b"));
        QVERIFY_THROWS_EXCEPTION(DbError, (void)rs.requireColumn(QStringLiteral("c")));
    }

    void interruptStopsARunningQuery() {
        Database db = Database::create(path("interrupt.db"));
        std::atomic<bool> started{false};
        std::jthread stopper([&] {
            while (!started)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            db.interrupt();
        });
        started = true;
        // Endless without the interrupt.
        try {
            Statement rs = db.query(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                               "SELECT count(*) FROM n"));
            QFAIL("the query was not interrupted");
        } catch (const DbError& e) {
            QCOMPARE(e.code(), 9);  // SQLITE_INTERRUPT
        }
    }

    void missingColumnAndTableFail() {
        Database db = Database::create(path("missing.db"));
        db.execute(QStringLiteral("CREATE TABLE t (a TEXT)"));
        db.execute(QStringLiteral("INSERT INTO t VALUES ('x')"));
        Statement rs = db.query(QStringLiteral("SELECT a FROM t"));
        QVERIFY_THROWS_EXCEPTION(DbError, (void)rs.toString(QStringLiteral("b")));
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(QStringLiteral("DROP TABLE nosuch")));
        QVERIFY(!db.tryExecute(QStringLiteral("DROP INDEX nosuch")));
        QVERIFY(db.tableExists(QStringLiteral("T")));
        QVERIFY(!db.tableExists(QStringLiteral("u")));
    }

    void transactionRollsBackUnlessCommitted() {
        Database db = Database::create(path("tx.db"));
        db.execute(QStringLiteral("CREATE TABLE t (a INTEGER)"));
        {
            Transaction tx(db);
            db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {std::int64_t(1)});
        }
        {
            Transaction tx(db);
            db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {std::int64_t(2)});
            tx.commit();
        }
        try {
            Transaction tx(db);
            db.execute(QStringLiteral("INSERT INTO t VALUES (3)"));
            db.execute(QStringLiteral("INSERT INTO nosuch VALUES (4)"));
            tx.commit();
        } catch (const DbError&) {
        }
        Statement rs = db.query(QStringLiteral("SELECT group_concat(a) AS v FROM t"));
        QCOMPARE(rs.toString(QStringLiteral("v")), QStringLiteral("2"));
    }

    void severalHandlesOnOneFile() {
        const QString p = path("shared.db");
        Database a = Database::create(p);
        a.execute(QStringLiteral("CREATE TABLE \"Index\" (k INTEGER)"));
        a.execute(QStringLiteral("CREATE TABLE t (a INTEGER)"));
        Database b = Database::open(p);
        a.execute(QStringLiteral("INSERT INTO t VALUES (7)"));
        Statement rs = b.query(QStringLiteral("SELECT a FROM t"));
        QCOMPARE(rs.toInt64(0), std::int64_t(7));
        // A handle in the middle of reading does not block the other handle's commit.
        {
            Transaction tx(a);
            a.execute(QStringLiteral("INSERT INTO t VALUES (8)"));
            Statement count = b.query(QStringLiteral("SELECT count(*) FROM t"));
            QCOMPARE(count.toInt64(0), std::int64_t(1));
            tx.commit();
        }
        rs.reset();
        Statement count = b.query(QStringLiteral("SELECT count(*) FROM t"));
        QCOMPARE(count.toInt64(0), std::int64_t(2));
    }

    void quoting_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("abc");
        QTest::newRow("blank") << QStringLiteral("Description Temp");
        QTest::newRow("bracket") << QStringLiteral("a]b");
        QTest::newRow("quote") << QStringLiteral("a\"b");
        QTest::newRow("injection") << QStringLiteral("x'; drop table [Index]; --");
        QTest::newRow("double quotes") << QStringLiteral("\"\"; DROP TABLE t; --\"");
        QTest::newRow("non-ascii") << QStringLiteral("Übersicht ✓");
    }
    void quoting() {
        QFETCH(QString, name);
        Database db = Database::create(path("quote.db"));
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t (a INTEGER)"));
        db.execute(QStringLiteral("CREATE TABLE %1 (a INTEGER)").arg(quoteIdentifier(name)));
        QVERIFY(db.tableExists(name));
        QVERIFY(db.tableExists(QStringLiteral("t")));
        db.execute(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(name)));
        QVERIFY(!db.tableExists(name));
        QVERIFY(db.tableExists(QStringLiteral("t")));
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
