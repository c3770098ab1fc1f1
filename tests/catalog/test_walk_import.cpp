// The import that runs alongside the walk must give exactly what the walk
// followed by the listing import gives, and an abort or a failure at any
// moment must leave the catalog as it was.

#include "CatalogTestSupport.h"
#include "catalog/DriveWalker.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace kadrix;
using namespace kadrix::test;

namespace {

const QByteArray kHeader =
    listing::headerLines(QStringLiteral("Fixture"), QStringLiteral("11/01/96"), 5000, 1000, 4000);

QByteArray enc(const QString& path) {
    return QFile::encodeName(path);
}

bool makeDirAt(const QByteArray& path) {
    return ::mkdir(path.constData(), 0755) == 0;
}

bool makeFileAt(const QByteArray& path, int size) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const QByteArray bytes(size, 'x');
    const bool ok = ::write(fd, bytes.constData(), std::size_t(size)) == size;
    return ::close(fd) == 0 && ok;
}

// A tree with what makes rows differ: names the listing must escape, a name
// that is not UTF-8, case twins with equal paths under NOCASE, empty folders,
// a folder holding only a folder, deep nesting, many files in one folder and
// (when `closed`) folders that cannot be read, whose sizes are unknown.
bool makeTree(const QByteArray& root, bool closed) {
    bool ok = makeDirAt(root);
    auto dir = [&](const QByteArray& rel) { ok = ok && makeDirAt(root + '/' + rel); };
    auto file = [&](const QByteArray& rel, int size) {
        ok = ok && makeFileAt(root + '/' + rel, size);
    };
    file("readme", 8);
    file("archive.tar.GZ", 1500);
    file(".hidden", 1);
    file("noext.", 0);
    for (const QByteArray& twin : {QByteArray("A"), QByteArray("a")}) {
        dir(twin);
        file(twin + "/f.txt", 5);
        dir(twin + "/B");
        file(twin + "/B/g", 2048);
    }
    dir("odd");
    for (const QByteArray& name :
         {QByteArray("co:lon.txt"), QByteArray("back\\slash"), QByteArray("per%41cent"),
          QByteArray("line\nbreak"), QByteArray("bad\xff\xfe.B\xe9N"), QByteArray("tab\there")}) {
        file("odd/" + name, 3);
    }
    dir("odd/sub:dir\\x");
    file("odd/sub:dir\\x/inner", 4);
    dir("empty");
    dir("only");
    dir("only/sub");
    QByteArray deep = "deep";
    for (int i = 0; i < 40; ++i) {
        dir(deep);
        file(deep + "/level" + QByteArray::number(i) + ".dat", i);
        deep += "/d" + QByteArray::number(i);
    }
    dir("many");
    for (int i = 0; i < 400; ++i)
        file("many/m" + QByteArray::number(i) + (i % 3 ? ".txt" : ""), i % 17);
    if (closed) {
        dir("closed");
        file("closed/secret", 50);
        dir("open");
        file("open/visible", 5);
        dir("open/listed");
        file("open/listed/hidden", 7);
        ok = ok && ::chmod((root + "/closed").constData(), 0) == 0 &&
             ::chmod((root + "/open/listed").constData(), 0444) == 0;
    }
    return ok;
}

void reopenTree(const QByteArray& root) {
    ::chmod((root + "/closed").constData(), 0755);
    ::chmod((root + "/open/listed").constData(), 0755);
}

struct Flows {
    QString dir;
    QString tree;
    QString base;  // the previous catalogue, with descriptions

    QString path(const char* name) const { return dir + QLatin1Char('/') + QLatin1String(name); }

    // A fresh copy of the previous catalogue; empty when it could not be made.
    QString copyOfBase(const char* name) const {
        const QString db = path(name);
        QFile::remove(db);
        return QFile::copy(base, db) ? db : QString();
    }

    ImportRequest request(const QString& db, const QString& listing, bool carry) const {
        ImportRequest r;
        r.databasePath = db;
        r.listingPath = listing;
        r.tableName = QStringLiteral("vol");
        r.volumeType = kDriveFixed;
        r.carry = carry;
        // Both ways date the descriptions they leave waiting alike, so the
        // dumps compare whatever second each run ends in.
        r.now = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        return r;
    }

