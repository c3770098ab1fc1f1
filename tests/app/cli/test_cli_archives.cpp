// kadrix-cli catalog --archives: archives made here with libarchive's writer,
// catalogued, then found the ways a user looks (tree, search, export).
#include "tests/support/DriveFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

struct Member {
    QByteArray name;
    QByteArray data;  // a name ending in "/" is a folder
};

enum class Kind { Zip, TarGz, SevenZip };

// Writes an archive of the members; false when this libarchive cannot.
bool writeArchive(const QString& path, Kind kind, const std::vector<Member>& members) {
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              &archive_write_free);
    int r = ARCHIVE_OK;
    switch (kind) {
        case Kind::Zip:
            r = archive_write_set_format_zip(a.get());
            break;
        case Kind::TarGz:
            r = archive_write_set_format_pax_restricted(a.get());
            if (r == ARCHIVE_OK)
                r = archive_write_add_filter_gzip(a.get());
            break;
        case Kind::SevenZip:
            r = archive_write_set_format_7zip(a.get());
            break;
    }
    if (r != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), QFile::encodeName(path)) != ARCHIVE_OK)
        return false;
    for (const Member& m : members) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                        &archive_entry_free);
        archive_entry_copy_pathname(e.get(), m.name.constData());
        const bool folder = m.name.endsWith('/');
        archive_entry_set_filetype(e.get(), folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e.get(), folder ? 0755 : 0644);
        archive_entry_set_size(e.get(), folder ? 0 : m.data.size());
        archive_entry_set_mtime(e.get(), 1'600'000'000, 0);
        if (archive_write_header(a.get(), e.get()) < ARCHIVE_WARN)
            return false;
        if (!folder && archive_write_data(a.get(), m.data.constData(),
                                          std::size_t(m.data.size())) != m.data.size())
            return false;
    }
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

}  // namespace

