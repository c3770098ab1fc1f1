// kadrix-cli catalog --metadata and search --meta / --taken-after /
// --taken-before: photos and songs written here by hand, catalogued, then
// found by their details.
#include "store/Database.h"
#include "store/MediaDetails.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// What one run of the program left behind. cli() fills it by position, so the order of the fields
// matters.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is no JSON parses to a null document and so to an empty object: lookups in it
    // give defaults and the comparisons fail, without a crash.
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// The size is fixed at 640 by 480, the numbers jsonCarriesNormalisedDetails() expects back.
test::ExifFields photo(const QByteArray& make, const QByteArray& model, const QByteArray& taken,
                       bool gps) {
    test::ExifFields f;
    f.make = make;
    f.model = model;
    f.taken = taken;
    f.gps = gps;
    f.width = 640;
    f.height = 480;
    return f;
}

}  // namespace

// Runs the command line program as a separate process against a folder of handmade files. QtTest
// calls init() before each test function and again for each data row, so a test finds a new, empty
// catalog and has to catalogue the folder itself before it can search.
class TestCliMetadata : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Paths inside m_dir, set by init(); cli() and write() depend on them.
    QString m_program;
    QString m_db;
    QString m_medium;

    // Runs one command to its end, for at most two minutes. The catalog is named by --db in front
    // of the command word, so callers pass the command and its own arguments.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Creates the folders on the way to rel as well. A QVERIFY that fails here marks the test as
    // failed but returns from this helper, not from its caller.
    void write(const QString& rel, const QByteArray& bytes) {
        const QString path = m_medium + QLatin1Char('/') + rel;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(test::writeFile(path, bytes));
    }
    // The hits of a search --json: path -> its details object.
    QMap<QString, QJsonObject> search(const QStringList& criteria) {
        const Run r = cli(QStringList{QStringLiteral("search")} + criteria +
                          QStringList{QStringLiteral("--json")});
        // The map is keyed by path alone, so the same path in two volumes would leave one entry.
        // These tests catalogue a single volume, Card.
        QMap<QString, QJsonObject> hits;
        for (const auto v : r.json().value(QStringLiteral("volumes")).toArray())
            for (const auto h : v.toObject().value(QStringLiteral("hits")).toArray())
                hits.insert(h.toObject().value(QStringLiteral("path")).toString(),
                            h.toObject().value(QStringLiteral("details")).toObject());
        return hits;
    }
    // keys() comes sorted by path, so comparisons don't depend on the order in which the program
    // prints its hits.
    QStringList found(const QStringList& criteria) { return search(criteria).keys(); }
    // Looks into the catalog file directly, because a search without hits can't tell a missing
    // table from an empty one.
    bool detailsTableExists() {
        Database db = Database::openForReading(m_db);
        return MediaDetailsRows::exist(db);
    }

