// What kadrix-cli says when the catalog is damaged: the windows' plain text;
// the engine's own words only with --verbose.

#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;

class TestCliFailures : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;
    QString m_program;

    struct Result {
        int exitCode = -1;
        QString err;
    };
    Result cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
    }

private Q_SLOTS:
    // A volume whose table is gone while its Index row stays.
    void initTestCase() {
        m_program = test::programCopy(m_dir.filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_db = m_dir.filePath(QStringLiteral("catalog.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(KADRIX_BIN_DIR "/dist.tpl"), m_db));
        QFile::setPermissions(m_db, QFile::ReadOwner | QFile::WriteOwner);
        Database db = Database::open(m_db);
        db.execute(
            QStringLiteral("INSERT INTO \"Index\" (tablename, name) VALUES "
                           "('979431700', 'Broken')"));
    }

    void failure_data() {
        QTest::addColumn<QStringList>("args");
        // Whether the engine's text reaches the command at all: a command
        // that reports a failure of its own has only the plain text.
        QTest::addColumn<bool>("detail");
        QTest::newRow("tree") << QStringList{QStringLiteral("tree"), QStringLiteral("Broken")}
                              << true;
        QTest::newRow("describe") << QStringList{QStringLiteral("describe"),
                                                 QStringLiteral("Broken"), QStringLiteral("readme"),
                                                 QStringLiteral("hi")}
                                  << true;
        QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("Broken"),
                                               m_dir.filePath(QStringLiteral("out.txt"))}
                                << false;
    }
    void failure() {
        QFETCH(QStringList, args);
        QFETCH(bool, detail);
        const Result plain = cli(args);
        QCOMPARE(plain.exitCode, 1);
        QVERIFY2(plain.err.contains(QLatin1String("catalogue the volume again, or open another "
                                                  "catalog database")),
                 qPrintable(plain.err));
        QVERIFY2(plain.err.contains(m_db), qPrintable(plain.err));
        QVERIFY2(!plain.err.contains(QLatin1String("SELECT")) &&
                     !plain.err.contains(QLatin1String("no such table")),
                 qPrintable(plain.err));

        const Result verbose = cli(args + QStringList{QStringLiteral("--verbose")});
        QCOMPARE(verbose.exitCode, 1);
        QVERIFY2(verbose.err.startsWith(plain.err), qPrintable(verbose.err));
        QCOMPARE(verbose.err.contains(QLatin1String("no such table: 979431700")), detail);
        if (!detail)
            QCOMPARE(verbose.err, plain.err);
    }

    // Deleting a volume catalogued under d: looks whether another volume
    // still has that letter; one whose table another program changed cannot
    // tell. The volume is gone all the same, and the warning is plain text.
    void deleteBesideADamagedVolume() {
        {
            Database db = Database::open(m_db);
            test::addVolume(db, QStringLiteral("979431701"),
                            {{.key = 1, .name = "d:\\", .isDir = true, .path = "d:\\"}});
            test::addIndexRow(
                db, {.tableName = QStringLiteral("979431701"), .name = QStringLiteral("Dee")});
            db.execute(QStringLiteral("CREATE TABLE \"979431702\" (X INTEGER)"));
            test::addIndexRow(
                db, {.tableName = QStringLiteral("979431702"), .name = QStringLiteral("Odd")});
        }
        const Result r = cli({QStringLiteral("delete"), QStringLiteral("Dee")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(QLatin1String("catalogue the volume again, or open another "
                                              "catalog database")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QLatin1String("SELECT")) &&
                     !r.err.contains(QLatin1String("no such column")),
                 qPrintable(r.err));
        Database db = Database::open(m_db);
        QVERIFY(!db.tableExists(QStringLiteral("979431701")));
    }
};

QTEST_GUILESS_MAIN(TestCliFailures)
#include "test_cli_failures.moc"
