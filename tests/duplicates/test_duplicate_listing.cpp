// The duplicates as a window lists them: either comparison's groups with
// each file's volume, INDEXKEY and real path.
#include "duplicates/DuplicateListing.h"
#include "duplicates/Duplicates.h"
#include "store/ContentHashes.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/RecordingProgress.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// A file of a fixture volume: "/dir/name.ext" (one folder deep at most),
// its size, its date and its stored hash (empty: never hashed).
struct File {
    QByteArray path;
    std::int64_t size;
    std::int64_t mtime;
    QByteArray hash;
};

QByteArray storedPath(const QByteArray& path) {
    QByteArray p = path;
    p.replace('/', "\\\\");
    return p + " . . . (1k)";
}

// A volume table with the files and their folders, and the hash rows.
void addFilesVolume(Database& db, const QString& table, const std::vector<File>& files) {
    Entry root;
    root.key = 1;
    root.name = "c:\\";
    root.isDir = true;
    root.hasChildren = true;
    root.path = "\\\\";
    std::vector<Entry> rows{root};
    QHash<QByteArray, std::int64_t> folders;
    std::int64_t key = 2;
    for (const File& f : files) {
        const qsizetype slash = f.path.lastIndexOf('/');
        std::int64_t parent = 1;
        if (slash > 0) {
            const QByteArray dir = f.path.left(slash);
            if (!folders.contains(dir)) {
                Entry d;
                d.key = key++;
                d.name = dir.mid(1);
                d.isDir = true;
                d.parent = 1;
                d.path = storedPath(dir);
                rows.push_back(d);
                folders.insert(dir, d.key);
            }
            parent = folders.value(dir);
        }
        Entry e;
        e.key = key++;
        const QByteArray name = f.path.mid(slash + 1);
        e.name = name.left(name.lastIndexOf('.'));
        e.extension = name.mid(name.lastIndexOf('.') + 1);
        e.size = f.size;
        e.parent = parent;
        e.indent = slash > 0 ? 2 : 1;
        e.path = storedPath(f.path);
        e.mtime = f.mtime;
        rows.push_back(e);
    }
    // Not addIndexedVolume: it puts every entry in the root.
    addVolume(db, table, rows);
    IndexRow index;
    index.tableName = table;
    index.name = table.toUpper();
    addIndexRow(db, index);
    bool any = false;
    for (const File& f : files)
        any = any || !f.hash.isEmpty();
    if (!any)
        return;
    ContentHashes::ensureTable(db);
    ContentHashes::Writer writer(db, table);
    for (const File& f : files) {
        if (f.hash.isEmpty())
            continue;
        StoredHash h;
        h.path = f.path;
        h.size = f.size;
        h.mtimeNs = f.mtime * 1'000'000'000;
        h.hash = f.hash;
        writer.put(h);
    }
}

// Groups as "waste:volume/path=key,..." in the order listed.
QStringList describe(const DuplicateListing& listing) {
    QStringList out;
    for (const ListedGroup& g : listing.groups) {
        QStringList files;
        for (const ListedDuplicate& f : g.files)
            files << QStringLiteral("%1%2=%3")
                         .arg(QChar(char16_t(u'a' + f.volume)), QString::fromUtf8(f.path))
                         .arg(f.indexKey);
        out << QString::number(g.waste) + QLatin1Char(':') + files.join(QLatin1Char(','));
    }
    return out;
}

}  // namespace

