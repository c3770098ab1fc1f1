#include "tests/support/CatalogFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestFiles.h"

#include "contents/ContentsCommands.h"
#include "contents/VolumeExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::test;

namespace {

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

Entry file(std::int64_t key, const QByteArray& name, const QByteArray& ext, std::int64_t parent,
           std::int64_t size) {
    Entry e = row(key, name, parent, false, size);
    if (!ext.isNull())
        e.extension = ext;
    return e;
}

// The example volume: WORK DISK, catalogued 12/05/96, README.txt in the
// root, DOCS ("letters") with LETTER1.doc ("to the bank") and NOTES.
std::vector<Entry> workDisk() {
    std::vector<Entry> rows{row(1, "A:\\", 0, true), file(2, "README", "txt", 1, 1234),
                            row(3, "DOCS", 1, true), file(4, "LETTER1", "doc", 3, 12288),
                            file(5, "NOTES", QByteArray(), 3, 512)};
    rows[2].description = QByteArray("letters");
    rows[3].description = QByteArray("to the bank");
    return rows;
}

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

QByteArray crlf(const char* text) {
    return QByteArray(text).replace("\n", "\r\n");
}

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
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    return lines.mid(9);
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<kadrix::test::Entry>)

class TestVolumeExport : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A catalog of its own holding one volume "work" with these rows.
    QString catalog(const QString& file, const std::vector<Entry>& rows, bool withIndexRow = true) {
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
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void exampleVolumeByteForByte() {
        Database db = Database::open(catalog(QStringLiteral("example.mdb"), workDisk()));
        const QString out = m_dir.filePath(QStringLiteral("example.txt"));
        const ExportResult r =
            ExportVolume(db, QStringLiteral("work"), QStringLiteral("WORK DISK"), out);
        QCOMPARE(r.status, ExportStatus::Written);
        QCOMPARE(r.folders, std::int64_t(2));
        QCOMPARE(r.files, std::int64_t(3));
        QCOMPARE(readFile(out), crlf(kWorkDiskExport));
    }

    void sections_data() {
        QTest::addColumn<std::vector<Entry>>("rows");
        QTest::addColumn<QList<QByteArray>>("body");
        const QByteArray sep(79, '-');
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
        QTest::newRow("sizes beyond 32 bits")
            << std::vector<Entry>{row(1, "A:\\", 0, true, 6000000000LL),
                                  file(2, "disk", "iso", 1, 5000000000LL)}
            << QList<QByteArray>{"\\ ()" + QByteArray(66, ' ') + "5.86gb",
                                 sep,
                                 "disk.iso ()" + QByteArray(59, ' ') + "4.88gb",
                                 "",
                                 "",
                                 ""};
        Entry described = file(2, "empty", "txt", 1, 0);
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
            ExportVolume(db, QStringLiteral("work"), QStringLiteral("WORK DISK"), out);
        QCOMPARE(r.status, ExportStatus::Written);
        const QByteArray text = readFile(out);
        QVERIFY(text.endsWith("\r\n\r\n\r\n"));
        QCOMPARE(text.count('\n'), text.count("\r\n"));
        QCOMPARE(bodyLines(text), body);
    }

    void oddNamesKeepTheirLines_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("CR LF") << QByteArray("two\r\nlines") << QByteArray("two\\x0D\\x0Alines");
        QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a\\x09b");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << QByteArray("caf\\xE9");
        QTest::newRow("cut sequence") << QByteArray("x\xc3") << QByteArray("x\\xC3");
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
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

        std::vector<Entry> rows{row(1, "A:\\", 0, true), row(2, stored, 1, true),
                                file(3, stored, stored, 2, 1)};
        rows[2].description = stored;
        Database db = Database::open(
            catalog(QStringLiteral("odd-%1.mdb").arg(QTest::currentDataTag()), rows));
        const QString out =
            m_dir.filePath(QStringLiteral("odd-%1.txt").arg(QTest::currentDataTag()));
        QCOMPARE(ExportVolume(db, QStringLiteral("work"), QString::fromUtf8(stored), out).status,
                 ExportStatus::Written);
        const QByteArray text = readFile(out);
        QVERIFY(QString::fromUtf8(text).toUtf8() == text);  // valid UTF-8
        QCOMPARE(text.count('\n'), text.count("\r\n"));
        QCOMPARE(text.count('\r'), text.count("\r\n"));
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 9 + 4 + 5 + 1);
        // The shown name is a text; bytes that are not UTF-8 reach it replaced.
        QCOMPARE(lines[0],
                 "Volume name:      " + exportText(QString::fromUtf8(stored).toUtf8()) + "\r");
        // The size starts in column 71 when the left part is shorter, counted in characters.
        const QByteArray folder = "\\" + written + " ()";
        const qsizetype width = QString::fromUtf8(folder).toUcs4().size();
        QCOMPARE(lines[13],
                 folder + QByteArray(std::max<qsizetype>(0, 70 - width), ' ') + "0 bytes\r");
        const QByteArray left = written + "." + written + " (" + written + ")";
        const qsizetype w2 = QString::fromUtf8(left).toUcs4().size();
        QCOMPARE(lines[15], left + QByteArray(std::max<qsizetype>(0, 70 - w2), ' ') + "1 bytes\r");
    }

    void noFolderNoFile() {
        Database db = Database::open(
            catalog(QStringLiteral("nofolder.mdb"), {file(2, "orphan", "txt", 1, 3)}));
        const QString out = m_dir.filePath(QStringLiteral("nofolder.txt"));
        const ExportResult r = ExportVolume(db, QStringLiteral("work"), QStringLiteral("X"), out);
        QCOMPARE(r.status, ExportStatus::NoFolders);
        QVERIFY(!QFile::exists(out));
    }

    void existingFileReplacedWhole() {
        Database db = Database::open(catalog(QStringLiteral("replace.mdb"), workDisk()));
        const QString out = m_dir.filePath(QStringLiteral("replace.txt"));
        {
            QFile f(out);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100000, 'x'));
        }
        QCOMPARE(ExportVolume(db, QStringLiteral("work"), QStringLiteral("WORK DISK"), out).status,
                 ExportStatus::Written);
        QCOMPARE(readFile(out), crlf(kWorkDiskExport));
    }

    void unwritablePlaceFails() {
        Database db = Database::open(catalog(QStringLiteral("fail.mdb"), workDisk()));
        const QString out = m_dir.filePath(QStringLiteral("no/such/folder/x.txt"));
        const ExportResult r =
            ExportVolume(db, QStringLiteral("work"), QStringLiteral("WORK DISK"), out);
        QCOMPARE(r.status, ExportStatus::Failed);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!QFile::exists(out));
        QCOMPARE(ExportVolume(db, QStringLiteral("Index"), QStringLiteral("x"),
                              m_dir.filePath(QStringLiteral("index.txt")))
                     .status,
                 ExportStatus::Failed);
        QCOMPARE(ExportVolume(db, QStringLiteral("missing"), QStringLiteral("x"),
                              m_dir.filePath(QStringLiteral("missing.txt")))
                     .status,
                 ExportStatus::Failed);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("missing.txt"))));
    }

    void withoutIndexRow() {
        Database db = Database::open(catalog(QStringLiteral("noindex.mdb"), workDisk(), false));
        const QString out = m_dir.filePath(QStringLiteral("noindex.txt"));
        QCOMPARE(ExportVolume(db, QStringLiteral("work"), QStringLiteral("WORK DISK"), out).status,
                 ExportStatus::Written);
        QByteArray expected = crlf(kWorkDiskExport);
        const qsizetype from = expected.indexOf("Date Cataloged");
        expected.remove(from, expected.indexOf("---") - from);
        QCOMPARE(readFile(out), expected);
    }

    void captionsCountFolders_data() {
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
        std::vector<Entry> rows{row(1, "A:\\", 0, true)};
        for (int i = 2; i <= folders; ++i)
            rows.push_back(row(i, "F" + QByteArray::number(i), 1, true));
        Database db = Database::open(catalog(QStringLiteral("captions-%1.mdb").arg(folders), rows));
        RecordingProgress progress;
        const QString out = m_dir.filePath(QStringLiteral("captions-%1.txt").arg(folders));
        QCOMPARE(
            ExportVolume(db, QStringLiteral("work"), QStringLiteral("WORK DISK"), out, &progress)
                .status,
            ExportStatus::Written);
        QStringList expected;
        for (const QString& p : shares) {
            expected << QStringLiteral("Now Exporting WORK DISK (%1% Complete)").arg(p);
        }
        QCOMPARE(progress.captions, expected);
        QCOMPARE(progress.pumps, folders);
    }

    void afterSubtreeDelete() {
        // Deleting DOCS takes its files too: the export no longer lists them.
        Database db = Database::open(catalog(QStringLiteral("deleted.mdb"), workDisk()));
        QVERIFY(DeleteEntry(db, QStringLiteral("work"), 3).ok);
        const QString out = m_dir.filePath(QStringLiteral("deleted.txt"));
        const ExportResult r =
            ExportVolume(db, QStringLiteral("work"), QStringLiteral("WORK DISK"), out);
        QCOMPARE(r.folders, std::int64_t(1));
        QCOMPARE(r.files, std::int64_t(1));
        QVERIFY(!readFile(out).contains("LETTER1"));
    }
};

QTEST_GUILESS_MAIN(TestVolumeExport)
#include "test_volume_export.moc"
