// End-to-end runs of kadrix-cli on fixture folders. Each test gets a program
// folder of its own (the executable and the files delivered beside it), so
// the settings file and the default database it writes stay in the test.
#include "contents/VolumeExport.h"
#include "shell/AppState.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace kadrix;

namespace {

// What one finished run of the program left behind. The helpers below fill all three fields by
// position, so their order here is the order of the braces there. The -1 holds only for a Run that
// nobody filled.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Parses the output anew at each call. Text that is no JSON object gives an empty object, and
    // the value() chains built on it give empty strings, empty arrays and zeros. A test that
    // expects 0 or nothing therefore checks the exit code as well where the difference matters.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Creates the parent folders first, so a test can name a file at any depth in one call. An
// existing file is truncated. The file is closed when the function returns, so its bytes are on
// disk before the program is started. A QVERIFY in here marks the test as failed but returns from
// this helper alone, not from the test that called it.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

}  // namespace

// QTest calls init() before and cleanup() after every test function, and for a data-driven one
// around each row, so a test starts from a new folder, an empty catalog and the same small tree.
// Tests may change the files, the catalog and these members freely. They drive the program as a
// separate process and open the database in this process only to prepare or inspect a state.
class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    // The catalog that cli() names and the snapshots read. readOnlyCatalog points it at the file's
    // new place after moving it, and the helpers follow; init() sets it again for the next test.
    QString m_db;
    // The folder most tests catalogue. It lies outside the program's folder, and the first
    // successful catalogue leaves the marker file Kadrix.cat in its root, which later runs without
    // --name rely on.
    QString m_tree;

    // Runs the program on the test's own catalog and waits up to two minutes. Standard output and
    // standard error are kept apart, because many tests compare one of them byte for byte and
    // require the other to be empty.
    Run cli(const QStringList& args) {
        QProcess p;
        p.setProgram(m_program);
        // The option goes before the command. It may be given only once (databaseOptionForms
        // checks the refusal), so a test that wants another database must use cliNoDb() and pass
        // --db itself.
        p.setArguments(QStringList{QStringLiteral("--db"), m_db} + args);
        p.start();
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Passes the arguments just as given. Without a --db among them the program falls back on
    // Kadrix.mdb beside its own executable, which here is the copy in the test's bin folder and
    // not an installed one.
    Run cliNoDb(const QStringList& args) {
        QProcess p;
        p.start(m_program, args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Joins a relative name to the temporary folder. Nothing is created, so the result can also
    // name a file that a test expects to be absent.
    QString path(const QString& rel) const { return m_dir->filePath(rel); }
    // A key of the section Drives of the settings file beside the program;
    // none when the line is missing.
    std::optional<QString> driveSetting(const QString& key) const {
        // A missing file and a missing key both give nothing, while a key with no text after its
        // "=" gives an empty string. thirtyFoldersShareTheLetters depends on that difference to
        // recognise a letter that was freed.
        QFile f(path(QStringLiteral("bin/Kadrix.ini")));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        bool inDrives = false;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            // Trimming comes before the test for "[", so indentation and a carriage return at the
            // line's end do not hide a section header or stick to a value.
            const QString line = QString::fromUtf8(raw).trimmed();
            // Each header switches the flag on or off, so a key of the same name in another
            // section is passed over. The first match inside the section is the one returned.
            if (line.startsWith(QLatin1Char('['))) {
                inDrives = line.compare(QStringLiteral("[Drives]"), Qt::CaseInsensitive) == 0;
            } else if (inDrives && line.section(QLatin1Char('='), 0, 0)
                                           .trimmed()
                                           .compare(key, Qt::CaseInsensitive) == 0) {
                // Takes everything after the first "=", so a folder path that holds an "=" itself
                // comes back whole: "D=/a=b" gives "/a=b".
                return line.section(QLatin1Char('='), 1).trimmed();
            }
        }
        return std::nullopt;
    }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray readFileBytes(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The catalog file's bytes: a refused command leaves them as they were.
    QByteArray readCatalog() const { return readFileBytes(m_db); }

    // Starts a new process at each call, so it shows what is stored in the catalog and not a state
    // kept in this one. If the run fails, the result is an empty array.
    QJsonArray volumes() {
        return cli({QStringLiteral("volumes"), QStringLiteral("--json")})
            .json()
            .value(QStringLiteral("volumes"))
            .toArray();
    }

    // A small photo tree catalogued as "Photos"; the folder's path.
    QString cataloguePhotos() {
        // The sizes are chosen to be told apart in the tests that use this tree: beach.jpg 1 byte,
        // IMG.JPG 3, "June notes.txt" 5 and party.png 6. That makes July 4 bytes, June 6 and the
        // folder 2024 all 15.
        const QString photos = path(QStringLiteral("photos"));
        writeFile(photos + QStringLiteral("/2024/July/beach.jpg"), "b");
        // The upper-case name beside beach.jpg shows where case counts. "*.jpg" must find both, a
        // --regex with --case only the lower-case one, and the JSON must give the extension as
        // "jpg" while the name stays "IMG.JPG".
        writeFile(photos + QStringLiteral("/2024/July/IMG.JPG"), "img");
        // Shares its beginning with the folder June. A search for "June" or "june*" then shows
        // whether files, folders or both are looked at, and a listing shows that the folder comes
        // before the file.
        writeFile(photos + QStringLiteral("/2024/June notes.txt"), "notes");
        writeFile(photos + QStringLiteral("/2024/June/party.png"), "party!");
        const Run r = cli({QStringLiteral("catalog"), photos, QStringLiteral("--name"),
                           QStringLiteral("Photos")});
        // QVERIFY cannot stand here, as it returns without a value and this method returns a
        // string. The warning puts the program's own message into the log, and the caller's checks
        // then fail.
        if (r.exitCode != 0)
            qWarning("%s", r.err.constData());
        return photos;
    }
    // The real paths of a search's hits, in the order found.
    QStringList hitPaths(const Run& r) {
        // Flattens the hits of all volumes into one list and keeps their order, so a comparison
        // with an expected list also checks the order in which the program reports them.
        QStringList paths;
        for (const QJsonValue& v : r.json().value(QStringLiteral("volumes")).toArray()) {
            for (const QJsonValue& h : v.toObject().value(QStringLiteral("hits")).toArray())
                paths << h.toObject().value(QStringLiteral("path")).toString();
        }
        return paths;
    }

private Q_SLOTS:
    // The steps build on each other: the program and its files must be in place, and the drive
    // fixture and locale set, before the last line runs "new" for the first time. An exit code
    // other than 0 there fails the test before its body starts.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString bin = path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // The files the program looks for beside itself are copied along with it. dist.tpl is
        // needed by "new": newDoesNotReplaceACatalogUnasked moves it away and the command then
        // fails.
        for (const char* f : {"kadrix-cli", "dist.tpl", "header.rtf"}) {
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QString::fromUtf8(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QString::fromUtf8(f)),
                     qPrintable(from));
        }
        // Sets the owner's rights outright, so that starting the copy does not depend on the mode
        // the built file happened to have.
        QFile::setPermissions(bin + QStringLiteral("/kadrix-cli"), QFileDevice::ReadOwner |
                                                                       QFileDevice::ExeOwner |
                                                                       QFileDevice::WriteOwner);
        m_program = bin + QStringLiteral("/kadrix-cli");
        m_db = path(QStringLiteral("cat.mdb"));
        m_tree = path(QStringLiteral("tree"));
        // The letters are the test's own, whatever the machine has mounted.
        QVERIFY(kadrix::test::useDriveFixture(path(QStringLiteral("system"))));
        // Sizes and dates in the form the expectations are written in,
        // whatever the user's locale.
        qputenv("LC_ALL", "C.UTF-8");
        // Both settings are needed. The environment variable reaches the child processes, which
        // inherit it, while the default locale serves the code that runs in this process, such as
        // the direct export in exportRenameDelete.
        QLocale::setDefault(QLocale::c());
        // The sizes many tests compare come from these four files: f.txt 5 bytes, g 10, h 1 and
        // brace{1}.doc 3. So A holds 15 bytes with its sub-folder B, C holds 3, and the root 19.
        writeFile(m_tree + QStringLiteral("/A/f.txt"), "hello");
        writeFile(m_tree + QStringLiteral("/A/B/g"), "1234567890");
        writeFile(m_tree + QStringLiteral("/h"), "x");
        // Braces are ordinary characters in a file name but group marks in rich text, so this name
        // checks both the plain search for "{1}" and the escaping of the --rtf result.
        writeFile(m_tree + QStringLiteral("/C/brace{1}.doc"), "abc");
        QCOMPARE(cliNoDb({QStringLiteral("new"), m_db}).exitCode, 0);
    }
    // Deletes the temporary folder with the program copy, the catalog and the settings. Tests that
    // take rights away from a folder give them back themselves, since the removal has to be able
    // to go into it.
    void cleanup() { m_dir.reset(); }

    // Ctrl-C at the last moment before the import's commit, and just after it.
    void interruptAroundTheCommit_data() {
        // Each row names a point at which the program gets the signal, the exit code it must end
        // with, and whether the volume is in the catalog afterwards.
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("catalogued");
        // 130 is the shell's convention for an end by Ctrl-C: 128 plus the number of SIGINT, 2.
        // The import is not committed yet, so the catalog must list no volume.
        QTest::newRow("before the commit: the catalog stays as it was")
            << "import-before-commit" << 130 << false;
        QTest::newRow("after the commit: said so, and kept") << "import-committed" << 0 << true;
    }
    // The signal is raised inside the program at a named point instead of being sent from here,
    // because a signal sent from outside could not be timed to hit the moment just before or just
    // after the commit.
    void interruptAroundTheCommit() {
        QFETCH(QString, point);
        QFETCH(int, exitCode);
        QFETCH(bool, catalogued);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set in the environment of this one child only. The later call of volumes() runs the
        // ordinary program without them.
        env.insert(QStringLiteral("KADRIX_CRASH_AT"), point);
        env.insert(QStringLiteral("KADRIX_CRASH_SIGNAL"), QString::number(SIGINT));
        p.setProcessEnvironment(env);
        // The program with the kill points; the one users run has none.
        const QString crashing =
            test::programCopy(path(QStringLiteral("crash-bin")), "kadrix-cli-crash");
        // The copy gets a folder of its own, so it does not disturb the ordinary program in bin.
        // An empty result means that no copy could be made.
        QVERIFY(!crashing.isEmpty());
        p.start(crashing, {QStringLiteral("--db"), m_db, QStringLiteral("catalog"), m_tree,
                           QStringLiteral("--name"), QStringLiteral("Late")});
        QVERIFY(p.waitForFinished(120000));
        // Checked before the exit code, which means something only after a normal exit. It also
        // shows that the program handled SIGINT and ended by itself instead of being killed by it.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray out = p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), exitCode);
        // The message is expected in the second row only. There the interrupt came too late to
        // undo anything, so the program exits with 0 and says so.
        QCOMPARE(out.contains("; the interrupt came after the commit."), catalogued);
        // Read back by a separate run of the ordinary program, so this also shows that the
        // interrupted one left a catalog that can still be opened.
        QCOMPARE(volumes().size(), catalogued ? 1 : 0);
    }

    // The tree carries no marker yet, so the program cannot know which volume this is, and without
    // --name it refuses with exit 2. The exit code of the second run is checked as well, because a
    // failed listing would also count as zero volumes.
    void firstCatalogueNeedsAName() {
        const Run r = cli({QStringLiteral("catalog"), m_tree});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("No volume description entered.  Won't catalog volume."));
        const Run v = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(v.exitCode, 0);
        QCOMPARE(v.json().value(QStringLiteral("volumes")).toArray().size(), 0);
    }

    // Follows one volume through cataloguing, listing, browsing and searching. The steps use the
    // same catalog, and the table name read from the JSON listing is used again by the later
    // commands.
    void catalogueListTreeSearch() {
        Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                     QStringLiteral("WORK DISK"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        // The root counts as a folder too: the root, A, A/B and C make four. The four files are
        // f.txt, g, h and brace{1}.doc.
        QCOMPARE(r.json().value(QStringLiteral("folders")).toInt(), 4);
        QCOMPARE(r.json().value(QStringLiteral("files")).toInt(), 4);  // the marker file left out

        r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray vols = r.json().value(QStringLiteral("volumes")).toArray();
        QCOMPARE(vols.size(), 1);
        const QJsonObject v = vols[0].toObject();
        QCOMPARE(v.value(QStringLiteral("name")).toString(), QStringLiteral("WORK DISK"));
        // The stored name keeps the capitals as typed, and only the name for display is softened
        // to "Work Disk". Plain output shows the second form.
        QCOMPARE(v.value(QStringLiteral("display_name")).toString(), QStringLiteral("Work Disk"));
        QCOMPARE(v.value(QStringLiteral("folders")).toInt(), 4);
        QCOMPARE(v.value(QStringLiteral("drive_type")).toInt(), 3);
        QVERIFY(v.value(QStringLiteral("size")).toDouble() > 0);
        // A volume can be named by its table as well as by its name. The table name stays
        // unambiguous when names are alike, so several tests keep it.
        const QString table = v.value(QStringLiteral("table")).toString();

        // Plain output: names and sizes as the windows show them.
        r = cli({QStringLiteral("volumes")});
        QVERIFY(r.out.contains("Work Disk"));
        QVERIFY(r.out.contains(table.toUtf8()));

        // The volume was entered as "WORK DISK" and is found as "work disk": names are compared
        // without regard to case.
        r = cli({QStringLiteral("tree"), QStringLiteral("work disk")});
        QCOMPARE(r.exitCode, 0);
        // value(i) gives an empty array beyond the end, so an output that is too short fails a
        // comparison below instead of reading out of range.
        const QList<QByteArray> lines = r.out.split('\n');
        // The root's size counts every file beneath it, not the marker file (11 bytes).
        QVERIFY2(lines.value(0).endsWith(":\\ -- (19 bytes)"), lines.value(0));
        // Folders first, by name; then files.
        QCOMPARE(lines.value(1), QByteArray("  A -- (15 bytes)"));
        // Sizes of folders include what lies deeper: A's 15 bytes are 5 of f.txt and 10 of B/g,
        // though B itself is not listed, since a plain tree goes only one level down.
        QCOMPARE(lines.value(2), QByteArray("  C -- (3 bytes)"));
        QCOMPARE(lines.value(3), QByteArray("  h -- (1 bytes)"));
        // The text after the last line break, which is empty. A listed marker file would stand
        // here as a fifth line.
        QCOMPARE(lines.value(4), QByteArray());  // no marker among the files

        // With a path the entries of that folder are listed, the folder B before the file f.txt.
        r = cli({QStringLiteral("tree"), table, QStringLiteral("A"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray entries = r.json().value(QStringLiteral("entries")).toArray();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].toObject().value(QStringLiteral("display")).toString(),
                 QStringLiteral("B -- (10 bytes)"));
        QCOMPARE(entries[1].toObject().value(QStringLiteral("display")).toString(),
                 QStringLiteral("f.txt -- (5 bytes)"));

        // The volume exists but the path does not. That is exit 1, a request that could not be
        // met, unlike exit 2 for a command line that is wrong in itself.
        r = cli({QStringLiteral("tree"), table, QStringLiteral("nosuch")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("nosuch"));

        // The braces are looked for as plain characters. The hit carries two spellings: "path"
        // with "/" for scripts, and "display" with backslashes and the size text as people see it.
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("{1}"),
                 QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray found = r.json().value(QStringLiteral("volumes")).toArray();
        QCOMPARE(found.size(), 1);
        const QJsonArray hits = found[0].toObject().value(QStringLiteral("hits")).toArray();
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].toObject().value(QStringLiteral("path")).toString(),
                 QStringLiteral("/C/brace{1}.doc"));
        QCOMPARE(hits[0].toObject().value(QStringLiteral("display")).toString(),
                 QStringLiteral("\\C\\brace{1}.doc . . . (3 bytes)"));

        // The rich-text result escapes the brace of the file name.
        const QString rtf = path(QStringLiteral("result.rtf"));
        // With --rtf the hits are still printed on standard output, and the file is written in
        // addition.
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("brace"),
                 QStringLiteral("--rtf"), rtf});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("\\C\\brace{1}.doc"));
        QFile f(rtf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("{\\rtf"));
        // An unescaped brace would open or close a group in rich text and spoil the document, so
        // both must come out with a backslash before them.
        QVERIFY2(text.contains("brace\\{1\\}.doc"), text);

        // A search without hits is no error but still exits with 1, so a script can branch on the
        // result without reading the output.
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("zzz")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.contains("Nothing found."));
    }

    // Shows what a repeated catalogue of the same folder does to the descriptions entered by hand:
    // kept by default, removed only by --drop-descriptions.
    void descriptionsAreKeptUnlessDropped() {
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        Run r = cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("A/f.txt"),
                     QStringLiteral("Bob's letter")});
        QCOMPARE(r.exitCode, 0);
        // The command prints the entry in its new state: name, description, size. The apostrophe
        // would end a quoted SQL text, so it also shows that the description reaches the database
        // unharmed.
        QCOMPARE(r.out, QByteArray("f.txt -- Bob's letter -- (5 bytes)\n"));

        // Catalogued again, by default and with the old option: no name asked, the text stays.
        for (const QStringList& extra : {QStringList{}, QStringList{"--keep-descriptions"}}) {
            // No --name is given. The volume is recognised by the marker file the first catalogue
            // left in the tree, and the name stays the first one.
            r = cli(QStringList{QStringLiteral("catalog"), m_tree} + extra);
            QCOMPARE(r.exitCode, 0);
            r = cli({QStringLiteral("search"), QStringLiteral("--desc"), QStringLiteral("bob"),
                     QStringLiteral("--json")});
            // "bob" finds "Bob's letter", so descriptions are searched without regard to case and
            // by any part of the text.
            QCOMPARE(r.json().value(QStringLiteral("hit_count")).toInt(), 1);
        }

        // Dropped on purpose they are gone.
        r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--drop-descriptions")});
        QCOMPARE(r.exitCode, 0);
        r = cli({QStringLiteral("search"), QStringLiteral("--desc"), QStringLiteral("bob"),
                 QStringLiteral("--json")});
        QCOMPARE(r.json().value(QStringLiteral("hit_count")).toInt(), 0);
        // Still one volume, under its first name.
        r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        // Four catalogues of the same folder, one volume: the repeated runs replace its contents
        // and add no second entry.
        const QJsonArray vols = r.json().value(QStringLiteral("volumes")).toArray();
        QCOMPARE(vols.size(), 1);
        QCOMPARE(vols[0].toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Disk"));

        // An empty text removes the description.
        r = cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("h"),
                 QStringLiteral("x")});
        // A text is set first, so that the next call has something to remove.
        QCOMPARE(r.exitCode, 0);
        r = cli(
            {QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("h"), QString()});
        QCOMPARE(r.exitCode, 0);
        // Without a description its part of the line disappears together with its separator: "h --
        // (1 bytes)", not "h --  -- (1 bytes)".
        QCOMPARE(r.out, QByteArray("h -- (1 bytes)\n"));
    }

    // Two descriptions are set, one on a file that moves and one on the folder it leaves, because
    // a catalogue treats them differently when things change place.
    void descriptionsFollowMovedFiles() {
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("A/f.txt"),
                      QStringLiteral("Bob's letter")})
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("A"),
                      QStringLiteral("a folder")})
                     .exitCode,
                 0);
        // Runs a new search at each call, so the same lambda serves before and after each
        // catalogue. "bob" matches the file's description and not the folder's "a folder".
        auto descHits = [&] {
            return hitPaths(cli({QStringLiteral("search"), QStringLiteral("--desc"),
                                 QStringLiteral("bob"), QStringLiteral("--json")}));
        };
        // Moved into C: the text goes along; the folder's, whose size changed, waits.
        QVERIFY(QFile::rename(m_tree + QStringLiteral("/A/f.txt"),
                              m_tree + QStringLiteral("/C/f.txt")));
        // The move takes 5 bytes out of A, so A shrinks from 15 to 10 and C grows from 3 to 8. The
        // file itself has kept its name and size, and its description goes with it to /C/f.txt.
        Run r = cli({QStringLiteral("catalog"), m_tree});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("1 description followed its moved file, 1 left waiting "
                                "(kadrix-cli orphans)."),
                 r.out);
        QCOMPARE(descHits(), QStringList{"/C/f.txt"});

        // Moved back without following: it waits in Description Temp.
        QVERIFY(QFile::rename(m_tree + QStringLiteral("/C/f.txt"),
                              m_tree + QStringLiteral("/A/f.txt")));
        // --no-follow turns the search for moved files off. The file's description then stays with
        // no entry: it is counted as left, none as followed, and a search no longer finds it.
        r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--no-follow"),
                 QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(QStringLiteral("descriptions_followed")).toInt(), 0);
        QCOMPARE(r.json().value(QStringLiteral("descriptions_left")).toInt(), 1);
        QCOMPARE(descHits(), QStringList{});
    }

    // The test gives the file h the time 2001-02-03T04:05:06Z, while the other files carry the
    // time of the test run. Rows with an open --newer therefore add --name h, or the freshly
    // written files would be found too.
    void searchByDate_data() {
        QTest::addColumn<QStringList>("criteria");
        QTest::addColumn<QStringList>("paths");
        const QStringList h{"/h"};
        QTest::newRow("older than the next year") << QStringList{"--older", "2002-01-01"} << h;
        QTest::newRow("not newer than the next year")
            << QStringList{"--newer", "2002-01-01", "--name", "h"} << QStringList{};
        QTest::newRow("older: strictly before")
            << QStringList{"--older", "2001-02-03T04:05:06Z"} << QStringList{};
        // Together with the row before it this fixes the edge: --older leaves out the given second
        // itself, so h is found only from 04:05:07 on. The next row shows that --newer includes
        // the given second.
        QTest::newRow("older by a second") << QStringList{"--older", "2001-02-03T04:05:07Z"} << h;
        QTest::newRow("newer: from that second on")
            << QStringList{"--newer", "2001-02-03T04:05:06", "--name", "h"} << h;
        // 06:05:07 at +02:00 is 04:05:07 UTC, one second after h, so h is older. If the offset
        // were ignored the row would still match, as 06:05:07 is later still.
        QTest::newRow("an offset") << QStringList{"--older", "2001-02-03T06:05:07+02:00"} << h;
        // Both limits must hold at once. h lies between them, and the other files fall out at the
        // upper one, so no --name is needed.
        QTest::newRow("a span") << QStringList{"--newer", "2001-01-01", "--older", "2002-01-01"}
                                << h;
    }
    void searchByDate() {
        QFETCH(QStringList, criteria);
        QFETCH(QStringList, paths);
        // utimensat takes the access time first and the modification time second; both get the
        // same value. This has to happen before the catalogue, which stores the time it finds on
        // the file.
        const struct timespec times[2] = {{981173106, 0}, {981173106, 0}};  // 2001-02-03T04:05:06Z
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(m_tree + QStringLiteral("/h")).constData(),
                             times, 0),
                 0);
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const Run r = cli(QStringList{QStringLiteral("search")} + criteria +
                          QStringList{QStringLiteral("--json")});
        // As grep: nothing found is exit 1.
        QCOMPARE(r.exitCode, paths.isEmpty() ? 1 : 0);
        // An empty list is a valid expectation here, and the exit code above tells it from a run
        // that failed as bad usage.
        QCOMPARE(hitPaths(r), paths);
    }

    // The same moment must appear in the same form in the results of search and of tree: ISO 8601
    // in UTC with a "Z", to the second.
    void datesInJson() {
        const struct timespec times[2] = {{981173106, 0}, {981173106, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(m_tree + QStringLiteral("/h")).constData(),
                             times, 0),
                 0);
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        // The pattern "h" has no wildcards and so fits only the file of just that name. That is
        // why the first hit of the first volume can be taken without looking further.
        Run r = cli({QStringLiteral("search"), QStringLiteral("--glob"), QStringLiteral("h"),
                     QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject hit = r.json()
                                    .value(QStringLiteral("volumes"))
                                    .toArray()[0]
                                    .toObject()
                                    .value(QStringLiteral("hits"))
                                    .toArray()[0]
                                    .toObject();
        QCOMPARE(hit.value(QStringLiteral("mtime")).toString(),
                 QStringLiteral("2001-02-03T04:05:06Z"));
        r = cli({QStringLiteral("tree"), QStringLiteral("Disk"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        // Stays empty if the entry /h is not listed or has no time, and the comparison after the
        // loop then fails.
        QString treeTime;
        for (const QJsonValue& v : r.json().value(QStringLiteral("entries")).toArray()) {
            if (v.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/h"))
                treeTime = v.toObject().value(QStringLiteral("mtime")).toString();
        }
        QCOMPARE(treeTime, QStringLiteral("2001-02-03T04:05:06Z"));
        // Dates that cannot be read are refused as bad usage.
        r = cli(
            {QStringLiteral("search"), QStringLiteral("--older"), QStringLiteral("03/02/2001")});
        // A date with slashes could be read as day or month first. It is refused with exit 2, and
        // the message names the option it was given for.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--older"), r.err.constData());
    }

    // A catalog made before the dates: its table has no MTIME. It lists,
    // searches and exports as it did, and a new catalogue gives it dates.
    void aCatalogWithoutDates() {
        // The test compares two states of one volume: a table whose MTIME values are all NULL, and
        // the same table rebuilt without the column. Every command must print the same for both,
        // since either way there are no dates to show.
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("A/f.txt"),
                      QStringLiteral("letter")})
                     .exitCode,
                 0);
        const QString table = volumes()[0].toObject().value(QStringLiteral("table")).toString();
        const QString exported = path(QStringLiteral("export.txt"));
        // Covers reading commands in plain and JSON form. The export writes to a file, so its
        // bytes are collected separately once the loop is over.
        const QList<QStringList> commands{
            {"volumes", "--json"},          {"tree", "Disk", "-r", "--json"},
            {"tree", "Disk", "A"},          {"search", "--name", "f", "--json"},
            {"search", "--desc", "letter"}, {"search", "--glob", "*", "--volume", "Disk", "--json"},
            {"export", "Disk", exported}};
        // Gathers exit code, standard output and standard error of each command and then the
        // exported file. A single comparison of two such lists finds a difference in any of them,
        // and the position tells which command it was.
        auto outputs = [&] {
            QList<QByteArray> all;
            for (const QStringList& c : commands) {
                const Run r = cli(c);
                all << QByteArray::number(r.exitCode) + '\n' + r.out + r.err;
            }
            QFile f(exported);
            all << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("no export"));
            return all;
        };
        {
            // The inner block closes this connection before the program opens the same file.
            Database db = Database::open(m_db);
            db.execute(QStringLiteral("UPDATE %1 SET MTIME = NULL").arg(quoteIdentifier(table)));
        }
        const QList<QByteArray> undated = outputs();
        {
            // The table as the catalogue made it before the dates.
            Database db = Database::open(m_db);
            // The rebuild drops the original table, so it runs in one transaction. If a statement
            // fails, the catalog is not left with half of it done.
            Transaction tx(db);
            const QString t = quoteIdentifier(table);
            // The copy goes by position, so the columns of the SELECT stand in the order of the
            // CREATE TABLE. A single arg() fills every %1, and the table ends under its former
            // name, so the volume list still points to it.
            db.execute(QStringLiteral(
                           "CREATE TABLE old (INDEXKEY INTEGER PRIMARY KEY, NAME TEXT COLLATE "
                           "NOCASE, FILESIZE INTEGER, INDENTLEVEL INTEGER, PARENT INTEGER, ISDIR "
                           "INTEGER, HASCHILDREN INTEGER, EXTENSION TEXT COLLATE NOCASE, "
                           "DESCRIPTION TEXT COLLATE NOCASE, PATH TEXT COLLATE NOCASE); "
                           "INSERT INTO old SELECT INDEXKEY, NAME, FILESIZE, INDENTLEVEL, PARENT, "
                           "ISDIR, HASCHILDREN, EXTENSION, DESCRIPTION, PATH FROM %1; "
                           "DROP TABLE %1; ALTER TABLE old RENAME TO %1")
                           .arg(t));
            // Dropping a table in SQLite drops its indexes with it, so they are made again for the
            // renamed one before the commit.
            createVolumeIndexes(db, table);
            tx.commit();
            // Makes sure the column is really gone. Otherwise the comparison below would compare
            // two runs on the same kind of table and prove nothing.
            QVERIFY(!hasDateColumn(db, table));
        }
        QCOMPARE(outputs(), undated);
        // Entry 1 is the recursive JSON tree. Without a date the key is left out altogether, not
        // written as null or as an empty text.
        QVERIFY(!undated[1].contains("mtime"));
        // A date term finds nothing there: exit 1 as for any search without
        // hits, and no error.
        Run r = cli({QStringLiteral("search"), QStringLiteral("--older"),
                     QStringLiteral("2100-01-01"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.json().value(QStringLiteral("hit_count")).toInt(), 0);
        QVERIFY(r.err.isEmpty());

        // Catalogued again: dates, and the description kept.
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree}).exitCode, 0);
        {
            Database db = Database::open(m_db);
            // The new catalogue has put the column back, under the same table name as before.
            QVERIFY(hasDateColumn(db, table));
        }
        r = cli({QStringLiteral("tree"), QStringLiteral("Disk"), QStringLiteral("A"),
                 QStringLiteral("--json")});
        const QJsonArray entries = r.json().value(QStringLiteral("entries")).toArray();
        QVERIFY(!entries.isEmpty());
        for (const QJsonValue& v : entries)
            QVERIFY(v.toObject().value(QStringLiteral("mtime")).toString().endsWith('Z'));
        r = cli({QStringLiteral("search"), QStringLiteral("--older"), QStringLiteral("2100-01-01"),
                 QStringLiteral("--desc"), QStringLiteral("letter"), QStringLiteral("--json")});
        // Both criteria must hold: the file has a date before 2100 again, and the description
        // given before the table was rebuilt is still there.
        QCOMPARE(hitPaths(r), QStringList{"/A/f.txt"});
    }

    // Takes one volume through its later life: exported, renamed, deleted, and the file compacted
    // at the end.
    void exportRenameDelete() {
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const QString file = path(QStringLiteral("out.txt"));
        Run r = cli({QStringLiteral("export"), QStringLiteral("Disk"), file});
        QCOMPARE(r.exitCode, 0);
        // Byte for byte what the program's export writes.
        const QString table =
            QString::fromUtf8(cli({QStringLiteral("volumes"), QStringLiteral("--json")})
                                  .json()
                                  .value(QStringLiteral("volumes"))
                                  .toArray()[0]
                                  .toObject()
                                  .value(QStringLiteral("table"))
                                  .toString()
                                  .toUtf8());
        // The same volume is exported once more by calling ExportVolume in this process. It is the
        // reference for the file the program wrote.
        const QString direct = path(QStringLiteral("direct.txt"));
        {
            Database db = Database::open(m_db);
            QVERIFY(ExportVolume(db, {table, QStringLiteral("Disk"), direct}).status ==
                    ExportStatus::Written);
        }
        QFile a(file), b(direct);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray exported = a.readAll();
        QCOMPARE(exported, b.readAll());
        // Two empty files would be equal as well. The expected first words show that there was
        // something to compare.
        QVERIFY(exported.startsWith("Volume name:"));

        // The volume is found as "disk" although it is called "Disk". The new name holds an
        // apostrophe, and the delete further down finds the volume by it again.
        r = cli({QStringLiteral("rename"), QStringLiteral("disk"), QStringLiteral("Bob's disk")});
        QCOMPARE(r.exitCode, 0);
        r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.json()
                     .value(QStringLiteral("volumes"))
                     .toArray()[0]
                     .toObject()
                     .value(QStringLiteral("name"))
                     .toString(),
                 QStringLiteral("Bob's disk"));

        r = cli({QStringLiteral("delete"), QStringLiteral("Bob's disk")});
        QCOMPARE(r.exitCode, 0);
        r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.json().value(QStringLiteral("volumes")).toArray().size(), 0);
        {
            Database db = Database::open(m_db);
            // Deleting must remove the volume's own table from the database, not just its line in
            // the volume list.
            QVERIFY(!db.tableExists(table));
        }
        r = cli({QStringLiteral("compact")});
        QVERIFY2(r.exitCode == 0, r.err);
        // Files that compact made on the way are gone when it is done. Hidden ones are looked for
        // too, as a leftover need not show in an ordinary listing.
        QVERIFY(QDir(QFileInfo(m_db).absolutePath())
                    .entryList({QStringLiteral("cat.mdb.compact-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    }

    // More folders than letters: the least recently used letter is taken
    // back, a folder that comes back finds its volume by its marker, and the
    // last volume catalogued under a letter frees it when deleted.
    void thirtyFoldersShareTheLetters() {
        // There are 26 drive letters, so with 30 folders some must share a letter with an earlier
        // one.
        constexpr int kFolders = 30;
        for (int i = 1; i <= kFolders; ++i) {
            const QString folder = path(QStringLiteral("f%1").arg(i));
            writeFile(folder + QStringLiteral("/file%1.txt").arg(i), "x");
            const Run r = cli({QStringLiteral("catalog"), folder, QStringLiteral("--name"),
                               QStringLiteral("V%1").arg(i)});
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
        QJsonArray vols = volumes();
        QCOMPARE(vols.size(), kFolders);
        // The name of the table is what identifies V1 from here on. Its drive letter can change,
        // and does in this test.
        QString firstTable;
        for (const QJsonValue& v : vols) {
            if (v.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("V1"))
                firstTable = v.toObject().value(QStringLiteral("table")).toString();
        }
        QVERIFY(!firstTable.isEmpty());

        // f1's letter went to a later folder; f1 comes back as the same volume,
        // its description kept.
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("V1"), QStringLiteral("file1.txt"),
                      QStringLiteral("first")})
                     .exitCode,
                 0);
        // Given without --name: only the marker in f1 tells the program that this is V1. The
        // volume count below stays at 30, so no second entry was made.
        const Run again = cli({QStringLiteral("catalog"), path(QStringLiteral("f1")),
                               QStringLiteral("--keep-descriptions")});
        QVERIFY2(again.exitCode == 0, again.err.constData());
        vols = volumes();
        QCOMPARE(vols.size(), kFolders);
        QString drive;
        QStringList onDrive;
        for (const QJsonValue& v : vols) {
            if (v.toObject().value(QStringLiteral("table")).toString() == firstTable)
                drive = v.toObject().value(QStringLiteral("drive")).toString();
        }
        // The volume's drive begins with the letter, and the letter is the key in the settings.
        // After the new catalogue it must point to f1 again.
        QCOMPARE(driveSetting(drive.left(1)), std::optional<QString>(path(QStringLiteral("f1"))));
        // Collects the tables of all volumes listed under that drive, V1 among them. At least two
        // are needed for the loop below to show a difference between the last one and those before
        // it.
        for (const QJsonValue& v : vols) {
            if (v.toObject().value(QStringLiteral("drive")).toString() == drive)
                onDrive << v.toObject().value(QStringLiteral("table")).toString();
        }
        // The letter f1 has now was another folder's before.
        QVERIFY2(onDrive.size() >= 2, qPrintable(onDrive.join(' ')));
        Run r = cli({QStringLiteral("search"), QStringLiteral("--desc"), QStringLiteral("first"),
                     QStringLiteral("--json")});
        QCOMPARE(r.json().value(QStringLiteral("hit_count")).toInt(), 1);

        // Deleting the volumes under that letter frees it with the last one only.
        for (int i = 0; i < onDrive.size(); ++i) {
            // Deleted by table name, and in the order found, so the volume that goes last need not
            // be V1.
            r = cli({QStringLiteral("delete"), onDrive[i]});
            QVERIFY2(r.exitCode == 0, r.err.constData());
            const bool last = i + 1 == onDrive.size();
            QCOMPARE(r.out.contains("is free again"), last);
            // Once the last volume is gone, the key must still be in the file with an empty value.
            // The "?" stands in for a missing key and is not empty, so a removed line fails the
            // check in that round.
            QCOMPARE(driveSetting(drive.left(1)).value_or(QStringLiteral("?")).isEmpty(), last);
        }
        QCOMPARE(volumes().size(), kFolders - int(onDrive.size()));
        // The freed letter is the next new folder's.
        const QString newcomer = path(QStringLiteral("newcomer"));
        writeFile(newcomer + QStringLiteral("/n.txt"), "n");
        r = cli({QStringLiteral("catalog"), newcomer, QStringLiteral("--name"),
                 QStringLiteral("New"), QStringLiteral("--json")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("drive")).toString(), drive);
    }

    // A copy of a catalogued folder carries its marker: while the original
    // still holds it, the copy is refused (exit 1, nothing changed) with the
    // volume it claims and the two ways on; --new-id gives the copy a volume
    // of its own and leaves the original's marker alone.
    void aCopyCarriesTheMarker() {
        // Cataloguing the tree is what writes the marker file that the copy then takes over.
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Original")})
                     .exitCode,
                 0);
        const QString copy = path(QStringLiteral("copy"));
        QVERIFY(QDir().mkpath(copy));
        // Only h and the marker are copied. The folder thus claims to be the volume but holds 1 of
        // its 19 bytes, which is why the program says that it does not look like it.
        for (const QString& f : {QStringLiteral("h"), QStringLiteral("Kadrix.cat")})
            QVERIFY(QFile::copy(m_tree + QLatin1Char('/') + f, copy + QLatin1Char('/') + f));
        const QByteArray marker = [&] {
            QFile f(m_tree + QStringLiteral("/Kadrix.cat"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QString table = volumes()[0].toObject().value(QStringLiteral("table")).toString();
        // The bytes of the whole catalog file, to show after the refusal that nothing in it was
        // changed, not even something the volume list would not show.
        const QByteArray before = readCatalog();

        Run r = cli(
            {QStringLiteral("catalog"), copy, QStringLiteral("--name"), QStringLiteral("Copy")});
        QCOMPARE(r.exitCode, 1);
        // The message gives the folder with symbolic links resolved, so the test resolves its own
        // path as well. On a system whose temporary folder is reached through a link the two would
        // differ otherwise.
        QVERIFY2(r.err.startsWith("kadrix-cli: " + QDir(copy).canonicalPath().toUtf8() +
                                  " carries the marker of volume \"Original\" (table " +
                                  table.toUtf8() + "), but does not look like it"),
                 r.err.constData());
        QVERIFY2(r.err.contains("  The volume was last catalogued from " +
                                QDir(m_tree).canonicalPath().toUtf8() +
                                ", which still holds the same marker."),
                 r.err.constData());
        QVERIFY2(r.err.endsWith("\nkadrix-cli: catalogue it as that volume with --replace (its "
                                "catalogue is replaced, the descriptions kept as a re-catalogue "
                                "keeps them), or as a volume of its own with --new-id --name "
                                "NAME.\n"),
                 r.err.constData());
        QCOMPARE(readCatalog(), before);

        // The original itself, catalogued again from its own folder, is no question.
        r = cli({QStringLiteral("catalog"), m_tree});
        // The catalogue of the original must neither refuse nor print a warning: the copy
        // attempted before has left no trace that would raise the question again.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());

        r = cli({QStringLiteral("catalog"), copy, QStringLiteral("--new-id"),
                 QStringLiteral("--name"), QStringLiteral("Copy")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(volumes().size(), 2);
        QFile copied(copy + QStringLiteral("/Kadrix.cat"));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        // The copy has received a marker of its own, while the one in the original folder is still
        // the same byte for byte.
        QVERIFY(copied.readAll() != marker);
        QFile original(m_tree + QStringLiteral("/Kadrix.cat"));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), marker);
        // From now on the two are separate: each keeps its name.
        r = cli({QStringLiteral("catalog"), copy});
        // Given without a name or an option. The copy's new marker now leads to its own volume, so
        // the question does not come up a second time.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray());
        QStringList names;
        for (const QJsonValue& v : volumes())
            names << v.toObject().value(QStringLiteral("name")).toString();
        // Sorted, so that the comparison does not depend on the order in which the program lists
        // the volumes.
        names.sort();
        QCOMPARE(names, (QStringList{"Copy", "Original"}));
    }

    // Which medium is taken for the volume its marker names: the same folder
    // with files added is; a folder carrying a copy of the marker on another
    // tree is refused unless --replace or --new-id says what it is.
    void aClaimedVolumeIsWeighed_data() {
        // Each row picks the folder to catalogue, the options, and the state expected afterwards.
        // The last two columns count the hits for two descriptions inside the volume Disk.
        QTest::addColumn<bool>("onCopy");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("volumeCount");
        QTest::addColumn<bool>("firstUntouched");  // its tree as it was
        QTest::addColumn<int>("rootHits");         // "mine", on the root file h
        QTest::addColumn<int>("deeperHits");       // "letter", on A/f.txt (not on the copy)

        // The tree changes because of the added files, so the stored listing is expected to
        // differ. Both descriptions stay, as their entries are still there.
        QTest::newRow("the same folder, files added")
            << false << QStringList{} << 0 << 1 << false << 1 << 1;
        QTest::newRow("a copied marker") << true << QStringList{} << 1 << 1 << true << 1 << 1;
        // The copy takes the place of the first volume. It has a file h in its root, so "mine" is
        // kept, but it has no A/f.txt, so "letter" is no longer found.
        QTest::newRow("a copied marker, --replace")
            << true << QStringList{"--replace"} << 0 << 1 << false << 1 << 0;
        // The copy becomes a second volume, and the first one keeps its listing and both
        // descriptions.
        QTest::newRow("a copied marker, --new-id")
            << true << QStringList{"--new-id", "--name", "Copy"} << 0 << 2 << true << 1 << 1;
    }

    void aClaimedVolumeIsWeighed() {
        QFETCH(bool, onCopy);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(int, volumeCount);
        QFETCH(bool, firstUntouched);
        QFETCH(int, rootHits);
        QFETCH(int, deeperHits);
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("h"),
                      QStringLiteral("mine")})
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("A/f.txt"),
                      QStringLiteral("letter")})
                     .exitCode,
                 0);
        // The copy shares only h and the marker with the original and has a folder Z of its own,
        // so it cannot pass for the same tree.
        const QString copy = path(QStringLiteral("copy"));
        writeFile(copy + QStringLiteral("/Z/z.txt"), "z");
        QVERIFY(QFile::copy(m_tree + QStringLiteral("/h"), copy + QStringLiteral("/h")));
        QVERIFY(QFile::copy(m_tree + QStringLiteral("/Kadrix.cat"),
                            copy + QStringLiteral("/Kadrix.cat")));
        // These files are added after the catalogue and so are missing from the stored listing.
        // Without them a repeated catalogue of the original would give the same tree, and the
        // first row could not show that it was replaced.
        writeFile(m_tree + QStringLiteral("/A/new.txt"), "new");
        writeFile(m_tree + QStringLiteral("/more.txt"), "more");
        const QByteArray marker = readFileBytes(m_tree + QStringLiteral("/Kadrix.cat"));
        const QStringList treeArgs{QStringLiteral("tree"), QStringLiteral("Disk"),
                                   QStringLiteral("--recursive"), QStringLiteral("--json")};
        // Taken once the descriptions are set, so the comparison covers them along with names and
        // sizes. The whole JSON text is compared.
        const QByteArray treeBefore = cli(treeArgs).out;
        const QByteArray catalogBefore = readCatalog();

        const Run r = cli(QStringList{QStringLiteral("catalog"), onCopy ? copy : m_tree} + options);
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        QCOMPARE(r.err.contains("carries the marker of volume"), exitCode != 0);
        // Only a refused run has to leave the file as it was; the other rows write to it.
        if (exitCode != 0)
            QCOMPARE(readCatalog(), catalogBefore);
        QCOMPARE(volumes().size(), volumeCount);
        QCOMPARE(cli(treeArgs).out == treeBefore, firstUntouched);
        // Limited to the volume Disk, so a description in the copy's own volume would not be
        // counted here.
        const auto hits = [&](const char* text) {
            return cli({QStringLiteral("search"), QStringLiteral("--desc"),
                        QString::fromLatin1(text), QStringLiteral("--volume"),
                        QStringLiteral("Disk"), QStringLiteral("--json")})
                .json()
                .value(QStringLiteral("hit_count"))
                .toInt();
        };
        QCOMPARE(hits("mine"), rootHits);
        QCOMPARE(hits("letter"), deeperHits);
        // The original folder's marker is never touched; only --new-id
        // gives the copy one of its own.
        QCOMPARE(readFileBytes(m_tree + QStringLiteral("/Kadrix.cat")), marker);
        // Both sides are truth values: the copy's marker must still equal the original's unless
        // --new-id was among the options.
        QCOMPARE(readFileBytes(copy + QStringLiteral("/Kadrix.cat")) == marker,
                 !options.contains(QStringLiteral("--new-id")));
    }

    // The marker's name is taken by a symbolic link to a file outside the tree. If the new marker
    // were written through the link, it would overwrite that file. The link itself must be
    // replaced by a regular file instead.
    void newIdNeverFollowsALink() {
        const QString outside = path(QStringLiteral("outside.txt"));
        writeFile(outside, "keep me\r\n");
        QVERIFY(QFile::link(outside, m_tree + QStringLiteral("/Kadrix.cat")));
        const Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--new-id"),
                           QStringLiteral("--name"), QStringLiteral("Linked")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me\r\n"));
        QVERIFY(!QFileInfo(m_tree + QStringLiteral("/Kadrix.cat")).isSymLink());
        QVERIFY(QFileInfo(m_tree + QStringLiteral("/Kadrix.cat")).isFile());
    }

    // A folder cannot be replaced by the marker file. The command then fails with exit 1 before it
    // has entered a volume, since a volume without its marker could not be recognised later.
    void newIdRefusedWhenAFolderHasTheName() {
        QVERIFY(QDir().mkpath(m_tree + QStringLiteral("/Kadrix.cat")));
        const Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--new-id"),
                           QStringLiteral("--name"), QStringLiteral("X")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("kadrix-cli: Can't write a new marker file Kadrix.cat into "),
                 r.err.constData());
        QCOMPARE(volumes().size(), 0);
    }

    // new never replaces a catalog by accident; with --force the old file
    // stays as FILE.bak, and only once the new one is complete.
    void newDoesNotReplaceACatalogUnasked() {
        // The catalog gets one volume, so the counts below can tell the old file (1) from a newly
        // created one (0).
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const QString backup = m_db + QStringLiteral(".bak");
        Run r = cliNoDb({QStringLiteral("new"), m_db});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "kadrix-cli: " + m_db.toUtf8() +
                            " exists; nothing was written. Give --force to replace a catalog (it "
                            "is kept as " +
                            backup.toUtf8() + ", or the first free of cat.mdb.1.bak, ...).\n");
        QCOMPARE(volumes().size(), 1);
        QVERIFY(!QFile::exists(backup));

        // The template gone: the new file cannot be made, the old one stays.
        QVERIFY(QFile::rename(path(QStringLiteral("bin/dist.tpl")), path(QStringLiteral("tpl"))));
        // The backup is looked for as well as the volume: the old file must not have been moved
        // away before the new one was ready. No half-made cat.mdb.new file may be left either.
        r = cliNoDb({QStringLiteral("new"), m_db, QStringLiteral("--force")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(volumes().size(), 1);
        QVERIFY(!QFile::exists(backup));
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("cat.mdb.new*")}), QStringList());
        // The template goes back to its place, since the following calls are meant to succeed.
        QVERIFY(QFile::rename(path(QStringLiteral("tpl")), path(QStringLiteral("bin/dist.tpl"))));

        r = cliNoDb(
            {QStringLiteral("new"), m_db, QStringLiteral("--force"), QStringLiteral("--json")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The JSON result says where the old catalog went. Opening that file with --db shows that
        // it is still a complete catalog with its volume.
        QCOMPARE(r.json().value(QStringLiteral("backup")).toString(), backup);
        QCOMPARE(volumes().size(), 0);
        r = cliNoDb(
            {QStringLiteral("--db"), backup, QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray kept = r.json().value(QStringLiteral("volumes")).toArray();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Disk"));

        // Again: the first backup stays, the second catalog takes the next name.
        r = cliNoDb({QStringLiteral("new"), m_db, QStringLiteral("--force")});
        QCOMPARE(r.exitCode, 0);
        // cat.mdb.bak is taken, so this backup gets the number 1. It holds the empty catalog from
        // the step before, and the first backup still has its one volume.
        const QString second = m_dir->path() + QStringLiteral("/cat.mdb.1.bak");
        QCOMPARE(r.out, "Created " + m_db.toUtf8() + ". The catalog it replaced is kept as " +
                            second.toUtf8() + ".\n");
        r = cliNoDb(
            {QStringLiteral("--db"), backup, QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.json().value(QStringLiteral("volumes")).toArray().size(), 1);

        // --force on a file that is not there simply creates it.
        const QString fresh = path(QStringLiteral("fresh.mdb"));
        r = cliNoDb({QStringLiteral("new"), fresh, QStringLiteral("--force")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, "Created " + fresh.toUtf8() + ".\n");
        // There was nothing to keep, so no backup is made, and the message does not speak of one.
        QVERIFY(!QFile::exists(fresh + QStringLiteral(".bak")));
    }

    // new --force replaces a catalog alone: anything else at the place is
    // the user's mistake (exit 2) and stays as it was.
    void newForceRefusesWhatIsNoCatalog_data() {
        // The expected text is the part after the path. A folder is named as such, and any file
        // without a catalog in it gets the same words, whatever it is.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("a folder") << "folder" << QByteArray(" is a folder, not a catalog database");
        QTest::newRow("a JPEG") << "jpeg" << QByteArray(" is not a catalog database");
        QTest::newRow("a text file") << "text" << QByteArray(" is not a catalog database");
    }
    void newForceRefusesWhatIsNoCatalog() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, said);
        const QString target = path(QStringLiteral("photo.jpg"));
        // The length is stated because the bytes include NULs, the first one at index 4. Without
        // it the array would end there.
        const QByteArray bytes = kind == QLatin1String("jpeg")
                                     ? QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01", 14)
                                     : QByteArray("a line of text\n");
        // The folder gets a file inside, which shows at the end that the contents were left alone
        // and not only the folder itself.
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(target));
            writeFile(target + QStringLiteral("/inside.txt"), bytes);
        } else {
            writeFile(target, bytes);
        }
        // The names in the test's folder before the command. Compared again afterwards, they
        // reveal a backup or a temporary file left behind.
        const QStringList before =
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const Run r = cliNoDb({QStringLiteral("new"), target, QStringLiteral("--force")});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("kadrix-cli: " + target.toUtf8() + said), r.err.constData());
        QVERIFY2(r.err.contains("nothing was written"), r.err.constData());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QFile kept(kind == QLatin1String("folder") ? target + QStringLiteral("/inside.txt")
                                                   : target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
    }

    // What each name criterion finds: --name as the search window (files,
    // the name without its extension), --glob and --regex on the whole name
    // of files and folders, --files and --folders.
    void searchByName_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("paths");
        const QString beach = QStringLiteral("/2024/July/beach.jpg");
        const QString img = QStringLiteral("/2024/July/IMG.JPG");
        const QString notes = QStringLiteral("/2024/June notes.txt");
        const QString june = QStringLiteral("/2024/June");
        // --name takes its text literally, so the star is searched for as a character and no file
        // has one in its name.
        QTest::newRow("name is no pattern of whole names")
            << QStringList{"--name", "*.jpg"} << QStringList{};
        QTest::newRow("name finds files only")
            << QStringList{"--name", "June"} << QStringList{notes};
        QTest::newRow("glob with extension")
            << QStringList{"--glob", "*.jpg"} << QStringList{beach, img};
        // The order is part of the expectation: the file comes before the folder in the results,
        // unlike in a tree listing, which puts folders first.
        QTest::newRow("glob finds folders too")
            << QStringList{"--glob", "june*"} << QStringList{notes, june};
        QTest::newRow("glob, folders alone")
            << QStringList{"--glob", "june*", "--folders"} << QStringList{june};
        QTest::newRow("glob, files alone")
            << QStringList{"--glob", "june*", "--files"} << QStringList{notes};
        // beach.jpg fits as b, ea, "ch" for the star, then ".jpg". IMG.JPG fits as I, MG, nothing
        // for the star, then ".JPG". party.png has the right kind of extension but does not begin
        // with b or i.
        QTest::newRow("glob wildcards")
            << QStringList{"--glob", "[bi]??*.?p?"} << QStringList{beach, img};
        // The pattern must cover the whole name including the extension, so "beach" does not fit
        // beach.jpg; "beach*" would.
        QTest::newRow("glob is the whole name") << QStringList{"--glob", "beach"} << QStringList{};
        // The kind alone is enough of a criterion; no name has to be given with it.
        QTest::newRow("folders alone")
            << QStringList{"--folders"} << QStringList{"/2024", june, "/2024/July"};
        QTest::newRow("regex, any case")
            << QStringList{"--regex", "^(beach|img)\\."} << QStringList{beach, img};
        // The same expression as in the row before. With --case the lower-case "img" no longer
        // fits IMG.JPG.
        QTest::newRow("regex, case kept")
            << QStringList{"--regex", "^(beach|img)\\.", "--case"} << QStringList{beach};
        // The expression is not anchored and may match anywhere, here at the blank in "June
        // notes". The extension is a further condition that must hold as well.
        QTest::newRow("regex and extension")
            << QStringList{"--regex", "e n", "--ext", "txt"} << QStringList{notes};
    }
    // The catalogue has to succeed before the search, and the search is limited to that volume. No
    // hits are expected to end with exit 1, as in searchByDate.
    void searchByName() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, paths);
        cataloguePhotos();
        const Run r = cli(QStringList{QStringLiteral("search"), QStringLiteral("--volume"),
                                      QStringLiteral("Photos"), QStringLiteral("--json")} +
                          args);
        QVERIFY2(r.exitCode == (paths.isEmpty() ? 1 : 0), r.err.constData());
        QCOMPARE(hitPaths(r), paths);
    }

    void searchRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");
        // Only some refusals end with this hint. The rows spell out which, as the whole of
        // standard error is compared.
        const QByteArray tryHelp = "Try 'kadrix-cli --help'.\n";
        QTest::newRow("bad regex") << QStringList{"--regex", "(a"}
                                   << QByteArray(
                                          "kadrix-cli: --regex \"(a\": missing closing "
                                          "parenthesis\n");
        QTest::newRow("case without regex") << QStringList{"--glob", "a", "--case"}
                                            << QByteArray(
                                                   "kadrix-cli: --case applies to --regex "
                                                   "alone.\n");
        QTest::newRow("files and folders")
            << QStringList{"--files", "--folders"}
            << "kadrix-cli: --files and --folders exclude each other\n" + tryHelp;
        QTest::newRow("size not a number")
            << QStringList{"--min-mb", "abc"}
            << QByteArray("kadrix-cli: --min-mb: \"abc\" is not a number of megabytes.\n");
        QTest::newRow("no criteria")
            << QStringList{}
            << QByteArray("kadrix-cli: Must select at least one item to search...\n");
        QTest::newRow("empty name") << QStringList{"--name", ""}
                                    << QByteArray("kadrix-cli: Enter criteria for 'filename'...\n");
    }
    // Runs on the empty catalog from init(). The arguments alone are wrong, so the answer is exit
    // 2 with no output, and not the exit 1 of a search that finds nothing.
    void searchRefusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        const Run r = cli(QStringList{QStringLiteral("search")} + args);
        QCOMPARE(r.err, err);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
    }

    // JSON for scripts: real paths, whole names, sizes in bytes, ISO dates.
    void jsonCarriesRealPaths() {
        const QString photos = cataloguePhotos();
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("Photos"),
                      QStringLiteral("2024/July/IMG.JPG"), QStringLiteral("sunset")})
                     .exitCode,
                 0);
        Run r = cli({QStringLiteral("search"), QStringLiteral("--desc"), QStringLiteral("sunset"),
                     QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject hit = r.json()
                                    .value(QStringLiteral("volumes"))
                                    .toArray()[0]
                                    .toObject()
                                    .value(QStringLiteral("hits"))
                                    .toArray()[0]
                                    .toObject();
        // The whole object is compared, so a key added to or missing from a hit fails the test.
        // The date is taken from the file itself and brought to the form of the output: UTC, whole
        // seconds, with a "Z".
        const QJsonObject expected{
            {"volume", "Photos"},
            {"path", "/2024/July/IMG.JPG"},
            {"name", "IMG.JPG"},
            {"extension", "jpg"},
            {"is_dir", false},
            {"size", 3},
            {"description", "sunset"},
            {"display", "\\2024\\July\\IMG.JPG . . . (3 bytes)"},
            {"mtime", QFileInfo(photos + QStringLiteral("/2024/July/IMG.JPG"))
                          .lastModified()
                          .toUTC()
                          .toString(Qt::ISODate)}};
        QCOMPARE(hit, expected);

        r = cli({QStringLiteral("tree"), QStringLiteral("Photos"), QStringLiteral("2024"),
                 QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject folder = r.json().value(QStringLiteral("folder")).toObject();
        QCOMPARE(folder.value(QStringLiteral("path")).toString(), QStringLiteral("/2024"));
        // 4 bytes in July, 6 in June and 5 in the notes. The entries below then come with both
        // folders ahead of the file.
        QCOMPARE(folder.value(QStringLiteral("size")).toInteger(), 15);
        const QJsonArray entries = r.json().value(QStringLiteral("entries")).toArray();
        QStringList paths;
        for (const QJsonValue& e : entries)
            paths << e.toObject().value(QStringLiteral("path")).toString();
        QCOMPARE(paths, (QStringList{"/2024/July", "/2024/June", "/2024/June notes.txt"}));
        QCOMPARE(entries[0].toObject().value(QStringLiteral("is_dir")).toBool(), true);
        QCOMPARE(entries[2].toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("June notes.txt"));
        QCOMPARE(entries[2].toObject().value(QStringLiteral("size")).toInteger(), 5);

        r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        const QJsonObject vol = r.json().value(QStringLiteral("volumes")).toArray()[0].toObject();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"))
                     .match(vol.value(QStringLiteral("date")).toString())
                     .hasMatch(),
                 qPrintable(vol.value(QStringLiteral("date")).toString()));
        QCOMPARE(QDate::fromString(vol.value(QStringLiteral("date")).toString(), Qt::ISODate),
                 QDate::currentDate());
        // Sizes are whole numbers of bytes, never written as floating point.
        QVERIFY(!r.out.contains("e+"));
        // toInteger() gives 0 for a number that is not whole, so the two are equal only when the
        // size is a whole number of bytes.
        QVERIFY(vol.value(QStringLiteral("size")).toDouble() ==
                double(vol.value(QStringLiteral("size")).toInteger()));
    }

    // Each level is indented by two blanks, and the folder asked for stands in the first line with
    // its total. The rows vary depth, order and the form of the sizes on the same tree.
    void treeDepthSortAndBytes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one level, by name")
            << QStringList{"2024"}
            << QStringList{"2024 -- (15 bytes)", "  July -- (4 bytes)", "  June -- (6 bytes)",
                           "  June notes.txt -- (5 bytes)"};
        // Depth 2 adds the contents of July and June directly below each of them, before the next
        // entry of the upper level. Depth 0 in a later row leaves the folder's own line alone.
        QTest::newRow("two levels")
            << QStringList{"2024", "--depth", "2"}
            << QStringList{"2024 -- (15 bytes)",           "  July -- (4 bytes)",
                           "    beach.jpg -- (1 bytes)",   "    IMG.JPG -- (3 bytes)",
                           "  June -- (6 bytes)",          "    party.png -- (6 bytes)",
                           "  June notes.txt -- (5 bytes)"};
        QTest::newRow("all levels, -r")
            << QStringList{"2024/July", "-r"}
            << QStringList{"July -- (4 bytes)", "  beach.jpg -- (1 bytes)",
                           "  IMG.JPG -- (3 bytes)"};
        QTest::newRow("the folder alone")
            << QStringList{"2024", "--depth", "0"} << QStringList{"2024 -- (15 bytes)"};
        QTest::newRow("by size, largest first")
            << QStringList{"2024/July", "--sort", "size-za"}
            << QStringList{"July -- (4 bytes)", "  IMG.JPG -- (3 bytes)",
                           "  beach.jpg -- (1 bytes)"};
        // --bytes prints the bare number instead of "(4 bytes)", which is easier for a script to
        // read.
        QTest::newRow("plain bytes")
            << QStringList{"2024/July", "--bytes", "--sort", "name-za"}
            << QStringList{"July -- 4", "  IMG.JPG -- 3", "  beach.jpg -- 1"};
    }
    void treeDepthSortAndBytes() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, lines);
        cataloguePhotos();
        const Run r = cli(QStringList{QStringLiteral("tree"), QStringLiteral("Photos")} + args);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The output ends with a line break, and skipping empty parts keeps that from counting as
        // one more line.
        QCOMPARE(QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    }

    // In JSON the tree is a flat list, and the level says how deep an entry lies below the folder
    // asked for. A folder is followed by its contents before its next neighbour comes, so the
    // nesting can be rebuilt from the levels in one pass.
    void treeRecursiveJsonHasLevels() {
        cataloguePhotos();
        const Run r = cli({QStringLiteral("tree"), QStringLiteral("Photos"), QStringLiteral("-r"),
                           QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        QStringList got;
        for (const QJsonValue& e : r.json().value(QStringLiteral("entries")).toArray()) {
            got << QStringLiteral("%1 %2")
                       .arg(e.toObject().value(QStringLiteral("level")).toInt())
                       .arg(e.toObject().value(QStringLiteral("path")).toString());
        }
        QCOMPARE(got, (QStringList{"1 /2024", "2 /2024/July", "3 /2024/July/beach.jpg",
                                   "3 /2024/July/IMG.JPG", "2 /2024/June", "3 /2024/June/party.png",
                                   "2 /2024/June notes.txt"}));
    }

    // Each row is wrong in one argument only, and the volume it names exists. The refusals tell
    // what would be accepted, so the list of sort modes in the message has to change along with
    // the modes.
    void treeRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("sort mode unknown")
            << QStringList{"--sort", "date"}
            << QByteArray(
                   "kadrix-cli: --sort takes one of name-az, name-za, size-az, size-za, "
                   "extension-az, extension-za, not \"date\".\n");
        QTest::newRow("depth not a number")
            << QStringList{"--depth", "deep"}
            << QByteArray(
                   "kadrix-cli: --depth takes a number of levels (0 or more), not "
                   "\"deep\".\n");
        QTest::newRow("depth and -r")
            << QStringList{"--depth", "2", "-r"}
            << QByteArray(
                   "kadrix-cli: --depth and --recursive exclude each other\nTry "
                   "'kadrix-cli --help'.\n");
    }
    void treeRefusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, err);
        cataloguePhotos();
        const Run r = cli(QStringList{QStringLiteral("tree"), QStringLiteral("Photos")} + args);
        QCOMPARE(r.err, err);
        QCOMPARE(r.exitCode, 2);
    }

    // Every message of the program names it first, the design's own texts too.
    void messagesNameTheProgram_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");
        // Rows with exit 2 are mistakes in the command line. The one with exit 1 is a proper
        // command whose volume does not exist.
        QTest::newRow("no criteria")
            << QStringList{"search"} << 2
            << QByteArray("kadrix-cli: Must select at least one item to search...\n");
        QTest::newRow("empty extension")
            << QStringList{"search", "--ext", ""} << 2
            << QByteArray("kadrix-cli: Enter criteria for 'extension'...\n");
        QTest::newRow("first catalogue without a name")
            << QStringList{"catalog", "FOLDER"} << 2
            << QByteArray(
                   "kadrix-cli: No volume description entered.  Won't catalog volume.\n"
                   "kadrix-cli: a volume new to the catalog needs a name: kadrix-cli "
                   "catalog FOLDER --name NAME\n");
        QTest::newRow("no such volume") << QStringList{"tree", "nosuch"} << 1
                                        << QByteArray(
                                               "kadrix-cli: no volume named \"nosuch\" in "
                                               "the catalog.\n");
        QTest::newRow("help for no command")
            << QStringList{"help", "frob"} << 2
            << QByteArray("kadrix-cli: no command \"frob\". Try 'kadrix-cli --help'.\n");
    }
    void messagesNameTheProgram() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        // The rows are made before init() has set up the tree for the test, so they cannot hold
        // its path and use a word in its place. Only the arguments are replaced: the FOLDER in the
        // expected message is printed by the program itself.
        args.replaceInStrings(QStringLiteral("FOLDER"), m_tree);
        const Run r = cli(args);
        QCOMPARE(r.err, err);
        QCOMPARE(r.exitCode, exitCode);
    }

    // help, -h, --help before or after a command, and --version.
    void helpForms() {
        // The text of --help is the reference, and the two other ways of asking must give exactly
        // the same.
        const Run usage = cliNoDb({QStringLiteral("--help")});
        QCOMPARE(cliNoDb({QStringLiteral("-h")}).out, usage.out);
        QCOMPARE(cliNoDb({QStringLiteral("help")}).out, usage.out);
        QVERIFY(usage.out.contains("'kadrix-cli help COMMAND' or 'kadrix-cli COMMAND --help'"));
        const Run tree = cliNoDb({QStringLiteral("help"), QStringLiteral("tree")});
        QCOMPARE(tree.exitCode, 0);
        QVERIFY2(tree.out.startsWith("Usage: kadrix-cli [--db FILE]\n  tree VOLUME [PATH] "
                                     "[--depth N | --recursive] [--sort MODE] [--bytes]\n"),
                 tree.out.constData());
        QVERIFY(tree.out.contains("\nOptions:\n  --depth N    N levels below the folder"));
        QVERIFY(tree.out.contains("\n  --recursive  every level below the folder (also -r)\n"));
        // The option may stand on either side of the command and in its short form. All three must
        // give what "help tree" gave.
        for (const QStringList& args : {QStringList{"tree", "--help"}, QStringList{"tree", "-h"},
                                        QStringList{"--help", "tree"}})
            QCOMPARE(cliNoDb(args).out, tree.out);
        const Run search = cliNoDb({QStringLiteral("search"), QStringLiteral("--help")});
        QVERIFY(search.out.contains(
            "  --name TEXT          files whose name without its extension holds TEXT\n"));
        QVERIFY(
            search.out.contains("  --glob PATTERN       whole names with extension, files and "
                                "folders"));
        const Run version = cliNoDb({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QByteArray("kadrix-cli (Kadrix Pro) Version 1.01\n"));
        // None of these calls passed --db, so the program's own catalog would have been made here
        // if asking for help opened it.
        QVERIFY(!QFile::exists(path(QStringLiteral("bin/Kadrix.mdb"))));
    }

    // "-" as the file name means standard output. What arrives there must equal the exported file
    // byte for byte, so no message may be mixed in.
    void exportToStandardOutput() {
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const QString file = path(QStringLiteral("listing.txt"));
        QCOMPARE(cli({QStringLiteral("export"), QStringLiteral("Disk"), file}).exitCode, 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Run r = cli({QStringLiteral("export"), QStringLiteral("Disk"), QStringLiteral("-")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, f.readAll());
        QVERIFY(r.err.isEmpty());
        // No file is made under the name "-" in the test's folder, and no kadrix-*.txt stays
        // beside the program.
        QVERIFY(!QFile::exists(path(QStringLiteral("-"))));
        QCOMPARE(QDir(path(QStringLiteral("bin"))).entryList({QStringLiteral("kadrix-*.txt")}),
                 QStringList());
    }

    // A name another volume has is refused (exit 1), naming that volume:
    // from then on the name alone would fit both. Nothing is written.
    void renameToATakenNameIsRefused() {
        // A second folder is needed because the same tree catalogued again would be the same
        // volume.
        const QString other = path(QStringLiteral("other"));
        writeFile(other + QStringLiteral("/x.txt"), "x");
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Work")})
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("catalog"), other, QStringLiteral("--name"),
                      QStringLiteral("Other")})
                     .exitCode,
                 0);
        QString workTable;
        for (const QJsonValue& v : volumes()) {
            if (v.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("Work"))
                workTable = v.toObject().value(QStringLiteral("table")).toString();
        }
        // The file is closed between the two reads. Opening it again starts from the beginning and
        // sees what the program wrote, if it wrote anything.
        QFile f(m_db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // "work" clashes with "Work", because names are compared without case. The message gives
        // the name as the other volume has it, and its table.
        Run r = cli({QStringLiteral("rename"), QStringLiteral("Other"), QStringLiteral("work")});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, "kadrix-cli: cannot rename \"Other\" to \"work\": volume \"Work\" (table " +
                            workTable.toUtf8() + ") has that name already; nothing was changed.\n");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();
        QStringList names;
        for (const QJsonValue& v : volumes())
            names << v.toObject().value(QStringLiteral("name")).toString();
        names.sort(Qt::CaseInsensitive);
        QCOMPARE(names, (QStringList{"Other", "Work"}));
        // A name no other volume has, and a volume's own name in other case, are given.
        r = cli({QStringLiteral("rename"), workTable, QStringLiteral("Main")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        // A volume does not clash with itself, so changing only the capitals of its name is
        // allowed.
        r = cli({QStringLiteral("rename"), QStringLiteral("Main"), QStringLiteral("MAIN")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
    }

    // A writing command that fails (its volume is not there, or the new name
    // is taken) leaves the catalog as it was, byte for byte and its time:
    // for a catalog in write-ahead mode and an older one in rollback mode,
    // which a writing open would switch.
    void failingWriteCommandsLeaveTheCatalog_data() {
        QTest::addColumn<bool>("rollbackMode");
        QTest::addColumn<QStringList>("args");
        // Four commands in each of two journal modes make eight rows. The mode goes into the row's
        // name so that a failure tells which of them it was.
        for (const bool rollback : {false, true}) {
            const QString mode =
                rollback ? QStringLiteral("rollback mode: ") : QStringLiteral("write-ahead: ");
            QTest::newRow(qPrintable(mode + "rename of a missing volume"))
                << rollback << QStringList{"rename", "Nope", "X"};
            QTest::newRow(qPrintable(mode + "delete of a missing volume"))
                << rollback << QStringList{"delete", "Nope"};
            QTest::newRow(qPrintable(mode + "describe in a missing volume"))
                << rollback << QStringList{"describe", "Nope", "h", "note"};
            QTest::newRow(qPrintable(mode + "rename to a taken name"))
                << rollback << QStringList{"rename", "Disk", "other"};
        }
    }
    void failingWriteCommandsLeaveTheCatalog() {
        QFETCH(bool, rollbackMode);
        QFETCH(QStringList, args);
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const QString other = path(QStringLiteral("other"));
        writeFile(other + QStringLiteral("/x.txt"), "x");
        QCOMPARE(cli({QStringLiteral("catalog"), other, QStringLiteral("--name"),
                      QStringLiteral("Other")})
                     .exitCode,
                 0);
        // The journal mode is stored in the database file, so it stays in force after this
        // connection is closed at the end of the block.
        if (rollbackMode) {
            Database db = Database::open(m_db);
            db.execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
        }
        // The file's bytes together with its modification time down to the nanosecond. The time
        // also catches a write that puts the same bytes back.
        const auto snapshot = [&] {
            QFile f(m_db);
            struct stat st {};
            const bool read = f.open(QIODevice::ReadOnly) &&
                              ::stat(QFile::encodeName(m_db).constData(), &st) == 0;
            return std::pair(
                read ? f.readAll() : QByteArray(),
                std::pair(std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)));
        };
        const auto before = snapshot();
        // If reading fails, the bytes come back empty, and two failed snapshots would look alike.
        // This makes sure that the first one is real.
        QVERIFY(!before.first.isEmpty());
        // File times move in steps of some milliseconds on many systems. The pause makes sure that
        // a write by the command would get a different time.
        QTest::qWait(20);
        const Run r = cli(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(snapshot() == before);
        // A file ending in -wal would show that the catalog was opened for writing and switched to
        // write-ahead logging.
        QVERIFY(!QFile::exists(m_db + QStringLiteral("-wal")));
    }

    // Two volumes whose names differ only in case. Cataloguing accepts the second one, but a
    // command that finds its volume by that name cannot decide between them and must not delete
    // either.
    void aNameThatFitsSeveralVolumesIsAnError() {
        const QString other = path(QStringLiteral("other"));
        writeFile(other + QStringLiteral("/x.txt"), "x");
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Same")})
                     .exitCode,
                 0);
        QCOMPARE(cli({QStringLiteral("catalog"), other, QStringLiteral("--name"),
                      QStringLiteral("same")})
                     .exitCode,
                 0);
        const Run r = cli({QStringLiteral("delete"), QStringLiteral("SAME")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("fits several volumes"));
        // Both candidates are listed with their tables, which gives the user a way to name just
        // one of them.
        QCOMPARE(r.err.count("(table "), 2);
        QCOMPARE(cli({QStringLiteral("volumes"), QStringLiteral("--json")})
                     .json()
                     .value(QStringLiteral("volumes"))
                     .toArray()
                     .size(),
                 2);
    }

    // Each row must be refused for its form alone. The "Disk" in one of them does not exist in
    // this catalog, and still the exit code is 2 and not the 1 of a missing volume, so the
    // arguments are checked before the volume is looked up.
    void badUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("unknown option") << QStringList{"volumes", "--colour"};
        QTest::newRow("missing value") << QStringList{"search", "--name"};
        QTest::newRow("missing argument") << QStringList{"export", "Disk"};
        QTest::newRow("extra argument") << QStringList{"volumes", "extra"};
        QTest::newRow("both sizes") << QStringList{"search", "--max-mb", "1", "--min-mb", "2"};
        QTest::newRow("no criteria") << QStringList{"search"};
        QTest::newRow("size not a number") << QStringList{"search", "--max-mb", "lots"};
        QTest::newRow("option of another command") << QStringList{"volumes", "--keep-descriptions"};
    }
    void badUsage() {
        QFETCH(QStringList, args);
        const Run r = cli(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
        QVERIFY(r.out.isEmpty());
    }

    // The forms the command line takes, and the exact words of its refusals.
    void argumentForms_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");
        const QByteArray tryHelp = "Try 'kadrix-cli --help'.\n";
        // Short options count only where they are known, and an option that takes a value takes
        // the next word whatever it looks like. The rows fix these rules one by one, and the
        // volume Disk exists in all of them.
        QTest::newRow("value after =") << QStringList{"search", "--name=f"} << 0 << QByteArray();
        // --name takes "--json" as the text to look for. The test adds the file x--json.txt, so
        // the search has a hit and exits with 0.
        QTest::newRow("a value may look like an option")
            << QStringList{"search", "--name", "--json"} << 0 << QByteArray();
        QTest::newRow("one dash is an argument")
            << QStringList{"tree", "Disk", "-x"} << 1
            << QByteArray("kadrix-cli: no entry \"-x\" in volume \"Disk\".\n");
        // After "--" everything is an argument, so "--json" is taken as a path in the volume. Not
        // finding it is exit 1, no longer a mistake in the options.
        QTest::newRow("no options after --")
            << QStringList{"tree", "Disk", "--", "--json"} << 1
            << QByteArray("kadrix-cli: no entry \"--json\" in volume \"Disk\".\n");
        QTest::newRow("-x is no option")
            << QStringList{"-x"} << 2
            << QByteArray("kadrix-cli: unknown command \"-x\". Try 'kadrix-cli --help'.\n");
        QTest::newRow("unknown option as typed")
            << QStringList{"volumes", "--colour=red", "--size"} << 2
            << "kadrix-cli: unknown option --colour=red\n" + tryHelp;
        QTest::newRow("flag with a value") << QStringList{"volumes", "--json=1"} << 2
                                           << "kadrix-cli: unknown option --json=1\n" + tryHelp;
        QTest::newRow("no value") << QStringList{"tree", "Disk", "--rtf"} << 2
                                  << "kadrix-cli: option --rtf needs a value\n" + tryHelp;
        // The line has two mistakes, an argument too many and an option that does not belong to
        // the command. The number of arguments is the one reported.
        QTest::newRow("arguments counted first")
            << QStringList{"volumes", "x", "--name", "y"} << 2
            << "kadrix-cli: wrong number of arguments for volumes\n" + tryHelp;
        // Three options do not belong here, and the message names --desc, which comes last. So the
        // order of checking is the program's own and not that of the command line, and options
        // with a value are checked before flags.
        QTest::newRow("other commands' options, values first")
            << QStringList{"volumes", "--keep-descriptions", "--rtf", "r", "--desc", "d"} << 2
            << "kadrix-cli: --desc does not apply to volumes\n" + tryHelp;
        // --name has taken "--desc" as its value. Only --name is left to complain about, unlike in
        // the row before.
        QTest::newRow("a value taken by another command's option")
            << QStringList{"volumes", "--name", "--desc"} << 2
            << "kadrix-cli: --name does not apply to volumes\n" + tryHelp;
        // The two options stand the other way round than in the message, whose wording does not
        // depend on the order typed.
        QTest::newRow("sizes in either order")
            << QStringList{"search", "--min-mb", "2", "--max-mb", "1"} << 2
            << "kadrix-cli: --max-mb and --min-mb exclude each other\n" + tryHelp;
    }
    void argumentForms() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        // A file for the value that looks like an option to find.
        writeFile(m_tree + QStringLiteral("/x--json.txt"), "j");
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const Run r = cli(args);
        QCOMPARE(r.err, err);
        QCOMPARE(r.exitCode, exitCode);
        // Output and failure exclude each other: a run that succeeds prints something, and one
        // that fails prints nothing on standard output.
        QCOMPARE(r.out.isEmpty(), exitCode != 0);
    }

    // The option works with "=" before the command and with a separate value after it. The path in
    // the JSON shows that this catalog was used and not the default one.
    void databaseOptionForms() {
        for (const QStringList& args : {QStringList{"--db=" + m_db, "volumes", "--json"},
                                        QStringList{"volumes", "--json", "--db", m_db}}) {
            const Run r = cliNoDb(args);
            QVERIFY2(r.exitCode == 0, r.err);
            QCOMPARE(r.json().value(QStringLiteral("database")).toString(), m_db);
        }
        // Given twice it is refused, not the last one taken.
        const Run twice =
            cliNoDb({"--db", path(QStringLiteral("none.mdb")), "volumes", "--db", m_db});
        // The first path does not exist. Exit 2 shows that the command line was refused before
        // either database was opened.
        QCOMPARE(twice.exitCode, 2);
        QVERIFY2(twice.err.startsWith("kadrix-cli: --db given more than once\n"), twice.err);
        QVERIFY(!QFile::exists(path(QStringLiteral("bin/Kadrix.mdb"))));
    }

    // Folders left out are counted and, with --verbose, named; the sizes
    // above them are marked unknown rather than stored short.
    void unreadableFoldersReported() {
        if (::geteuid() == 0)
            QSKIP("root reads every folder; runs in the unprivileged test pass");
        writeFile(m_tree + QStringLiteral("/A/closed/secret"), "12345");
        const QString closed = m_tree + QStringLiteral("/A/closed");
        // With write permission only, the folder can neither be listed nor entered by an ordinary
        // user. Root is not bound by this, hence the skip above.
        QVERIFY(QFile::setPermissions(closed, QFileDevice::WriteOwner));
        const Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                           QStringLiteral("T"), QStringLiteral("--verbose")});
        // Done before the checks, because a failing one leaves the function at once, and the
        // temporary folder could then not be removed.
        QFile::setPermissions(
            closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A folder left out does not make the catalogue fail. The message counts it on standard
        // output, and --verbose names it on standard error.
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.trimmed().endsWith("1 folder could not be read."), r.out.constData());
        QVERIFY2(r.err.contains(":\\A\\closed\\"), r.err.constData());
        const Run tree =
            cli({QStringLiteral("tree"), QStringLiteral("T"), QStringLiteral("--json")});
        QCOMPARE(tree.exitCode, 0);
        QMap<QString, qint64> sizes;
        for (const QJsonValue& e : tree.json().value(QStringLiteral("entries")).toArray()) {
            const QJsonObject o = e.toObject();
            sizes[o.value(QStringLiteral("name")).toString()] =
                o.value(QStringLiteral("size")).toInteger();
        }
        // A holds the closed folder, so its total cannot be known. It is stored as -1, not as the
        // 15 bytes that could be read. C has nothing closed beneath it and keeps its 3.
        QCOMPARE(sizes.value(QStringLiteral("A")), qint64(-1));  // unknown
        QCOMPARE(sizes.value(QStringLiteral("C")), qint64(3));
    }

    // A file that could be listed but not examined has an unknown size: it
    // is found by name, never as "at most" some size.
    void unknownSizesInSearch() {
        if (::geteuid() == 0)
            QSKIP("root reads every folder; runs in the unprivileged test pass");
        writeFile(m_tree + QStringLiteral("/listed/hidden.txt"), "123");
        const QString listed = m_tree + QStringLiteral("/listed");
        // Read without execute permission lets the folder be listed, but the files in it cannot be
        // examined. So the name hidden.txt is known and its size is not.
        QVERIFY(QFile::setPermissions(listed, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const Run r =
            cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"), QStringLiteral("T")});
        QFile::setPermissions(
            listed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(r.exitCode, 0);
        auto hits = [&](QStringList extra) {
            const Run s = cli(QStringList{QStringLiteral("search"), QStringLiteral("--name"),
                                          QStringLiteral("hidden"), QStringLiteral("--json")} +
                              extra);
            return s.json().value(QStringLiteral("hit_count")).toInt();
        };
        // Found by its name, but by neither size limit. Even "at least 0" does not take it, since
        // an unknown size is no size that could be compared.
        QCOMPARE(hits({}), 1);
        QCOMPARE(hits({QStringLiteral("--max-mb"), QStringLiteral("1")}), 0);
        QCOMPARE(hits({QStringLiteral("--min-mb"), QStringLiteral("0")}), 0);
    }

    // A full disk fails the export and the result file saying so plainly,
    // with a non-zero exit, whether the write or the flush sees it.
    void fullDiskNamesTheReason() {
        const QString full = path(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(full));
        const QByteArray mount = QFile::encodeName(full);
        // Needs root for the mount. The file system holds a single block of 4096 bytes, which the
        // padding file below fills completely.
        if (::geteuid() != 0 ||
            QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=4k", "tmpfs", full}) != 0)
            QSKIP("needs a small tmpfs mounted (root)");
        writeFile(full + QStringLiteral("/pad"), QByteArray(4096, 'x'));
        QCOMPARE(
            cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"), QStringLiteral("T")})
                .exitCode,
            0);
        const Run search =
            cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("f"),
                 QStringLiteral("--rtf"), full + QStringLiteral("/r.rtf")});
        const Run exported =
            cli({QStringLiteral("export"), QStringLiteral("T"), full + QStringLiteral("/e.txt")});
        // Both commands have run by now. Unmounting comes before their checks, so a failing check
        // does not leave the file system mounted in the folder that cleanup() removes.
        QProcess::execute(QStringLiteral("umount"), {full});
        for (const Run& r : {search, exported}) {
            QCOMPARE(r.exitCode, 1);
            // The message must contain the path of the output and the plain reason, whichever of
            // the two commands failed.
            QVERIFY2(r.err.contains(mount) && r.err.contains("the disk is full"),
                     r.err.constData());
        }
    }

    // A device named as the output is written as it is, never replaced by a
    // file, and its failure is reported, naming the file once.
    void deviceOutputIsNotReplaced() {
        // On Linux every write to /dev/full fails as if the disk were full. An ordinary user can
        // use it directly, since he could not replace it by mistake.
        QString device = QStringLiteral("/dev/full");
        if (::geteuid() == 0) {
            // Our own node, so that a fault could only replace that one.
            device = path(QStringLiteral("full"));
            // Character device 1, 7 is the number of /dev/full, so this node behaves the same way
            // but lies in the test's own folder.
            if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
                QSKIP("cannot make a device node here");
        }
        struct stat before {};
        // Confirms that the output is a character device before the commands run. The check is
        // repeated after them: had the program written a new file and renamed it over the target,
        // a regular file would be there.
        QVERIFY(::stat(QFile::encodeName(device).constData(), &before) == 0 &&
                S_ISCHR(before.st_mode));
        QCOMPARE(
            cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"), QStringLiteral("T")})
                .exitCode,
            0);
        const Run search = cli({QStringLiteral("search"), QStringLiteral("--name"),
                                QStringLiteral("f"), QStringLiteral("--rtf"), device});
        const Run exported = cli({QStringLiteral("export"), QStringLiteral("T"), device});
        for (const Run& r : {search, exported}) {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("the disk is full"), r.err.constData());
            // The path must appear once only, so the message is not put together from two parts
            // that both name the file.
            QCOMPARE(r.err.count(QFile::encodeName(device)), 1);
            struct stat after {};
            QVERIFY(::stat(QFile::encodeName(device).constData(), &after) == 0);
            QVERIFY(S_ISCHR(after.st_mode));
        }
    }

    // A name holding "\\" is reached with "/" as the only separator.
    void backslashInANameCanBeNamed() {
        // On Linux a backslash is an ordinary character in a name. The first file lies in one
        // folder called "a\b", the second in a folder b inside a. Their sizes of 2 and 4 bytes
        // tell below which of them was reached.
        writeFile(m_tree + QStringLiteral("/a\\b/c.txt"), "12");
        writeFile(m_tree + QStringLiteral("/a/b/c.txt"), "1234");
        QCOMPARE(
            cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"), QStringLiteral("T")})
                .exitCode,
            0);
        const Run one = cli({QStringLiteral("tree"), QStringLiteral("T"),
                             QStringLiteral("/a\\b/c.txt"), QStringLiteral("--json")});
        QCOMPARE(one.exitCode, 0);
        // The path contains a "/", so the backslash belongs to the name and the 2-byte file is
        // found.
        QCOMPARE(one.json().value("folder").toObject().value("size").toInteger(), qint64(2));
        // Without a "/", "\\" still separates.
        const Run other = cli({QStringLiteral("tree"), QStringLiteral("T"),
                               QStringLiteral("a\\b\\c.txt"), QStringLiteral("--json")});
        QCOMPARE(other.exitCode, 0);
        QCOMPARE(other.json().value("folder").toObject().value("size").toInteger(), qint64(4));
        QCOMPARE(cli({QStringLiteral("describe"), QStringLiteral("T"), QStringLiteral("/a\\b"),
                      QStringLiteral("odd")})
                     .exitCode,
                 0);
        // One "/" at the end is enough to make the backslash part of the name, so a folder at the
        // top can be reached as well. The description set just above shows that it is the right
        // one.
        const Run folder = cli({QStringLiteral("tree"), QStringLiteral("T"),
                                QStringLiteral("a\\b/"), QStringLiteral("--json")});
        QCOMPARE(folder.json().value("folder").toObject().value("description").toString(),
                 QStringLiteral("odd"));
    }

    // A catalog the program cannot use is named with the reason in plain
    // words: never the statement or the engine's own text.
    void storeFailuresInPlainWords() {
        {
            Database db = Database::open(m_db);
            // The file remains a good SQLite database with a table of the expected name, so it
            // opens. The failure comes only when a command asks for columns that are not there.
            db.execute(QStringLiteral("DROP TABLE \"Index\""));
            db.execute(QStringLiteral("CREATE TABLE \"Index\" (name TEXT)"));
        }
        for (const QStringList& args :
             {QStringList{"volumes"}, QStringList{"search", "--name", "x"}}) {
            const Run r = cli(args);
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QFile::encodeName(m_db)), r.err.constData());
            // These would be pieces of SQLite's own error text and of the statement that failed.
            QVERIFY2(!r.err.contains("no such column") && !r.err.contains("SELECT"),
                     r.err.constData());
        }
    }

    // A catalog that cannot be written is said to be so, naming it once, not
    // reported as in use; nothing is replaced.
    void compactionOfAReadOnlyCatalog() {
        if (::geteuid() == 0)
            QSKIP("root writes any file; runs in the unprivileged test pass");
        const QString folder = path(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        const QString db = folder + QStringLiteral("/cat.mdb");
        QVERIFY(QFile::copy(m_db, db));
        // Two cases: first only the file is write-protected, then its folder too, where not even a
        // temporary file can be made beside it.
        for (const bool folderToo : {false, true}) {
            QVERIFY(QFile::setPermissions(db, QFileDevice::ReadOwner));
            if (folderToo)
                QVERIFY(
                    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            const QByteArray before = [&] {
                QFile f(db);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }();
            const Run r = cliNoDb({QStringLiteral("--db"), db, QStringLiteral("compact")});
            // The folder becomes writable again right after the run and before the checks. The
            // file stays read-only and is still replaceable in that folder, so its bytes at the
            // end show that the command did not replace it.
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(!r.err.contains("in use") && !r.err.contains("attempt to write"),
                     r.err.constData());
            QCOMPARE(r.err.count(QFile::encodeName(db)), 1);
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
    }

    // Compares larger pieces of the text with their line breaks and indentation. A new command or
    // option therefore changes the expected text here, as it moves the wrapped lines.
    void helpIsMadeFromTheCommandTable() {
        const Run help = cliNoDb({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.err.isEmpty());
        QVERIFY(help.out.startsWith(
            "Usage: kadrix-cli [--db FILE] COMMAND [ARGUMENTS] [--json]\n"
            "\nCommands:\n  catalog FOLDER [--name NAME] "
            "[--keep-descriptions | --drop-descriptions]\n          [--new-id | --replace] "
            "[--no-follow] [--verbose] [--hash | --rehash]\n          [--archives] [--metadata] "
            "[--readers N] [--exclude GLOB]\n                           catalogue"));
        // Each piece is looked for on its own, so a failure names the one that is missing. They
        // need not follow each other directly.
        for (const QByteArray& lines : {
                 QByteArray("\n  tree VOLUME [PATH] [--depth N | --recursive] [--sort MODE] "
                            "[--bytes]\n       [--print0]          the entries of one folder (the "
                            "root by default)\n"),
                 QByteArray(
                     "\n  search [--name TEXT] [--ext TEXT] [--desc TEXT] [--max-mb N | "
                     "--min-mb N]\n         [--min-size SIZE] [--max-size SIZE] [--glob "
                     "PATTERN] [--regex EXPR]\n         [--case] [--files | --folders] "
                     "[--newer DATE] [--older DATE]\n         [--meta TEXT] [--taken-after DATE] "
                     "[--taken-before DATE]\n         [--volume VOLUME] [--rtf "
                     "FILE] [--sort MODE] [--limit N] [--print0]\n"
                     "                           find files"),
                 QByteArray("\n  describe VOLUME PATH TEXT\n                           set the"),
                 QByteArray("\n  new FILE [--force]       create an empty catalog database\n\n"),
                 QByteArray(
                     "\nOptions:\n  --db FILE   the catalog database (default: the "
                     "program's own)\n  --json      print one JSON document on standard "
                     "output\n  --jsonl     JSON one object per line: each hit, entry, group or "
                     "change\n  --help      this text (-h too); after a command, that "
                     "command's help\n  --version   the program's version\n"),
                 QByteArray("\n'kadrix-cli help COMMAND' or 'kadrix-cli COMMAND --help' tells a "
                            "command's options.\nExit status:"),
                 QByteArray("\nFiles: the catalog database Kadrix.mdb and the settings "
                            "Kadrix.ini lie beside\nthe program when"),
             }) {
            QVERIFY2(help.out.contains(lines), lines.constData());
        }
        // Without a command the same text goes to standard error.
        const Run none = cliNoDb({});
        // Calling the program with nothing is a mistake, so the help text goes to standard error
        // with exit 2, and standard output stays empty for a script that reads it.
        QCOMPARE(none.exitCode, 2);
        QCOMPARE(none.err, help.out);
        QVERIFY(none.out.isEmpty());
        // --help after a command is that command's help; a bad option still wins.
        QCOMPARE(cliNoDb({QStringLiteral("volumes"), QStringLiteral("--help")}).out,
                 cliNoDb({QStringLiteral("help"), QStringLiteral("volumes")}).out);
        QCOMPARE(cliNoDb({QStringLiteral("--help"), QStringLiteral("--colour")}).exitCode, 2);
        // Help is no command: the program's own database is not made for it.
        QVERIFY(!QFile::exists(path(QStringLiteral("bin/Kadrix.mdb"))));
    }

    // --version prints the build text the windows show; --help wins over it.
    void versionIsTheBuildText() {
        // The expected text is built from the same BuildText the application uses, while helpForms
        // compares a fixed one. A change of version has to pass both.
        const Run version = cliNoDb({QStringLiteral("volumes"), QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out,
                 QByteArray("kadrix-cli (Kadrix Pro) ") + AppState().BuildText.toUtf8() + '\n');
        QVERIFY(version.err.isEmpty());
        // With both options given the help is printed, although --version comes first on the line.
        const Run both = cliNoDb({QStringLiteral("--version"), QStringLiteral("--help")});
        QVERIFY(both.out.startsWith("Usage: kadrix-cli"));
        QVERIFY(!QFile::exists(path(QStringLiteral("bin/Kadrix.mdb"))));
    }

    // A name is printed as it is, percent signs and all, in every message
    // that also counts something.
    void percentSignsInNamesArePrinted() {
        // The name looks like a pattern of QString::arg(). If a message were filled in with one
        // arg() after another, the %1 inside the name would be replaced by the next value, for
        // example a file count.
        const QString name = QStringLiteral("50%2 off %1");
        Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"), name});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Catalogued \"50%2 off %1\" (4 folders, 4 files) from "), r.out);
        QVERIFY2(!r.out.contains("%5"), r.out);
        // The file name has a percent sign too, so a message that names both the volume and the
        // file is tested with two such texts at once.
        const QString file = path(QStringLiteral("x%3.txt"));
        r = cli({QStringLiteral("export"), name, file});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out,
                 "Exported \"50%2 off %1\" to " + file.toUtf8() + " (4 folders, 4 files).\n");
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("brace")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split('\n').value(0), QByteArray("50%2 off %1 (1 found)"));
    }

    // A text that is no number must be refused, not read as 0, which as a lower limit would let
    // far too much through.
    void sizeTextThatIsNotANumberIsRefused() {
        const Run r =
            cli({QStringLiteral("search"), QStringLiteral("--min-mb"), QStringLiteral("lots")});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err,
                 QByteArray("kadrix-cli: --min-mb: \"lots\" is not a number of megabytes.\n"));
    }

    void aFileThatIsNotACatalog_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sqlite");
        // Three kinds of wrong file: one that is no database, one without any content, and a valid
        // SQLite database that has no Index table and so is no catalog.
        QTest::newRow("text") << QByteArray("not a database\n") << false;
        QTest::newRow("zero bytes") << QByteArray() << false;
        QTest::newRow("sqlite without Index") << QByteArray() << true;
    }
    void aFileThatIsNotACatalog() {
        QFETCH(QByteArray, content);
        QFETCH(bool, sqlite);
        const QString bad = path(QStringLiteral("bad.mdb"));
        if (sqlite) {
            Database db = Database::create(bad);
            db.execute(QStringLiteral("CREATE TABLE t (a)"));
        } else {
            writeFile(bad, content);
        }
        const QByteArray before = [&] {
            QFile f(bad);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Includes commands that would write. catalog must not turn the file into a catalog, and
        // compact must not rewrite it, not even the empty file that SQLite itself would accept as
        // a new database.
        for (const QStringList& args :
             {QStringList{"volumes"}, QStringList{"catalog", m_tree, "--name", "X"},
              QStringList{"search", "--name", "a"}, QStringList{"compact"}}) {
            QProcess p;
            p.start(m_program, QStringList{QStringLiteral("--db"), bad} + args);
            p.waitForFinished(60000);
            QCOMPARE(p.exitCode(), 1);
            // The file must be named in the message, so the user sees which one was refused.
            QVERIFY2(p.readAllStandardError().contains("bad.mdb"), qPrintable(args.join(' ')));
        }
        QFile f(bad);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(!QFile::exists(bad + QStringLiteral("-wal")));
    }

    // A catalog in a folder the user cannot write: the volume list, the
    // tree, search and export work; a writing command says it is read-only.
    // Root writes there anyway, so this needs an ordinary user.
    void readOnlyCatalog() {
        if (::geteuid() == 0)
            QSKIP("root can write read-only folders; run as an ordinary user");
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const QString shelf = path(QStringLiteral("shelf"));
        QVERIFY(QDir().mkpath(shelf));
        const QString db = shelf + QStringLiteral("/cat.mdb");
        QVERIFY(QFile::rename(m_db, db));
        // cli() and the helpers take the path from here, so the commands below work on the moved
        // catalog.
        m_db = db;
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // Without write permission on the folder no journal or other file can be made beside the
        // catalog, so reading must work without one.
        QVERIFY(QFile::setPermissions(shelf, QFile::ReadOwner | QFile::ExeOwner));
        // A guard and not a plain call at the end, because a failing check returns from the middle
        // of the test, and the folder must be writable again before cleanup() removes it.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(shelf, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        Run r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(QStringLiteral("volumes")).toArray().size(), 1);
        r = cli({QStringLiteral("tree"), QStringLiteral("Disk")});
        QCOMPARE(r.exitCode, 0);
        // The root's entries, the marker file not among them.
        QVERIFY2(r.out.contains("\n  h -- "), r.out.constData());
        QVERIFY(!r.out.contains("Kadrix.cat"));
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("brace")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("brace{1}.doc"), r.out);
        const QString out = path(QStringLiteral("out.txt"));
        r = cli({QStringLiteral("export"), QStringLiteral("Disk"), out});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFileInfo(out).size() > 0);
        // Each writing command must fail and give the reason. The comparison after the loop shows
        // that none of them has changed the file first.
        for (const QStringList& args :
             {QStringList{"rename", "Disk", "Other"}, QStringList{"delete", "Disk"},
              QStringList{"describe", "Disk", "h", "note"}}) {
            r = cli(args);
            QVERIFY2(r.exitCode != 0, qPrintable(args.join(' ')));
            QVERIFY2(r.err.contains("read-only"), r.err);
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // The commands that only look open the catalog read-only: not a byte of
    // it changes, not even its time (a writable open would switch it to
    // write-ahead logging and back). The writing commands still write.
    void readingCommandsLeaveTheCatalogAsItIs() {
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        // Bytes and modification time in one value, so that a write which leaves the contents
        // equal is noticed too.
        const auto snapshot = [&] {
            QFile f(m_db);
            struct stat st {};
            const bool read = f.open(QIODevice::ReadOnly) &&
                              ::stat(QFile::encodeName(m_db).constData(), &st) == 0;
            return std::pair(
                read ? f.readAll() : QByteArray(),
                std::pair(std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)));
        };
        const auto before = snapshot();
        QVERIFY(!before.first.isEmpty());
        const QString out = path(QStringLiteral("out.txt"));
        // The tree has not changed since the catalogue, so diff too must end with exit 0. The
        // snapshot is compared after each command, and a failure names the one that wrote.
        for (const QStringList& args :
             {QStringList{"volumes"}, QStringList{"tree", "Disk", "-r"},
              QStringList{"search", "--name", "brace"}, QStringList{"export", "Disk", out},
              QStringList{"duplicates"}, QStringList{"diff", m_tree}}) {
            const Run r = cli(args);
            QVERIFY2(r.exitCode == 0, qPrintable(args.join(' ') + QLatin1Char(' ') + r.err));
            QVERIFY2(snapshot() == before, qPrintable(args.join(' ')));
            QVERIFY(!QFile::exists(m_db + QStringLiteral("-wal")));
        }
        QCOMPARE(cli({QStringLiteral("rename"), QStringLiteral("Disk"), QStringLiteral("Other")})
                     .exitCode,
                 0);
        // The counterpart to the loop: a writing command does change the bytes. It shows that the
        // snapshot notices a change and that the new name has reached the main file.
        QVERIFY(snapshot().first != before.first);
        QVERIFY(cli({QStringLiteral("volumes")}).out.contains("Other"));
    }

    // A settings file that is a FIFO or an endless device: commands run on
    // the defaults and say why, instead of hanging.
    void hostileSettingsFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "/dev/zero";
    }
    void hostileSettingsFile() {
        QFETCH(QString, kind);
        // The place where the program looks for its settings, beside its own copy.
        const QString ini = path(QStringLiteral("bin/Kadrix.ini"));
        // Opening a FIFO for reading normally waits until somebody writes to it, and nobody does
        // here. /dev/zero opens at once but never comes to an end.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(kind, ini));
        QProcess p;
        p.start(m_program, {QStringLiteral("--db"), m_db, QStringLiteral("volumes")});
        // A shorter limit than in the other tests, and its result is checked: a program that waits
        // for the settings file fails here instead of blocking the test run.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(p.readAllStandardError().contains("Kadrix.ini"), "no word of the settings file");
    }

    // A mistyped path must be reported. SQLite creates a missing file when it is opened in the
    // usual way, which would show the user an empty catalog instead of the mistake.
    void missingDatabaseIsNotCreated() {
        const QString none = path(QStringLiteral("none.mdb"));
        QProcess p;
        p.start(m_program, {QStringLiteral("--db"), none, QStringLiteral("volumes")});
        p.waitForFinished(60000);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(!QFile::exists(none));
    }

    // No call here passes --db. The expected file lies beside the program's copy, so the test
    // leaves the user's own catalog alone.
    void defaultDatabaseIsTheProgramsOwn() {
        const QString expected = path(QStringLiteral("bin/Kadrix.mdb"));
        // A command that reads makes no catalog; the first that writes makes the program's own.
        const Run first = cliNoDb({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(first.exitCode, 1);
        QVERIFY2(first.err.contains(QFile::encodeName(expected)), first.err.constData());
        QVERIFY(!QFile::exists(expected));
        writeFile(path(QStringLiteral("own/readme.txt")), "hello");
        const Run made = cliNoDb({QStringLiteral("catalog"), path(QStringLiteral("own")),
                                  QStringLiteral("--name"), QStringLiteral("Own")});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const Run r = cliNoDb({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        // The listing names the database it has read, which ties the result to the file that the
        // catalogue before it created.
        QCOMPARE(r.json().value(QStringLiteral("database")).toString(), expected);
        QVERIFY(QFile::exists(expected));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with its slots is
// declared in a .cpp file, which is why the generated moc code is included after it.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