class TestCliArchives : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QString m_db;
    QString m_medium;

    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Every file and folder below the test's folder but the catalog files
    // (the catalogue writes those), with sizes.
    QStringList everything() const {
        QStringList all;
        QDirIterator it(m_dir->path(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (!it.filePath().startsWith(m_db))
                all << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size());
        }
        all.sort();
        return all;
    }
    QString at(const QString& rel) const { return m_medium + QLatin1Char('/') + rel; }

    // Every path the search finds for a whole name (wildcards allowed).
    QStringList searchPaths(const QString& name) {
        const Run r = cli(
            {QStringLiteral("search"), QStringLiteral("--glob"), name, QStringLiteral("--json")});
        QStringList paths;
        for (const auto v : r.json().value(QStringLiteral("volumes")).toArray())
            for (const auto h : v.toObject().value(QStringLiteral("hits")).toArray())
                paths << h.toObject().value(QStringLiteral("path")).toString();
        paths.sort();
        return paths;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_program = kadrix::test::programCopy(m_dir->filePath(QStringLiteral("bin")));
        QVERIFY(!m_program.isEmpty());
        m_db = m_dir->filePath(QStringLiteral("cat.mdb"));
        m_medium = m_dir->filePath(QStringLiteral("medium"));
        QVERIFY(QDir().mkpath(m_medium + QStringLiteral("/Backups")));
        QVERIFY(kadrix::test::useDriveFixture(m_dir->filePath(QStringLiteral("system"))));
        QCOMPARE(cli({QStringLiteral("new"), m_db}).exitCode, 0);
    }

    // Members of a zip, a tar.gz and a 7z become entries below their
    // archive; the archive stays a file of its own size; tree, search and
    // export show them; an archive inside one is a file, not looked into.
    void membersAreEntriesBelowTheArchive() {
        QVERIFY(writeArchive(at(QStringLiteral("Backups/inner.zip")), Kind::Zip,
                             {{"deep.txt", "deep"}}));
        QFile innerZip(at(QStringLiteral("Backups/inner.zip")));
        QVERIFY(innerZip.open(QIODevice::ReadOnly));
        const QByteArray innerBytes = innerZip.readAll();
        QVERIFY(QFile::remove(at(QStringLiteral("Backups/inner.zip"))));
        QVERIFY(writeArchive(at(QStringLiteral("backup.zip")), Kind::Zip,
                             {{"inner/", ""},
                              {"inner/file.txt", "hello archive"},
                              {"top.doc", QByteArray(1000, 'x')},
                              {"nested.zip", innerBytes}}));
        QVERIFY(writeArchive(at(QStringLiteral("Backups/logs.tar.gz")), Kind::TarGz,
                             {{"var/log/app.log", QByteArray(5000, 'l')}}));
        const bool sevenZip = writeArchive(at(QStringLiteral("Backups/seven.7z")), Kind::SevenZip,
                                           {{"s/seven.txt", "seven"}});

        // Off by default: the plain catalogue knows no member.
        QCOMPARE(cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        QVERIFY(searchPaths(QStringLiteral("file.txt")).isEmpty());

        const Run r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--archives"),
                           QStringLiteral("--json")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(searchPaths(QStringLiteral("file.txt")),
                 QStringList{QStringLiteral("/backup.zip/inner/file.txt")});
        QCOMPARE(searchPaths(QStringLiteral("app.log")),
                 QStringList{QStringLiteral("/Backups/logs.tar.gz/var/log/app.log")});
        if (sevenZip)
            QCOMPARE(searchPaths(QStringLiteral("seven.txt")),
                     QStringList{QStringLiteral("/Backups/seven.7z/s/seven.txt")});
        // One level: the zip inside is listed, not looked into.
        QCOMPARE(searchPaths(QStringLiteral("nested.zip")),
                 QStringList{QStringLiteral("/backup.zip/nested.zip")});
        QVERIFY(searchPaths(QStringLiteral("deep.txt")).isEmpty());

        // The tree: the archive's top level, sizes uncompressed.
        const Run tree = cli({QStringLiteral("tree"), QStringLiteral("Disk"),
                              QStringLiteral("backup.zip"), QStringLiteral("--json")});
        QVERIFY2(tree.exitCode == 0, tree.err.constData());
        QMap<QString, qint64> sizes;
        for (const auto e : tree.json().value(QStringLiteral("entries")).toArray())
            sizes[e.toObject().value(QStringLiteral("name")).toString()] =
                e.toObject().value(QStringLiteral("size")).toInteger();
        QCOMPARE(sizes.keys(), (QStringList{QStringLiteral("inner"), QStringLiteral("nested.zip"),
                                            QStringLiteral("top.doc")}));
        QCOMPARE(sizes.value(QStringLiteral("top.doc")), 1000);
        QCOMPARE(sizes.value(QStringLiteral("inner")), 13);
        // The archive itself: still a file of the archive's own size.
        const Run root =
            cli({QStringLiteral("tree"), QStringLiteral("Disk"), QStringLiteral("--json")});
        bool seen = false;
        for (const auto e : root.json().value(QStringLiteral("entries")).toArray()) {
            const QJsonObject o = e.toObject();
            if (o.value(QStringLiteral("name")).toString() != QStringLiteral("backup.zip"))
                continue;
            seen = true;
            QVERIFY(!o.value(QStringLiteral("is_dir")).toBool());
            QCOMPARE(o.value(QStringLiteral("size")).toInteger(),
                     QFileInfo(at(QStringLiteral("backup.zip"))).size());
        }
        QVERIFY(seen);

        // The export lists members like any entry.
        const Run exported =
            cli({QStringLiteral("export"), QStringLiteral("Disk"), QStringLiteral("-")});
        QCOMPARE(exported.exitCode, 0);
        QVERIFY2(exported.out.contains("file.txt"), exported.out.constData());
        QVERIFY(exported.out.contains("app.log"));
    }

    // The settings file sets the limits of a listing: with two members at
    // most, a zip of five lists two; raised, all five.
    void limitsFromTheSettingsFile() {
        QVERIFY(writeArchive(
            at(QStringLiteral("five.zip")), Kind::Zip,
            {{"m1.txt", "1"}, {"m2.txt", "2"}, {"m3.txt", "3"}, {"m4.txt", "4"}, {"m5.txt", "5"}}));
        const QString ini = QFileInfo(m_program).dir().filePath(QStringLiteral("Kadrix.ini"));
        const auto setMembers = [&](const QByteArray& value) {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray text = "[Environment]\nArchiveMembers=" + value + "\n";
            QCOMPARE(file.write(text), text.size());
        };
        setMembers("2");
        Run r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                     QStringLiteral("Disk"), QStringLiteral("--archives")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(searchPaths(QStringLiteral("m?.txt")).size(), 2);
        setMembers("100000000");
        r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--archives")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(searchPaths(QStringLiteral("m?.txt")).size(), 5);
    }

    // Members are no files of the medium: a catalogue with hashes hashes the
    // archive itself only, verify finds nothing missing, the manifest lists
    // what xxhsum can check on the medium.
    void membersAreNeverReadAsFiles() {
        QVERIFY(writeArchive(at(QStringLiteral("pack.zip")), Kind::Zip,
                             {{"in/x.txt", "xx"}, {"y.txt", "yyy"}, {"in/photo.jpg", "\xff\xd8"}}));
        QFile plain(at(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QCOMPARE(plain.write("plain"), qint64(5));
        plain.close();
        const Run catalogued =
            cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                 QStringLiteral("Disk"), QStringLiteral("--archives"), QStringLiteral("--hash")});
        QVERIFY2(catalogued.exitCode == 0, catalogued.err.constData());
        QVERIFY2(catalogued.out.contains("Hashed 2 files"), catalogued.out.constData());
        QVERIFY2(!catalogued.out.contains("not regular"), catalogued.out.constData());
        const Run verified = cli(
            {QStringLiteral("verify"), QStringLiteral("Disk"), m_medium, QStringLiteral("--json")});
        QVERIFY2(verified.exitCode == 0, verified.out.constData());
        QCOMPARE(verified.json().value(QStringLiteral("verified")).toInt(), 2);
        QVERIFY(verified.json().value(QStringLiteral("problems")).toArray().isEmpty());
        const Run manifest = cli({QStringLiteral("manifest"), QStringLiteral("Disk")});
        QCOMPARE(manifest.exitCode, 0);
        QCOMPARE(manifest.out.count('\n'), 2);
        QVERIFY(manifest.out.contains("  pack.zip\n"));
        QVERIFY(!manifest.out.contains("x.txt"));
        // Nor read for photo details: the member photo is no candidate at all.
        const Run details = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--archives"),
                                 QStringLiteral("--metadata"), QStringLiteral("--json")});
        QVERIFY2(details.exitCode == 0, details.err.constData());
        const QJsonObject read = details.json().value(QStringLiteral("details")).toObject();
        QVERIFY(read.contains(QStringLiteral("ignored")));
        QCOMPARE(read.value(QStringLiteral("photos")).toInt(), 0);
        QCOMPARE(read.value(QStringLiteral("ignored")).toInt(), 0);
        QVERIFY(read.value(QStringLiteral("not_read")).toArray().isEmpty());
    }

    // Hostile names stay inside the archive's node, normalised; nothing is
    // written beside the medium. A truncated archive is a plain file.
    void hostileAndBrokenArchivesAreData() {
        QVERIFY(writeArchive(at(QStringLiteral("evil.zip")), Kind::Zip,
                             {{"../../escape.txt", "a"},
                              {"/etc/rooted.txt", "b"},
                              {"win\\dir\\back.txt", "c"},
                              {"badQQ.txt", "d"},
                              {"ctl\x01name.txt", "e"}}));
        // A name that is not UTF-8, as an old zip tool stores it: the
        // writer would convert it, so it is patched in (names are not in a CRC).
        {
            QFile evil(at(QStringLiteral("evil.zip")));
            QVERIFY(evil.open(QIODevice::ReadWrite));
            QByteArray bytes = evil.readAll();
            QCOMPARE(bytes.count("badQQ.txt"), 2);
            bytes.replace("badQQ.txt", "bad\xff\xfe.txt");
            QVERIFY(evil.seek(0));
            QCOMPARE(evil.write(bytes), bytes.size());
        }
        QVERIFY(writeArchive(at(QStringLiteral("broken.zip")), Kind::Zip,
                             {{"lost.txt", QByteArray(4000, 'z')}, {"lost2.txt", "y"}}));
        QFile broken(at(QStringLiteral("broken.zip")));
        QVERIFY(broken.resize(broken.size() / 2));
        // A plain catalogue first (it writes the medium's marker), then what
        // is on disk, which looking inside must leave exactly so.
        QCOMPARE(cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const QStringList before = everything();
        const Run r = cli({QStringLiteral("catalog"), m_medium, QStringLiteral("--archives")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(searchPaths(QStringLiteral("escape.txt")),
                 QStringList{QStringLiteral("/evil.zip/escape.txt")});
        QCOMPARE(searchPaths(QStringLiteral("rooted.txt")),
                 QStringList{QStringLiteral("/evil.zip/etc/rooted.txt")});
        QCOMPARE(searchPaths(QStringLiteral("back.txt")),
                 QStringList{QStringLiteral("/evil.zip/win/dir/back.txt")});
        QCOMPARE(searchPaths(QStringLiteral("bad*")),
                 QStringList{QStringLiteral("/evil.zip/bad\uFFFD\uFFFD.txt")});
        QCOMPARE(searchPaths(QStringLiteral("ctl*")),
                 QStringList{QStringLiteral("/evil.zip/ctl\uFFFDname.txt")});
        // The truncated zip: a plain file, catalogued, no member of it.
        QCOMPARE(searchPaths(QStringLiteral("broken.zip")),
                 QStringList{QStringLiteral("/broken.zip")});
        QVERIFY(searchPaths(QStringLiteral("lost*")).isEmpty());
        // Nothing was written, inside the temporary folder or beside it.
        QCOMPARE(everything(), before);
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("escape.txt"))));
        QVERIFY(!QFile::exists(QDir(m_dir->path()).filePath(QStringLiteral("../escape.txt"))));
    }
};

QTEST_GUILESS_MAIN(TestCliArchives)
#include "test_cli_archives.moc"
