// Catalogue and compaction of a fixture volume killed with SIGKILL at named
// points of the program and at moments spread over a run; after each kill the
// catalog passes the engine's integrity check, lists the same volumes and
// keeps every description, and the next run works on it.
#include "CliFolder.h"
#include "tests/support/ProgramCopy.h"

#include <QElapsedTimer>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// Compared as an exact list in the order the volumes command prints, since volumeNames does not
// sort; the names are the ones initTestCase passes with --name.
const QStringList kVolumes = {QStringLiteral("Fixture"), QStringLiteral("Other")};
// Kept in sorted order because descriptions() sorts what it returns. An entry shows only its own
// name, so sub/f7 appears as Fixture:f7. A further description containing "kept" has to be added
// here too, or each checkCatalog fails.
const QStringList kDescriptions = {
    QStringLiteral("Fixture:f0=kept one"), QStringLiteral("Fixture:f7=kept three"),
    QStringLiteral("Fixture:sub=kept two"), QStringLiteral("Other:o=kept four")};

}  // namespace

// Builds one catalog with two volumes and four descriptions, times an undisturbed catalogue and
// compaction on it, then interrupts further runs of both. The rows of catalogueKilled and
// compactionKilled share that catalog, so each starts from what the previous row and its recovery
// left; checkCatalog holds it to the same volumes and descriptions every time. newCatalogKilled
// works on copies instead, because its command replaces the catalog. The durations measured in
// initTestCase turn the percentages of the timed rows into milliseconds, so initTestCase has to
// come first.
class TestCrash : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    CliFolder m_cli;
    QString m_db;
    QString m_tree;
    // Wall time of one undisturbed run, measured once in initTestCase; the timed rows cut their
    // runs at a percentage of it.
    int m_catalogueMs = 0;
    int m_compactMs = 0;
    // Counts only the kills made through kill(), before the checks that follow them; the kills of
    // newCatalogKilled are not included.
    int m_interruptions = 0;
    int m_finishedFirst = 0;
    // Never reset, so each call of kill() writes a file name the tree has not held before: a1, a2
    // and so on.
    int m_added = 0;

    QString path(const QString& rel) const { return m_dir.filePath(rel); }

    // Everything a kill must not have touched, and a run after it that works.
    void checkCatalog() {
        // The file is checked directly, before any command runs on it. A failed QCOMPARE leaves
        // only this function: the caller goes on, with the test already marked as failed.
        QCOMPARE(integrityOf(m_db), QStringLiteral("ok"));
        QCOMPARE(volumeNames(m_cli, m_db), kVolumes);
        // The search returns every description containing "kept", so a lost, altered or doubled
        // one makes the lists differ.
        QCOMPARE(descriptions(m_cli, m_db, QStringLiteral("kept")), kDescriptions);
        QCOMPARE(nameIndexGaps(m_db), QStringList());
    }
    // Run without a kill point: CliFolder::start removes KADRIX_CRASH_AT from the environment, so
    // both commands here are expected to reach their end.
    void checkNextRunWorks() {
        CliRun r = m_cli.run(
            m_db, {QStringLiteral("catalog"), m_tree, QStringLiteral("--keep-descriptions")});
        // Both conditions are needed, as an exit code means something only for a process that
        // ended by itself.
        QVERIFY2(r.exitCode == 0 && !r.killed, r.err.constData());
        checkCatalog();
        // The next compaction clears what a killed one left.
        r = m_cli.run(m_db, {QStringLiteral("compact")});
        QVERIFY2(r.exitCode == 0 && !r.killed, r.err.constData());
        checkCatalog();
        // The catalog lies directly in m_dir, and entryList does not descend, so the folders of
        // other tests cannot add matches here.
        const QStringList scratch =
            QDir(m_dir.path()).entryList({QStringLiteral("cat.mdb.compact-*")}, QDir::Files);
        QVERIFY2(scratch.isEmpty(), qPrintable(scratch.join(' ')));
    }
    // With a point, the program is expected to end itself there and afterMs is ignored; with an
    // empty point, the run is killed from outside after afterMs. Either way the catalog is checked
    // twice: as the kill left it, then after a full catalogue and compaction.
    void kill(const QStringList& args, const QString& point, int afterMs) {
        // Each catalogue finds one more file, so an old and a new catalogue differ.
        writeTreeFile(m_tree + QStringLiteral("/added/a%1").arg(++m_added), "new");
        const auto p = m_cli.start(m_db, args, point);
        // An empty optional makes finish() wait for the program's own end instead of killing it.
        const CliRun r =
            CliFolder::finish(*p, point.isEmpty() ? std::optional<int>(afterMs) : std::nullopt);
        // A run that ends normally never reached its point, so the row would prove nothing; it
        // fails here instead of passing unnoticed.
        if (!point.isEmpty())
            QVERIFY2(r.killed, qPrintable(QStringLiteral("not killed at ") + point + ": " +
                                          QString::fromLocal8Bit(r.err)));
        // A timed run may be quicker than the measured one and end before its kill. That is not a
        // failure, but it is counted apart so that the summary shows how many rows really
        // interrupted something.
        if (r.killed)
            ++m_interruptions;
        else
            ++m_finishedFirst;
        if (!r.killed)
            QVERIFY2(r.exitCode == 0, r.err.constData());
        checkCatalog();
        checkNextRunWorks();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_cli.make(path(QStringLiteral("bin"))));
        m_db = path(QStringLiteral("cat.mdb"));
        m_tree = path(QStringLiteral("tree"));
        // A few thousand entries, so that a run lasts long enough to be cut.
        for (int d = 0; d < 100; ++d) {
            // 100 folders of 150 files make 15,000 files. None is described, so they add running
            // time without changing the expected descriptions.
            for (int f = 0; f < 150; ++f)
                writeTreeFile(m_tree + QStringLiteral("/d%1/f%2.txt").arg(d).arg(f), "x");
        }
        // These are the entries described below: a file in the root, a folder, and a file inside
        // that folder.
        writeTreeFile(m_tree + QStringLiteral("/f0"), "root file");
        writeTreeFile(m_tree + QStringLiteral("/sub/f7"), "seven");
        writeTreeFile(path(QStringLiteral("other/o")), "other");
        // The catalog to make is the command's own argument, so --db is passed an empty string.
        QCOMPARE(m_cli.run({}, {QStringLiteral("new"), m_db}).exitCode, 0);
        // Only this first run names the volume. The later runs over the same tree give no name and
        // must still leave it listed as Fixture.
        CliRun r = m_cli.run(m_db, {QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                                    QStringLiteral("Fixture")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = m_cli.run(m_db, {QStringLiteral("catalog"), path(QStringLiteral("other")),
                             QStringLiteral("--name"), QStringLiteral("Other")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        for (const auto& [entry, text] :
             {std::pair{"f0", "kept one"}, {"sub", "kept two"}, {"sub/f7", "kept three"}}) {
            r = m_cli.run(m_db, {QStringLiteral("describe"), QStringLiteral("Fixture"),
                                 QString::fromUtf8(entry), QString::fromUtf8(text)});
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
        r = m_cli.run(m_db, {QStringLiteral("describe"), QStringLiteral("Other"),
                             QStringLiteral("o"), QStringLiteral("kept four")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // How long the runs that are cut take, for the timed kills.
        QElapsedTimer timer;
        // Times a repeated catalogue with the same arguments as the runs to be killed, not the
        // first one above, so that the percentages refer to the same kind of work.
        timer.start();
        r = m_cli.run(m_db,
                      {QStringLiteral("catalog"), m_tree, QStringLiteral("--keep-descriptions")});
        m_catalogueMs = int(timer.elapsed());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        timer.restart();
        r = m_cli.run(m_db, {QStringLiteral("compact")});
        m_compactMs = int(timer.elapsed());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Shows that the expected state holds before the first kill, so a later mismatch comes
        // from what happened after this point.
        checkCatalog();
    }

    // Seven named points and six moments make 13 rows. A named row carries percent 0, which kill()
    // does not use.
    void catalogueKilled_data() {
        QTest::addColumn<QString>("point");  // empty: killed after a share of a run
        QTest::addColumn<int>("percent");
        for (const char* point : {"catalog-identified", "catalog-walked", "import-table-replaced",
                                  "import-rows-inserted", "import-name-index",
                                  "import-before-commit", "import-committed"}) {
            QTest::newRow(point) << QString::fromUtf8(point) << 0;
        }
        for (int percent : {10, 25, 40, 55, 70, 85})
            QTest::newRow(qPrintable(QStringLiteral("at %1%").arg(percent)))
                << QString() << percent;
    }
    void catalogueKilled() {
        QFETCH(QString, point);
        QFETCH(int, percent);
        // A catalogue measured at 800 ms and a row of 25 percent give a kill after 200 ms.
        // Multiplying before dividing keeps the integer division from turning every share into 0.
        kill({QStringLiteral("catalog"), m_tree, QStringLiteral("--keep-descriptions")}, point,
             m_catalogueMs * percent / 100);
    }

    // Four named points and four moments, laid out as in catalogueKilled_data.
    void compactionKilled_data() {
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("percent");
        for (const char* point :
             {"compact-scratch-made", "compact-vacuumed", "compact-synced", "compact-renamed"}) {
            QTest::newRow(point) << QString::fromUtf8(point) << 0;
        }
        for (int percent : {15, 35, 55, 75})
            QTest::newRow(qPrintable(QStringLiteral("at %1%").arg(percent)))
                << QString() << percent;
    }
    void compactionKilled() {
        QFETCH(QString, point);
        QFETCH(int, percent);
        // The share is rounded down: 15 percent of 90 ms is 13 ms.
        kill({QStringLiteral("compact")}, point, m_compactMs * percent / 100);
    }

    // The kadrix-cli that users run has no kill points: named in the
    // environment, they stop nothing.
    void theProgramUsersRunHasNoKillPoints_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("point");
        // m_tree is already set here, because Qt Test runs initTestCase before the data functions
        // of the tests.
        QTest::newRow("catalogue")
            << QStringList{QStringLiteral("catalog"), m_tree, QStringLiteral("--keep-descriptions")}
            << QStringLiteral("import-before-commit");
        QTest::newRow("compaction")
            << QStringList{QStringLiteral("compact")} << QStringLiteral("compact-vacuumed");
    }
    void theProgramUsersRunHasNoKillPoints() {
        QFETCH(QStringList, args);
        QFETCH(QString, point);
        // Started by hand because m_cli runs the build that has kill points; the variable is set
        // just as CliFolder::start would set it.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KADRIX_CRASH_AT"), point);
        p.setProcessEnvironment(env);
        const QString program = test::programCopy(m_dir.filePath(QStringLiteral("plain-bin")));
        QVERIFY(!program.isEmpty());
        p.start(program, QStringList{QStringLiteral("--db"), m_db} + args);
        QVERIFY(p.waitForFinished(120000));
        // Had the point taken effect, the process would have ended by a signal and not normally.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        checkCatalog();
    }

    // A new catalog put in the place of one (new --force) killed at each of
    // its steps: the name always names a whole catalog, the old or the new
    // one; a backup, once there, is the whole old catalog; and the next run
    // replaces it, leaving nothing of the killed one behind.
    void newCatalogKilled_data() {
        QTest::addColumn<QString>("point");
        // Whether cat.mdb.bak must exist at the moment of the kill; a backup that comes too early
        // fails the row as much as a missing one.
        QTest::addColumn<bool>("backupMade");
        for (const char* point : {"new-written", "new-sidecars-removed", "new-swapped",
                                  "new-fresh-made", "new-old-folded"})
            QTest::newRow(point) << QString::fromUtf8(point) << false;
        for (const char* point : {"new-backup-linked", "new-renamed"})
            QTest::newRow(point) << QString::fromUtf8(point) << true;
    }
    void newCatalogKilled() {
        QFETCH(QString, point);
        QFETCH(bool, backupMade);
        // One folder for each point, so the file patterns below see only this row's files and the
        // shared catalog stays untouched.
        const QString folder = path(QStringLiteral("new-") + point);
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/cat.mdb");
        const QString backup = file + QStringLiteral(".bak");
        QVERIFY(QFile::copy(m_db, file));
        const QStringList newCommand{QStringLiteral("new"), file, QStringLiteral("--force")};
        CliRun r = m_cli.run(file, newCommand, point);
        QVERIFY2(r.killed, qPrintable(QStringLiteral("not killed at ") + point + ": " +
                                      QString::fromLocal8Bit(r.err)));
        QCOMPARE(integrityOf(file), QStringLiteral("ok"));
        const QStringList names = volumeNames(m_cli, file);
        // An empty list stands for the new catalog. A listing that failed cannot pass for it,
        // since volumeNames then adds an entry with the error.
        QVERIFY2(names == kVolumes || names.isEmpty(), qPrintable(names.join(QLatin1Char(','))));
        QCOMPARE(QFileInfo::exists(backup), backupMade);
        if (QFileInfo::exists(backup)) {
            QCOMPARE(integrityOf(backup), QStringLiteral("ok"));
            QCOMPARE(volumeNames(m_cli, backup), kVolumes);
        }
        // The same command without a kill point, run on whatever the killed one left.
        r = m_cli.run(file, newCommand);
        QVERIFY2(r.exitCode == 0 && !r.killed, r.err.constData());
        QCOMPARE(volumeNames(m_cli, file), QStringList());
        // The old catalog is kept whole under a backup name.
        bool kept = false;
        // There may be more than one backup by now, and the one made by the second run may hold
        // the killed run's empty catalog. So each must be intact, but one with the old volumes is
        // enough.
        for (const QString& name :
             QDir(folder).entryList({QStringLiteral("cat.mdb*.bak")}, QDir::Files)) {
            QCOMPARE(integrityOf(folder + QLatin1Char('/') + name), QStringLiteral("ok"));
            kept = kept || volumeNames(m_cli, folder + QLatin1Char('/') + name) == kVolumes;
        }
        QVERIFY(kept);
        const QStringList strays =
            QDir(folder).entryList({QStringLiteral("cat.mdb.new*")}, QDir::Files);
        QVERIFY2(strays.isEmpty(), qPrintable(strays.join(QLatin1Char(' '))));
    }

    void cleanupTestCase() {
        qInfo(
            "%d interruptions survived with nothing lost; %d timed runs finished before "
            "their kill (a catalogue takes %d ms, a compaction %d ms)",
            m_interruptions, m_finishedFirst, m_catalogueMs, m_compactMs);
    }
};

QTEST_GUILESS_MAIN(TestCrash)
#include "test_crash.moc"