    WalkSource source(int threads) const {
        WalkSource s;
        s.root = QStringLiteral("x:\\");
        s.folder = tree;
        s.options.threads = threads;
        return s;
    }

    // The walk, then the listing import, as the command ran them before.
    [[nodiscard]] bool walkThenImport(const QString& db, const QString& listing, int threads,
                                      bool carry, QByteArray* listed) const {
        if (!writeFile(listing, kHeader))
            return false;
        DriveWalker::Options o;
        o.threads = threads;
        const WalkResult w = DriveWalker::walk(enc(tree), QStringLiteral("x:\\"), listing, o);
        if (w.status != RunStatus::Completed)
            return false;
        if (listed)
            *listed = readFile(listing);
        NullProgress progress;
        return ImportListing(request(db, listing, carry), progress).status == RunStatus::Completed;
    }

    // The two at once; `listed` gets the listing as the walk left it.
    [[nodiscard]] ImportResult pipelined(const QString& db, const QString& listing, int threads,
                                         bool carry, Progress& progress,
                                         QByteArray* listed = nullptr) const {
        if (!writeFile(listing, kHeader))
            return {RunStatus::Failed, QStringLiteral("no listing"), 0, 0, {}};
        WalkSource s = source(threads);
        s.check = [&] {
            if (listed)
                *listed = readFile(listing);
            return QString();
        };
        return ImportWalk(request(db, listing, carry), s, progress);
    }

    // The previous catalogue: the tree imported once, then described.
    [[nodiscard]] bool makeBase() const {
        QFile::remove(base);
        newCatalog(base);
        if (!walkThenImport(base, path("base.tmp"), 1, false, nullptr))
            return false;
        Database db = Database::open(base);
        // Files and folders, the case twins among them, and the root (never carried).
        db.execute(QStringLiteral(
            "UPDATE vol SET DESCRIPTION = 'note ' || INDEXKEY WHERE INDEXKEY % 7 = 1 OR "
            "NAME IN ('A', 'a', 'B', 'f', 'sub', 'inner', 'archive.tar')"));
        return true;
    }

    // 0: both flows give the same catalog and the same listing; the dumps
    // are left in pipe.dump and list.dump for the caller to compare.
    [[nodiscard]] int compare(int threads, bool carry) const {
        const QString pipeDb = path("pipe.mdb");
        const QString listDb = path("list.mdb");
        QFile::remove(pipeDb);
        QFile::remove(listDb);
        if (!QFile::copy(base, pipeDb) || !QFile::copy(base, listDb))
            return 10;
        QByteArray pipeListing, walkListing;
        NullProgress progress;
        const ImportResult r =
            pipelined(pipeDb, path("pipe.tmp"), threads, carry, progress, &pipeListing);
        if (r.status != RunStatus::Completed)
            return 11;
        if (QFile::exists(path("pipe.tmp")))
            return 12;  // deleted when complete, as the listing import does
        if (!walkThenImport(listDb, path("list.tmp"), threads, carry, &walkListing))
            return 13;
        if (pipeListing != walkListing)
            return 14;
        // The modification times travel beside the listing, never in it: the
        // walk's import has them, the listing's none. The rest is the same.
        {
            Database pipe = Database::open(pipeDb);
            Database list = Database::open(listDb);
            const QString times = QStringLiteral("SELECT count(MTIME) FROM vol");
            if (pipe.query(times).toInt64(0) == 0 || list.query(times).toInt64(0) != 0)
                return 16;
            pipe.execute(QStringLiteral("UPDATE vol SET MTIME = NULL"));
        }
        // Earlier runs' dumps may belong to another user.
        QFile::remove(path("pipe.dump"));
        QFile::remove(path("list.dump"));
        if (!writeFile(path("pipe.dump"), catalogDump(pipeDb).toUtf8()) ||
            !writeFile(path("list.dump"), catalogDump(listDb).toUtf8()))
            return 15;
        return 0;
    }
};

}  // namespace

class TestWalkImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameAsWalkThenImport_data();
    void sameAsWalkThenImport();
    void unreadableFoldersSameAsWalkThenImport();
    void abortLeavesCatalogUnchanged_data();
    void abortLeavesCatalogUnchanged();
    void failuresLeaveCatalogUnchanged_data();
    void failuresLeaveCatalogUnchanged();
    void captionsAndProgress();
    void firstCatalogueOfAFolderMeasuresTheFolder();
    void commitRunsWhileEventsArePumped();

private:
    QTemporaryDir m_dir;
    Flows m_flows;
    // Entries of a whole pipelined run with carried descriptions. The pumps
    // of a run depend on how often the import waits for the walk, so aborts
    // are placed by the entries walked, which every run walks alike.
    std::int64_t m_entries = 0;
};

void TestWalkImport::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_flows.dir = m_dir.path();
    m_flows.tree = m_dir.filePath(QStringLiteral("medium"));
    m_flows.base = m_dir.filePath(QStringLiteral("base.mdb"));
    QVERIFY(makeTree(enc(m_flows.tree), false));
    QVERIFY(m_flows.makeBase());
    const QString db = m_flows.copyOfBase("count.mdb");
    QVERIFY(!db.isEmpty());
    RecordingProgress p;
    const ImportResult whole = m_flows.pipelined(db, m_flows.path("count.tmp"), 2, true, p);
    QCOMPARE(whole.status, RunStatus::Completed);
    m_entries = whole.folders + whole.files;
    QVERIFY(m_entries > 500);
}

void TestWalkImport::cleanupTestCase() {
    reopenTree(enc(m_dir.filePath(QStringLiteral("closed-medium"))));
    // Names that are not UTF-8 go only this way.
    removeContents(m_dir.path());
}

void TestWalkImport::sameAsWalkThenImport_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("carry");
    for (const int threads : {1, 2, 4}) {
        for (const bool carry : {false, true}) {
            QTest::addRow("%d threads, %s", threads, carry ? "carried" : "not carried")
                << threads << carry;
        }
    }
}

void TestWalkImport::sameAsWalkThenImport() {
    QFETCH(int, threads);
    QFETCH(bool, carry);
    QCOMPARE(m_flows.compare(threads, carry), 0);
    const QByteArray pipe = readFile(m_flows.path("pipe.dump"));
    QCOMPARE(pipe, readFile(m_flows.path("list.dump")));
    // The comparison means something: rows, marks and carried notes are there.
    QVERIFY(pipe.count('\n') > 500);
    Database db = Database::open(m_flows.path("pipe.mdb"));
    const auto count = [&](const char* where) {
        return db.query(QStringLiteral("SELECT count(*) FROM vol WHERE ") + QLatin1String(where))
            .toInt64(0);
    };
    QVERIFY(count("HASCHILDREN = 1 AND ISDIR = 1 AND INDEXKEY > 1") > 40);
    QCOMPARE(count("DESCRIPTION IS NOT NULL AND ISDIR = 1") > 0, carry);
    QCOMPARE(count("INDEXKEY = 1 AND FILESIZE > 0"), 1);
}

void TestWalkImport::unreadableFoldersSameAsWalkThenImport() {
    Flows flows = m_flows;
    flows.tree = m_dir.filePath(QStringLiteral("closed-medium"));
    flows.base = m_dir.filePath(QStringLiteral("closed-base.mdb"));
    QVERIFY(makeTree(enc(flows.tree), true));
    auto run = [&] {
        if (!flows.makeBase())
            return 20;
        return flows.compare(3, true);
    };
    int rc = 0;
    if (::geteuid() == 0) {
        // The child writes its catalogs here, and reads the tree.
        QVERIFY(::chmod(enc(m_dir.path()).constData(), 0777) == 0);
        rc = runAsNobody(run);
        if (rc == 99)
            QSKIP("cannot switch to the user nobody here");
    } else {
        rc = run();
    }
    QCOMPARE(rc, 0);
    const QByteArray pipe = readFile(m_flows.path("pipe.dump"));
    QCOMPARE(pipe, readFile(m_flows.path("list.dump")));
    Database db = Database::open(m_flows.path("pipe.mdb"));
    // Unknown sizes reached the rows: the closed folders, the one holding
    // them and the root, and the file that could not be examined.
    QCOMPARE(db.query(QStringLiteral("SELECT group_concat(NAME, ',') FROM (SELECT NAME FROM vol "
                                     "WHERE FILESIZE = -1 ORDER BY NAME)"))
                 .toString(0),
             QStringLiteral("closed,hidden,listed,open,x:\\"));
}

