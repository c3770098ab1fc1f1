// kadrix-cli volumes --json and update: which catalogued volumes are
// connected, and catalogueing the connected ones again.
#include "tests/support/DriveFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is not a JSON object gives an empty object. Lookups in it then return defaults,
    // and the comparisons in the tests fail instead of crashing.
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// One line in the format of Linux's mountinfo, with the folder as mount point. Fields there are
// separated by blanks, so a blank in the path is written as \040: "my disk" becomes "my\040disk".
QByteArray mountLine(int id, const QString& folder) {
    QByteArray point = QFile::encodeName(folder);
    point.replace(' ', "\\040");
    return QByteArray::number(id) + " 28 8:17 / " + point + " rw,relatime - ext4 /dev/sdb1 rw\n";
}

}  // namespace

// init() builds a fresh folder, catalogue and pair of volumes for each test, so a test may change
// files and update the catalogue without touching the next one. The tests steer what is connected
// through the drive fixture's mount table.
class TestCliUpdate : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QString m_db;

    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // Writes a file, making its folders first; an existing file is replaced. A failed check in
    // here ends this helper, not the test that called it, though the test is marked as failed.
    void put(const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    // Gives the fixture a table with this single mount, so the other volume's folder exists on
    // disk but counts as absent.
    void mountOnly(const QString& folder) {
        QVERIFY(kadrix::test::useDriveFixture(path("system"), mountLine(40, path(folder))));
    }
    // The volumes --json objects by name.
    std::map<QString, QJsonObject> volumes() {
        // Keyed by name for lookup, so the order of the document is lost. Reading a name that is
        // missing with [] inserts an empty object, whose values then fail the comparisons.
        const Run r = cli({"volumes", "--json"});
        std::map<QString, QJsonObject> out;
        for (const QJsonValue& v : r.json().value("volumes").toArray())
            out[v.toObject().value("name").toString()] = v.toObject();
        return out;
    }
    // Puts the results into one string in the document's order, such as "Disk=unchanged
    // Other=absent".
    QString updateResults(const Run& r) {
        QStringList out;
        for (const QJsonValue& v : r.json().value("volumes").toArray())
            out << v.toObject().value("name").toString() + QLatin1Char('=') +
                       v.toObject().value("result").toString();
        return out.join(QLatin1Char(' '));
    }

private Q_SLOTS:
    // Two volumes catalogued from their folders: "Disk" in a folder whose
    // name has a blank, "Other" beside it.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_program = kadrix::test::programCopy(path("bin"));
        QVERIFY(!m_program.isEmpty());
        m_db = path("cat.mdb");
        QVERIFY(kadrix::test::useDriveFixture(path("system")));
        // The programs started by cli() inherit this, so file names and output do not depend on
        // the locale of whoever runs the tests.
        qputenv("LC_ALL", "C.UTF-8");
        put("my disk/a.txt", "hello");
        put("other/b.txt", "b");
        // The catalogue file must exist before the two volumes go in, and Disk must be catalogued
        // before a.txt can be described.
        QCOMPARE(cli({"new", m_db}).exitCode, 0);
        QCOMPARE(cli({"catalog", path("my disk"), "--name", "Disk"}).exitCode, 0);
        QCOMPARE(cli({"catalog", path("other"), "--name", "Other"}).exitCode, 0);
        // A later update test looks for these words again, to see that they survive the new
        // catalogue.
        QCOMPARE(cli({"describe", "Disk", "a.txt", "my words"}).exitCode, 0);
    }
    void cleanup() { m_dir.reset(); }

    void volumesSayWhichAreConnected() {
        mountOnly("my disk");
        auto list = volumes();
        QCOMPARE(list.size(), std::size_t(2));
        QCOMPARE(list["Disk"].value("connected"), QJsonValue(true));
        QCOMPARE(list["Disk"].value("mount_point").toString(), path("my disk"));
        QCOMPARE(list["Other"].value("connected"), QJsonValue(false));
        // The key must be there with a JSON null: a missing key would give an undefined value, for
        // which isNull() is false.
        QVERIFY(list["Other"].value("mount_point").isNull());
        // Unmounted: nothing is connected.
        QVERIFY(kadrix::test::useDriveFixture(path("system")));
        list = volumes();
        QCOMPARE(list["Disk"].value("connected"), QJsonValue(false));
        QCOMPARE(list["Other"].value("connected"), QJsonValue(false));
    }

    void updateCataloguesTheConnectedOnes() {
        mountOnly("my disk");
        // Nothing changed on the medium: its catalogue stays as it is.
        Run r = cli({"update", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(updateResults(r), "Disk=unchanged Other=absent");
        QCOMPARE(r.json().value("unchanged").toInt(), 1);
        QCOMPARE(r.json().value("absent").toInt(), 1);

        put("my disk/new.txt", "new");
        // Other gets a new file too, but it is not mounted. Its count must stay at 1 below while
        // Disk's goes from 1 to 2.
        put("other/c.txt", "absent volumes are not walked");
        r = cli({"update", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(updateResults(r), "Disk=updated Other=absent");
        QCOMPARE(r.json().value("updated").toInt(), 1);
        QCOMPARE(r.json().value("failed").toInt(), 0);
        auto list = volumes();
        QCOMPARE(list["Disk"].value("files").toInt(), 2);
        QCOMPARE(list["Other"].value("files").toInt(), 1);
        // The description stayed with its file.
        const Run tree = cli({"tree", "Disk", "--json"});
        // "my words" was given to a.txt before the update replaced the catalogue of its volume.
        QVERIFY2(tree.out.contains("my words"), tree.out.constData());

        // The text form ends with the summary.
        put("my disk/third.txt", "3");
        r = cli({"update"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("Updated 1, unchanged 0, absent 1, failed 0."), r.out.constData());
    }

    // A medium that carries Disk's marker but does not look like it.
    void aClaimIsReportedNotReplaced() {
        put("copy/x.bin", "something else");
        put("copy/y.bin", "and more");
        // Cataloguing left Kadrix.cat in the volume's folder. With a copy of it the other folder
        // claims to be Disk, though it holds x.bin and y.bin instead of a.txt.
        QVERIFY(QFile::copy(path("my disk/Kadrix.cat"), path("copy/Kadrix.cat")));
        mountOnly("copy");
        const Run r = cli({"update", "--json"});
        // A claim counts among the failed volumes and sets the exit code, unlike an absent volume,
        // with which update still returns 0.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(updateResults(r), "Disk=claimed Other=absent");
        QCOMPARE(r.json().value("failed").toInt(), 1);
        // The old catalogue must stand: one file, still a.txt, and not the two from the copy.
        QCOMPARE(volumes()["Disk"].value("files").toInt(), 1);
        QVERIFY(cli({"tree", "Disk", "--json"}).out.contains("a.txt"));
    }
};

QTEST_GUILESS_MAIN(TestCliUpdate)
#include "test_cli_update.moc"
