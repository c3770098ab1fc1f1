// kadrix-cli duplicates --content, at-risk, where, history and verify --due
// on media the test makes and catalogues with --hash.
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

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Keeps the output as raw bytes, to be searched as text or parsed by json().
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that isn't a JSON object gives an empty one, whose values read as 0, false or empty;
    // a test notices it through the values it expects to be set.
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// "Volume:/path" of each object of a JSON array.
QStringList places(const QJsonArray& array) {
    QStringList out;
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        out << o.value(QStringLiteral("volume")).toString() + QLatin1Char(':') +
                   o.value(QStringLiteral("path")).toString();
    }
    // Sorted so that the tests don't depend on the order of entries in the report. The expected
    // lists must therefore be in sorted order too: "Disk1:/2019" comes before "Disk1:/a".
    out.sort();
    return out;
}

}  // namespace

// Each test starts from its own folder, media and catalog, made by init. The tests damage or
// delete files and add to the verification history, which would otherwise carry over into the next
// one.
class TestCliContent : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QString m_db;

    // Puts --db and the catalog in front of every command, so the callers give only what differs.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // A file with its modification time (seconds since 1970).
    static void put(const QString& file, const QByteArray& bytes, std::int64_t mtime) {
        // Creates the folders above the file, so a test can name a deep path directly.
        QDir().mkpath(QFileInfo(file).path());
        {
            // The block closes the file before its time is set. A write still waiting in the
            // buffer would otherwise go out at closing and move the modification time to now.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        // The access time comes first and the modification time second; both get the same whole
        // second, so repeated runs see the same dates.
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }
    // --hash is what makes the content tests possible: the program can then match files by content
    // without the disks. The catalog must exist already, and the files must be in place.
    void catalogue(const QString& folder, const QString& name) {
        const Run r = cli({QStringLiteral("catalog"), path(folder), QStringLiteral("--name"), name,
                           QStringLiteral("--hash")});
        QVERIFY2(r.exitCode == 0, r.err);
    }

private Q_SLOTS:
    // Disk1: a photo, a file held nowhere else, and one file at two paths.
    // Disk2: the photo renamed, with another date, and a file of the
    // lonely one's size with other content.
    void init() {
        // The new folder replaces that of the test before, which is deleted together with its
        // files.
        m_dir = std::make_unique<QTemporaryDir>();
        m_program = kadrix::test::programCopy(m_dir->filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_db = path(QStringLiteral("cat.mdb"));
        QVERIFY(kadrix::test::useDriveFixture(path(QStringLiteral("system"))));
        QCOMPARE(cli({QStringLiteral("new"), m_db}).exitCode, 0);
        // The same bytes go onto both disks under different names and dates, so that only their
        // content connects them. The sizes differ between the pairs, which keeps the sums below
        // apart.
        const QByteArray photo(70000, 'p');
        put(path(QStringLiteral("disk1/2019/IMG_0001.JPG")), photo, 1'560'000'000);
        put(path(QStringLiteral("disk1/single.txt")), QByteArray(3000, 's'), 1'560'000'000);
        put(path(QStringLiteral("disk1/a/twin.bin")), QByteArray(5000, 't'), 1'560'000'000);
        put(path(QStringLiteral("disk1/b/twin.bin")), QByteArray(5000, 't'), 1'560'000'000);
        put(path(QStringLiteral("disk2/backup/holiday.jpg")), photo, 1'700'000'000);
        put(path(QStringLiteral("disk2/other.txt")), QByteArray(3000, 'o'), 1'700'000'000);
        catalogue(QStringLiteral("disk1"), QStringLiteral("Disk1"));
        catalogue(QStringLiteral("disk2"), QStringLiteral("Disk2"));
    }

    // The renamed copy with another date is a duplicate by content, not by
    // name; the same-size file is none.
    void duplicatesByContent() {
        Run r = cli(
            {QStringLiteral("--json"), QStringLiteral("duplicates"), QStringLiteral("--content")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = r.json();
        QCOMPARE(doc.value(QStringLiteral("schema_version")).toInt(), 1);
        const QJsonArray groups = doc.value(QStringLiteral("groups")).toArray();
        // Two groups: the photo on both disks and the twins on Disk1. The 3000-byte files have
        // equal sizes but different bytes and must not form a third.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(places(groups[0].toObject().value(QStringLiteral("entries")).toArray()),
                 (QStringList{"Disk1:/2019/IMG_0001.JPG", "Disk2:/backup/holiday.jpg"}));
        // Waste is what the copies beyond the first take up: two copies of 70000 bytes waste
        // 70000.
        QCOMPARE(groups[0].toObject().value(QStringLiteral("waste")).toInteger(), 70000);
        QCOMPARE(places(groups[1].toObject().value(QStringLiteral("entries")).toArray()),
                 (QStringList{"Disk1:/a/twin.bin", "Disk1:/b/twin.bin"}));
        // 70000 for the photo and 5000 for the twin.
        QCOMPARE(doc.value(QStringLiteral("waste")).toInteger(), 75000);

        // Without --content only the twins are left, since they share a name; the photo's copies
        // do not.
        r = cli({QStringLiteral("--json"), QStringLiteral("duplicates")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(places(r.json()
                            .value(QStringLiteral("groups"))
                            .toArray()[0]
                            .toObject()
                            .value(QStringLiteral("entries"))
                            .toArray()),
                 (QStringList{"Disk1:/a/twin.bin", "Disk1:/b/twin.bin"}));
        QCOMPARE(r.json().value(QStringLiteral("count")).toInt(), 1);
    }

    // Single copies are listed (two paths on one disk are one copy); once
    // the photo's copy on Disk2 fails its verification, the photo is at
    // risk too; the history keeps both runs, newest first.
    void atRiskThenFailedCopyAndHistory() {
        Run r = cli({QStringLiteral("--json"), QStringLiteral("at-risk")});
        QCOMPARE(r.exitCode, 0);
        QJsonObject doc = r.json();
        QCOMPARE(doc.value(QStringLiteral("copies")).toInt(), 2);
        // Both paths of the twin are listed, because two files on one disk are lost together. The
        // photo is absent, as it is on both disks.
        QCOMPARE(places(doc.value(QStringLiteral("files")).toArray()),
                 (QStringList{"Disk1:/a/twin.bin", "Disk1:/b/twin.bin", "Disk1:/single.txt",
                              "Disk2:/other.txt"}));
        const QJsonObject disk1 = doc.value(QStringLiteral("volumes")).toArray()[0].toObject();
        QCOMPARE(disk1.value(QStringLiteral("volume")).toString(), QStringLiteral("Disk1"));
        QCOMPARE(disk1.value(QStringLiteral("files")).toInt(), 3);
        // 3000 bytes of single.txt and twice 5000 of the twin: each path counts with its full
        // size.
        QCOMPARE(disk1.value(QStringLiteral("bytes")).toInteger(), 13000);
        QVERIFY(doc.value(QStringLiteral("unknown")).toArray().isEmpty());

        // A first run on sound files. It must pass, and it gives the history an older entry to set
        // against the failed one.
        QCOMPARE(cli({QStringLiteral("verify"), QStringLiteral("Disk2"), path("disk2")}).exitCode,
                 0);
        const QString holiday = path(QStringLiteral("disk2/backup/holiday.jpg"));
        {
            // ReadWrite changes the one byte in place; opening for writing alone would empty the
            // file. The size stays 70000, and the block closes the file before its time is put
            // back.
            QFile f(holiday);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(10));
            QVERIFY(f.putChar('X'));
        }
        // With the old date restored, only the content differs from what was catalogued. That
        // makes the file damaged and not merely modified, which is what the history is checked for
        // below.
        const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(holiday).constData(), times, 0), 0);
        QCOMPARE(cli({QStringLiteral("verify"), QStringLiteral("Disk2"), path("disk2")}).exitCode,
                 1);

        // The photo now joins the list of Disk1: its copy on Disk2 failed the verification and no
        // longer counts as one.
        r = cli({QStringLiteral("--json"), QStringLiteral("at-risk"), QStringLiteral("--volume"),
                 QStringLiteral("Disk1")});
        QCOMPARE(r.exitCode, 0);
        doc = r.json();
        QCOMPARE(places(doc.value(QStringLiteral("files")).toArray()),
                 (QStringList{"Disk1:/2019/IMG_0001.JPG", "Disk1:/a/twin.bin", "Disk1:/b/twin.bin",
                              "Disk1:/single.txt"}));
        QCOMPARE(doc.value(QStringLiteral("volumes")).toArray().size(), 1);

        r = cli({QStringLiteral("--json"), QStringLiteral("history"), QStringLiteral("Disk2")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray runs = r.json().value(QStringLiteral("verifications")).toArray();
        QCOMPARE(r.json().value(QStringLiteral("volume")).toString(), QStringLiteral("Disk2"));
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].toObject().value(QStringLiteral("damaged")).toInt(), 1);
        QCOMPARE(runs[1].toObject().value(QStringLiteral("damaged")).toInt(), 0);
        for (const QJsonValue& v : runs) {
            const QJsonObject run = v.toObject();
            // Both runs read the two files of Disk2, and the damaged one is counted among the
            // verified.
            QCOMPARE(run.value(QStringLiteral("verified")).toInt(), 2);
            for (const char* key : {"date", "modified", "missing", "new", "unreadable"})
                QVERIFY2(run.contains(QLatin1String(key)), key);
        }
        // Not strictly later, because the two runs can fall within the same moment of the recorded
        // time.
        QVERIFY(runs[0].toObject().value(QStringLiteral("date")).toString() >=
                runs[1].toObject().value(QStringLiteral("date")).toString());
        r = cli({QStringLiteral("history"), QStringLiteral("Disk1")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("never verified"), r.out);

        // Disk1 was never verified: due; Disk2 was today.
        r = cli({QStringLiteral("--json"), QStringLiteral("verify"), QStringLiteral("--due"),
                 QStringLiteral("7")});
        QCOMPARE(r.exitCode, 0);
        // Only Disk1 is due within seven days, since Disk2 was verified a moment ago, even though
        // that run found damage.
        const QJsonArray due = r.json().value(QStringLiteral("due")).toArray();
        QCOMPARE(due.size(), 1);
        QCOMPARE(due[0].toObject().value(QStringLiteral("volume")).toString(),
                 QStringLiteral("Disk1"));
        // isNull is false for a key that is absent, so the report must name last_verified and set
        // it to null.
        QVERIFY(due[0].toObject().value(QStringLiteral("last_verified")).isNull());
        // --due asks about the whole catalog; naming a volume along with it is refused with 2.
        QCOMPARE(cli({QStringLiteral("verify"), QStringLiteral("--due"), QStringLiteral("7"),
                      QStringLiteral("Disk1")})
                     .exitCode,
                 2);
    }

    // A card partly archived: exit 1 with the counts; the same-size file is
    // no copy. Fully archived once it is gone: exit 0.
    void whereOnACard() {
        // The first file has the bytes of the archived photo under a new name and date. The second
        // has only its size, so a match by size alone would wrongly report it as archived.
        put(path(QStringLiteral("card/DCIM/P0001.JPG")), QByteArray(70000, 'p'), 1'750'000'000);
        put(path(QStringLiteral("card/DCIM/P0002.JPG")), QByteArray(70000, 'q'), 1'750'000'000);
        Run r = cli({QStringLiteral("--json"), QStringLiteral("where"), path("card")});
        QCOMPARE(r.exitCode, 1);
        QJsonObject doc = r.json();
        QCOMPARE(doc.value(QStringLiteral("not_archived")).toInt(), 1);
        const QJsonArray files = doc.value(QStringLiteral("files")).toArray();
        QCOMPARE(files.size(), 2);
        // Paths are given relative to the folder asked about, without a leading slash.
        QCOMPARE(files[0].toObject().value(QStringLiteral("path")).toString(),
                 QStringLiteral("DCIM/P0001.JPG"));
        QCOMPARE(files[0].toObject().value(QStringLiteral("size")).toInteger(), 70000);
        QCOMPARE(places(files[0].toObject().value(QStringLiteral("copies")).toArray()),
                 (QStringList{"Disk1:/2019/IMG_0001.JPG", "Disk2:/backup/holiday.jpg"}));
        QVERIFY(files[1].toObject().value(QStringLiteral("copies")).toArray().isEmpty());

        r = cli({QStringLiteral("where"), path("card")});
        QCOMPARE(r.exitCode, 1);
        // Two files of 70000 bytes make the 140000; only the first has a copy on a catalogued
        // disk.
        QVERIFY2(r.out.contains("DCIM: 1 of 2 files, 70000 of 140000 bytes held elsewhere"), r.out);
        QVERIFY2(r.out.contains("nowhere  DCIM/P0002.JPG"), r.out);

        // With the unarchived file gone, what is left on the card is held elsewhere, and the exit
        // code turns to 0. A script can use that to decide whether a card is fully archived.
        QVERIFY(QFile::remove(path(QStringLiteral("card/DCIM/P0002.JPG"))));
        r = cli({QStringLiteral("where"), path("card")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("In all: 1 of 1 files, 70000 of 70000 bytes held elsewhere."),
                 r.out);
        // A folder that doesn't exist gives 2, so it can't be mistaken for a card with files still
        // to archive.
        QCOMPARE(cli({QStringLiteral("where"), path("no such folder")}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestCliContent)
#include "test_cli_content.moc"
