// Two commands at once: catalogue runs of different folders side by side
// (one settings file, one catalog), and compactions of different catalogs
// side by side. Whatever a run reports as done is in the catalog as its own.
#include "CliFolder.h"

using namespace kadrix;
using namespace kadrix::test;

// Runs pairs of commands that overlap in time and compares each catalog with what the exit codes
// claimed. Both tests start the two processes before waiting for either, from one program folder.
// Catalogue runs share a catalog, so one of them may be refused, and only the names of successful
// runs are expected in it. Compactions work on different catalogs, so both have to succeed.
class TestTwoAtOnce : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One program folder for all runs, which is what makes simultaneous runs share its files.
    CliFolder m_cli;

    QString path(const QString& rel) const { return m_dir.filePath(rel); }

    // The names of the root's entries of a volume.
    QStringList rootEntries(const QString& db, const QString& volume) const {
        // The exit code is not looked at: output that is not JSON gives an empty list, which then
        // fails the caller's comparison.
        const CliRun r = m_cli.run(db, {QStringLiteral("tree"), volume, QStringLiteral("--json")});
        QStringList names;
        for (const QJsonValue& e : r.json().value(QStringLiteral("entries")).toArray())
            names << e.toObject().value(QStringLiteral("name")).toString();
        names.sort();
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_cli.make(path(QStringLiteral("bin"))));
    }

    void cataloguesAtOnce() {
        const QString db = path(QStringLiteral("cat.mdb"));
        QCOMPARE(m_cli.run({}, {QStringLiteral("new"), db}).exitCode, 0);
        // Grows over all rounds, so every round also checks that the volumes of earlier rounds are
        // still there and unchanged.
        QStringList catalogued;
        int bothDone = 0;
        constexpr int kRounds = 10;
        for (int round = 0; round < kRounds; ++round) {
            std::array<QString, 2> names;
            std::array<std::unique_ptr<QProcess>, 2> runs;
            for (int i = 0; i < 2; ++i) {
                // Round 3 gives R3A and R3B. Each folder holds one file named after it, only-R3A
                // or only-R3B, so a volume filled from the other run's folder is recognised.
                names[i] = QStringLiteral("R%1%2").arg(round).arg(QLatin1Char(i ? 'B' : 'A'));
                const QString folder = path(QStringLiteral("media/") + names[i]);
                writeTreeFile(folder + QStringLiteral("/only-") + names[i], "x");
            }
            // Kept apart from the loop that writes the folders, so that nothing slow lies between
            // the two starts. start() returns once the process is running, not when it is done.
            for (int i = 0; i < 2; ++i) {
                runs[i] = m_cli.start(
                    db, {QStringLiteral("catalog"), path(QStringLiteral("media/") + names[i]),
                         QStringLiteral("--name"), names[i]});
            }
            int done = 0;
            for (int i = 0; i < 2; ++i) {
                const CliRun r = CliFolder::finish(*runs[i]);
                QVERIFY(!r.killed);
                // A non-zero exit is allowed here, but that run's name is then not expected, so a
                // volume it left behind fails the comparison below.
                if (r.exitCode == 0) {
                    ++done;
                    catalogued << names[i];
                }
            }
            bothDone += done == 2 ? 1 : 0;
            QCOMPARE(integrityOf(db), QStringLiteral("ok"));
            // Each volume reported catalogued holds its own folder, and only it.
            QStringList listed = volumeNames(m_cli, db);
            // Sorted on both sides, because the listing's order need not be the order in which the
            // runs were waited for.
            listed.sort();
            QStringList expected = catalogued;
            expected.sort();
            QCOMPARE(listed, expected);
            for (const QString& name : catalogued) {
                QCOMPARE(rootEntries(db, name), (QStringList{QStringLiteral("only-") + name}));
            }
        }
        qInfo("%d of %d rounds catalogued both folders; every reported catalogue is its own",
              bothDone, kRounds);
        // If one run were refused in every round, the checks above would pass without two
        // catalogues ever having succeeded together.
        QVERIFY(bothDone > 0);
    }

    void compactionsAtOnce() {
        // A catalog of some size and a small one, in one folder and in two.
        const QString big = path(QStringLiteral("one/big.mdb"));
        const QString small = path(QStringLiteral("one/small.mdb"));
        const QString apart = path(QStringLiteral("two/apart.mdb"));
        QDir().mkpath(path(QStringLiteral("one")));
        QDir().mkpath(path(QStringLiteral("two")));
        // 30 folders of 50 files make 1,500 files; the 30 folders are the root entries counted
        // after each pair.
        for (int d = 0; d < 30; ++d) {
            for (int f = 0; f < 50; ++f)
                writeTreeFile(path(QStringLiteral("bigtree/d%1/f%2").arg(d).arg(f)), "x");
        }
        writeTreeFile(path(QStringLiteral("smalltree/s")), "s");
        for (const QString& db : {big, small, apart})
            QCOMPARE(m_cli.run({}, {QStringLiteral("new"), db}).exitCode, 0);
        QCOMPARE(m_cli
                     .run(big, {QStringLiteral("catalog"), path(QStringLiteral("bigtree")),
                                QStringLiteral("--name"), QStringLiteral("Big")})
                     .exitCode,
                 0);
        // Both small catalogs get the same tree and volume name, so one expectation fits whichever
        // of them is the partner.
        for (const QString& db : {small, apart}) {
            QCOMPARE(m_cli
                         .run(db, {QStringLiteral("catalog"), path(QStringLiteral("smalltree")),
                                   QStringLiteral("--name"), QStringLiteral("Small")})
                         .exitCode,
                     0);
        }
        constexpr int kPairs = 20;
        for (int pair = 0; pair < kPairs; ++pair) {
            // Even pairs take the catalog in the other folder, odd ones the neighbour of big.mdb:
            // ten pairs of each.
            const QString other = pair % 2 ? small : apart;
            auto a = m_cli.start(big, {QStringLiteral("compact")});
            auto b = m_cli.start(other, {QStringLiteral("compact")});
            const CliRun ra = CliFolder::finish(*a);
            const CliRun rb = CliFolder::finish(*b);
            // No refusal is accepted, unlike in cataloguesAtOnce, as the two runs work on
            // different catalogs.
            QVERIFY2(ra.exitCode == 0, ra.err.constData());
            QVERIFY2(rb.exitCode == 0, rb.err.constData());
            QCOMPARE(integrityOf(big), QStringLiteral("ok"));
            QCOMPARE(volumeNames(m_cli, big), QStringList{QStringLiteral("Big")});
            QCOMPARE(volumeNames(m_cli, other), QStringList{QStringLiteral("Small")});
            QCOMPARE(rootEntries(big, QStringLiteral("Big")).size(), 30);  // 30 folders
        }
        qInfo("%d pairs of compactions at once, each catalog kept its own volumes", kPairs);
    }
};

QTEST_GUILESS_MAIN(TestTwoAtOnce)
#include "test_two_at_once.moc"
