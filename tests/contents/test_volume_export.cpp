/*
 * Runs the volume export against small SQL catalogs and compares the text files it writes. The
 * helpers at the top build rows in memory; catalog() stores them as a volume "work" in a fresh
 * database file, and each test reopens that file, calls ExportVolume and reads the output back.
 * Expected text comes from two places: lines written out by hand, and exportByQueries, a slow,
 * direct rendering from the same database. Tests share one temporary directory, so they stay apart
 * only through distinct file names. Qt Test calls each function ending in _data before its
 * partner, which then runs once per data row.
 */
#include "tests/support/CatalogFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestFiles.h"

#include "contents/ContentsCommands.h"
#include "contents/VolumeExport.h"
#include "shell/TextHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

// The other fields of Entry, such as description and path, keep their defaults, and a test that
// needs them sets them on the returned value or by index in the vector.
Entry row(std::int64_t key, const QByteArray& name, std::int64_t parent, bool dir,
          std::int64_t size = 0) {
    Entry e;
    e.key = key;
    e.name = name;
    e.parent = parent;
    e.isDir = dir;
    e.size = size;
    return e;
}

// A null ext leaves the extension at its default, while "" stores an empty but non-null one. Both
// print as a bare dot, as in "NOTES." and "kept.".
Entry file(std::int64_t key, const QByteArray& name, const QByteArray& ext, std::int64_t parent,
           std::int64_t size) {
    Entry e = row(key, name, parent, false, size);
    // isNull, not isEmpty, so that the empty text still reaches the row.
    if (!ext.isNull())
        e.extension = ext;
    return e;
}

// The example volume: WORK DISK, catalogued 12/05/96, README.txt in the
// root, DOCS ("letters") with LETTER1.doc ("to the bank") and NOTES.
std::vector<Entry> workDisk() {
    // Keys run from 1 without gaps, so the row with key k sits at rows[k - 1]. The root has parent
    // 0.
    std::vector<Entry> rows{row(1, "A:\\", 0, true), file(2, "README", "txt", 1, 1234),
                            row(3, "DOCS", 1, true), file(4, "LETTER1", "doc", 3, 12288),
                            file(5, "NOTES", QByteArray(), 3, 512)};
    // rows[2] is DOCS (key 3) and rows[3] is LETTER1 (key 4).
    rows[2].description = QByteArray("letters");
    rows[3].description = QByteArray("to the bank");
    return rows;
}

// Agrees with workDisk(): two folders counting the root, and three files. Used and free add up to
// the size: 730112 + 727552 = 1457664. The expected header shows them as 713.00k (730112 / 1024)
// and 1.42mb (1457664 / 1024 / 1000).
IndexRow workDiskIndex() {
    IndexRow ix;
    ix.tableName = QStringLiteral("work");
    ix.name = QStringLiteral("WORK DISK");
    ix.date = QStringLiteral("12/05/96");
    ix.size = 1457664;
    ix.used = 730112;
    ix.free = 727552;
    ix.dirs = 2;
    ix.files = 3;
    return ix;
}

// The text must hold bare line feeds; a CR LF already in it would turn into CR CR LF.
QByteArray crlf(const char* text) {
    return QByteArray(text).replace("\n", "\r\n");
}

// Nine header lines come first, counting the dashes and the two blank lines below them. Each
// folder then has a heading, 79 dashes, its files and two blank lines. Sizes begin in column 71,
// and a missing extension still leaves its dot.
const char* const kWorkDiskExport = R"(Volume name:      WORK DISK
Date Cataloged:   12/05/96
Volume Capacity:  1.42mb
Used Space:       713.00k
Free Space:       710.50k
Dirs/Files:       2/3
-------------------------------------------------------------------------------


\ ()                                                                  0 bytes
-------------------------------------------------------------------------------
README.txt ()                                                         1.21k


\DOCS (letters)                                                       0 bytes
-------------------------------------------------------------------------------
LETTER1.doc (to the bank)                                             12.00k
NOTES. ()                                                             512 bytes


)";