private Q_SLOTS:
    // The order counts: cli() needs m_program and m_db, and the drive fixture is in place before
    // the program runs for the first time.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_program = test::programCopy(m_dir->filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_db = m_dir->filePath(QStringLiteral("cat.mdb"));
        m_medium = m_dir->filePath(QStringLiteral("medium"));
        QVERIFY(QDir().mkpath(m_medium));
        QVERIFY(test::useDriveFixture(m_dir->filePath(QStringLiteral("system"))));
        // The catalog has to exist before the tests run, as they go straight to catalog, search or
        // volumes.
        QCOMPARE(cli({QStringLiteral("new"), m_db}).exitCode, 0);

        // The sole photo with a GPS position. Its time, 14:03:22, is the exact limit that the
        // "taken before" row uses.
        write(QStringLiteral("2024/IMG_0001.JPG"),
              test::jpegWithExif(photo("Canon", "Canon EOS 80D", "2024:06:01 14:03:22", true)));
        write(QStringLiteral("2023/DSC_0042.jpg"),
              test::jpegWithExif(
                  photo("NIKON CORPORATION", "NIKON D750", "2023:12:24 18:00:00", false)));
        test::Id3Fields song;
        song.title = "So What";
        song.artist = "Miles Davis";
        song.album = "Kind of Blue";
        song.year = "1959";
        write(QStringLiteral("Music/01 So What.mp3"), test::mp3WithId3(song));
        // Tags made to break a line of output: an escape, a bell, a line break and a tab in the
        // title, and an artist of 20000 letters. jsonCarriesNormalisedDetails() checks what
        // becomes of them.
        test::Id3Fields hostile;
        hostile.title = QByteArray("Evil\x1b]0;title\x07\n\t name");
        hostile.artist = QByteArray(20000, 'Z');
        write(QStringLiteral("Music/evil.mp3"), test::mp3WithId3(hostile));
        // A photo cut short, the one file expected under not_read. It names Canon and a date in
        // 2020, so it would turn up in several searches if its details were taken over after all.
        write(
            QStringLiteral("cut.jpg"),
            test::truncatedJpeg(photo("Canon", "Canon EOS 5D", "2020:01:01 00:00:00", false), 40));
        // Has the ending of a photo but holds text. The text repeats a camera's name, so a search
        // that looked at file contents instead of details would find it.
        write(QStringLiteral("not-a-photo.jpg"), "Canon EOS 80D, said the note\n");
        // A link to a photo that is catalogued already. If it were followed, the photo count would
        // be 3 and a search for canon would give two paths.
        QVERIFY(QFile::link(m_medium + QStringLiteral("/2024/IMG_0001.JPG"),
                            m_medium + QStringLiteral("/link.jpg")));
    }

    // Off by default: the catalog keeps its plain schema and a details
    // search finds nothing; with --metadata the details are read, said and
    // searchable, and a catalogue without it again drops them.
    void detailsOnlyWhenAsked() {
        // The plain run comes first, so the missing table shows that catalog without --metadata
        // doesn't create it.
        const Run plain = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                               QStringLiteral("Card")});
        QVERIFY2(plain.exitCode == 0, plain.err.constData());
        QVERIFY(!detailsTableExists());
        // A details search has to cope with a catalog that has no details table: it finds nothing.
        QVERIFY(found({QStringLiteral("--meta"), QStringLiteral("canon")}).isEmpty());

        // The same folder again, now without --name: the volume exists from the first run.
        const Run r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--metadata"),
                           QStringLiteral("--json")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject details = r.json().value(QStringLiteral("details")).toObject();
        // The seven entries of the medium add up: 2 photos, 2 songs, 1 not read and 2 ignored. The
        // song with the hostile tags counts as read.
        QCOMPARE(details.value(QStringLiteral("photos")).toInt(), 2);
        QCOMPARE(details.value(QStringLiteral("songs")).toInt(), 2);
        QCOMPARE(details.value(QStringLiteral("not_read")).toArray(),
                 QJsonArray{QStringLiteral("/cut.jpg")});
        // The link and the text named .jpg.
        QCOMPARE(details.value(QStringLiteral("ignored")).toInt(), 2);
        QVERIFY(details.value(QStringLiteral("completed")).toBool());
        QVERIFY(detailsTableExists());
        // The catalog with the new table still opens as any other.
        QCOMPARE(cli({QStringLiteral("volumes")}).exitCode, 0);

        // Catalogued once more without --metadata, and canon, which is in the details just read,
        // must no longer be found.
        const Run again = cli({QStringLiteral("catalog"), m_medium});
        QVERIFY2(again.exitCode == 0, again.err.constData());
        QVERIFY(found({QStringLiteral("--meta"), QStringLiteral("canon")}).isEmpty());
    }

    // Any field, upper and lower case alike; the photo dates by the camera's clock.
    void searchByDetails_data() {
        QTest::addColumn<QStringList>("criteria");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("camera model, any case")
            << QStringList{"--meta", "eos 80d"} << QStringList{"/2024/IMG_0001.JPG"};
        QTest::newRow("make") << QStringList{"--meta", "Nikon"}
                              << QStringList{"/2023/DSC_0042.jpg"};
        QTest::newRow("artist") << QStringList{"--meta", "miles"}
                                << QStringList{"/Music/01 So What.mp3"};
        // Two blanks in the search text match the single one in "Kind of Blue", so runs of blanks
        // count as one.
        QTest::newRow("album with its blank")
            << QStringList{"--meta", "of  blue"} << QStringList{"/Music/01 So What.mp3"};
        QTest::newRow("year") << QStringList{"--meta", "1959"}
                              << QStringList{"/Music/01 So What.mp3"};
        QTest::newRow("the text file that says Canon is no photo")
            << QStringList{"--meta", "said the note"} << QStringList{};
        // A bare date stands for a day: the photo of 2024-06-01 lies after it, the one of
        // 2023-12-24 before it.
        QTest::newRow("taken after")
            << QStringList{"--taken-after", "2024-01-01"} << QStringList{"/2024/IMG_0001.JPG"};
        // The limit equals the first photo's time to the second, and that photo stays out, so the
        // upper limit is exclusive. The camera's time, which has no zone, is compared with the Z
        // time unshifted. cut.jpg would fit by its 2020 date but has no details to match.
        QTest::newRow("taken before, that second excluded")
            << QStringList{"--taken-before", "2024-06-01T14:03:22Z"}
            << QStringList{"/2023/DSC_0042.jpg"};
        // The photo was taken at 18:00 on 2023-12-24: the day given to --taken-after counts
        // itself, and the range ends where the 25th begins.
        QTest::newRow("taken between")
            << QStringList{"--taken-after", "2023-12-24", "--taken-before", "2023-12-25"}
            << QStringList{"/2023/DSC_0042.jpg"};
        // The criteria must hold together, and jpg also matches the file ending .JPG.
        QTest::newRow("details and name together")
            << QStringList{"--meta", "canon", "--ext", "jpg"} << QStringList{"/2024/IMG_0001.JPG"};
        QTest::newRow("details and a name that excludes")
            << QStringList{"--meta", "canon", "--ext", "png"} << QStringList{};
    }
    // Catalogues anew for each row, since init() has just made an empty catalog.
    void searchByDetails() {
        QFETCH(QStringList, criteria);
        QFETCH(QStringList, paths);
        const Run r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                           QStringLiteral("Card"), QStringLiteral("--metadata")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(found(criteria), paths);
    }

    // The hits' JSON carries their details; hostile tags come out as one
    // bounded line of valid text.
    void jsonCarriesNormalisedDetails() {
        const Run r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                           QStringLiteral("Card"), QStringLiteral("--metadata")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // If the path isn't among the hits, value() gives an empty object and the comparisons
        // below report it.
        const QJsonObject canon = search({QStringLiteral("--meta"), QStringLiteral("EOS 80D")})
                                      .value(QStringLiteral("/2024/IMG_0001.JPG"));
        QCOMPARE(canon.value(QStringLiteral("kind")).toString(), QStringLiteral("photo"));
        QCOMPARE(canon.value(QStringLiteral("make")).toString(), QStringLiteral("Canon"));
        QCOMPARE(canon.value(QStringLiteral("model")).toString(), QStringLiteral("Canon EOS 80D"));
        // The EXIF form 2024:06:01 14:03:22 becomes an ISO date and time, without a zone because
        // the camera gave none.
        QCOMPARE(canon.value(QStringLiteral("taken")).toString(),
                 QStringLiteral("2024-06-01T14:03:22"));
        QCOMPARE(canon.value(QStringLiteral("width")).toInt(), 640);
        QCOMPARE(canon.value(QStringLiteral("height")).toInt(), 480);
        QCOMPARE(canon.value(QStringLiteral("gps")).toBool(), true);

        const auto evil = search({QStringLiteral("--meta"), QStringLiteral("zzzz")});
        // Compared before first() is called, which must not be used on an empty map; a mismatch
        // leaves the test here.
        QCOMPARE(evil.keys(), QStringList{QStringLiteral("/Music/evil.mp3")});
        const QJsonObject tags = evil.first();
        QCOMPARE(tags.value(QStringLiteral("kind")).toString(), QStringLiteral("audio"));
        // The 20000 letters are cut to 200, and what is left can still be searched, as the hit for
        // zzzz shows.
        QCOMPARE(tags.value(QStringLiteral("artist")).toString(), QString(200, QLatin1Char('Z')));
        const QString title = tags.value(QStringLiteral("title")).toString();
        // A run of control characters and blanks becomes one blank: the escape after "Evil" gives
        // one, and the bell, line break, tab and blank before "name" give one together. The
        // printable rest of the sequence, "]0;title", stays.
        QCOMPARE(title, QStringLiteral("Evil ]0;title name"));

        // The photo that could not be read says why, and nothing else.
        const Run all = cli({QStringLiteral("search"), QStringLiteral("--glob"),
                             QStringLiteral("cut.jpg"), QStringLiteral("--json")});
        const QJsonObject cut = all.json()
                                    .value(QStringLiteral("volumes"))
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value(QStringLiteral("hits"))
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value(QStringLiteral("details"))
                                    .toObject();
        QVERIFY2(cut.value(QStringLiteral("note"))
                     .toString()
                     .startsWith(QStringLiteral("the photo's metadata could not be read")),
                 qPrintable(QJsonDocument(cut).toJson()));
        QVERIFY(!cut.contains(QStringLiteral("make")));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("criteria");
        QTest::addColumn<QString>("said");
        // Blanks alone count as no text.
        QTest::newRow("empty text")
            << QStringList{"--meta", "  "} << QStringLiteral("--meta needs a text");
        QTest::newRow("no date") << QStringList{"--taken-after", "last summer"}
                                 << QStringLiteral("--taken-after: \"last summer\" is not a date");
    }
    // No folder is catalogued here, so the refusal has to come from the criteria themselves and
    // not from what a search finds.
    void refusals() {
        QFETCH(QStringList, criteria);
        QFETCH(QString, said);
        const Run r = cli(QStringList{QStringLiteral("search")} + criteria);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliMetadata)
#include "test_cli_metadata.moc"
