// The member-name normaliser and the header-only listing of one archive.
#include "catalog/ArchiveListing.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <vector>

using namespace kadrix;

// Makes the type storable in a QVariant, which is how Qt Test hands a data column to QFETCH. The
// macro has to stand at global scope and ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// A zip of `count` small members named m0.txt, m1.txt, ...; with a
// passphrase, their data encrypted (the headers stay readable).
bool writeZip(const QString& path, int count, const char* passphrase = nullptr) {
    // The deleter releases the writer on the early returns below, so a failed step leaks nothing.
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              &archive_write_free);
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK)
        return false;
    // The option names the zip module, so it can be set only after the zip format has been chosen.
    // A build of libarchive without this encryption makes the helper return false instead of
    // writing a plain zip.
    if (passphrase &&
        (archive_write_set_options(a.get(), "zip:encryption=traditional") != ARCHIVE_OK ||
         archive_write_set_passphrase(a.get(), passphrase) != ARCHIVE_OK))
        return false;
    if (archive_write_open_filename(a.get(), QFile::encodeName(path)) != ARCHIVE_OK)
        return false;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                        &archive_entry_free);
        const std::string name = "m" + std::to_string(i) + ".txt";
        archive_entry_copy_pathname(e.get(), name.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        // The size goes into the header and must match the three bytes written after it. The tests
        // read it back as a member size of 3.
        archive_entry_set_size(e.get(), 3);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
            archive_write_data(a.get(), "abc", 3) != 3)
            return false;
    }
    // Closing writes the zip's central directory, so its result belongs to the answer. Left to the
    // deleter, a failure here would go unnoticed.
    return archive_write_close(a.get()) == ARCHIVE_OK;
}

}  // namespace