// The lines after the nine header lines.
QList<QByteArray> bodyLines(const QByteArray& text) {
    // Text that ends in a line break yields one more, empty piece after the last line feed.
    // Expected bodies therefore end in three empty strings: the two blank lines and that piece.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return lines.mid(9);
}

// The export as the design words it, one query per folder for its files and
// one per ancestor for its path: the reference the one-pass export must
// match byte for byte. Returns the lines after the header.
QByteArray exportByQueries(Database& db, const QString& table) {
    const QString t = quoteIdentifier(table);
    // Pads by code points, not bytes, so that an accented letter of two bytes takes one column. A
    // left part of 70 or more gets no padding and is not cut; the size follows it directly.
    auto line = [](const QByteArray& left, std::int64_t size) {
        const qsizetype width = QString::fromUtf8(left).toUcs4().size();
        return left + QByteArray(std::max<qsizetype>(0, 70 - width), ' ') +
               FormatEntrySize(size).toUtf8() + "\r\n";
    };
    // Key order decides the order of the sections, and the row with the lowest key is taken as the
    // root.
    Statement folders = db.query(QStringLiteral("SELECT INDEXKEY, PARENT, NAME, DESCRIPTION, "
                                                "FILESIZE FROM %1 WHERE isdir=1 ORDER BY INDEXKEY")
                                     .arg(t));
    // Both prepared statements are run again and again, so each use rewinds them with reset before
    // binding the next key.
    Statement up =
        db.prepare(QStringLiteral("SELECT PARENT, NAME FROM %1 WHERE INDEXKEY=?").arg(t));
    Statement files = db.prepare(QStringLiteral("SELECT NAME, EXTENSION, DESCRIPTION, FILESIZE "
                                                "FROM %1 WHERE isdir=0 AND parent=? "
                                                "ORDER BY INDEXKEY")
                                     .arg(t));
    // The number of folders limits the climb below. A chain of distinct folders cannot be longer,
    // so parents that form a loop still come to an end.
    std::int64_t n = 0;
    for (Statement c = db.query(QStringLiteral("SELECT count(*) FROM %1 WHERE isdir=1").arg(t));
         !c.atEnd(); c.next())
        n = c.toInt64(0);
    QByteArray out;
    // The first folder is written as "\" whatever its name, and it is the one folder whose parents
    // are not looked up.
    for (bool first = true; !folders.atEnd(); folders.next(), first = false) {
        QByteArray path = "\\" + folders.toBytes(2);
        if (first) {
            path = "\\";
        } else {
            std::int64_t parent = folders.toInt64(1);
            // Climbs from the parent upwards, putting each name in front, and stops at a missing
            // row or at one whose own parent is 1 or less. For OLD below LETTERS below DOCS it
            // reads LETTERS (parent 2), then DOCS (parent 1), and stops with \DOCS\LETTERS\OLD,
            // never reaching the root.
            for (std::int64_t steps = 0; steps <= n; ++steps) {
                up.reset();
                up.bind(1, parent);
                if (!up.step())
                    break;
                path = "\\" + up.toBytes(1) + path;
                if (up.toInt64(0) <= 1)
                    break;
                parent = up.toInt64(0);
            }
            if (path.size() >= 3 && path[2] == ':')
                path.remove(0, 4);
        }
        // The path is joined from stored bytes first and made printable as a whole afterwards, so
        // the colon test above sees the raw name.
        out += line(exportText(path) + " (" + exportText(folders.toBytes(3)) + ")",
                    folders.toInt64(4));
        out += QByteArray(79, '-') + "\r\n";
        // Files are found by their parent key, so one stored before its folder still lands in that
        // folder's section, and one whose parent has no folder row is not listed.
        files.reset();
        files.bind(1, folders.toInt64(0));
        for (bool more = files.step(); more; more = files.step()) {
            out += line(exportText(files.toBytes(0)) + "." + exportText(files.toBytes(1)) + " (" +
                            exportText(files.toBytes(2)) + ")",
                        files.toInt64(3));
        }
        out += "\r\n\r\n";
    }
    return out;
}

