#include "store/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace kadrix;

class TestDatabase : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

private Q_SLOTS:
    void openRefusesWhatIsNotADatabase_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("text file") << QByteArray("[Environment]\r\nStartup=0\r\n") << true;
        QTest::newRow("empty-looking garbage") << QByteArray(4096, '\xff') << true;
        QTest::newRow("truncated header") << QByteArray("SQLite format 3") << true;
    }
    void openRefusesWhatIsNotADatabase() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        const QString p = path(QTest::currentDataTag());
        if (exists) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        bool threw = false;
        try {
            Database db = Database::open(p);
        } catch (const DbError& e) {
            threw = true;
            QVERIFY(e.code() != 0);
        }
        QVERIFY(threw);
        // Never silently created, never changed.
        QCOMPARE(QFile::exists(p), exists);
        if (exists) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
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

    void regexFunction_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("caseSensitive");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("matches");
        QTest::newRow("anywhere") << "ach" << 0 << "beach.jpg" << 1;
        QTest::newRow("anchored") << "^b.*\\.jpg$" << 0 << "beach.jpg" << 1;
        QTest::newRow("case ignored") << "JUNE" << 0 << "June 2024" << 1;
        QTest::newRow("case kept") << "JUNE" << 1 << "June 2024" << 0;
        QTest::newRow("non-ascii, case ignored") << "über" << 0 << "ÜBERSICHT" << 1;
        QTest::newRow("no match") << "^x" << 0 << "beach" << 0;
        QTest::newRow("null value") << "." << 0 << QString() << -1;
    }
    void regexFunction() {
        QFETCH(QString, expression);
        QFETCH(int, caseSensitive);
        QFETCH(QString, value);
        QFETCH(int, matches);
        Database db = Database::create(path("regex.db"));
        Statement s = db.query(QStringLiteral("SELECT kadrix_regex(?, ?, ?)"),
                               {expression, std::int64_t(caseSensitive),
                                value.isNull() ? Param(nullptr) : Param(value)});
        QCOMPARE(s.isNull(0) ? -1 : int(s.toInt64(0)), matches);
    }
    void invalidRegexIsAnError() {
        Database db = Database::create(path("regex.db"));
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS v (n TEXT)"));
        db.execute(QStringLiteral("INSERT INTO v VALUES ('a')"));
        bool failed = false;
        try {
            Statement s = db.query(QStringLiteral("SELECT kadrix_regex('(a', 0, n) FROM v"));
        } catch (const DbError& e) {
            failed =
                QString::fromUtf8(e.what()).contains(QStringLiteral("missing closing parenthesis"));
        }
        QVERIFY(failed);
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