// A slot with the suffix _data fills a table, and Qt Test calls the slot of the same name once for
// each row. The archives are made in a temporary folder of the test that needs them, so the tests
// share no files.
class TestArchiveListing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalisesMemberPaths_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<std::vector<std::string>>("names");
        using V = std::vector<std::string>;
        QTest::newRow("plain") << QByteArray("a/b.txt") << V{"a", "b.txt"};
        QTest::newRow("climbs") << QByteArray("../../etc/passwd") << V{"etc", "passwd"};
        // A ".." is dropped without taking the name before it along: "a/../../b" gives a and b,
        // not b alone.
        QTest::newRow("climbs midway") << QByteArray("a/../../b") << V{"a", "b"};
        QTest::newRow("absolute") << QByteArray("/etc/x") << V{"etc", "x"};
        QTest::newRow("backslashes") << QByteArray("c:\\win\\x.ini") << V{"c:", "win", "x.ini"};
        QTest::newRow("dots and doubles") << QByteArray("./a//./b/") << V{"a", "b"};
        // Three control bytes give three replacement characters (EF BF BD is U+FFFD in UTF-8). The
        // literals are split before "b" because a hex escape takes every hex digit that follows,
        // so "\x7fb" would be read as one escape.
        QTest::newRow("control bytes") << QByteArray(
                                              "a\x01\x1f\x7f"
                                              "b")
                                       << V{"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                            "b"};
        // The bytes are replaced one by one: FF, C0 and 80 give three U+FFFD between x and y,
        // although C0 80 has the shape of a two-byte sequence.
        QTest::newRow("invalid utf-8")
            << QByteArray("x\xff\xc0\x80y") << V{"x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"};
        QTest::newRow("valid utf-8 kept")
            << QByteArray("caf\xC3\xA9/\xE2\x82\xAC") << V{"caf\xC3\xA9", "\xE2\x82\xAC"};
        // Names made only of dots and separators leave an empty list, not a list holding an empty
        // name.
        QTest::newRow("nothing left") << QByteArray("../..//./") << V{};
    }
    void normalisesMemberPaths() {
        QFETCH(QByteArray, raw);
        QFETCH(std::vector<std::string>, names);
        // The length is passed along, so the view covers the row's bytes exactly and doesn't
        // depend on a terminator.
        QCOMPARE(normaliseMemberPath(std::string_view(raw.constData(), std::size_t(raw.size()))),
                 names);
    }

    void knowsArchivesByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("archive");
        // The extension is matched whatever its case.
        QTest::newRow("zip") << QStringLiteral("a.ZIP") << true;
        // For a gz the inner extension decides: "logs.tar.gz" counts as an archive, while "x.gz"
        // in the next row does not.
        QTest::newRow("tar.gz") << QStringLiteral("logs.tar.gz") << true;
        QTest::newRow("plain gz") << QStringLiteral("x.gz") << false;
        QTest::newRow("bare extension") << QStringLiteral(".zip") << false;
        QTest::newRow("text") << QStringLiteral("zip.txt") << false;
    }
    void knowsArchivesByName() {
        QFETCH(QString, name);
        QFETCH(bool, archive);
        QCOMPARE(looksLikeArchive(name.toStdString()), archive);
    }

    // The member limit keeps what was read and says so; below it, all.
    void memberLimitIsNoted() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("many.zip"));
        QVERIFY(writeZip(path, 12));
        ArchiveLimits limits;
        ArchiveContents all = listArchive(QFile::encodeName(path), limits);
        QVERIFY(all.listed);
        QCOMPARE(all.members.size(), std::size_t(12));
        QVERIFY(all.note.isEmpty());
        QCOMPARE(all.members.front().size, 3);
        // The same file of 12 members is listed again with a limit of 5. The result still counts
        // as listed, with five members and a note that names the limit.
        limits.members = 5;
        ArchiveContents part = listArchive(QFile::encodeName(path), limits);
        QVERIFY(part.listed);
        QCOMPARE(part.members.size(), std::size_t(5));
        QVERIFY2(part.note.contains(QStringLiteral("more than 5 members")), qPrintable(part.note));
    }

    // An encrypted zip lists what its headers show; no passphrase is asked
    // for and no data is read.
    void encryptedZipListsItsHeaders() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("locked.zip"));
        QVERIFY(writeZip(path, 4, "secret"));
        // Checks the setup first: the member names m0.txt to m3.txt do not contain "abc", so
        // finding it would point to member data stored in the clear.
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY2(!raw.readAll().contains("abc"), "the data was not encrypted");
        const ArchiveContents c = listArchive(QFile::encodeName(path), ArchiveLimits{});
        QVERIFY2(c.listed, qPrintable(c.note));
        QCOMPARE(c.members.size(), std::size_t(4));
        // The last member written, index 3 of 4, also comes last in the list, so this checks the
        // order and the end of the listing together.
        QCOMPARE(c.members.back().names, std::vector<std::string>{"m3.txt"});
        QCOMPARE(c.members.back().size, 3);
    }

    // Not an archive, truncated, a symbolic link: a plain file with a reason.
    void unlistableFilesSayWhy() {
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("t.zip"));
        QVERIFY(writeZip(zip, 40));
        QFile f(zip);
        // Cutting the file in half removes its end, where a zip keeps the central directory.
        // Members whose own headers survive in the first half must not be reported either, as the
        // check for an empty list below demands.
        QVERIFY(f.resize(f.size() / 2));
        const QString text = dir.filePath(QStringLiteral("fake.zip"));
        QFile t(text);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("this is no archive at all");
        t.close();
        const QString link = dir.filePath(QStringLiteral("link.zip"));
        QVERIFY(QFile::link(zip, link));
        for (const QString& p : {zip, text, link}) {
            const ArchiveContents c = listArchive(QFile::encodeName(p), ArchiveLimits{});
            QVERIFY2(!c.listed, qPrintable(p));
            QVERIFY(c.members.empty());
            QVERIFY2(c.note.startsWith(QStringLiteral("not listed: ")), qPrintable(c.note));
        }
    }

    // A UDF image is said to be one, not shown as an empty folder.
    void udfImageIsNamed() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("movie.iso"));
        // The image is zeros except for two identifiers. UDF volume descriptors start at sector
        // 16, 16 * 2048 = 32768, and the identifier follows a type byte, hence the + 1. BEA01
        // therefore sits at 32769 and NSR02 one sector later at 34817, both well inside the 65536
        // bytes.
        QByteArray image(64 * 1024, '\0');
        image.replace(32768 + 1, 5, "BEA01");
        image.replace(32768 + 2048 + 1, 5, "NSR02");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(image), image.size());
        f.close();
        const ArchiveContents c = listArchive(QFile::encodeName(path), ArchiveLimits{});
        QVERIFY(!c.listed);
        QVERIFY(c.members.empty());
        // This note has a form of its own, without the colon that the other unlistable files have
        // after "not listed".
        QCOMPARE(c.note, QStringLiteral("not listed (UDF)"));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestArchiveListing)
#include "test_archive_listing.moc"