// The text after the nine header lines.
QByteArray afterHeader(const QByteArray& text) {
    // Works on raw bytes and keeps the CRs, unlike bodyLines, so a comparison of the result also
    // covers the line ends.
    qsizetype at = 0;
    for (int i = 0; i < 9 && at >= 0; ++i)
        at = text.indexOf('\n', at) + 1;
    return text.mid(at);
}

// Several levels whose files come before, between and after their
// sub-folders' subtrees; a file listed before its folder's row; files of
// deleted folders; folders and files with odd names and descriptions.
std::vector<Entry> interleaved() {
    // Keys again match positions plus one. File 9 returns to Docs after the rows of Sub and
    // Deeper, file 11 comes before its folder 14, file 12 names a folder 40 that has no row, and
    // folder 14 itself hangs from a missing 99. File 15 is too long for the size column and has a
    // size beyond 32 bits.
    std::vector<Entry> rows{row(1, "A:\\", 0, true, 999),
                            file(2, "root", "txt", 1, 10),
                            row(3, "Docs", 1, true, 5000),
                            file(4, "a", "doc", 3, 1024),
                            row(5, "Sub", 3, true),
                            file(6, "deep", "", 5, 2048000),
                            row(7, "Deeper", 5, true),
                            file(8, "x\r\ny", "t\xe9", 7, 3),
                            file(9, "b", "doc", 3, 1),  // after Sub's subtree
                            file(10, "late", "txt", 1, 7),
                            file(11, "early", "txt", 14, 5),  // before its folder
                            file(12, "orphan", "txt", 40, 5),
                            row(13, "caf\xc3\xa9 \xf0\x9f\x93\x80", 1, true),
                            row(14, "Lost\\Found", 99, true),
                            file(15, QByteArray(80, 'n'), "long", 13, 5000000000),
                            file(16, "c", "doc", 3, kUnknownSize),
                            file(17, "ZZ", "TXT", 14, 0),
                            file(18, "after", "txt", 13, 12)};
    // The descriptions cover a control character, a null value, a byte that is not UTF-8, a long
    // text, a Unicode line separator and a percent sign, which must not be taken for a format
    // mark.
    rows[2].description = QByteArray("letters and \x01 notes");
    rows[3].description = QByteArray();
    rows[6].description = QByteArray("caf\xe9");
    rows[8].description = QByteArray(60, 'd');
    rows[12].description = QByteArray("\xe2\x80\xa8");
    rows[14].description = QByteArray("50% off");
    return rows;
}

// A larger tree from a fixed seed: folders opened and closed at random,
// files put now and then into an ancestor that is still open.
std::vector<Entry> generated(int count) {
    // A linear congruential generator on 32 unsigned bits, where overflow wraps by definition. The
    // low bits of such a generator repeat quickly, so the lowest eight are dropped before the
    // remainder is taken. The argument must not be 0.
    std::uint32_t seed = 7;
    auto next = [&](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    std::vector<Entry> rows{row(1, "C:\\", 0, true)};
    // The stack of open folders. It keeps at least the root, because the pop below needs more than
    // one entry; the draw of a parent relies on that.
    std::vector<std::int64_t> open{1};
    for (int key = 2; key <= count; ++key) {
        // Of the 100 values, 0 to 7 close the innermost folder if it is not the root and then add
        // a file, 8 to 19 open a new folder, and the rest add a file. Each pass adds exactly one
        // row, so count is also the number of rows.
        const std::uint32_t r = next(100);
        if (r < 8 && open.size() > 1)
            open.pop_back();
        // Files may go to any folder still open, not just the innermost. This puts files of an
        // outer folder after the subtree of an inner one.
        const std::int64_t parent = open[next(std::uint32_t(open.size()))];
        const QByteArray name = "n" + QByteArray::number(next(1000));
        if (r >= 8 && r < 20) {
            rows.push_back(row(key, name, open.back(), true, next(100000)));
            open.push_back(key);
        } else {
            rows.push_back(file(key, name, next(3) == 0 ? QByteArray() : QByteArray("e"), parent,
                                next(3000000)));
        }
        if (next(10) == 0)
            rows.back().description = "d" + QByteArray::number(key);
    }
    return rows;
}

}  // namespace

