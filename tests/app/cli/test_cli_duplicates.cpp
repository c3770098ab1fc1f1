// kadrix-cli duplicates on catalogs the test writes itself: three volumes,
// copies across them, the options that choose what is compared.
#include "tests/support/CatalogFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// cli() fills the fields in this order, so they must keep it.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is no JSON gives an empty object, whose keys read as 0, empty text or an empty
    // list; checks for real values then fail instead of crashing.
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Leaves extension and path unset. The root is made with this too, with parent 0.
Entry folder(std::int64_t key, const QByteArray& name, std::int64_t parent) {
    Entry e;
    e.key = key;
    e.name = name;
    e.isDir = true;
    e.parent = parent;
    e.size = 4096;  // folders alike in name and size are still no duplicates
    return e;
}

// Name and extension are stored apart, while path holds the text of the PATH column: doubled
// backslashes between the parts, then dots and the size in brackets. For 3000 bytes that is 2.93k,
// from 3000 / 1024.
Entry file(std::int64_t key, const QByteArray& name, const QByteArray& ext, std::int64_t size,
           std::int64_t parent, const QByteArray& path) {
    Entry e;
    e.key = key;
    e.name = name;
    e.extension = ext;
    e.size = size;
    e.parent = parent;
    e.path = path;
    return e;
}

// Each volume's paths of a group's entries, "Volume:/path".
QStringList members(const QJsonObject& group) {
    // Keeps the order of the JSON, so comparing with a list checks the order of the entries too.
    QStringList out;
    for (const QJsonValue& v : group.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject e = v.toObject();
        out << e.value(QStringLiteral("volume")).toString() + QLatin1Char(':') +
                   e.value(QStringLiteral("path")).toString();
    }
    return out;
}

}  // namespace

// The catalog is made once in initTestCase() and only read by the tests, so they do not depend on
// each other. The one test that needs other volumes writes a catalog of its own.
class TestCliDuplicates : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;
    // Read by cli() at each call, which lets a test point it at another catalog for one run.
    QString m_db;

    // Waits up to a minute for the program to end, so that the output read afterwards is complete.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

