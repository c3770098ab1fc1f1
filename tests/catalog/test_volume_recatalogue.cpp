// A catalogued volume catalogued again (alone, or by the update of the
// connected volumes) keeps what its catalogue was made with: the members of
// its archives, with their descriptions, and its content hashes, renewed for
// the files that changed. A comparison with the medium leaves archive members
// to their archive, so a volume catalogued with them can be unchanged.
#include "CatalogTestSupport.h"
#include "catalog/CatalogCommand.h"
#include "catalog/ConnectedUpdate.h"
#include "catalog/FileDescriptor.h"
#include "catalog/FileHash.h"
#include "catalog/FolderDrive.h"
#include "catalog/FolderExclusion.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/StoredVolume.h"
#include "catalog/VolumeDiff.h"
#include "catalog/VolumeRecatalogue.h"
#include "store/ContentHashes.h"
#include "store/OrphanDescriptions.h"

#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// A zip of (name, contents) members.
bool writeZip(const QString& path, const std::vector<std::pair<std::string, QByteArray>>& members) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              &archive_write_free);
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), QFile::encodeName(path)) != ARCHIVE_OK)
        return false;
    for (const auto& [name, bytes] : members) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                        &archive_entry_free);
        archive_entry_copy_pathname(e.get(), name.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), bytes.size());
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
            archive_write_data(a.get(), bytes.constData(), std::size_t(bytes.size())) !=
                bytes.size())
            return false;
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

// A medium mounted (in a mount table of the test's own) with an archive, a
// plain file and a folder, and a catalog to catalogue it into.
struct Medium {
    Medium() {
        db = dir.filePath("Kadrix.mdb");
        ini = dir.filePath("Kadrix.ini");
        root = dir.filePath("medium");
        QDir().mkpath(root + "/sub");
        newCatalog(db);
        QFile table(dir.filePath("mountinfo"));
        const QByteArray lines =
            "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
            "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
            "40 28 8:17 / " +
            QFile::encodeName(root) + " rw,relatime - ext4 /dev/sdb1 rw\n";
        ok = table.open(QIODevice::WriteOnly) && table.write(lines) == lines.size();
        table.close();
        drives =
            std::make_unique<LinuxDriveSystem>(ini, LinuxDriveSystem::Sources::fixture(dir.path()));
        ok = ok && writeZip(root + "/pack.zip", {{"inner/a.txt", "alpha"}, {"b.txt", "beta"}}) &&
             writeFile(root + "/plain.txt", "plain") && writeFile(root + "/sub/s.txt", "s");
    }
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;
    ~Medium() { removeContents(dir.path()); }

    // The first catalogue, as `kadrix-cli catalog FOLDER --name Disk` with
    // the options given.
    CatalogOutcome catalog(bool archives, bool hashes, const QStringList& exclude = {}) {
        const FolderDrive mapped = mapFolderToDrive(*drives, ini, root);
        CatalogRequest r;
        r.databasePath = db;
        r.dataFolder = dir.path();
        r.settingsPath = ini;
        r.drive = QString(mapped.letter) + QLatin1Char(':');
        r.folder = root;
        r.volumeName = QStringLiteral("Disk");
        r.walkOptions.archives.enabled = archives;
        r.hashing = hashes ? CatalogRequest::Hashing::Hash : CatalogRequest::Hashing::None;
        if (!exclude.isEmpty())
            r.walkOptions.exclude = std::make_shared<const FolderExclusion>(exclude);
        const CatalogOutcome o = CatalogCommand::run(r, *drives, prompter, progress);
        tableName = o.tableName;
        return o;
    }
    void describe(const QString& pathStart, const QString& text) {
        Database d = Database::open(db);
        d.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = ? WHERE PATH LIKE ?")
                      .arg(quoteIdentifier(tableName)),
                  {text, pathStart + QStringLiteral(" . . . %")});
    }
    // "path=description" of every row below the root, sorted.
    QStringList rows() {
        Database d = Database::open(db);
        QStringList out;
        for (Statement s = d.query(QStringLiteral("SELECT PATH, DESCRIPTION FROM %1 WHERE "
                                                  "INDEXKEY > 1 ORDER BY INDEXKEY")
                                       .arg(quoteIdentifier(tableName)));
             !s.atEnd(); s.next()) {
            QString path = s.toString(0);
            path.truncate(path.indexOf(QStringLiteral(" . . . ")));
            out << path + QLatin1Char('=') + s.toString(1);
        }
        // The walk's order of a folder's entries is the file system's.
        out.sort();
        return out;
    }
    std::map<QByteArray, StoredHash> hashes() {
        Database d = Database::open(db);
        std::map<QByteArray, StoredHash> out;
        for (StoredHash& h : ContentHashes::forVolume(d, tableName))
            out[h.path] = std::move(h);
        return out;
    }
    QByteArray digestNow(const QByteArray& path) {
        const FileDescriptor fd(
            ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY));
        FileHasher hasher(fd.get());
        return hasher.hash(path).digest;
    }
    ConnectedUpdateSummary update() {
        ConnectedUpdateRequest r;
        r.databasePath = db;
        r.dataFolder = dir.path();
        r.settingsPath = ini;
        return ConnectedUpdate::run(r, *drives, prompter, progress);
    }
    VolumeDiffResult diff() {
        VolumeDiffRequest r;
        r.databasePath = db;
        r.folder = root;
        r.dataFolder = dir.path();
        const std::atomic<bool> cancel{false};
        return VolumeDiff::run(r, *drives, cancel);
    }

    QTemporaryDir dir;
    QString db, ini, root, tableName;
    bool ok = false;
    std::unique_ptr<LinuxDriveSystem> drives;
    ScriptedPrompter prompter;
    NullProgress progress;
};

