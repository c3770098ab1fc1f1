// Files by content across volumes: duplicates, at-risk and where on a catalog
// the test writes itself, with hashes stored beside the volumes.
#include "catalog/ContentIdentity.h"
#include "catalog/FileDescriptor.h"
#include "catalog/FileHash.h"
#include "store/ContentHashes.h"
#include "store/Verifications.h"
#include "tests/support/CatalogFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// A file of the fixture: its path, size and hash (empty: never hashed).
struct Fixed {
    QByteArray path;  // "/dir/name.ext", one folder deep at most
    std::int64_t size;
    QByteArray hash;
    QByteArray head = {};  // none: a row written before heads were kept
};

QByteArray digestOf(char c) {
    return QByteArray(16, c);
}

QByteArray storedPath(const QByteArray& path) {
    QByteArray p = path;
    p.replace('/', "\\\\");
    return p + " . . . (1k)";
}

// A volume table with the files (and their folders) and their hash rows.
void addHashedVolume(Database& db, const QString& table, const std::vector<Fixed>& files,
                     std::int64_t taken) {
    std::vector<Entry> rows;  // below the root, which the fixture adds
    QHash<QByteArray, std::int64_t> folders;
    std::int64_t key = 2;
    for (const Fixed& f : files) {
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
        rows.push_back(e);
    }
    addIndexedVolume(db, table, table, rows);
    ContentHashes::ensureTable(db);
    ContentHashes::Writer writer(db, table);
    for (const Fixed& f : files) {
        if (f.hash.isEmpty())
            continue;
        StoredHash h;
        h.path = f.path;
        h.size = f.size;
        h.mtimeNs = 1'000'000'000;
        h.hash = f.hash;
        h.head = f.head;
        h.taken = taken;
        writer.put(h);
    }
}

// "table:/path" of the listed files.
QStringList named(const CatalogContents& c, const std::vector<RiskFile>& list) {
    QStringList out;
    for (const RiskFile& r : list) {
        const IdentifiedFile& f = c.files[r.file];
        out << c.tables[f.volume] + QLatin1Char(':') + QString::fromUtf8(f.path) +
                   QLatin1Char('=') + QString::number(r.copies) +
                   (r.basis == CopyBasis::NameAndSize ? QStringLiteral("~") : QString());
    }
    out.sort();
    return out;
}

}  // namespace