private Q_SLOTS:
    // The program beside its template in a folder of the test's own, and a
    // catalog of three volumes: beach.jpg in Photos and (as BEACH.JPG) in
    // Backup; a beach.jpg of another size in Other; a big.iso in Photos and
    // Other; a folder of the same name and size in each.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Sizes in the form the expectations are written in, whatever the
        // user's locale.
        qputenv("LC_ALL", "C.UTF-8");
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        for (const char* f : {"kadrix-cli", "dist.tpl"}) {
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QLatin1String(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QLatin1String(f)), f);
        }
        m_program = bin + QStringLiteral("/kadrix-cli");
        QFile::setPermissions(
            m_program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        m_db = m_dir.filePath(QStringLiteral("cat.mdb"));
        // Open until the end of this function, so it is let go before the first test starts the
        // program on the same file.
        Database db = newCatalog(m_db);
        // Writes one volume: its table, and the index row that ties the table to a display name.
        // The root gets key 1 and goes in front, so the rows passed in start at key 2 and use
        // parent 1 for the top level.
        const auto volume = [&db](const QString& table, const QString& name,
                                  std::vector<Entry> rows) {
            Entry root = folder(1, "c:\\", 0);
            rows.insert(rows.begin(), root);
            addVolume(db, table, rows);
            IndexRow ix;
            ix.tableName = table;
            ix.name = name;
            addIndexRow(db, ix);
        };
        volume(QStringLiteral("p"), QStringLiteral("Photos"),
               {folder(2, "2024", 1),
                file(3, "beach", "jpg", 3000, 2, "\\\\2024\\\\beach.jpg . . . (2.93k)"),
                file(4, "big", "iso", 5120000, 1, "\\\\big.iso . . . (5.00mb)"),
                folder(5, "same", 1)});
        // The extension column says jpg and the path says JPG. The tests expect BEACH.JPG, so the
        // spelling has to come from the path.
        volume(QStringLiteral("b"), QStringLiteral("Backup"),
               {folder(2, "old", 1), folder(3, "deeper", 2),
                file(4, "BEACH", "jpg", 3000, 3, "\\\\old\\\\deeper\\\\BEACH.JPG . . . (2.93k)"),
                folder(5, "same", 1)});
        // 3001 bytes also show as 2.93k, yet one byte more keeps this beach.jpg out of the group:
        // exact sizes are compared, not the rounded text.
        volume(QStringLiteral("o"), QStringLiteral("Other"),
               {file(2, "beach", "jpg", 3001, 1, "\\\\beach.jpg . . . (2.93k)"),
                file(3, "big", "iso", 5120000, 1, "\\\\big.iso . . . (5.00mb)"),
                folder(4, "same", 1)});
    }

    void jsonLargestWasteFirstWithRealPaths() {
        const Run r = cli({QStringLiteral("duplicates"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = r.json();
        QCOMPARE(doc.value(QStringLiteral("count")).toInt(), 2);
        // Each group wastes its size times the copies beyond the first: 5120000 for big.iso and
        // 3000 for the beach picture.
        QCOMPARE(doc.value(QStringLiteral("waste")).toInteger(), 5120000 + 3000);
        // All files compared, not only those in groups: two in Photos, one in Backup and two in
        // Other. The groups hold four of them, and folders do not count.
        QCOMPARE(doc.value(QStringLiteral("files")).toInt(), 5);
        const QJsonArray groups = doc.value(QStringLiteral("groups")).toArray();
        QCOMPARE(groups.size(), 2);
        const QJsonObject big = groups[0].toObject();
        QCOMPARE(big.value(QStringLiteral("name")).toString(), QStringLiteral("big.iso"));
        QCOMPARE(big.value(QStringLiteral("size")).toInteger(), 5120000);
        QCOMPARE(big.value(QStringLiteral("count")).toInt(), 2);
        QCOMPARE(big.value(QStringLiteral("waste")).toInteger(), 5120000);
        // The entries were written without a date, so the group has none to show.
        QVERIFY(big.value(QStringLiteral("mtime")).isNull());
        // Entries in the volume list's order; the group is named as its first.
        QCOMPARE(members(big), (QStringList{"Other:/big.iso", "Photos:/big.iso"}));
        // An entry carries its table name beside the volume's name, which tells volumes apart even
        // if their names were alike.
        const QJsonObject first = big.value(QStringLiteral("entries")).toArray()[0].toObject();
        QCOMPARE(first.value(QStringLiteral("table")).toString(), QStringLiteral("o"));
        // beach.jpg and BEACH.JPG form one group, so case does not matter for a match. The name
        // shown is that of the Backup entry, which comes first.
        const QJsonObject beach = groups[1].toObject();
        QCOMPARE(beach.value(QStringLiteral("name")).toString(), QStringLiteral("BEACH.JPG"));
        QCOMPARE(members(beach),
                 (QStringList{"Backup:/old/deeper/BEACH.JPG", "Photos:/2024/beach.jpg"}));
    }

    void optionsChooseWhatIsCompared_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("names");
        // big.iso has its second copy in Other, which is not named here, so only the beach picture
        // is left.
        QTest::newRow("two volumes named")
            << QStringList{"--volume", "Photos", "--volume", "Backup"} << QStringList{"BEACH.JPG"};
        // o is the table name of Other. Its beach.jpg is one byte larger than the one in Backup,
        // and Backup has no big.iso.
        QTest::newRow("others named, by table name too")
            << QStringList{"--volume", "o", "--volume", "Backup"} << QStringList{};
        // Photos and p are the same volume. Read twice, each of its files would turn up as a
        // duplicate of itself.
        QTest::newRow("one volume named twice")
            << QStringList{"--volume", "Photos", "--volume", "p"} << QStringList{};
        QTest::newRow("at least 1 mb") << QStringList{"--min-mb", "1"} << QStringList{"big.iso"};
        // big.iso has 5120000 bytes. Were a megabyte a million bytes, the limit would be 5100000
        // and the file would still be listed, so the unit must be larger than that.
        QTest::newRow("at least 5.1 mb") << QStringList{"--min-mb", "5.1"} << QStringList{};
        // Zero is accepted and keeps everything, unlike the negative size in refusals_data().
        QTest::newRow("at least 0 mb")
            << QStringList{"--min-mb", "0"} << QStringList{"big.iso", "BEACH.JPG"};
    }
    void optionsChooseWhatIsCompared() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, names);
        const Run r =
            cli(QStringList{QStringLiteral("duplicates"), QStringLiteral("--json")} + args);
        QCOMPARE(r.exitCode, 0);
        // The names are gathered in the order printed, so the last row also checks that the larger
        // waste comes first.
        QStringList found;
        for (const QJsonValue& g : r.json().value(QStringLiteral("groups")).toArray())
            found << g.toObject().value(QStringLiteral("name")).toString();
        QCOMPARE(found, names);
    }

    void textLists() {
        const Run r =
            cli({QStringLiteral("duplicates"), QStringLiteral("--volume"), QStringLiteral("Photos"),
                 QStringLiteral("--volume"), QStringLiteral("Backup")});
        QCOMPARE(r.exitCode, 0);
        // The empty last element comes from the line end after the summary, so the split also
        // checks that the output ends with one.
        QCOMPARE(QString::fromUtf8(r.out).split(QLatin1Char('\n')),
                 (QStringList{"BEACH.JPG: 2 files of 2.93k, 2.93k wasted",
                              "  Backup: /old/deeper/BEACH.JPG", "  Photos: /2024/beach.jpg",
                              "1 group, 2.93k wasted.", ""}));
        // The limit is above every file in the catalog. Finding nothing is a result and not an
        // error, hence exit code 0.
        const Run none =
            cli({QStringLiteral("duplicates"), QStringLiteral("--min-mb"), QStringLiteral("100")});
        QCOMPARE(none.exitCode, 0);
        QCOMPARE(none.out, QByteArray("No duplicates found.\n"));
    }

    // The paths of a volume whose entries are few among many rows are looked
    // up by key, of one whose entries are most of its rows read in one pass:
    // both print the paths as the medium has them, names as the PATH spells them.
    void pathsLookedUpOrReadInOnePass() {
        const QString path = m_dir.filePath(QStringLiteral("spread.mdb"));
        {
            // The block lets go of the database before the program opens the file.
            Database db = newCatalog(path);
            std::vector<Entry> spread{folder(1, "c:\\", 0), folder(2, "Deep", 1)};
            // The 97 files f3 to f99 each have their number as their size. Only f3, with 3 bytes,
            // has a partner in the other volume, so with Song just 2 of the 100 rows are needed
            // here, against 2 of the 3 rows in Dense.
            for (std::int64_t k = 3; k < 100; ++k)
                spread.push_back(file(k, "f" + QByteArray::number(k), "dat", k, 2,
                                      "\\\\Deep\\\\f" + QByteArray::number(k) + ".dat . . . (1)"));
            // The extension column has mp3 and the path MP3; the output must show Song.MP3.
            spread.push_back(
                file(100, "Song", "mp3", 7000, 2, "\\\\Deep\\\\Song.MP3 . . . (6.84k)"));
            addVolume(db, QStringLiteral("s"), spread);
            addVolume(db, QStringLiteral("d"),
                      {folder(1, "c:\\", 0),
                       file(2, "song", "mp3", 7000, 1, "\\\\song.mp3 . . . (6.84k)"),
                       file(3, "f3", "dat", 3, 1, "\\\\f3.dat . . . (3)")});
            // Spread is entered first, yet the expected output has Dense first in both groups: the
            // order is not that of entry.
            for (const auto& [table, name] : {std::pair{"s", "Spread"}, std::pair{"d", "Dense"}}) {
                IndexRow ix;
                ix.tableName = QLatin1String(table);
                ix.name = QLatin1String(name);
                addIndexRow(db, ix);
            }
        }
        // cli() takes the catalog from m_db, so it is swapped for this one run. It goes back
        // before the checks, because a failed check leaves the function and later tests would read
        // the wrong catalog.
        const QString kept = std::exchange(m_db, path);
        const Run r = cli({QStringLiteral("duplicates")});
        m_db = kept;
        QCOMPARE(r.exitCode, 0);
        // 7000 / 1024 gives 6.84k, and the total of 7003 bytes rounds to the same. A size below
        // 1024 is written out in bytes.
        QCOMPARE(QString::fromUtf8(r.out).split(QLatin1Char('\n')),
                 (QStringList{"song.mp3: 2 files of 6.84k, 6.84k wasted", "  Dense: /song.mp3",
                              "  Spread: /Deep/Song.MP3",
                              "f3.dat: 2 files of 3 bytes, 3 bytes wasted", "  Dense: /f3.dat",
                              "  Spread: /Deep/f3.dat", "2 groups, 6.84k wasted.", ""}));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit code 2 stands for options that cannot be used as given, 1 for a volume the catalog
        // does not have.
        QTest::newRow("size that is no number")
            << QStringList{"--min-mb", "lots"} << 2 << "--min-mb: \"lots\" is not a number";
        QTest::newRow("negative size")
            << QStringList{"--min-mb", "-1"} << 2 << "--min-mb: \"-1\" is not a number";
        // Photos exists, but one unknown name is enough to refuse the whole run.
        QTest::newRow("unknown volume") << QStringList{"--volume", "Photos", "--volume", "Nope"}
                                        << 1 << "no volume named \"Nope\"";
        QTest::newRow("an option of another command")
            << QStringList{"--glob", "*"} << 2 << "--glob does not apply to duplicates";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = cli(QStringList{QStringLiteral("duplicates")} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        // Nothing may reach standard output, so a caller reading it does not take part of a list
        // for a result.
        QVERIFY(r.out.isEmpty());
    }
};

// A core application is enough, as the test shows no window. The moc file below belongs to the
// Q_OBJECT class declared in this source file.
QTEST_GUILESS_MAIN(TestCliDuplicates)
#include "test_cli_duplicates.moc"