QStringList changeLines(const VolumeDiffResult& r) {
    QStringList out;
    for (const VolumeChange& c : r.changes) {
        const char* sign = c.kind == VolumeChange::Kind::Added     ? "+ "
                           : c.kind == VolumeChange::Kind::Removed ? "- "
                                                                   : "~ ";
        out << QLatin1String(sign) + QString::fromUtf8(c.path);
    }
    return out;
}

const QStringList kArchivedRows = {
    "\\\\pack.zip=",
    "\\\\pack.zip\\\\b.txt=member words",
    "\\\\pack.zip\\\\inner\\\\=",
    "\\\\pack.zip\\\\inner\\\\a.txt=",
    "\\\\plain.txt=",
    "\\\\sub\\\\=",
    "\\\\sub\\\\s.txt=folder file words",
};

}  // namespace

class TestVolumeRecatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The update: unchanged while nothing changed (the members are no
    // removals); once a file changed, catalogued again with the members and
    // their descriptions kept and the changed file's hash renewed.
    void updateLeavesOutWhatTheVolumeLeftOut();
    void updateKeepsArchivesAndHashes() {
        Medium m;
        QVERIFY(m.ok);
        QCOMPARE(m.catalog(true, true).end, CatalogOutcome::End::Completed);
        m.describe(QStringLiteral("\\\\pack.zip\\\\b.txt"), QStringLiteral("member words"));
        m.describe(QStringLiteral("\\\\sub\\\\s.txt"), QStringLiteral("folder file words"));
        QCOMPARE(m.rows(), kArchivedRows);
        const QByteArray oldDigest = m.hashes().at("/plain.txt").hash;
        QVERIFY(!oldDigest.isEmpty());

        ConnectedUpdateSummary s = m.update();
        QCOMPARE(s.volumes.size(), std::size_t(1));
        QCOMPARE(s.volumes[0].end, VolumeUpdate::End::Unchanged);

        QVERIFY(writeFile(m.root + "/plain.txt", "plain, and longer now"));
        s = m.update();
        QCOMPARE(s.volumes.size(), std::size_t(1));
        QCOMPARE(s.volumes[0].end, VolumeUpdate::End::Updated);
        QCOMPARE(m.rows(), kArchivedRows);
        {
            Database d = Database::open(m.db);
            QVERIFY(OrphanDescriptions::list(d, m.tableName).empty());
        }
        const std::map<QByteArray, StoredHash> hashes = m.hashes();
        QVERIFY(hashes.count("/plain.txt") == 1);
        QCOMPARE(hashes.at("/plain.txt").size, qint64(21));
        QCOMPARE(hashes.at("/plain.txt").hash, m.digestNow("/plain.txt"));
        QVERIFY(hashes.at("/plain.txt").hash != oldDigest);
        QVERIFY(hashes.count("/sub/s.txt") == 1);

        // Nothing changed since: unchanged again.
        s = m.update();
        QCOMPARE(s.volumes[0].end, VolumeUpdate::End::Unchanged);
    }

    // A catalogue again of one volume makes the choices its catalogue shows.
    void catalogueAgainMakesTheVolumesChoices_data() {
        QTest::addColumn<bool>("archives");
        QTest::addColumn<bool>("hashes");
        QTest::newRow("neither") << false << false;
        QTest::newRow("archives") << true << false;
        QTest::newRow("hashes") << false << true;
        QTest::newRow("both") << true << true;
    }
    void catalogueAgainMakesTheVolumesChoices() {
        QFETCH(bool, archives);
        QFETCH(bool, hashes);
        Medium m;
        QVERIFY(m.ok);
        QCOMPARE(m.catalog(archives, hashes).end, CatalogOutcome::End::Completed);
        QVERIFY(writeFile(m.root + "/sub/s.txt", "changed"));
        RecatalogueRequest r;
        r.databasePath = m.db;
        r.dataFolder = m.dir.path();
        r.settingsPath = m.ini;
        r.tableName = m.tableName;
        r.volumeName = QStringLiteral("Disk");
        r.folder = m.root;
        const RecatalogueResult result =
            VolumeRecatalogue::run(r, *m.drives, m.prompter, m.progress);
        QCOMPARE(result.end, RecatalogueResult::End::Completed);
        QCOMPARE(result.choices.archives, archives);
        QCOMPARE(result.choices.hashes, hashes);
        QCOMPARE(m.rows().contains(QStringLiteral("\\\\pack.zip\\\\b.txt=")), archives);
        const std::map<QByteArray, StoredHash> stored = m.hashes();
        QCOMPARE(stored.count("/sub/s.txt") == 1, hashes);
        if (hashes)
            QCOMPARE(stored.at("/sub/s.txt").hash, m.digestNow("/sub/s.txt"));
    }

    // The comparison of a volume catalogued with its archives' members: the
    // members are compared through their archive, as the walk sees it.
    void diffComparesAnArchiveAsItsFile() {
        Medium m;
        QVERIFY(m.ok);
        QCOMPARE(m.catalog(true, false).end, CatalogOutcome::End::Completed);
        VolumeDiffResult r = m.diff();
        QCOMPARE(r.end, VolumeDiffResult::End::Compared);
        QCOMPARE(changeLines(r), QStringList{});

        QVERIFY(writeZip(m.root + "/pack.zip",
                         {{"inner/a.txt", "alpha"}, {"c.txt", QByteArray(4000, 'g') + "amma"}}));
        QVERIFY(writeZip(m.root + "/new.zip", {{"n.txt", "n"}}));
        r = m.diff();
        QCOMPARE(r.end, VolumeDiffResult::End::Compared);
        QCOMPARE(changeLines(r), (QStringList{"+ /new.zip", "~ /pack.zip"}));
        QCOMPARE(r.added, 1);
        QCOMPARE(r.removed, 0);
        QCOMPARE(r.changed, 1);
    }
};

// A volume catalogued leaving a folder out (its list remembered, as the
// catalog window remembers it) is compared and catalogued again without that
// folder: unchanged while the rest is, and the folder never brought in.
void TestVolumeRecatalogue::updateLeavesOutWhatTheVolumeLeftOut() {
    Medium m;
    QVERIFY(m.ok);
    QCOMPARE(m.catalog(false, false, {QStringLiteral("sub")}).end, CatalogOutcome::End::Completed);
    rememberExclusions(m.db, m.tableName, {QStringLiteral("sub")});
    const QStringList without = {"\\\\pack.zip=", "\\\\plain.txt="};
    QCOMPARE(m.rows(), without);

    ConnectedUpdateSummary s = m.update();
    QCOMPARE(s.volumes.size(), std::size_t(1));
    QCOMPARE(s.volumes[0].end, VolumeUpdate::End::Unchanged);

    QVERIFY(writeFile(m.root + "/plain.txt", "plain, longer"));
    s = m.update();
    QCOMPARE(s.volumes[0].end, VolumeUpdate::End::Updated);
    QCOMPARE(m.rows(), without);
}

QTEST_GUILESS_MAIN(TestVolumeRecatalogue)
#include "test_volume_recatalogue.moc"
