// Statements that stop: an endless statement ends with SQLITE_INTERRUPT once
// the stop flag is set, its transaction rolled back and the file unchanged.
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/StatementStop.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace kadrix;

namespace {

// Endless without a stop: a recursive count that never ends.
constexpr const char* kEndlessRead =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";
// The same, writing every row it makes into the table.
constexpr const char* kEndlessWrite =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
    "INSERT INTO \"Description Temp\" SELECT 'p' || i, 'x' FROM n";

// The rows of a table the catalog keeps, as one text: what "unchanged" compares.
QString contentOf(Database& db) {
    Statement rs = db.query(QStringLiteral(
        "SELECT count(*) || ':' || coalesce(group_concat(path || '=' || description, ','), '') "
        "AS v FROM \"Description Temp\""));
    return rs.toString(QStringLiteral("v"));
}

QString integrityOf(Database& db) {
    Statement rs = db.query(QStringLiteral("PRAGMA integrity_check"));
    return rs.toString(0);
}

// Sets the flag a moment after it is started; the statement it stops is
// endless, so any moment will do.
class LateStop {
public:
    explicit LateStop(std::atomic<bool>& flag)
        : m_thread([&flag] {
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              flag.store(true);
          }) {}

private:
    std::jthread m_thread;
};

}  // namespace

class TestStatementStop : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString catalogWithRows(const QString& name) {
        const QString p = m_dir.filePath(name);
        Database db = Database::create(p);
        createCatalogSchema(db);
        db.execute(QStringLiteral(
            "INSERT INTO \"Description Temp\" VALUES ('\\a', 'kept'), ('\\b', 'too')"));
        return p;
    }

private Q_SLOTS:
    // The flag set from another thread, as a signal handler or an abort
    // button does, stops a statement on this thread or on a worker's; a
    // write's transaction is rolled back.
    void endlessStatementStops_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("read") << QString::fromLatin1(kEndlessRead) << false << false;
        QTest::newRow("write in a transaction")
            << QString::fromLatin1(kEndlessWrite) << true << false;
        QTest::newRow("write alone") << QString::fromLatin1(kEndlessWrite) << false << false;
        QTest::newRow("read on a worker") << QString::fromLatin1(kEndlessRead) << false << true;
        QTest::newRow("write on a worker") << QString::fromLatin1(kEndlessWrite) << true << true;
    }
    void endlessStatementStops() {
        QFETCH(QString, sql);
        QFETCH(bool, inTransaction);
        QFETCH(bool, onWorker);
        const QString p = catalogWithRows(QString::fromLatin1(QTest::currentDataTag()) + ".db");
        std::atomic<bool> abortFlag{false};
        const StopStatementsWhen stop(abortFlag);
        std::optional<int> code;
        const auto run = [&] {
            Database db = Database::open(p);
            try {
                std::optional<Transaction> tx;
                if (inTransaction)
                    tx.emplace(db);
                db.execute(sql);
                if (tx)
                    tx->commit();
                code = 0;
            } catch (const DbError& e) {
                code = stoppedOnRequest(e) ? e.code() : -e.code();
            }
        };
        {
            const LateStop late(abortFlag);
            if (onWorker) {
                std::jthread worker(run);
            } else {
                run();
            }
        }
        QCOMPARE(code, std::optional<int>(9));  // SQLITE_INTERRUPT
        abortFlag = false;
        Database db = Database::openForReading(p);
        QCOMPARE(contentOf(db), QStringLiteral("2:\\a=kept,\\b=too"));
        QCOMPARE(integrityOf(db), QStringLiteral("ok"));
    }

    // A statement that keeps the thread of a window lets its events run (the
    // pump), and an abort pressed there stops it.
    void pumpRunsInsideAStatement() {
        std::atomic<bool> abortFlag{false};
        int pumps = 0;
        const StopStatementsWhen stop(abortFlag, [&] {
            ++pumps;
            abortFlag = true;  // the click on "&Abort" among the events
        });
        Database db = Database::open(catalogWithRows(QStringLiteral("pump.db")));
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(QString::fromLatin1(kEndlessRead)));
        QCOMPARE(pumps, 1);
        // Another thread's statement never pumps this thread's events.
        abortFlag = false;
        pumps = 0;
        std::atomic<bool> workerStopped{false};
        {
            const LateStop late(abortFlag);
            std::jthread worker([&] {
                Database other = Database::openForReading(db.path());
                try {
                    other.execute(QString::fromLatin1(kEndlessRead));
                } catch (const DbError& e) {
                    workerStopped = stoppedOnRequest(e);
                }
            });
        }
        QVERIFY(workerStopped);
        QCOMPARE(pumps, 0);
    }

    // While the stop is asked for, a cleanup (tryExecute) still runs to its
    // end; a guard made later takes over, and the one before counts again
    // when it ends.
    void cleanupAndNestedGuards() {
        std::atomic<bool> outer{true};
        const StopStatementsWhen outerStop(outer);
        Database db = Database::open(catalogWithRows(QStringLiteral("cleanup.db")));
        const QString many = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO \"Description Temp\" SELECT 'c' || i, 'c' FROM n");
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(many));
        QVERIFY(db.tryExecute(many));
        {
            std::atomic<bool> inner{false};
            const StopStatementsWhen innerStop(inner);
            QCOMPARE(contentOf(db).section(QLatin1Char(':'), 0, 0), QStringLiteral("100002"));
            db.execute(QStringLiteral("DELETE FROM \"Description Temp\" WHERE description = 'c'"));
        }
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(many));
        QCOMPARE(contentOf(db), QStringLiteral("2:\\a=kept,\\b=too"));
    }

    // Guards that end out of order (two shells of a test) leave the latest
    // one alive in force, and none once all have ended.
    void guardsEndInAnyOrder() {
        Database db = Database::open(catalogWithRows(QStringLiteral("order.db")));
        const QString many = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "SELECT count(*) FROM n");
        std::atomic<bool> first{false};
        std::atomic<bool> second{true};
        std::optional<StopStatementsWhen> a(std::in_place, first);
        std::optional<StopStatementsWhen> b(std::in_place, second);
        a.reset();
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(many));
        std::optional<StopStatementsWhen> c(std::in_place, first);
        b.reset();
        db.execute(many);
        first = true;
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute(many));
        c.reset();
        db.execute(many);
    }
};

QTEST_GUILESS_MAIN(TestStatementStop)
#include "test_statement_stop.moc"
