// Content hashes: the pass after a catalogue (stored, reused, never through
// a FIFO) and the verification of a medium against them.
#include "CatalogTestSupport.h"
#include "catalog/CatalogCommand.h"
#include "catalog/HashPass.h"
#include "catalog/VolumeVerify.h"
#include "store/ContentHashes.h"
#include "store/Verifications.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <xxhash.h>

#include <unistd.h>

using namespace kadrix;
using namespace kadrix::test;

namespace {

QByteArray xxh128(const QByteArray& bytes) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, XXH3_128bits(bytes.constData(), std::size_t(bytes.size())));
    return QByteArray(reinterpret_cast<const char*>(c.digest), sizeof c.digest);
}

// Flips one byte in place and puts the file's times back: what bit rot does.
bool flipByte(const QString& path, qint64 at) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at))
        return false;
    char c = 0;
    if (!f.getChar(&c) || !f.seek(at) || !f.putChar(char(c ^ 0x01)))
        return false;
    f.close();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

// The volume's catalogue: its Index row, its table and its stored hashes
// (without their check dates, which a verification writes).
QString catalogueDump(const QString& db, const QString& table) {
    Database d = Database::open(db);
    QString out;
    for (const QString& select :
         {QStringLiteral("SELECT * FROM \"Index\" ORDER BY rowid"),
          QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quoteIdentifier(table)),
          QStringLiteral("SELECT tablename, path, size, mtime, inode, algorithm, hash, taken, "
                         "error FROM \"Hashes\" ORDER BY rowid")}) {
        for (Statement s = d.query(select); !s.atEnd(); s.next()) {
            for (int i = 0; i < s.columnCount(); ++i)
                out += (s.isNull(i) ? QStringLiteral("<null>")
                                    : QString::fromLatin1(s.toBytes(i).toHex())) +
                       QLatin1Char('|');
            out += QLatin1Char('\n');
        }
    }
    return out;
}

struct Medium {
    Medium() {
        db = dir.filePath("Kadrix.mdb");
        listing = dir.filePath("kadrix.tmp");
        root = dir.filePath("medium");
        QDir().mkpath(root + "/Photos");
        newCatalog(db);
        drives.table[QLatin1Char('e')] = {
            root, kDriveRemovable, {5000000000LL, 1200000000LL}, std::nullopt, 0};
    }
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;
    ~Medium() { removeContents(dir.path()); }

    void put(const QString& rel, const QByteArray& bytes) {
        QVERIFY(writeFile(root + "/" + rel, bytes));
    }

    CatalogOutcome catalog(CatalogRequest::Hashing hashing) {
        CatalogRequest r;
        r.databasePath = db;
        r.listingPath = listing;
        r.drive = QStringLiteral("e:");
        r.volumeName = QStringLiteral("Photos");
        r.driveWait = std::chrono::milliseconds(300);
        r.hashing = hashing;
        const CatalogOutcome o = CatalogCommand::run(r, drives, prompter, progress);
        tableName = o.tableName;
        return o;
    }
    VerifyResult verify(std::optional<std::chrono::milliseconds> maxTime = std::nullopt,
                        std::function<std::chrono::milliseconds()> elapsed = {}) {
        VerifyRequest r;
        r.databasePath = db;
        r.tableName = tableName;
        r.folder = root;
        r.maxTime = maxTime;
        r.elapsed = std::move(elapsed);
        r.readers = 1;
        return VolumeVerify::run(r, progress);
    }
    std::vector<StoredHash> stored() {
        Database d = Database::open(db);
        return ContentHashes::forVolume(d, tableName);
    }
    // "status path[ -> new path]" of each problem, in path order.
    static QStringList problems(const VerifyResult& r) {
        QStringList out;
        for (const VerifyProblem& p : r.problems) {
            QString line = verifyStatusName(p.status) + ' ' + QString::fromUtf8(p.path);
            if (!p.newPath.isEmpty())
                line += " -> " + QString::fromUtf8(p.newPath);
            out << line;
        }
        return out;
    }

    QTemporaryDir dir;
    QString db, listing, root, tableName;
    FakeDriveSystem drives;
    ScriptedPrompter prompter;
    RecordingProgress progress;
};

using Hashing = CatalogRequest::Hashing;

}  // namespace