class TestContentIdentity : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;
    std::int64_t m_now = QDateTime::currentSecsSinceEpoch();

    // Volume a: a photo at two paths, one held nowhere else, one never
    // hashed, notes whose other side has no hash, a picture whose only other
    // copy (on c) failed its verification. Volume b: the photo renamed, and
    // a file of only.txt's size with other content. Volume c: the damaged
    // copy.
    [[nodiscard]] Database catalog() {
        Database db = newCatalog(m_db);
        addHashedVolume(db, QStringLiteral("a"),
                        {{"/2024/IMG_1.JPG", 100, digestOf('1')},
                         {"/copy/IMG_1.JPG", 100, digestOf('1')},
                         {"/raw/a.raw", 500, digestOf('5')},
                         {"/raw2/a.raw", 500, digestOf('5')},
                         {"/only.txt", 50, digestOf('2')},
                         {"/unhashed.doc", 70, {}},
                         {"/notes.txt", 40, digestOf('6')},
                         {"/keep.jpg", 300, digestOf('4')},
                         {"/empty.txt", 0, digestOf('0')}},
                        m_now - 5000);
        addHashedVolume(db, QStringLiteral("b"),
                        {{"/renamed/holiday.jpg", 100, digestOf('1')},
                         {"/same-size.bin", 50, digestOf('3')},
                         {"/NOTES.TXT", 40, {}},
                         {"/empty.txt", 0, digestOf('0')}},
                        m_now - 5000);
        addHashedVolume(db, QStringLiteral("c"), {{"/bad.jpg", 300, digestOf('4')}}, m_now - 5000);
        return db;
    }

    void damage(Database& db, std::int64_t started) {
        VerificationRecord run;
        run.tableName = QStringLiteral("c");
        run.started = started;
        run.contentsChecked = true;
        run.ended = QStringLiteral("complete");
        run.files = 1;
        run.damaged = 1;
        (void)Verifications::add(db, run, {{"/bad.jpg", QStringLiteral("damaged"), {}, {}}});
    }

    static std::vector<QString> abc() {
        return {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("cat-%1.mdb").arg(QTest::currentTestFunction()));
        QFile::remove(m_db);
    }

    // Equal hash and size make a group whatever the names and volumes;
    // equal size alone does not, and empty files waste nothing.
    void duplicatesByContentLargestWasteFirst() {
        Database db = catalog();
        const CatalogContents c = loadCatalogContents(db, abc());
        const std::vector<ContentGroup> groups = contentDuplicates(c);
        QStringList found;
        for (const ContentGroup& g : groups) {
            QStringList members;
            for (std::size_t i : g.files)
                members << c.tables[c.files[i].volume] + QLatin1Char(':') +
                               QString::fromUtf8(c.files[i].path);
            found << QString::number(g.waste()) + QLatin1Char(' ') + members.join(QLatin1Char(' '));
        }
        QCOMPARE(found, (QStringList{"500 a:/raw/a.raw a:/raw2/a.raw", "300 a:/keep.jpg c:/bad.jpg",
                                     "200 a:/2024/IMG_1.JPG a:/copy/IMG_1.JPG "
                                     "b:/renamed/holiday.jpg"}));
    }

    // Copies count per volume; a failed copy does not count; an other side
    // without a hash counts by name and size, marked; never hashed files
    // are unknown, never safe.
    // A volume whose table is gone (a damaged catalog) holds no files: the
    // others are counted as without it, and the missing one is named.
    void missingVolumeTableIsNoCopy() {
        Database db = catalog();
        db.execute(QStringLiteral("DROP TABLE \"b\""));
        const CatalogContents c = loadCatalogContents(db, abc());
        QCOMPARE(c.missing, std::vector<QString>{QStringLiteral("b")});
        QVERIFY(missingVolumesText(c).contains(QStringLiteral("\"b\"")));
        const RiskReport r = kadrix::atRisk(c, 2);
        // The photo's renamed copy on b no longer counts.
        QVERIFY(named(c, r.atRisk).contains(QStringLiteral("a:/2024/IMG_1.JPG=1")));
        QCOMPARE(r.volumes.size(), std::size_t(3));
        QCOMPARE(r.volumes[1].files, 0);
        QVERIFY(missingVolumesText(loadCatalogContents(db, {QStringLiteral("a")})).isEmpty());
    }

    void atRiskCountsCopiesPerMedium_data() {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<QStringList>("atRisk");
        QTest::newRow("two copies wanted")
            << 2 << QStringList{"a:/keep.jpg=1",   "a:/only.txt=1",      "a:/raw/a.raw=1",
                                "a:/raw2/a.raw=1", "b:/same-size.bin=1", "c:/bad.jpg=1"};
        QTest::newRow("three copies wanted")
            << 3 << QStringList{"a:/2024/IMG_1.JPG=2", "a:/copy/IMG_1.JPG=2",
                                "a:/keep.jpg=1",       "a:/notes.txt=2~",
                                "a:/only.txt=1",       "a:/raw/a.raw=1",
                                "a:/raw2/a.raw=1",     "b:/renamed/holiday.jpg=2",
                                "b:/same-size.bin=1",  "c:/bad.jpg=1"};
    }
    void atRiskCountsCopiesPerMedium() {
        QFETCH(int, wanted);
        QFETCH(QStringList, atRisk);
        Database db = catalog();
        damage(db, m_now - 100);
        const CatalogContents c = loadCatalogContents(db, abc());
        const RiskReport r = kadrix::atRisk(c, wanted);
        QCOMPARE(named(c, r.atRisk), atRisk);
        QCOMPARE(named(c, r.unknown), (QStringList{"a:/unhashed.doc=1~", "b:/NOTES.TXT=2~"}));
        QCOMPARE(r.volumes.size(), std::size_t(3));
        std::int64_t files = 0, bytes = 0;
        for (const RiskFile& f : r.atRisk) {
            if (c.files[f.file].volume == 0) {
                ++files;
                bytes += c.files[f.file].size;
            }
        }
        QCOMPARE(r.volumes[0].files, files);
        QCOMPARE(r.volumes[0].bytes, bytes);
        QCOMPARE(r.volumes[0].unknownFiles, 1);
        QCOMPARE(r.volumes[0].unknownBytes, 70);

        // Grouped by volume, the groups hold every listed file once, each
        // under its own volume, with its volume's totals.
        const std::vector<RiskGroup> groups = riskGroups(c, r);
        QCOMPARE(groups.size(), std::size_t(3));
        std::size_t risky = 0, unknown = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            QCOMPARE(groups[g].total.volume, std::uint32_t(g));
            QCOMPARE(groups[g].atRiskBegin, risky);
            QCOMPARE(groups[g].unknownBegin, unknown);
            QCOMPARE(std::int64_t(groups[g].atRiskCount()), r.volumes[g].files);
            QCOMPARE(std::int64_t(groups[g].unknownCount()), r.volumes[g].unknownFiles);
            for (std::size_t i = groups[g].atRiskBegin; i < groups[g].atRiskEnd; ++i)
                QCOMPARE(c.files[r.atRisk[i].file].volume, std::uint32_t(g));
            for (std::size_t i = groups[g].unknownBegin; i < groups[g].unknownEnd; ++i)
                QCOMPARE(c.files[r.unknown[i].file].volume, std::uint32_t(g));
            risky = groups[g].atRiskEnd;
            unknown = groups[g].unknownEnd;
        }
        QCOMPARE(risky, r.atRisk.size());
        QCOMPARE(unknown, r.unknown.size());

        const RiskReport onlyB = kadrix::atRisk(c, wanted, 1);
        QCOMPARE(onlyB.volumes.size(), std::size_t(1));
        for (const RiskFile& f : onlyB.atRisk)
            QCOMPARE(c.files[f.file].volume, 1u);
        // A volume with nothing to show has no group.
        const std::vector<RiskGroup> onlyBGroups = riskGroups(c, onlyB);
        QCOMPARE(onlyBGroups.size(), std::size_t(1));
        QCOMPARE(onlyBGroups[0].total.volume, 1u);
        QVERIFY(riskGroups(c, kadrix::atRisk(c, 1, 2)).empty());
    }

    // The damage stands until a later run read the file again; a new hash
    // taken after the run describes another file.
    void failedCopyCountsAgainOnceReadBack() {
        Database db = catalog();
        damage(db, m_now - 100);
        QVERIFY(loadCatalogContents(db, abc()).files.back().failed);

        VerificationRecord clean;
        clean.tableName = QStringLiteral("c");
        clean.started = m_now - 50;
        clean.ended = QStringLiteral("complete");
        (void)Verifications::add(db, clean, {});
        QVERIFY2(loadCatalogContents(db, abc()).files.back().failed, "not read by the clean run");
        ContentHashes::Writer(db, QStringLiteral("c")).setVerified("/bad.jpg", m_now - 40);
        const CatalogContents c = loadCatalogContents(db, abc());
        QVERIFY(!c.files.back().failed);
        QVERIFY(named(c, kadrix::atRisk(c, 2).atRisk).filter(QStringLiteral("keep.jpg")).isEmpty());
    }

    // A local folder against the catalogue: only an equal whole content is
    // a copy (a same-size file is not), a failed copy holds nothing, and the
    // counts go per folder.
    void whereHoldsByWholeContent() {
        const QString local = m_dir.filePath(QStringLiteral("card"));
        QVERIFY(QDir().mkpath(local + QStringLiteral("/DCIM")));
        const auto put = [&](const QString& rel, const QByteArray& bytes) {
            QFile f(local + QLatin1Char('/') + rel);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        put(QStringLiteral("DCIM/P1.JPG"), QByteArray(100, 'x'));  // archived, renamed
        put(QStringLiteral("DCIM/P2.JPG"), QByteArray(100, 'y'));  // same size, other content
        put(QStringLiteral("DCIM/P3.JPG"), QByteArray(300, 'z'));  // only on the failed copy
        put(QStringLiteral("readme.txt"), QByteArray(7, 'r'));     // no size matches
        put(QStringLiteral("Kadrix.cat"), QByteArray(100, 'x'));   // a catalogue's marker
        QVERIFY(QFile::link(local + QStringLiteral("/DCIM/P1.JPG"), local + QStringLiteral("/l")));

        const FileDescriptor root(::open(QFile::encodeName(local).constData(), O_RDONLY));
        FileHasher hasher(root.get());
        const QByteArray x = hasher.hash("DCIM/P1.JPG").digest;
        const QByteArray z = hasher.hash("DCIM/P3.JPG").digest;
        QCOMPARE(x.size(), 16);

        Database db = newCatalog(m_db);
        addHashedVolume(db, QStringLiteral("a"), {{"/old/IMG_0001.JPG", 100, x}}, m_now - 5000);
        addHashedVolume(db, QStringLiteral("c"), {{"/bad.jpg", 300, z}}, m_now - 5000);
        damage(db, m_now - 100);
        const CatalogContents c =
            loadCatalogContents(db, {QStringLiteral("a"), QStringLiteral("c")});

        const WhereResult r = whereHeld(c, local);
        QVERIFY(r.ok);
        QStringList files;
        for (const HeldFile& f : r.files) {
            files << QString::fromUtf8(f.path) + QLatin1Char('=') +
                         QString::number(f.copies.size()) +
                         (f.read ? QStringLiteral(" read") : QString());
        }
        QCOMPARE(files, (QStringList{"DCIM/P1.JPG=1 read", "DCIM/P2.JPG=0 read",
                                     "DCIM/P3.JPG=0 read", "readme.txt=0"}));
        QCOMPARE(c.files[r.files[0].copies[0]].path, QByteArray("/old/IMG_0001.JPG"));
        QCOMPARE(r.notArchived, 3);
        QCOMPARE(r.folders.size(), std::size_t(2));
        QCOMPARE(r.folders[1].path, QByteArray("DCIM"));
        QCOMPARE(r.folders[1].files, 3);
        QCOMPARE(r.folders[1].held, 1);
        QCOMPARE(r.folders[1].bytes, 500);
        QCOMPARE(r.folders[1].heldBytes, 100);
        QCOMPARE(r.total().files, 4);
        QCOMPARE(r.total().bytes, 507);
        // Only the files whose size matched were read.
        QCOMPARE(r.bytesRead, 500);
    }

    // A size match reads the first 4 KiB first where every candidate of the
    // size has a head: another head rules the file out unread; an equal
    // head reads on, and only the whole content makes a copy. A candidate
    // without a head (a row from before heads) is read whole, as before.
    void whereRulesOutByHead_data() {
        QTest::addColumn<QByteArray>("catalogued");
        QTest::addColumn<bool>("withHead");
        QTest::addColumn<int>("copies");
        QTest::addColumn<qint64>("bytesRead");
        const QByteArray local = QByteArray(4096, 'A') + QByteArray(5904, 'B');
        const QByteArray otherHead = QByteArray(4096, 'C') + QByteArray(5904, 'B');
        const QByteArray otherTail = QByteArray(4096, 'A') + QByteArray(5903, 'B') + 'D';
        QTest::newRow("other head") << otherHead << true << 0 << qint64(4096);
        QTest::newRow("same head, other tail") << otherTail << true << 0 << qint64(4096 + 10000);
        QTest::newRow("same content") << local << true << 1 << qint64(4096 + 10000);
        QTest::newRow("no head stored") << otherHead << false << 0 << qint64(10000);
        QTest::newRow("same content, no head") << local << false << 1 << qint64(10000);
    }
    void whereRulesOutByHead() {
        QFETCH(QByteArray, catalogued);
        QFETCH(bool, withHead);
        QFETCH(int, copies);
        QFETCH(qint64, bytesRead);
        const QString local =
            m_dir.filePath(QStringLiteral("card-%1").arg(QTest::currentDataTag()));
        const QString elsewhere = local + QStringLiteral("-medium");
        QVERIFY(QDir().mkpath(local) && QDir().mkpath(elsewhere));
        const auto put = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        };
        put(local + QStringLiteral("/IMG.JPG"), QByteArray(4096, 'A') + QByteArray(5904, 'B'));
        put(elsewhere + QStringLiteral("/IMG.JPG"), catalogued);
        // The catalogued file's hash and head as a hash pass takes them.
        const FileDescriptor medium(::open(QFile::encodeName(elsewhere).constData(), O_RDONLY));
        FileHasher hasher(medium.get());
        const FileHashResult h = hasher.hash("IMG.JPG");
        QCOMPARE(h.kind, FileHashResult::Kind::Hashed);
        QCOMPARE(h.head.size(), 16);
        QCOMPARE(hasher.headHash("IMG.JPG").head, h.head);

        Database db = newCatalog(m_db);
        addHashedVolume(db, QStringLiteral("a"),
                        {{"/DCIM/IMG_0001.JPG", 10000, h.digest, withHead ? h.head : QByteArray()}},
                        m_now - 5000);
        const CatalogContents c = loadCatalogContents(db, {QStringLiteral("a")});
        QCOMPARE(c.files.size(), std::size_t(1));
        QCOMPARE(c.files[0].hasHead, withHead);

        const WhereResult r = whereHeld(c, local);
        QVERIFY(r.ok);
        QCOMPARE(r.files.size(), std::size_t(1));
        QVERIFY(r.files[0].read);
        QCOMPARE(int(r.files[0].copies.size()), copies);
        QCOMPARE(r.notArchived, copies == 0 ? 1 : 0);
        QCOMPARE(r.bytesRead, bytesRead);
    }

    // Never verified first, then the oldest; a run cut short is no check.
    void dueVolumesNeverFirstThenOldest() {
        Database db = catalog();
        const auto add = [&](const char* table, std::int64_t ago, const char* ended) {
            VerificationRecord run;
            run.tableName = QLatin1String(table);
            run.started = m_now - ago;
            run.ended = QLatin1String(ended);
            (void)Verifications::add(db, run, {});
        };
        add("a", 40 * 86400, "complete");
        add("b", 10 * 86400, "complete");
        add("b", 1 * 86400, "interrupted");
        add("c", 20 * 86400, "medium gone");
        QStringList due;
        for (const DueVolume& d : dueVolumes(db, abc(), 15, m_now))
            due << d.tableName + (d.last ? QStringLiteral("@") : QString());
        QCOMPARE(due, (QStringList{"c", "a@"}));
        QCOMPARE(dueVolumes(db, abc(), 5, m_now).size(), std::size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestContentIdentity)
#include "test_content_identity.moc"