// Lets a vector of rows travel through addColumn and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(std::vector<kadrix::test::Entry>)

class TestVolumeExport : public QObject {
    Q_OBJECT

private:
    // Holds the databases and the exported files, and deletes them when the test object goes.
    // Names in it come partly from data tags, so tags must be unique within a test and must not
    // contain a path separator.
    QTemporaryDir m_dir;

    // A catalog of its own holding one volume "work" with these rows.
    QString catalog(const QString& file, const std::vector<Entry>& rows, bool withIndexRow = true) {
        // Returns the path rather than the open database: the local connection is closed by the
        // time the caller opens the file. The index row is that of WORK DISK whatever rows are
        // passed, so tests with other rows leave its figures out of their comparison.
        const QString path = m_dir.filePath(file);
        Database db = newCatalog(path);
        if (withIndexRow)
            addIndexRow(db, workDiskIndex());
        addVolume(db, QStringLiteral("work"), rows);
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Fixes the decimal point for code that formats numbers with the default locale, so that a
        // size reads 1.21k on a machine set to a decimal comma too.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void exampleVolumeByteForByte() {
        Database db = Database::open(catalog(QStringLiteral("example.mdb"), workDisk()));
        const QString out = m_dir.filePath(QStringLiteral("example.txt"));
        const ExportResult r =
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out});
        QCOMPARE(r.status, ExportStatus::Written);
        // The root counts as a folder: it and DOCS make two.
        QCOMPARE(r.folders, std::int64_t(2));
        QCOMPARE(r.files, std::int64_t(3));
        QCOMPARE(readFile(out), crlf(kWorkDiskExport));
    }

    void sameBytesAsAQueryPerFolder_data() {
        // The hand-made tree aims at known hard cases, the generated one at combinations nobody
        // listed. Its exact shape does not matter, since the reference is computed from the same
        // database.
        QTest::addColumn<std::vector<Entry>>("rows");
        QTest::newRow("interleaved levels, odd names") << interleaved();
        QTest::newRow("generated tree") << generated(4000);
        QTest::newRow("example volume") << workDisk();
    }
    void sameBytesAsAQueryPerFolder() {
        QFETCH(std::vector<Entry>, rows);
        Database db = Database::open(
            catalog(QStringLiteral("ref-%1.mdb").arg(QTest::currentDataTag()), rows));
        const QString out =
            m_dir.filePath(QStringLiteral("ref-%1.txt").arg(QTest::currentDataTag()));
        const ExportResult r =
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out});
        QCOMPARE(r.status, ExportStatus::Written);
        const QByteArray expected = exportByQueries(db, QStringLiteral("work"));
        // Guards against an empty comparison. The pattern matches once per line of dashes, so the
        // reference must hold at least two folders.
        QVERIFY(expected.count("-----\r\n") > 1);
        QCOMPARE(afterHeader(readFile(out)), expected);
    }

    void sections_data() {
        QTest::addColumn<std::vector<Entry>>("rows");
        QTest::addColumn<QList<QByteArray>>("body");
        const QByteArray sep(79, '-');
        // B comes before A because files follow their keys, not their names.
        QTest::newRow("root holding only files")
            << std::vector<Entry>{row(1, "A:\\", 0, true, 7), file(2, "B", "c", 1, 2),
                                  file(3, "A", "c", 1, 1)}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "7 bytes",
                                 sep,
                                 "B.c ()" + QByteArray(64, ' ') + "2 bytes",
                                 "A.c ()" + QByteArray(64, ' ') + "1 bytes",
                                 "",
                                 "",
                                 ""};
        // A folder without files still gets its heading, dashes and two blank lines.
        QTest::newRow("folder without files, deeper paths")
            << std::vector<Entry>{row(1, "A:\\", 0, true), row(2, "DOCS", 1, true),
                                  row(3, "LETTERS", 2, true), row(4, "OLD", 3, true)}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 "\\DOCS ()" + QByteArray(62, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 "\\DOCS\\LETTERS ()" + QByteArray(54, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 "\\DOCS\\LETTERS\\OLD ()" + QByteArray(50, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 ""};
        // ".txt ()" adds 7 characters, so names of 62, 63 and 64 give 69, 70 and 71. The first
        // gets one space, the others none.
        QTest::newRow("left part of 69, 70 and 71 characters")
            << std::vector<Entry>{row(1, "A:\\", 0, true),
                                  file(2, QByteArray(62, 'a'), "txt", 1, 5),
                                  file(3, QByteArray(63, 'b'), "txt", 1, 5),
                                  file(4, QByteArray(64, 'c'), "txt", 1, 5)}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "0 bytes",
                                 sep,
                                 QByteArray(62, 'a') + ".txt () 5 bytes",
                                 QByteArray(63, 'b') + ".txt ()5 bytes",
                                 QByteArray(64, 'c') + ".txt ()5 bytes",
                                 "",
                                 "",
                                 ""};
        // Key 2 has no row. The file that names it disappears, but folder Y is still written, its
        // path starting at Y itself.
        QTest::newRow("file of a missing folder passed by, leftover folder kept")
            << std::vector<Entry>{row(1, "A:\\", 0, true), row(3, "Y", 2, true),
                                  row(4, "Z", 3, true), file(5, "lost", "txt", 2, 1),
                                  file(6, "kept", "", 4, 1)}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 "\\Y ()" + QByteArray(65, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 "\\Y\\Z ()" + QByteArray(63, ' ') + "0 bytes",
                                 sep,
                                 "kept. ()" + QByteArray(62, ' ') + "1 bytes",
                                 "",
                                 "",
                                 ""};
        // DOCS takes in the root's name because nothing marks it as a drive, giving \ROOT\DOCS.
        // SUB stops climbing at DOCS, whose parent is 1, so its path has no ROOT.
        QTest::newRow("root name without a colon")
            << std::vector<Entry>{row(1, "ROOT", 0, true), row(2, "DOCS", 1, true),
                                  row(3, "SUB", 2, true)}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 "\\ROOT\\DOCS ()" + QByteArray(57, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 "\\DOCS\\SUB ()" + QByteArray(58, ' ') + "0 bytes",
                                 sep,
                                 "",
                                 "",
                                 ""};
        // A gb here is 1024 * 1000 * 1000 bytes: 6000000000 / 1024000000 is 5.859, shown as 5.86,
        // and 5000000000 gives 4.88.
        QTest::newRow("sizes beyond 32 bits")
            << std::vector<Entry>{row(1, "A:\\", 0, true, 6000000000LL),
                                  file(2, "disk", "iso", 1, 5000000000LL)}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "5.86gb",
                                 sep,
                                 "disk.iso ()" + QByteArray(59, ' ') + "4.88gb",
                                 "",
                                 "",
                                 ""};
        // EXTENSION is the folded copy; PATH keeps the name the medium gave.
        Entry upper = file(2, "IMG_0001", "jpg", 1, 3);
        // The name in PATH matches NAME and EXTENSION apart from case, so the export shows JPG.
        // exportByQueries reads EXTENSION alone, which is why these lines are written out by hand.
        upper.path = "\\\\IMG_0001.JPG . . . (3 bytes)";
        Entry odd = file(3, "a\tb", "txt", 1, 3);
        // PATH holds the tab as %09 where NAME holds the raw byte; the two must still be
        // recognised as the same name. The output then shows the tab as \x09.
        odd.path = "\\\\a%09b.TxT . . . (3 bytes)";
        Entry other = file(4, "old", "doc", 1, 3);
        // Here PATH names another file, older rather than old, so its spelling is not used and the
        // stored doc stands.
        other.path = "\\\\older.DOC . . . (3 bytes)";
        QTest::newRow("extensions as the medium spelled them")
            << std::vector<Entry>{row(1, "A:\\", 0, true), upper, odd, other}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "0 bytes",
                                 sep,
                                 "IMG_0001.JPG ()" + QByteArray(55, ' ') + "3 bytes",
                                 "a\\x09b.TxT ()" + QByteArray(57, ' ') + "3 bytes",
                                 "old.doc ()" + QByteArray(60, ' ') + "3 bytes",
                                 "",
                                 "",
                                 ""};
        Entry described = file(2, "empty", "txt", 1, 0);
        // Empty but not null, unlike the default; both must print as "()".
        described.description = QByteArray("");
        QTest::newRow("description stored as the empty text")
            << std::vector<Entry>{row(1, "A:\\", 0, true), described}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "0 bytes",
                                 sep,
                                 "empty.txt ()" + QByteArray(58, ' ') + "0 bytes",
                                 "",
                                 "",
                                 ""};
    }
    void sections() {
        QFETCH(std::vector<Entry>, rows);
        QFETCH(QList<QByteArray>, body);
        Database db = Database::open(
            catalog(QStringLiteral("sections-%1.mdb").arg(QTest::currentDataTag()), rows));
        const QString out =
            m_dir.filePath(QStringLiteral("sections-%1.txt").arg(QTest::currentDataTag()));
        const ExportResult r =
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out});
        QCOMPARE(r.status, ExportStatus::Written);
        const QByteArray text = readFile(out);
        // The end of the last line plus the two blank lines that close each section.
        QVERIFY(text.endsWith("\r\n\r\n\r\n"));
        // Equal counts mean no line feed stands without its CR. bodyLines strips the CRs, so the
        // comparison below would not notice.
        QCOMPARE(text.count('\n'), text.count("\r\n"));
        QCOMPARE(bodyLines(text), body);
    }

    void oddNamesKeepTheirLines_data() {
        // Control characters, bytes that are not valid UTF-8 and Unicode line breaks become \x and
        // two capital hex digits per byte. Other valid UTF-8 passes unchanged, and so do backslash
        // and percent.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("CR LF") << QByteArray("two\r\nlines") << QByteArray("two\\x0D\\x0Alines");
        QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a\\x09b");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QByteArray("caf\\xE9");
        QTest::newRow("cut sequence") << QByteArray("x\xc3") << QByteArray("x\\xC3");
        // C0 AF is a two-byte form of the slash that UTF-8 forbids, so both bytes are escaped
        // rather than read as a slash.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
        // The literal is split because b is a hex digit and would otherwise be read as part of the
        // \x85 escape.
        QTest::newRow("NEL") << QByteArray(
                                    "a\xc2\x85"
                                    "b")
                             << QByteArray("a\\xC2\\x85b");
        QTest::newRow("line separator") << QByteArray(
                                               "a\xe2\x80\xa8"
                                               "b")
                                        << QByteArray("a\\xE2\\x80\\xA8b");
        QTest::newRow("UTF-8 kept") << QByteArray("caf\xc3\xa9 \xf0\x9f\x93\x80")
                                    << QByteArray("caf\xc3\xa9 \xf0\x9f\x93\x80");
        QTest::newRow("backslash and percent kept")
            << QByteArray("50% a\\b") << QByteArray("50% a\\b");
    }
    void oddNamesKeepTheirLines() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);
        QCOMPARE(exportText(stored), written);

        // The same bytes serve as folder name, file name, extension and description, so each place
        // in the output is tried at once.
        std::vector<Entry> rows{row(1, "A:\\", 0, true), row(2, stored, 1, true),
                                file(3, stored, stored, 2, 1)};
        rows[2].description = stored;
        Database db = Database::open(
            catalog(QStringLiteral("odd-%1.mdb").arg(QTest::currentDataTag()), rows));
        const QString out =
            m_dir.filePath(QStringLiteral("odd-%1.txt").arg(QTest::currentDataTag()));
        QCOMPARE(ExportVolume(db, {QStringLiteral("work"), QString::fromUtf8(stored), out}).status,
                 ExportStatus::Written);
        const QByteArray text = readFile(out);
        // fromUtf8 puts a replacement character in place of invalid bytes, so the round trip gives
        // back the same bytes only for valid text.
        QVERIFY(QString::fromUtf8(text).toUtf8() == text);  // valid UTF-8
        QCOMPARE(text.count('\n'), text.count("\r\n"));
        QCOMPARE(text.count('\r'), text.count("\r\n"));
        const QList<QByteArray> lines = text.split('\n');
        // Nine header lines, four for the empty root section, five for the folder with its one
        // file, and the empty piece after the last line feed: 19. The folder heading is thus
        // lines[13] and its file lines[15].
        QCOMPARE(lines.size(), 9 + 4 + 5 + 1);
        // The shown name is a text; bytes that are not UTF-8 reach it replaced.
        QCOMPARE(lines[0],
                 "Volume name:      " + exportText(QString::fromUtf8(stored).toUtf8()) + "\r");
        // The size starts in column 71 when the left part is shorter, counted in characters.
        const QByteArray folder = "\\" + written + " ()";
        // toUcs4 counts a character outside the 16-bit range once, where QString::size would count
        // two. For the "UTF-8 kept" row the heading has 10 characters in 14 bytes and takes 60
        // spaces.
        const qsizetype width = QString::fromUtf8(folder).toUcs4().size();
        QCOMPARE(lines[13],
                 folder + QByteArray(std::max<qsizetype>(0, 70 - width), ' ') + "0 bytes\r");
        const QByteArray left = written + "." + written + " (" + written + ")";
        const qsizetype w2 = QString::fromUtf8(left).toUcs4().size();
        QCOMPARE(lines[15], left + QByteArray(std::max<qsizetype>(0, 70 - w2), ' ') + "1 bytes\r");
    }

    void noFolderNoFile() {
        // The only row is a file whose parent does not exist. Without a folder there is no section
        // to write, and the output file must not be created at all.
        Database db = Database::open(
            catalog(QStringLiteral("nofolder.mdb"), {file(2, "orphan", "txt", 1, 3)}));
        const QString out = m_dir.filePath(QStringLiteral("nofolder.txt"));
        const ExportResult r = ExportVolume(db, {QStringLiteral("work"), QStringLiteral("X"), out});
        QCOMPARE(r.status, ExportStatus::NoFolders);
        QVERIFY(!QFile::exists(out));
    }

    void existingFileReplacedWhole() {
        Database db = Database::open(catalog(QStringLiteral("replace.mdb"), workDisk()));
        const QString out = m_dir.filePath(QStringLiteral("replace.txt"));
        {
            // The inner braces close the file, and so flush it, before the export opens the same
            // path.
            QFile f(out);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Far longer than the export, so any old bytes left behind the new text would show up
            // in the comparison.
            f.write(QByteArray(100000, 'x'));
        }
        QCOMPARE(
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out}).status,
            ExportStatus::Written);
        QCOMPARE(readFile(out), crlf(kWorkDiskExport));
    }

    void unwritablePlaceFails() {
        Database db = Database::open(catalog(QStringLiteral("fail.mdb"), workDisk()));
        // The parent folders do not exist, so the output cannot be created.
        const QString out = m_dir.filePath(QStringLiteral("no/such/folder/x.txt"));
        const ExportResult r =
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out});
        QCOMPARE(r.status, ExportStatus::Failed);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!QFile::exists(out));
        // The name Index is refused as a volume, just like a table the catalog does not have.
        QCOMPARE(ExportVolume(db, {QStringLiteral("Index"), QStringLiteral("x"),
                                   m_dir.filePath(QStringLiteral("index.txt"))})
                     .status,
                 ExportStatus::Failed);
        QCOMPARE(ExportVolume(db, {QStringLiteral("missing"), QStringLiteral("x"),
                                   m_dir.filePath(QStringLiteral("missing.txt"))})
                     .status,
                 ExportStatus::Failed);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("missing.txt"))));
    }

    void withoutIndexRow() {
        Database db = Database::open(catalog(QStringLiteral("noindex.mdb"), workDisk(), false));
        const QString out = m_dir.filePath(QStringLiteral("noindex.txt"));
        QCOMPARE(
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out}).status,
            ExportStatus::Written);
        QByteArray expected = crlf(kWorkDiskExport);
        const qsizetype from = expected.indexOf("Date Cataloged");
        // Takes out the five lines from Date Cataloged to Dirs/Files, up to the first dashes. The
        // volume name stays, since it comes from the request and not from the index row.
        expected.remove(from, expected.indexOf("---") - from);
        QCOMPARE(readFile(out), expected);
    }

    void captionsCountFolders_data() {
        // Each share is folders done divided by all folders, rounded to whole percent with halves
        // going up: 1 of 8 is 12.5 and shows as 13, 2 of 3 shows as 67.
        QTest::addColumn<int>("folders");
        QTest::addColumn<QStringList>("shares");
        QTest::newRow("one folder") << 1 << QStringList{"100"};
        QTest::newRow("four folders") << 4 << QStringList{"25", "50", "75", "100"};
        QTest::newRow("three folders") << 3 << QStringList{"33", "67", "100"};
        QTest::newRow("eight folders, halves round up")
            << 8 << QStringList{"13", "25", "38", "50", "63", "75", "88", "100"};
    }
    void captionsCountFolders() {
        QFETCH(int, folders);
        QFETCH(QStringList, shares);
        // The root is the first of the folders, so the loop adds the others from key 2 on.
        std::vector<Entry> rows{row(1, "A:\\", 0, true)};
        for (int i = 2; i <= folders; ++i)
            rows.push_back(row(i, "F" + QByteArray::number(i), 1, true));
        Database db = Database::open(catalog(QStringLiteral("captions-%1.mdb").arg(folders), rows));
        RecordingProgress progress;
        const QString out = m_dir.filePath(QStringLiteral("captions-%1.txt").arg(folders));
        QCOMPARE(
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out}, &progress)
                .status,
            ExportStatus::Written);
        QStringList expected;
        for (const QString& p : shares) {
            expected << QStringLiteral("Now Exporting WORK DISK (%1% Complete)").arg(p);
        }
        // Compares the whole list, so a missing, repeated or misplaced caption fails as well as a
        // wrong number.
        QCOMPARE(progress.captions, expected);
        // One pump per folder, as with the captions.
        QCOMPARE(progress.pumps, folders);
    }

    void afterSubtreeDelete() {
        // Deleting DOCS takes its files too: the export no longer lists them.
        Database db = Database::open(catalog(QStringLiteral("deleted.mdb"), workDisk()));
        // Key 3 is DOCS. What remains is the root and README.txt, hence one folder and one file
        // below.
        QVERIFY(DeleteEntry(db, {QStringLiteral("work"), 3}).ok);
        const QString out = m_dir.filePath(QStringLiteral("deleted.txt"));
        const ExportResult r =
            ExportVolume(db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), out});
        QCOMPARE(r.folders, std::int64_t(1));
        QCOMPARE(r.files, std::int64_t(1));
        QVERIFY(!readFile(out).contains("LETTER1"));
    }
};

// Starts a core application without a GUI. The moc output is included after it because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestVolumeExport)
#include "test_volume_export.moc"