class TestContentHashes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The hashes are XXH128 of the contents in canonical bytes; a catalogue
    // again reuses those of unchanged files, --rehash none; a catalog that
    // never hashed has no table of them.
    void storedThenReused() {
        Medium m;
        m.put("a.txt", "alpha");
        m.put("Photos/b.jpg", QByteArray(3 << 20, 'b'));
        m.put("Photos/c.jpg", "gamma");
        QCOMPARE(m.catalog(Hashing::None).end, CatalogOutcome::End::Completed);
        {
            Database d = Database::open(m.db);
            QVERIFY(!ContentHashes::exist(d));
        }
        CatalogOutcome o = m.catalog(Hashing::Hash);
        QVERIFY(o.hashes);
        QCOMPARE(o.hashes->hashed, 3);
        QCOMPARE(o.hashes->reused, 0);
        QCOMPARE(o.hashes->bytes, 5 + (3 << 20) + 5);
        const std::vector<StoredHash> rows = m.stored();
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].path, QByteArray("/Photos/b.jpg"));
        QCOMPARE(rows[0].hash, xxh128(QByteArray(3 << 20, 'b')));
        QCOMPARE(rows[2].path, QByteArray("/a.txt"));
        QCOMPARE(rows[2].hash, xxh128("alpha"));
        QCOMPARE(rows[2].algorithm, kHashXxh3_128);

        m.put("Photos/c.jpg", "gamma, longer");
        o = m.catalog(Hashing::Hash);
        QCOMPARE(o.hashes->reused, 2);
        QCOMPARE(o.hashes->hashed, 1);
        QCOMPARE(m.stored()[1].hash, xxh128("gamma, longer"));

        QVERIFY(QFile::remove(m.root + "/a.txt"));
        o = m.catalog(Hashing::Rehash);
        QCOMPARE(o.hashes->reused, 0);
        QCOMPARE(o.hashes->hashed, 2);
        QCOMPARE(m.stored().size(), std::size_t(2));

        // A catalogue without hashing keeps the hashes of unchanged files for
        // the next one, and drops the hash of a file that changed.
        m.put("Photos/c.jpg", "gamma, longer still");
        o = m.catalog(Hashing::None);
        QVERIFY(!o.hashes);
        const std::vector<StoredHash> kept = m.stored();
        QCOMPARE(kept.size(), std::size_t(1));
        QCOMPARE(kept[0].path, QByteArray("/Photos/b.jpg"));
        o = m.catalog(Hashing::Hash);
        QCOMPARE(o.hashes->reused, 1);
        QCOMPARE(o.hashes->hashed, 1);
    }

    // A FIFO is catalogued as a file, but never opened: a writer waiting for
    // a reader is still waiting after the pass and after a verification.
    void fifoIsNotOpened() {
        Medium m;
        m.put("a.txt", "alpha");
        const QByteArray fifo = QFile::encodeName(m.root + "/pipe");
        QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
        std::atomic<bool> opened{false};
        std::thread writer([&] {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
            opened = true;
            if (fd >= 0)
                ::close(fd);
        });
        const CatalogOutcome o = m.catalog(Hashing::Hash);
        const VerifyResult v = m.verify();
        const bool openedByUs = opened.load();
        // Our own reader lets the writer go.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_CLOEXEC);
        writer.join();
        ::close(reader);
        QVERIFY(!openedByUs);
        QCOMPARE(o.files, 2);
        QCOMPARE(o.hashes->hashed, 1);
        QCOMPARE(o.hashes->skipped, 1);
        QCOMPARE(m.stored().size(), std::size_t(1));
        QCOMPARE(v.end, VerifyResult::End::Verified);
        QVERIFY(v.problems.empty());
    }

    // A file that cannot be read is recorded with the system's reason, never
    // stored with a hash and never the end of the pass; a verification says
    // the same. (A root process reads every file: the test runs as another.)
    void unreadableFilesAreRecorded() {
        if (::geteuid() == 0)
            QSKIP("root reads a file without read permission");
        Medium m;
        m.put("a.txt", "alpha");
        m.put("Photos/locked.jpg", "secret");
        QCOMPARE(m.catalog(Hashing::Hash).end, CatalogOutcome::End::Completed);
        const QString locked = m.root + "/Photos/locked.jpg";
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions{}));
        const VerifyResult v = m.verify();
        QCOMPARE(Medium::problems(v), QStringList{"unreadable /Photos/locked.jpg"});
        QCOMPARE(v.problems[0].detail, QString::fromLocal8Bit(std::strerror(EACCES)));

        const CatalogOutcome o = m.catalog(Hashing::Rehash);
        QCOMPARE(o.end, CatalogOutcome::End::Completed);
        QVERIFY(o.hashes);
        QCOMPARE(o.hashes->hashed, 1);
        QCOMPARE(o.hashes->unreadable, 1);
        QCOMPARE(o.hashes->unreadablePaths, QList<QByteArray>{"/Photos/locked.jpg"});
        const std::vector<StoredHash> rows = m.stored();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].path, QByteArray("/Photos/locked.jpg"));
        QVERIFY(!rows[0].hashed());
        QCOMPARE(rows[0].error, QString::fromLocal8Bit(std::strerror(EACCES)));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // What a verification reports for each kind of change of a hashed medium.
    void verifyFindsChanges_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("intact") << 0 << QStringList{};
        QTest::newRow("bit rot") << 1 << QStringList{"damaged /Photos/b.jpg"};
        QTest::newRow("rewritten") << 2 << QStringList{"modified /Photos/b.jpg"};
        QTest::newRow("deleted") << 3 << QStringList{"missing /Photos/b.jpg"};
        QTest::newRow("added") << 4 << QStringList{"new /Photos/d.jpg"};
        QTest::newRow("renamed") << 5 << QStringList{"moved /Photos/b.jpg -> /b-copy.jpg"};
        // A file of the same size elsewhere, but other bytes: not a move.
        QTest::newRow("other file of its size")
            << 6 << QStringList{"missing /Photos/b.jpg", "new /other.jpg"};
    }
    void verifyFindsChanges() {
        QFETCH(int, change);
        QFETCH(QStringList, expected);
        Medium m;
        const QByteArray b(100000, 'b');
        m.put("a.txt", "alpha");
        m.put("Photos/b.jpg", b);
        QCOMPARE(m.catalog(Hashing::Hash).end, CatalogOutcome::End::Completed);
        const QString path = m.root + "/Photos/b.jpg";
        switch (change) {
            case 1:
                QVERIFY(flipByte(path, 5000));
                break;
            case 2:
                m.put("Photos/b.jpg", b + "more");
                break;
            case 3:
                QVERIFY(QFile::remove(path));
                break;
            case 4:
                m.put("Photos/d.jpg", "delta");
                break;
            case 5:
                QVERIFY(QFile::rename(path, m.root + "/b-copy.jpg"));
                break;
            case 6:
                QVERIFY(QFile::remove(path));
                m.put("other.jpg", QByteArray(100000, 'o'));
                break;
        }
        const auto tablesBefore = catalogueDump(m.db, m.tableName);
        const VerifyResult r = m.verify();
        QCOMPARE(r.end, VerifyResult::End::Verified);
        QVERIFY(r.contentsChecked);
        QCOMPARE(Medium::problems(r), expected);
        // The catalogue is as it was; the run is in the history.
        QCOMPARE(catalogueDump(m.db, m.tableName), tablesBefore);
        Database d = Database::open(m.db);
        const auto history = Verifications::list(d, m.tableName);
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].damaged, change == 1 ? 1 : 0);
        QCOMPARE(Verifications::problems(d, history[0].id).size(), std::size_t(expected.size()));
    }

    // Without hashes the same bit rot goes unseen, and the result says that
    // contents were not checked; a change of size is still found.
    void verifyWithoutHashes() {
        Medium m;
        m.put("a.txt", "alpha");
        m.put("b.bin", QByteArray(10000, 'b'));
        QCOMPARE(m.catalog(Hashing::None).end, CatalogOutcome::End::Completed);
        QVERIFY(flipByte(m.root + "/b.bin", 10));
        VerifyResult r = m.verify();
        QVERIFY(!r.contentsChecked);
        QVERIFY(r.problems.empty());
        QCOMPARE(r.verified, 2);
        QCOMPARE(r.neverChecked, 2);
        m.put("a.txt", "alpha beta");
        r = m.verify();
        QCOMPARE(Medium::problems(r), QStringList{"modified /a.txt"});
    }

    // A verification cut short by its time goes on, in the next run, with
    // the files it did not check; the parts add up to every file.
    void partialVerifyContinues() {
        Medium m;
        for (int i = 0; i < 5; ++i)
            m.put(QStringLiteral("f%1.txt").arg(i), QByteArray(1000 + i, char('a' + i)));
        QCOMPARE(m.catalog(Hashing::Hash).end, CatalogOutcome::End::Completed);
        // Each file begun takes a minute of this clock.
        auto minutes = std::make_shared<std::atomic<int>>(0);
        const auto clock = [minutes] { return std::chrono::minutes(minutes->fetch_add(1)); };
        const auto limit = std::chrono::milliseconds(std::chrono::minutes(2));
        const auto checked = [&] {
            QSet<QByteArray> out;
            for (const StoredHash& h : m.stored()) {
                if (h.verified)
                    out.insert(h.path);
            }
            return out;
        };
        VerifyResult r = m.verify(limit, clock);
        QCOMPARE(r.end, VerifyResult::End::TimeLimit);
        QCOMPARE(r.contentsRead, 2);
        QCOMPARE(r.contentsLeft, 3);
        QCOMPARE(r.neverChecked, 3);
        const QSet<QByteArray> first = checked();
        QCOMPARE(first.size(), 2);

        *minutes = 0;
        r = m.verify(limit, clock);
        QCOMPARE(r.contentsRead, 2);
        QCOMPARE(r.contentsLeft, 3);
        const QSet<QByteArray> second = checked();
        QCOMPARE(second.size(), 4);
        QVERIFY(second.contains(first));

        *minutes = 0;
        r = m.verify(limit, clock);
        QCOMPARE(r.contentsRead, 2);
        QCOMPARE(checked().size(), 5);
        QCOMPARE(r.neverChecked, 0);
        QVERIFY(r.oldestCheck.has_value());
        QVERIFY(r.problems.empty());
        Database d = Database::open(m.db);
        const auto history = Verifications::list(d, m.tableName);
        QCOMPARE(history.size(), std::size_t(3));
        QCOMPARE(history[0].ended, QStringLiteral("time limit"));
    }
};

QTEST_GUILESS_MAIN(TestContentHashes)
#include "test_content_hashes.moc"