void TestWalkImport::abortLeavesCatalogUnchanged_data() {
    QTest::addColumn<int>("share");  // per mille of a whole run's entries; -1: before the commit
    for (const int share : {0, 1, 50, 200, 500, 800, -1})
        QTest::addRow("%d", share) << share;
}

void TestWalkImport::abortLeavesCatalogUnchanged() {
    QFETCH(int, share);
    const QString db = m_flows.copyOfBase("abort.mdb");
    QVERIFY(!db.isEmpty());
    const QString before = catalogDump(db);
    const QString listing = m_flows.path("abort.tmp");
    RecordingProgress p;
    // At the first pump once that many entries were walked: at the latest the
    // one before the commit, which an abort still stops.
    const std::int64_t at = share < 0 ? -1 : std::max<std::int64_t>(1, m_entries * share / 1000);
    p.onPump = [&](RecordingProgress& rp) {
        if (at > 0 && rp.lastWalked.load() >= at)
            rp.abortFlag = true;
    };
    ImportRequest r = m_flows.request(db, listing, true);
    WalkSource s = m_flows.source(2);
    if (share < 0) {
        // After the last row, as the command line's Ctrl-C may come.
        r.abortUntilCommit = true;
        s.check = [&] {
            p.abortFlag = true;
            return QString();
        };
    }
    QVERIFY(writeFile(listing, kHeader));
    const ImportResult result = ImportWalk(r, s, p);
    QCOMPARE(result.status, RunStatus::Aborted);
    QCOMPARE(catalogDump(db), before);
    if (share >= 0)
        QVERIFY(!p.abortFlag);
    // The run's own listing goes with the abort: half a tree is of no use.
    QVERIFY(!QFile::exists(listing));
}

void TestWalkImport::failuresLeaveCatalogUnchanged_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("walk") << "walk";
    QTest::newRow("check") << "check";
    QTest::newRow("listing") << "listing";
    QTest::newRow("engine") << "engine";
}

void TestWalkImport::failuresLeaveCatalogUnchanged() {
    QFETCH(QString, failure);
    const QString db = m_flows.copyOfBase("fail.mdb");
    QVERIFY(!db.isEmpty());
    const QString before = catalogDump(db);
    const QString listing = m_flows.path("fail.tmp");
    QVERIFY(writeFile(listing, kHeader));
    ImportRequest r = m_flows.request(db, listing, true);
    WalkSource s = m_flows.source(2);
    std::optional<Database> holder;
    if (failure == QLatin1String("walk")) {
        s.folder = m_flows.path("no such folder");
    } else if (failure == QLatin1String("check")) {
        s.check = [] { return QStringLiteral("The drive changed."); };
    } else if (failure == QLatin1String("listing")) {
        QVERIFY(writeFile(listing, "only a name\r\n"));
    } else {
        // Another handle holds the write lock for the whole run.
        holder.emplace(Database::open(db));
        holder->setBusyTimeout(0);
        holder->execute(QStringLiteral("BEGIN IMMEDIATE"));
    }
    NullProgress progress;
    const ImportResult result = ImportWalk(r, s, progress);
    QCOMPARE(result.status, RunStatus::Failed);
    QVERIFY(!result.message.isEmpty());
    if (failure == QLatin1String("check"))
        QCOMPARE(result.message, QStringLiteral("The drive changed."));
    if (holder) {
        holder->execute(QStringLiteral("ROLLBACK"));
        holder.reset();
    }
    QCOMPARE(catalogDump(db), before);
}