class TestDuplicateListing : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    const std::vector<QString> m_tables{QStringLiteral("a"), QStringLiteral("b")};

    // Volume a: a photo, the same photo copied into a folder, notes and a
    // song. Volume b: the photo renamed with another date, notes of the
    // same name, size and date but other content, the song unhashed.
    [[nodiscard]] Database catalog(bool withHashes) {
        const QString path = m_dir.filePath(QStringLiteral("%1-%2%3").arg(
            QLatin1String(QTest::currentTestFunction()), QLatin1String(QTest::currentDataTag()),
            withHashes ? "-hashed.mdb" : ".mdb"));
        Database db = newCatalog(path);
        const auto hash = [&](char c) { return withHashes ? QByteArray(16, c) : QByteArray(); };
        addFilesVolume(db, QStringLiteral("a"),
                       {{"/IMG_1.JPG", 900, 1000, hash('1')},
                        {"/copy/IMG_1.JPG", 900, 1000, hash('1')},
                        {"/notes.txt", 40, 3000, hash('2')},
                        {"/song.mp3", 5000, 4000, hash('4')}});
        addFilesVolume(db, QStringLiteral("b"),
                       {{"/2024/holiday.jpg", 900, 2000, hash('1')},
                        {"/notes.txt", 40, 3000, hash('3')},
                        {"/song.mp3", 5000, 4000, QByteArray()}});
        return db;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // By name and size: findDuplicates' groups in its order, each file with
    // its key and the real path from its volume's root.
    void byNameAndSizeAsFound() {
        Database db = catalog(false);
        const DuplicateListing listing =
            listDuplicates(db, {m_tables, DuplicateBasis::NameAndSize, 0});
        QCOMPARE(listing.status, DuplicateListing::Status::Done);
        const DuplicateResult core = findDuplicates(db, {m_tables, 0});
        QCOMPARE(listing.groups.size(), core.groups.size());
        for (std::size_t i = 0; i < core.groups.size(); ++i) {
            QCOMPARE(listing.groups[i].waste, core.groups[i].waste());
            QCOMPARE(listing.groups[i].files.size(), core.groups[i].entries.size());
            for (std::size_t k = 0; k < core.groups[i].entries.size(); ++k) {
                QCOMPARE(listing.groups[i].files[k].volume, core.groups[i].entries[k].volume);
                QCOMPARE(listing.groups[i].files[k].indexKey, core.groups[i].entries[k].indexKey);
            }
        }
        // The song on both; the photo twice on a (the renamed one has another
        // name); the notes agree in name, size and date.
        QCOMPARE(describe(listing), (QStringList{"5000:a/song.mp3=6,b/song.mp3=5",
                                                 "900:a/IMG_1.JPG=2,a/copy/IMG_1.JPG=4",
                                                 "40:a/notes.txt=5,b/notes.txt=4"}));
        QCOMPARE(listing.totalWaste(), std::int64_t(5940));
        QVERIFY(!holdsContentHashes(db, m_tables));
    }

    // By content: equal hash and size whatever the names and dates (the
    // renamed photo joins its group, the notes part), unhashed files left
    // out; each file's key found by its path.
    void byContentWhateverTheNames() {
        Database db = catalog(true);
        QVERIFY(holdsContentHashes(db, m_tables));
        const DuplicateListing listing = listDuplicates(db, {m_tables, DuplicateBasis::Content, 0});
        QCOMPARE(listing.status, DuplicateListing::Status::Done);
        QCOMPARE(describe(listing),
                 QStringList{"1800:a/IMG_1.JPG=2,a/copy/IMG_1.JPG=4,b/2024/holiday.jpg=3"});
        QCOMPARE(listing.groups.front().hash, QByteArray(16, '1'));
        QCOMPARE(listing.filesCompared, std::int64_t(6));

        // A volume whose table is missing, or a table of our own, holds no
        // files: the others are still compared.
        std::vector<QString> more = m_tables;
        more.insert(more.begin() + 1, {QStringLiteral("gone"), QStringLiteral("Hashes")});
        const DuplicateListing withGaps = listDuplicates(db, {more, DuplicateBasis::Content, 0});
        QCOMPARE(withGaps.status, DuplicateListing::Status::Done);
        QCOMPARE(describe(withGaps),
                 QStringList{"1800:a/IMG_1.JPG=2,a/copy/IMG_1.JPG=4,d/2024/holiday.jpg=3"});
    }

    // An abort from the progress ends either comparison with no groups.
    void abortEndsTheRun_data() {
        QTest::addColumn<int>("basis");
        QTest::newRow("by name and size") << int(DuplicateBasis::NameAndSize);
        QTest::newRow("by content") << int(DuplicateBasis::Content);
    }
    void abortEndsTheRun() {
        QFETCH(int, basis);
        Database db = catalog(true);
        RecordingProgress progress;
        progress.onPump = [](RecordingProgress& p) { p.abortFlag = true; };
        const DuplicateListing listing =
            listDuplicates(db, {m_tables, DuplicateBasis(basis), 0}, &progress);
        QCOMPARE(listing.status, DuplicateListing::Status::Aborted);
        QVERIFY(listing.groups.empty());
        QCOMPARE(progress.maximum, std::int64_t(2));
    }
};

QTEST_GUILESS_MAIN(TestDuplicateListing)
#include "test_duplicate_listing.moc"
