// Ctrl-C (SIGINT) and SIGTERM stop a kadrix-cli command in the middle of a
// long statement: it ends with exit 130 and its own abort text, and the
// catalog is as it was.
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace kadrix;

namespace {

// Files of the volume: some seconds of work for every command below, on
// any machine that runs the tests.
constexpr std::int64_t kFiles = 2000000;

// What "unchanged" compares: the rows of both tables and the file's health.
struct CatalogState {
    QString indexRows;
    QString volumeRows;
    QString integrity;
    bool operator==(const CatalogState&) const = default;
};

CatalogState stateOf(const QString& path) {
    Database db = Database::openForReading(path);
    CatalogState s;
    s.indexRows = db.query(QStringLiteral("SELECT group_concat(tablename || '|' || name || '|' || "
                                          "files, ',') FROM \"Index\""))
                      .toString(0);
    s.volumeRows = db.query(QStringLiteral("SELECT count(*) || ':' || sum(INDEXKEY) || ':' || "
                                           "sum(length(DESCRIPTION)) FROM \"huge\""))
                       .toString(0);
    s.integrity = db.query(QStringLiteral("PRAGMA integrity_check")).toString(0);
    return s;
}

}  // namespace

class TestCliInterrupt : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;
    QString m_db;
    CatalogState m_before;

private Q_SLOTS:
    void initTestCase() {
        m_program = test::programCopy(m_dir.filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_db = m_dir.filePath(QStringLiteral("big.mdb"));
        {
            Database db = test::newCatalog(m_db);
            test::addLargeVolume(db, QStringLiteral("huge"), QStringLiteral("Huge"), kFiles);
        }
        m_before = stateOf(m_db);
        QCOMPARE(m_before.integrity, QStringLiteral("ok"));
    }

    void signalStopsARunningCommand_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("message");
        const QString exportFile = m_dir.filePath(QStringLiteral("huge.txt"));
        // A search of every name with a costly expression, in one statement.
        const QStringList search{QStringLiteral("search"), QStringLiteral("--regex"),
                                 QStringLiteral("(.*x)*y$")};
        QTest::newRow("search, SIGINT")
            << search << SIGINT << QStringLiteral("kadrix-cli: search aborted.\n");
        QTest::newRow("search, SIGTERM")
            << search << SIGTERM << QStringLiteral("kadrix-cli: search aborted.\n");
        QTest::newRow("duplicates") << QStringList{QStringLiteral("duplicates")} << SIGINT
                                    << QStringLiteral("kadrix-cli: duplicates aborted.\n");
        QTest::newRow("tree") << QStringList{QStringLiteral("tree"), QStringLiteral("Huge"),
                                             QStringLiteral("-r"), QStringLiteral("--sort"),
                                             QStringLiteral("size-za")}
                              << SIGINT << QStringLiteral("kadrix-cli: tree aborted.\n");
        QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("Huge"),
                                               exportFile}
                                << SIGINT << QStringLiteral("kadrix-cli: export aborted.\n");
        // A writer: the compacted copy is never put in the catalog's place.
        QTest::newRow("compact") << QStringList{QStringLiteral("compact")} << SIGINT
                                 << QStringLiteral("kadrix-cli: compact aborted.\n");
    }
    void signalStopsARunningCommand() {
        QFETCH(QStringList, args);
        QFETCH(int, signal);
        QFETCH(QString, message);
        QProcess p;
        p.setProgram(m_program);
        p.setArguments(QStringList{QStringLiteral("--db"), m_db} + args);
        p.start();
        QVERIFY(p.waitForStarted());
        // Once the command is under way; the catalog keeps it busy for
        // seconds more.
        QVERIFY(!p.waitForFinished(400));
        QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.endsWith(message), qPrintable(err));
        QCOMPARE(stateOf(m_db), m_before);
        // Nothing half-made is left beside the catalog.
        const QStringList left =
            QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(left, QStringList{QStringLiteral("big.mdb")});
    }
    // Ctrl-C while the hits are being written: what was written stays whole
    // (lines end, each --jsonl line is an object), and a --json document
    // whose head already said "aborted": false is left unfinished, so that
    // no reader takes it for the whole result.
    void signalStopsAStreamedSearch_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("text") << QString();
        QTest::newRow("--jsonl") << QStringLiteral("--jsonl");
        QTest::newRow("--json") << QStringLiteral("--json");
    }
    void signalStopsAStreamedSearch() {
        QFETCH(QString, form);
        QProcess p;
        p.setProgram(m_program);
        QStringList args{QStringLiteral("--db"), m_db, QStringLiteral("search"),
                         QStringLiteral("--name"), QStringLiteral("file")};
        if (!form.isEmpty())
            args << form;
        p.setArguments(args);
        p.start();
        QVERIFY(p.waitForStarted());
        // The first hits are out long before the last.
        QVERIFY(p.waitForReadyRead(60000));
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        QVERIFY(p.readAllStandardError().endsWith("kadrix-cli: search aborted.\n"));
        const QByteArray out = p.readAllStandardOutput();
        if (form == QLatin1String("--json")) {
            QVERIFY2(out.startsWith("{\n    \"aborted\": false,\n    \"hit_count\": 2000000,"),
                     out.left(80).constData());
            QJsonParseError error;
            QJsonDocument::fromJson(out, &error);
            QVERIFY(error.error != QJsonParseError::NoError);
            return;
        }
        QVERIFY(out.endsWith('\n'));
        QList<QByteArray> lines = out.split('\n');
        lines.removeLast();
        QVERIFY(lines.size() > 1);
        QVERIFY2(lines.size() < kFiles, "stopped before the last hit");
        if (form.isEmpty()) {
            QCOMPARE(lines.first(), QByteArray("Huge (2000000 found)"));
            QCOMPARE(lines.last().left(7), QByteArray("  \\file"));
            return;
        }
        for (const QByteArray& line : lines)
            QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliInterrupt)
#include "test_cli_interrupt.moc"