void TestWalkImport::captionsAndProgress() {
    const QString db = m_flows.copyOfBase("captions.mdb");
    QVERIFY(!db.isEmpty());
    RecordingProgress p;
    const ImportResult r = m_flows.pipelined(db, m_flows.path("captions.tmp"), 2, true, p);
    QCOMPARE(r.status, RunStatus::Completed);
    // The table is prepared while the walk starts; then the walk's rows, then
    // the indexes and the commit.
    QCOMPARE(p.captions, (QStringList{"Recursing drive tree...", "Creating Descriptions lookup...",
                                      "Creating database...", "Recursing drive tree...",
                                      "Creating database..."}));
    QCOMPARE(r.folders + r.files, p.lastWalked.load());
    // The progress moves after every sixth entry line, as the listing import's
    // does, measuring the files' bytes against the previous catalogue's.
    QVERIFY(p.values.size() >= int((r.folders + r.files) / 6));
    Database d = Database::open(m_flows.base);
    QCOMPARE(p.maximum,
             d.query(QStringLiteral("SELECT FILESIZE FROM vol WHERE INDEXKEY = 1")).toInt64(0));
    QVERIFY(p.values.last() > p.maximum / 2);
    QVERIFY(p.values.last() <= p.maximum);
}

// A folder on a big disk, catalogued for the first time: neither an earlier
// catalogue nor the disk's used bytes measure it, its own entries do.
void TestWalkImport::firstCatalogueOfAFolderMeasuresTheFolder() {
    const QString db = m_flows.path("first.mdb");
    QFile::remove(db);
    newCatalog(db);
    const QString listing = m_flows.path("first.tmp");
    QVERIFY(writeFile(listing,
                      listing::headerLines(QStringLiteral("Fixture"), QStringLiteral("11/01/96"),
                                           4000000000000000, 1000000000000000, 3000000000000000)));
    RecordingProgress p;
    const ImportResult r = ImportWalk(m_flows.request(db, listing, false), m_flows.source(2), p);
    QCOMPARE(r.status, RunStatus::Completed);
    QCOMPARE(p.minimum, 0);
    QCOMPARE(p.maximum, r.folders + r.files - 1);  // the entries below the root
    QCOMPARE(p.values.last(), p.maximum);
    QVERIFY(p.values.size() >= int((r.folders + r.files) / 6));
}

// The indexes and the commit run beside the calling thread, which keeps
// pumping meanwhile. Shown by a reader that the pumping thread holds on the
// catalog from the last pump before the commit: the commit can only finish
// once that thread has pumped again and let the reader go.
void TestWalkImport::commitRunsWhileEventsArePumped() {
    const QString db = m_flows.copyOfBase("aside.mdb");
    QVERIFY(!db.isEmpty());
    RecordingProgress p;
    std::optional<Database> reader;
    int pumpsWhileHeld = 0;
    bool released = false;
    p.onPump = [&](RecordingProgress& rp) {
        const bool finishing = rp.captions.count(QStringLiteral("Recursing drive tree...")) == 2 &&
                               rp.captions.last() == QStringLiteral("Creating database...");
        if (!finishing || released)
            return;
        if (!reader) {
            reader.emplace(Database::openForReading(db));
            reader->execute(QStringLiteral("BEGIN"));
            QCOMPARE(reader->query(QStringLiteral("SELECT count(*) FROM \"Index\"")).toInt64(0), 1);
            return;
        }
        if (++pumpsWhileHeld == 3) {
            reader->execute(QStringLiteral("COMMIT"));
            reader.reset();
            released = true;
        }
    };
    const ImportResult r = m_flows.pipelined(db, m_flows.path("aside.tmp"), 2, true, p);
    QVERIFY2(r.status == RunStatus::Completed, qPrintable(r.message));
    QCOMPARE(pumpsWhileHeld, 3);
    QVERIFY(released);
    Database d = Database::open(db);
    QCOMPARE(
        d.query(QStringLiteral("SELECT files FROM \"Index\" WHERE tablename = 'vol'")).toInt64(0),
        r.files);
}

QTEST_GUILESS_MAIN(TestWalkImport)
#include "test_walk_import.moc"
