// kadrix-cli diff and the folders a catalogue leaves out, end to end on
// fixture folders, each test with a program folder of its own.
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "tests/support/DriveFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Filled in the order exit code, standard output, standard error by cli(), so the fields must keep
// this order. The -1 is a code none of the tests expects, so a Run left unfilled cannot pass for a
// result.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Makes missing parent folders first and empties a file that already exists. False means the file
// could not be opened or took fewer bytes than given. The file is closed on return, so a
// setModified() after it is not undone by a late write.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Sets a file's or folder's modification time, its access time left alone.
bool setModified(const QString& path, const QDateTime& time) {
    // The first entry is the access time, the second the modification time. The nanoseconds are 0,
    // so the date lands on a whole second: 10:00:00.750 is set as 10:00:00.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(time.toSecsSinceEpoch()), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// The text needs its closing Z: Qt reads an ISO date without one as local time, and the expected
// lines would then depend on the machine's time zone.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Every file below a folder with a checksum of its bytes.
QStringList snapshot(const QString& folder) {
    QStringList out;
    // Hidden and system entries are asked for as well, so that a dot file or a stray link left in
    // the folder shows up in the comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A folder has no bytes to hash but still gets a line, so an empty folder added or removed
        // is noticed too.
        QByteArray sum = "folder";
        if (it.fileInfo().isFile() && f.open(QIODevice::ReadOnly))
            sum = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        // Only the path below the folder and the checksum go in. Dates do not, so two snapshots
        // differ by entries and bytes alone.
        out << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') + QString::fromLatin1(sum);
    }
    // The iterator promises no order; without sorting, two snapshots of the same folder could
    // compare unequal.
    out.sort();
    return out;
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so no test
// sees the files or the catalog of another. The usual path is catalogue(), a change to the tree,
// then diff as a process of its own, checked by its output, its errors and its exit code.
class TestCliDiff : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The copy in the test's own bin folder, not the one in the build folder.
    QString m_program;
    QString m_db;
    QString m_tree;

    // Works only between init() and cleanup(); outside them m_dir is empty.
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // Puts --db and the catalog's path before the command and waits up to two minutes for the end,
    // so that the output read afterwards is complete. The two channels stay apart, which lets the
    // tests demand that one of them is empty.
    Run cli(const QStringList& args) {
        QProcess p;
        p.start(m_program, QStringList{QStringLiteral("--db"), m_db} + args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Catalogues the tree under the fixed name Tree, which the tests expect back in the JSON. A
    // failed check returns from this helper only: the test is marked as failed, but its caller
    // runs on.
    void catalogue(const QStringList& extra = {}) {
        const Run r = cli(QStringList{QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                                      QStringLiteral("Tree")} +
                          extra);
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString bin = path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // The program runs from a folder of its own, so changedMedium() can check that folder for
        // changes and excludedFolders() can put a settings file there without touching the build
        // folder.
        for (const char* f : {"kadrix-cli", "dist.tpl", "header.rtf"}) {
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QString::fromUtf8(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QString::fromUtf8(f)),
                     qPrintable(from));
        }
        m_program = bin + QStringLiteral("/kadrix-cli");
        // This replaces the whole mode: the owner may read, write and start the copy, group and
        // others get nothing.
        QFile::setPermissions(
            m_program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        m_db = path(QStringLiteral("cat.mdb"));
        m_tree = path(QStringLiteral("tree"));
        // No medium of the machine takes a letter: the tree gets d:.
        QVERIFY(kadrix::test::useDriveFixture(path(QStringLiteral("system"))));
        // The sizes come back in the expected output: f.txt has 5 bytes, g has 10 and h has 1.
        QVERIFY(writeFile(m_tree + QStringLiteral("/A/f.txt"), "hello"));
        QVERIFY(writeFile(m_tree + QStringLiteral("/A/B/g"), "1234567890"));
        QVERIFY(writeFile(m_tree + QStringLiteral("/h"), "x"));
        // Not run through cli(), because new takes the catalog's path as its argument and not
        // through --db.
        QProcess p;
        p.start(m_program, {QStringLiteral("new"), m_db});
        // The wait comes first: the exit code means something only once the process has ended.
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    }
    // Runs after a failed test as well, and deletes the folder with all that is in it.
    void cleanup() { m_dir.reset(); }

    // One file added, one removed, one grown: listed by path, counts last,
    // exit 1; the catalog, the medium and the program folder keep every byte.
    void changedMedium() {
        // The tree is catalogued before the edits below, which are then what diff has to find.
        catalogue();
        QVERIFY(writeFile(m_tree + QStringLiteral("/A/new.txt"), "n"));
        QVERIFY(QFile::remove(m_tree + QStringLiteral("/h")));
        // Grown within the same second as far as its date goes: sizes alone.
        const QDateTime catalogued = QFileInfo(m_tree + QStringLiteral("/A/f.txt")).lastModified();
        QVERIFY(writeFile(m_tree + QStringLiteral("/A/f.txt"), "hello, world"));
        QVERIFY(setModified(m_tree + QStringLiteral("/A/f.txt"), catalogued));
        // The word "missing" stands in when the catalog cannot be opened, so the comparison at the
        // end fails instead of matching two empty reads. It is taken after catalogue(), which does
        // write to the file.
        const QByteArray before = [&] {
            QFile f(m_db);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
        }();
        // Taken after the edits, so that any difference found later comes from the diff runs.
        const QStringList medium = snapshot(m_tree);
        const QStringList programFolder = snapshot(path(QStringLiteral("bin")));

        Run r = cli({QStringLiteral("diff"), m_tree});
        QCOMPARE(r.err, QByteArray());
        // The 5 is "hello" and the 12 is "hello, world". Added and removed files are listed
        // without a size.
        QCOMPARE(r.out, QByteArray("~ /A/f.txt (5 -> 12)\n"
                                   "+ /A/new.txt\n"
                                   "- /h\n"
                                   "1 added, 1 removed, 1 changed.\n"));
        QCOMPARE(r.exitCode, 1);

        // The same comparison again as JSON; it gives the same exit code, since the first run
        // changed nothing.
        r = cli({QStringLiteral("diff"), m_tree, QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 1);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc.value(QStringLiteral("volume")).toString(), QStringLiteral("Tree"));
        // Built from whole seconds in UTC, so the text ends in Z, has no fraction and does not
        // depend on the local time zone.
        const QString timeText =
            QDateTime::fromSecsSinceEpoch(catalogued.toSecsSinceEpoch(), Qt::UTC)
                .toString(Qt::ISODate);
        const QJsonArray changes = doc.value(QStringLiteral("changes")).toArray();
        QCOMPARE(changes.size(), 3);
        // The whole object is compared, so a key too many fails as well. Both times are the same
        // text because the date was put back.
        QCOMPARE(changes[0].toObject(), (QJsonObject{{"change", "changed"},
                                                     {"path", "/A/f.txt"},
                                                     {"is_dir", false},
                                                     {"old_size", 5},
                                                     {"new_size", 12},
                                                     {"old_time", timeText},
                                                     {"new_time", timeText}}));
        QVERIFY(doc.value(QStringLiteral("dates_compared")).toBool());
        QCOMPARE(doc.value(QStringLiteral("removed")).toInt(), 1);

        QFile f(m_db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // The comparison above covers the bytes of cat.mdb alone; writes waiting in a file beside
        // it would go unnoticed without this check.
        QVERIFY(!QFile::exists(m_db + QStringLiteral("-wal")));
        QCOMPARE(snapshot(m_tree), medium);
        QCOMPARE(snapshot(path(QStringLiteral("bin"))), programFolder);
    }

    // A fresh catalogue holds the times the walk sees: nothing changed, and
    // the dates were compared. A folder's own date is not: it follows its entries.
    void unchangedMedium() {
        catalogue();
        // The date is far from the catalogued one, so a folder date that was compared would give a
        // line here. The files keep their dates.
        QVERIFY(setModified(m_tree + QStringLiteral("/A"), utc("2001-02-03T04:05:06Z")));
        QVERIFY(setModified(m_tree, utc("2001-02-03T04:05:06Z")));
        Run r = cli({QStringLiteral("diff"), m_tree});
        QCOMPARE(r.err, QByteArray());
        // Without changes only the line of counts is printed. The exit code tells the cases apart:
        // 0 for no difference, 1 for differences, 2 for a diff that could not be made.
        QCOMPARE(r.out, QByteArray("0 added, 0 removed, 0 changed.\n"));
        QCOMPARE(r.exitCode, 0);
        r = cli({QStringLiteral("diff"), m_tree, QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc.value(QStringLiteral("changes")).toArray(), QJsonArray());
        QCOMPARE(doc.value(QStringLiteral("dates_compared")), QJsonValue(true));
    }

    // A file's date compared where both sides have one: shown alone when the
    // size stayed, after the sizes when both changed.
    void changedDate_data() {
        QTest::addColumn<QByteArray>("content");  // f.txt's new bytes
        QTest::addColumn<QByteArray>("line");
        // HELLO has the 5 bytes of hello, so only the date gives the change away, and the line
        // shows no sizes.
        QTest::newRow("same size, another date")
            << QByteArray("HELLO")
            << QByteArray("~ /A/f.txt (date 2024-06-01T10:00:00Z -> 2024-06-02T08:00:00Z)");
        // From 5 to 12 bytes and a day later: one line holds both, with a semicolon between them.
        QTest::newRow("grown, another date")
            << QByteArray("hello, world")
            << QByteArray(
                   "~ /A/f.txt (5 -> 12; date 2024-06-01T10:00:00Z -> "
                   "2024-06-02T08:00:00Z)");
    }
    void changedDate() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, line);
        const QString file = m_tree + QStringLiteral("/A/f.txt");
        // Set before cataloguing, so that the catalogue holds a date known to the second.
        QVERIFY(setModified(file, utc("2024-06-01T10:00:00Z")));
        catalogue();
        QVERIFY(writeFile(file, content));
        // Has to follow the write, which sets the date to the current time.
        QVERIFY(setModified(file, utc("2024-06-02T08:00:00Z")));
        Run r = cli({QStringLiteral("diff"), m_tree});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, line + "\n0 added, 0 removed, 1 changed.\n");
        QCOMPARE(r.exitCode, 1);
        r = cli({QStringLiteral("diff"), m_tree, QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 1);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        const QJsonObject change = doc.value(QStringLiteral("changes")).toArray()[0].toObject();
        QCOMPARE(change.value(QStringLiteral("old_time")).toString(),
                 QStringLiteral("2024-06-01T10:00:00Z"));
        QCOMPARE(change.value(QStringLiteral("new_time")).toString(),
                 QStringLiteral("2024-06-02T08:00:00Z"));
        QCOMPARE(doc.value(QStringLiteral("dates_compared")), QJsonValue(true));
    }

    // A catalogue made before the dates compares sizes alone, and says so.
    void catalogueWithoutDates() {
        // Made with dates like any other; the date column is taken out of the table further down.
        catalogue();
        // This run is there for the JSON's table key, the only place the test learns the name of
        // the volume's table from. Nothing has changed yet, hence exit code 0.
        Run r = cli({QStringLiteral("diff"), m_tree, QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QString table =
            QJsonDocument::fromJson(r.out).object().value(QStringLiteral("table")).toString();
        QVERIFY(!table.isEmpty());
        {
            // The block lets go of the database before the program, another process, opens the
            // same file.
            kadrix::Database db = kadrix::Database::open(m_db);
            // A table name cannot be bound as a value, so it is quoted and put into the
            // statement's text.
            db.execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN MTIME")
                           .arg(kadrix::quoteIdentifier(table)));
            // Makes sure the fixture is what the test needs: with the column still there, the
            // checks below would test something else.
            QVERIFY(!kadrix::hasDateColumn(db, table));
        }
        // Another date with the size kept at 5: f.txt must stay out of the list, while h, grown
        // from 1 to 2 bytes, must be in it.
        QVERIFY(setModified(m_tree + QStringLiteral("/A/f.txt"), utc("2024-06-02T08:00:00Z")));
        QVERIFY(writeFile(m_tree + QStringLiteral("/h"), "xy"));
        r = cli({QStringLiteral("diff"), m_tree});
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, QByteArray("~ /h (1 -> 2)\n0 added, 0 removed, 1 changed.\n"));
        QCOMPARE(r.exitCode, 1);
        r = cli({QStringLiteral("diff"), m_tree, QStringLiteral("--json")});
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        // Compared as a JSON value, because toBool() would give false for a missing key too.
        QCOMPARE(doc.value(QStringLiteral("dates_compared")), QJsonValue(false));
        // The object has no old_time and no new_time: the keys are left out, not set to null.
        QCOMPARE(doc.value(QStringLiteral("changes")).toArray()[0].toObject(),
                 (QJsonObject{{"change", "changed"},
                              {"path", "/h"},
                              {"is_dir", false},
                              {"old_size", 1},
                              {"new_size", 2}}));
    }

    // No marker: nothing to compare with, said so, exit 2, and the medium
    // gets no marker; a marker of a volume the catalog does not hold, too.
    void mediumWithoutCatalogue_data() {
        QTest::addColumn<QByteArray>("marker");  // empty: none
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no marker") << QByteArray()
                                   << QByteArray(
                                          "holds no marker file Kadrix.cat: it has not "
                                          "been catalogued. Nothing was written to it.");
        // The marker's line end is not part of the id: the message says 12345 and closes the
        // bracket right after it.
        QTest::newRow("a volume not in the catalog")
            << QByteArray("12345\r\n") << QByteArray("(id 12345) is not in the catalog");
    }
    void mediumWithoutCatalogue() {
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, message);
        // The catalog holds a volume, so the refusal is about this folder and not about an empty
        // catalog.
        catalogue();
        const QString other = path(QStringLiteral("other"));
        QVERIFY(writeFile(other + QStringLiteral("/file"), "data"));
        if (!marker.isEmpty())
            QVERIFY(writeFile(other + QStringLiteral("/Kadrix.cat"), marker));
        // Taken after the marker is written, if there is one, so that it counts as part of the
        // folder that must stay as it is.
        const QStringList before = snapshot(other);
        const Run r = cli({QStringLiteral("diff"), other});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        // The message column holds only a part of the line, so it is searched for behind the
        // program's prefix.
        QVERIFY2(r.err.startsWith("kadrix-cli: ") && r.err.contains(message), r.err.constData());
        QCOMPARE(snapshot(other), before);
    }

    // A folder the walk cannot read: what the catalogue holds in it is not
    // reported as removed, and the run says why.
    void unreadableFolder() {
        if (::geteuid() == 0)
            QSKIP("root reads every folder; runs in the unprivileged test pass");
        catalogue();
        // It holds g, which is in the catalogue by now. Were the folder taken for empty, the diff
        // would list g as removed.
        const QString closed = m_tree + QStringLiteral("/A/B");
        // Without the read right the folder cannot be listed, and without the execute right
        // nothing in it can be reached.
        QVERIFY(QFile::setPermissions(closed, QFileDevice::WriteOwner));
        const Run r = cli({QStringLiteral("diff"), m_tree});
        // Given back before the checks: a failed check leaves the test at once, and cleanup()
        // could not empty a closed folder.
        QFile::setPermissions(
            closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(r.out, QByteArray("1 folder could not be read; what the catalogue holds in them "
                                   "is not compared.\n0 added, 0 removed, 0 changed.\n"));
        // A folder that could not be read is no difference, so the exit code stays 0.
        QCOMPARE(r.exitCode, 0);
    }

    // Folders left out by the settings file and by --exclude: the catalogue
    // holds neither, says how many, and diff leaves them out alike.
    void excludedFolders() {
        // Two folders called cache at different depths show that a plain name matches anywhere in
        // the tree.
        QVERIFY(writeFile(m_tree + QStringLiteral("/A/cache/c.bin"), "cached"));
        QVERIFY(writeFile(m_tree + QStringLiteral("/cache/top"), "top"));
        QVERIFY(writeFile(m_tree + QStringLiteral("/build-1/o"), "object"));
        // The settings file lies beside the program, so it holds for each later run in this test,
        // catalog and diff alike.
        QVERIFY(writeFile(path(QStringLiteral("bin/Kadrix.ini")), "[Exclude]\nPattern1=cache\n"));
        Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                     QStringLiteral("Tree"), QStringLiteral("--exclude"), QStringLiteral("build-*"),
                     QStringLiteral("--exclude"), QStringLiteral("/A/B")});
        QCOMPARE(r.exitCode, 0);
        // The four are /A/cache and /cache from the settings file, /build-1 from build-* and /A/B
        // from its path.
        QVERIFY2(r.out.endsWith(" 4 folders left out.\n"), r.out.constData());
        r = cli({QStringLiteral("tree"), QStringLiteral("Tree"), QStringLiteral("-r"),
                 QStringLiteral("--bytes")});
        QCOMPARE(r.exitCode, 0);
        // The blanks around B and the dashes after g keep these short names from matching inside
        // other words of the listing.
        for (const char* gone : {"cache", "build-1", " B ", "g --"})
            QVERIFY2(!r.out.contains(gone), r.out.constData());
        QVERIFY(r.out.contains("f.txt -- 5"));
        // The root holds f.txt and h (the marker left out of its size).
        QVERIFY2(r.out.startsWith("d:\\ -- " + QByteArray::number(5 + 1)), r.out.constData());

        // A/B without the leading slash leaves out the same folder as /A/B did above.
        r = cli({QStringLiteral("diff"), m_tree, QStringLiteral("--exclude"),
                 QStringLiteral("build-*"), QStringLiteral("--exclude"), QStringLiteral("A/B")});
        QCOMPARE(r.out, QByteArray("4 folders left out.\n0 added, 0 removed, 0 changed.\n"));
        QCOMPARE(r.exitCode, 0);
        // Without the option, what it left out is new to the catalogue.
        r = cli({QStringLiteral("diff"), m_tree});
        QCOMPARE(r.exitCode, 1);
        // The four added are /A/B, /A/B/g, /build-1 and /build-1/o, as a new folder counts like a
        // file. The two cache folders stay left out, because the settings file still names them.
        QVERIFY2(r.out.contains("+ /A/B\n+ /A/B/g\n") && r.out.contains("+ /build-1/o\n") &&
                     r.out.endsWith("2 folders left out.\n4 added, 0 removed, 0 changed.\n"),
                 r.out.constData());

        // A lone slash names no folder, so it is refused like an empty pattern.
        r = cli(
            {QStringLiteral("catalog"), m_tree, QStringLiteral("--exclude"), QStringLiteral("/")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("--exclude needs a pattern"));
        // A set left open is refused, as the windows refuse it, not read as a name.
        r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--exclude"),
                 QStringLiteral("[abc")});
        // Exit code 2 as for the lone slash; the message counts characters from 1.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("kadrix-cli: --exclude \"[abc\": the [ at character 1 has no ] "
                                  "to close it\n"),
                 r.err.constData());
    }
};

// Makes a main() with a core application only, so the test needs no display. The moc file below
// has to be included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCliDiff)
#include "test_cli_diff.moc"
