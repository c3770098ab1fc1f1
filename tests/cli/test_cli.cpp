// End-to-end runs of kadrix-cli on fixture folders. Each test gets a program
// folder of its own (the executable and the files delivered beside it), so
// the settings file and the default database it writes stay in the test.
#include "contents/VolumeExport.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kadrix;

namespace {

// What one finished process leaves behind: its exit code and both output streams, kept apart so
// that a test can demand silence on either.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is not a JSON object gives an empty object, in which a missing number reads as 0
    // and a missing list as empty. A check for zero therefore proves something only together with
    // the exit code.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Makes the parent folders as needed, so one call can build a nested path such as A/B/g. An
// existing file is replaced.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

}  // namespace

// The program runs as a separate process in each test, so the tests see it as a shell would:
// arguments in, exit code and two streams out. State passes from one run to the next only through
// files below m_dir. Exit code 2 stands for a refused command line, 1 for a command that failed,
// and 0 also for a search without hits.
class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    // The database that cli() passes on. A test that moves the file must set this too, as
    // readOnlyCatalog does.
    QString m_db;
    QString m_tree;

    // Puts --db in front of the arguments, so every run here uses the database of the test. With
    // an empty list the command line is just "--db FILE", which still has no command.
    Run cli(const QStringList& args) {
        QProcess p;
        p.setProgram(m_program);
        p.setArguments(QStringList{QStringLiteral("--db"), m_db} + args);
        p.start();
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // For runs that place --db themselves or leave it out. Without it, a command such as volumes
    // makes and uses the database beside the program.
    Run cliNoDb(const QStringList& args) {
        QProcess p;
        p.start(m_program, args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    QString path(const QString& rel) const { return m_dir->filePath(rel); }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString bin = path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // The three files have to lie side by side in the new folder, as they are delivered.
        // KADRIX_BIN_DIR must be a string literal, since it is joined to the "/" when compiling.
        for (const char* f : {"kadrix-cli", "dist.tpl", "header.rtf"}) {
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QString::fromUtf8(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QString::fromUtf8(f)),
                     qPrintable(from));
        }
        // Sets exactly these rights whatever the source file had; without the owner's execute
        // right no run could start.
        QFile::setPermissions(bin + QStringLiteral("/kadrix-cli"), QFileDevice::ReadOwner |
                                                                       QFileDevice::ExeOwner |
                                                                       QFileDevice::WriteOwner);
        m_program = bin + QStringLiteral("/kadrix-cli");
        m_db = path(QStringLiteral("cat.mdb"));
        m_tree = path(QStringLiteral("tree"));
        // The sizes are chosen to be told apart in sums: 5 and 10 in A, 1 for h and 3 in C, 19
        // bytes in all. The braces in the last name are there for the rich-text check.
        writeFile(m_tree + QStringLiteral("/A/f.txt"), "hello");
        writeFile(m_tree + QStringLiteral("/A/B/g"), "1234567890");
        writeFile(m_tree + QStringLiteral("/h"), "x");
        writeFile(m_tree + QStringLiteral("/C/brace{1}.doc"), "abc");
        // The database is made by the program's own command. If that fails, QtTest skips the test
        // function instead of running it without a catalog.
        QCOMPARE(cliNoDb({QStringLiteral("new"), m_db}).exitCode, 0);
    }
    void cleanup() { m_dir.reset(); }

    void firstCatalogueNeedsAName() {
        const Run r = cli({QStringLiteral("catalog"), m_tree});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("No volume description entered.  Won't catalog volume."));
        // The refusal must come before anything is stored, so the list of volumes is still empty.
        const Run v = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(v.exitCode, 0);
        QCOMPARE(v.json().value(QStringLiteral("volumes")).toArray().size(), 0);
    }

    void catalogueListTreeSearch() {
        Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                     QStringLiteral("WORK DISK"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        // The root counts as a folder: root, A, A/B and C make 4.
        QCOMPARE(r.json().value(QStringLiteral("folders")).toInt(), 4);
        QCOMPARE(r.json().value(QStringLiteral("files")).toInt(), 5);  // with the marker file

        r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray vols = r.json().value(QStringLiteral("volumes")).toArray();
        QCOMPARE(vols.size(), 1);
        const QJsonObject v = vols[0].toObject();
        // The stored name stays as typed, and only the display name has its capitals changed.
        QCOMPARE(v.value(QStringLiteral("name")).toString(), QStringLiteral("WORK DISK"));
        QCOMPARE(v.value(QStringLiteral("displayName")).toString(), QStringLiteral("Work Disk"));
        QCOMPARE(v.value(QStringLiteral("folders")).toInt(), 4);
        QCOMPARE(v.value(QStringLiteral("driveType")).toInt(), 3);
        QVERIFY(v.value(QStringLiteral("size")).toDouble() > 0);
        // Commands take either the table name or the volume name, the latter in any case of
        // letters; both ways are used below.
        const QString table = v.value(QStringLiteral("table")).toString();

        // Plain output: names and sizes as the windows show them.
        r = cli({QStringLiteral("volumes")});
        QVERIFY(r.out.contains("Work Disk"));
        QVERIFY(r.out.contains(table.toUtf8()));

        r = cli({QStringLiteral("tree"), QStringLiteral("work disk")});
        QCOMPARE(r.exitCode, 0);
        // The root line comes first and then one level of entries. Its size is 5 + 10 + 1 + 3 = 19
        // bytes for the files written by init(), plus 11 for the marker file, which makes 30.
        // value() gives an empty line when the output is too short, so a missing line fails the
        // comparison and does not crash the test.
        const QList<QByteArray> lines = r.out.split('\n');
        // The root's size counts every file beneath it, the marker file (11 bytes) too.
        QVERIFY2(lines.value(0).endsWith(":\\ -- (30 bytes)"), lines.value(0));
        // Folders first, by name; then files.
        QCOMPARE(lines.value(1), QByteArray("  A -- (15 bytes)"));
        QCOMPARE(lines.value(2), QByteArray("  C -- (3 bytes)"));
        QCOMPARE(lines.value(3), QByteArray("  h -- (1 bytes)"));
        QCOMPARE(lines.value(4), QByteArray("  Kadrix.cat -- (11 bytes)"));

        r = cli({QStringLiteral("tree"), table, QStringLiteral("A"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray entries = r.json().value(QStringLiteral("entries")).toArray();
        // Only the direct entries of A are listed: g lies one level deeper and shows up just in
        // the 10 bytes of B.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("B -- (10 bytes)"));
        QCOMPARE(entries[1].toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("f.txt -- (5 bytes)"));

        r = cli({QStringLiteral("tree"), table, QStringLiteral("nosuch")});
        // The command line was well formed and only the entry is missing, hence 1 and not the 2 of
        // wrong usage.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("nosuch"));

        // The text is matched literally and anywhere in the name, so "{1}" finds brace{1}.doc.
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("{1}"),
                 QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray found = r.json().value(QStringLiteral("volumes")).toArray();
        QCOMPARE(found.size(), 1);
        const QJsonArray hits = found[0].toObject().value(QStringLiteral("hits")).toArray();
        QCOMPARE(hits.size(), 1);
        // The value really holds doubled backslashes, \\C\\brace{1}.doc, after both C++ and JSON
        // have undone their own escapes. The plain output checked below has single ones.
        QCOMPARE(hits[0].toObject().value(QStringLiteral("path")).toString(),
                 QStringLiteral("\\\\C\\\\brace{1}.doc . . . (3 bytes)"));

        // The rich-text result escapes the brace of the file name.
        const QString rtf = path(QStringLiteral("result.rtf"));
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("brace"),
                 QStringLiteral("--rtf"), rtf});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("\\C\\brace{1}.doc"));
        QFile f(rtf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("{\\rtf"));
        // Braces open and close groups in RTF, so a bare one from a file name would upset the
        // structure of the document. Each must be written with a backslash before it.
        QVERIFY2(text.contains("brace\\{1\\}.doc"), text);

        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("zzz")});
        // Finding nothing is a valid answer and not a failure, so scripts get 0 here.
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("Nothing found."));
    }

    void descriptionsSurviveOnlyWhenKept() {
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        // The path uses forward slashes from the root of the volume. The apostrophe in the text
        // checks that quotes reach the database unharmed.
        Run r = cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("A/f.txt"),
                     QStringLiteral("Bob's letter")});
        QCOMPARE(r.exitCode, 0);
        // The answer is the entry as the tree shows it, with the description between the name and
        // the size.
        QCOMPARE(r.out, QByteArray("f.txt -- Bob's letter -- (5 bytes)\n"));

        // Catalogued again with the descriptions kept: no name asked, the text stays.
        r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--keep-descriptions")});
        QCOMPARE(r.exitCode, 0);
        r = cli({QStringLiteral("search"), QStringLiteral("--desc"), QStringLiteral("bob"),
                 QStringLiteral("--json")});
        // "bob" finds "Bob's letter", so descriptions are searched without regard to case.
        QCOMPARE(r.json().value(QStringLiteral("hits")).toInt(), 1);

        // Without the option they are gone.
        r = cli({QStringLiteral("catalog"), m_tree});
        QCOMPARE(r.exitCode, 0);
        r = cli({QStringLiteral("search"), QStringLiteral("--desc"), QStringLiteral("bob"),
                 QStringLiteral("--json")});
        QCOMPARE(r.json().value(QStringLiteral("hits")).toInt(), 0);
        // Still one volume, under its first name.
        r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        const QJsonArray vols = r.json().value(QStringLiteral("volumes")).toArray();
        QCOMPARE(vols.size(), 1);
        QCOMPARE(vols[0].toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Disk"));

        // An empty text removes the description.
        r = cli({QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("h"),
                 QStringLiteral("x")});
        QCOMPARE(r.exitCode, 0);
        // The empty string is passed as a real third argument, so the argument count is right and
        // the text is taken as empty, not as missing. The answer then lacks the description and
        // its dashes.
        r = cli(
            {QStringLiteral("describe"), QStringLiteral("Disk"), QStringLiteral("h"), QString()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("h -- (1 bytes)\n"));
    }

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
        const QString direct = path(QStringLiteral("direct.txt"));
        {
            // The same export function is called in this process, on the same table, to have
            // something to compare with. The block closes the connection before the program opens
            // the database again.
            Database db = Database::open(m_db);
            QVERIFY(ExportVolume(db, table, QStringLiteral("Disk"), direct).status ==
                    ExportStatus::Written);
        }
        QFile a(file), b(direct);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray exported = a.readAll();
        QCOMPARE(exported, b.readAll());
        // Two empty files would be equal as well, so the start of the content is checked too.
        QVERIFY(exported.startsWith("Volume name:"));

        // "disk" finds the volume "Disk", and the new name brings in an apostrophe that the delete
        // below has to cope with.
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
            // Deleting has to drop the volume's own table, not just take the volume off the list.
            QVERIFY(!db.tableExists(table));
        }
        r = cli({QStringLiteral("compact")});
        QVERIFY2(r.exitCode == 0, r.err);
        // A compact that succeeded must leave no backup copy beside the program.
        QVERIFY(!QFile::exists(path(QStringLiteral("bin/backup42.mdb"))));
    }

    void aNameThatFitsSeveralVolumesIsAnError() {
        const QString other = path(QStringLiteral("other"));
        writeFile(other + QStringLiteral("/x.txt"), "x");
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Same")})
                     .exitCode,
                 0);
        // Two folders may carry names that differ only in case. Since lookup ignores case, "SAME"
        // then fits both.
        QCOMPARE(cli({QStringLiteral("catalog"), other, QStringLiteral("--name"),
                      QStringLiteral("same")})
                     .exitCode,
                 0);
        const Run r = cli({QStringLiteral("delete"), QStringLiteral("SAME")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("fits several volumes"));
        // Each candidate is printed with its table name, which is unique and can be used to say
        // which one is meant.
        QCOMPARE(r.err.count("(table "), 2);
        // Nothing may be deleted on a doubtful name, not even the first match.
        QCOMPARE(cli({QStringLiteral("volumes"), QStringLiteral("--json")})
                     .json()
                     .value(QStringLiteral("volumes"))
                     .toArray()
                     .size(),
                 2);
    }

    void badUsage_data() {
        // These rows go through cli(), so "--db FILE" stands before each of them and the fault
        // lies in the rest of the line.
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
        // Standard output stays empty on a refusal, so a script that reads it does not take an
        // error text for data.
        QVERIFY(r.out.isEmpty());
    }

    // The forms the command line takes, and the exact words of its refusals.
    void argumentForms_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");
        // Kept as a QByteArray so that a literal + tryHelp joins the two. Most refusals put this
        // hint on a line of its own, while the one for an unknown command has it on the same line.
        const QByteArray tryHelp = "Try 'kadrix-cli --help'.\n";
        QTest::newRow("value after =")
            << QStringList{"search", "--name=f.txt"} << 0 << QByteArray();
        // --name takes the next word whatever it looks like. This is a search for the text
        // "--json", which finds nothing and prints plain text.
        QTest::newRow("a value may look like an option")
            << QStringList{"search", "--name", "--json"} << 0 << QByteArray();
        QTest::newRow("one dash is an argument")
            << QStringList{"tree", "Disk", "-x"} << 1
            << QByteArray("kadrix-cli: no entry \"-x\" in volume \"Disk\".\n");
        // The "--" itself is not counted as an argument, so "--json" becomes the path within the
        // volume.
        QTest::newRow("no options after --")
            << QStringList{"tree", "Disk", "--", "--json"} << 1
            << QByteArray("kadrix-cli: no entry \"--json\" in volume \"Disk\".\n");
        // A single dash makes it an ordinary word, and the first ordinary word is the command.
        QTest::newRow("-h is no option")
            << QStringList{"-h"} << 2
            << QByteArray("kadrix-cli: unknown command \"-h\". Try 'kadrix-cli --help'.\n");
        // The first bad option is reported as a whole, with its "=red", and the one after it is
        // not mentioned.
        QTest::newRow("unknown option as typed")
            << QStringList{"volumes", "--colour=red", "--size"} << 2
            << "kadrix-cli: unknown option --colour=red\n" + tryHelp;
        // --json takes no value, so with one attached it is no longer an option the program knows.
        QTest::newRow("flag with a value") << QStringList{"volumes", "--json=1"} << 2
                                           << "kadrix-cli: unknown option --json=1\n" + tryHelp;
        // A tree does not take --rtf at all, but the missing value is found while the words are
        // read, before it is asked which options suit the command.
        QTest::newRow("no value") << QStringList{"tree", "Disk", "--rtf"} << 2
                                  << "kadrix-cli: option --rtf needs a value\n" + tryHelp;
        QTest::newRow("arguments counted first")
            << QStringList{"volumes", "x", "--name", "y"} << 2
            << "kadrix-cli: wrong number of arguments for volumes\n" + tryHelp;
        // All three options are wrong for volumes, and the one typed last is named. Options with
        // values are checked before flags, and in a fixed order, not in the order typed.
        QTest::newRow("other commands' options, values first")
            << QStringList{"volumes", "--keep-descriptions", "--rtf", "r", "--desc", "d"} << 2
            << "kadrix-cli: --desc does not apply to volumes\n" + tryHelp;
        // Here --desc is the value of --name, so --name is the only option left to complain about.
        QTest::newRow("a value taken by another command's option")
            << QStringList{"volumes", "--name", "--desc"} << 2
            << "kadrix-cli: --name does not apply to volumes\n" + tryHelp;
        QTest::newRow("sizes in either order")
            << QStringList{"search", "--min-mb", "2", "--max-mb", "1"} << 2
            << "kadrix-cli: --max-mb and --min-mb exclude each other\n" + tryHelp;
    }
    void argumentForms() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        // The rows that name "Disk" must get as far as looking up the entry, so the volume has to
        // exist.
        QCOMPARE(cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"),
                      QStringLiteral("Disk")})
                     .exitCode,
                 0);
        const Run r = cli(args);
        // The text is compared before the exit code, so a failing row shows what the program said.
        QCOMPARE(r.err, err);
        QCOMPARE(r.exitCode, exitCode);
        // Output appears exactly when the run succeeds. A search without hits counts as a success
        // and prints a line too.
        QCOMPARE(r.out.isEmpty(), exitCode != 0);
    }

    void databaseOptionForms() {
        // The option may be joined with "=", may follow the command, and may be given twice. In
        // the third form the last one wins, so none.mdb does not have to exist.
        for (const QStringList& args : {QStringList{"--db=" + m_db, "volumes", "--json"},
                                        QStringList{"volumes", "--json", "--db", m_db},
                                        QStringList{"--db", path(QStringLiteral("none.mdb")),
                                                    "volumes", "--db", m_db, "--json"}}) {
            const Run r = cliNoDb(args);
            QVERIFY2(r.exitCode == 0, r.err);
            QCOMPARE(r.json().value(QStringLiteral("database")).toString(), m_db);
        }
        // A run that is told its database must not create the default one on the side.
        QVERIFY(!QFile::exists(path(QStringLiteral("bin/Kadrix.mdb"))));
    }

    void helpIsMadeFromTheCommandTable() {
        const Run help = cliNoDb({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.err.isEmpty());
        // Descriptions start after 27 characters. "catalog FOLDER" with its options is longer than
        // that, so its description moves to the next line, indented by 27 blanks.
        QVERIFY(
            help.out.startsWith("Usage: kadrix-cli [--db FILE] COMMAND [ARGUMENTS] [--json]\n"
                                "\nCommands:\n  catalog FOLDER [--name NAME] "
                                "[--keep-descriptions]\n                           catalogue"));
        // Each piece covers one case of the layout. "describe VOLUME PATH TEXT" has 25 characters
        // and with its indent of 2 just fills the 27, which leaves no gap, so its description
        // wraps. The options of search wrap between two brackets and go on beneath the first
        // option.
        for (const QByteArray& lines : {
                 QByteArray("\n  tree VOLUME [PATH]       the entries of one folder (the root by "
                            "default)\n"),
                 QByteArray("\n  search [--name TEXT] [--ext TEXT] [--desc TEXT] [--max-mb N | "
                            "--min-mb N]\n         [--volume VOLUME] [--rtf FILE]\n"
                            "                           find files"),
                 QByteArray("\n  describe VOLUME PATH TEXT\n                           set the"),
                 QByteArray("\n  new FILE                 create an empty catalog database\n\n"),
                 QByteArray("\nOptions:\n  --db FILE   the catalog database (default: the "
                            "program's own)\n  --json      print one JSON document on standard "
                            "output\n  --help      this text\nExit status:"),
             }) {
            QVERIFY2(help.out.contains(lines), lines.constData());
        }
        // Without a command the same text goes to standard error.
        const Run none = cliNoDb({});
        QCOMPARE(none.exitCode, 2);
        QCOMPARE(none.err, help.out);
        QVERIFY(none.out.isEmpty());
        // --help stands anywhere, but a bad option still wins.
        QCOMPARE(cliNoDb({QStringLiteral("volumes"), QStringLiteral("--help")}).out, help.out);
        QCOMPARE(cliNoDb({QStringLiteral("--help"), QStringLiteral("--colour")}).exitCode, 2);
        // Help is no command: the program's own database is not made for it.
        QVERIFY(!QFile::exists(path(QStringLiteral("bin/Kadrix.mdb"))));
    }

    // A name is printed as it is, percent signs and all, in every message
    // that also counts something.
    void percentSignsInNamesArePrinted() {
        // The name holds the place marks of QString::arg(). If a message were filled by chained
        // arg() calls, a count inserted after the name would land in it: the 4 folders would turn
        // "50%2 off %1" into "50%2 off 4".
        const QString name = QStringLiteral("50%2 off %1");
        Run r = cli({QStringLiteral("catalog"), m_tree, QStringLiteral("--name"), name});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Catalogued \"50%2 off %1\" (4 folders, 5 files) from "), r.out);
        QVERIFY2(!r.out.contains("%5"), r.out);
        // The file name has a mark as well, since the export message contains both names and two
        // counts.
        const QString file = path(QStringLiteral("x%3.txt"));
        r = cli({QStringLiteral("export"), name, file});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out,
                 "Exported \"50%2 off %1\" to " + file.toUtf8() + " (4 folders, 5 files).\n");
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("brace")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.split('\n').value(0), QByteArray("50%2 off %1 (1 found)"));
    }

    void sizeTextThatIsNotANumberIsRefused() {
        const Run r =
            cli({QStringLiteral("search"), QStringLiteral("--min-mb"), QStringLiteral("lots")});
        // The badUsage table has the exit code for a bad --max-mb; this checks the wording, and
        // for --min-mb.
        QVERIFY(r.err.contains("Enter criteria for 'file size'..."));
    }

    void aFileThatIsNotACatalog_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sqlite");
        QTest::newRow("text") << QByteArray("not a database\n") << false;
        // SQLite itself accepts an empty file as a database without tables, so the program has to
        // refuse this one by its own check.
        QTest::newRow("zero bytes") << QByteArray() << false;
        QTest::newRow("sqlite without Index") << QByteArray() << true;
    }
    void aFileThatIsNotACatalog() {
        QFETCH(QByteArray, content);
        QFETCH(bool, sqlite);
        const QString bad = path(QStringLiteral("bad.mdb"));
        if (sqlite) {
            // This file is sound SQLite but has none of a catalog's tables. The content column is
            // not used for this row. The connection closes at the end of the block, before the
            // bytes are read for the later comparison.
            Database db = Database::create(bad);
            db.execute(QStringLiteral("CREATE TABLE t (a)"));
        } else {
            writeFile(bad, content);
        }
        const QByteArray before = [&] {
            QFile f(bad);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // Reading and writing commands are both tried, as each has to refuse the file before it
        // changes anything.
        for (const QStringList& args :
             {QStringList{"volumes"}, QStringList{"catalog", m_tree, "--name", "X"},
              QStringList{"search", "--name", "a"}, QStringList{"compact"}}) {
            QProcess p;
            p.start(m_program, QStringList{QStringLiteral("--db"), bad} + args);
            p.waitForFinished(60000);
            QCOMPARE(p.exitCode(), 1);
            QVERIFY2(p.readAllStandardError().contains("bad.mdb"), qPrintable(args.join(' ')));
        }
        QFile f(bad);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // A -wal file beside the database would show that it had been opened in write-ahead mode
        // before it was recognised as no catalog.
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
        // cli() passes m_db on, so from here all runs use the moved file.
        m_db = db;
        QFile f(db);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // The right to write is taken from the folder and not from the file. SQLite makes its
        // journal files beside the database, so this is enough to stop a change.
        QVERIFY(QFile::setPermissions(shelf, QFile::ReadOwner | QFile::ExeOwner));
        // The guard also runs when a check fails and leaves the test early. Without the right to
        // write, the temporary folder could not be emptied in cleanup().
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(shelf, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        Run r = cli({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(QStringLiteral("volumes")).toArray().size(), 1);
        r = cli({QStringLiteral("tree"), QStringLiteral("Disk")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("Kadrix.cat"));
        r = cli({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("brace")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("brace{1}.doc"), r.out);
        // The export goes outside the shelf, where writing is still allowed, so only the database
        // is read-only for it.
        const QString out = path(QStringLiteral("out.txt"));
        r = cli({QStringLiteral("export"), QStringLiteral("Disk"), out});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFileInfo(out).size() > 0);
        // The three commands are correct in form and name things that exist, so the refusal can
        // come only from the database.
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

    // A settings file that is a FIFO or an endless device: commands run on
    // the defaults and say why, instead of hanging.
    void hostileSettingsFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "/dev/zero";
    }
    void hostileSettingsFile() {
        QFETCH(QString, kind);
        // The settings file lies beside the copied program. The name must still be free: mkfifo()
        // and link() both fail if something is already there.
        const QString ini = path(QStringLiteral("bin/Kadrix.ini"));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(kind, ini));
        QProcess p;
        p.start(m_program, {QStringLiteral("--db"), m_db, QStringLiteral("volumes")});
        // The wait is checked here because a hang is the very failure looked for: opening a FIFO
        // for reading blocks until someone writes to it, and /dev/zero has no end.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(p.readAllStandardError().contains("Kadrix.ini"), "no word of the settings file");
    }

    void missingDatabaseIsNotCreated() {
        const QString none = path(QStringLiteral("none.mdb"));
        QProcess p;
        p.start(m_program, {QStringLiteral("--db"), none, QStringLiteral("volumes")});
        p.waitForFinished(60000);
        QCOMPARE(p.exitCode(), 1);
        // A mistyped path must end in an error and not in a new, empty catalog; making one is left
        // to the new command.
        QVERIFY(!QFile::exists(none));
    }

    void defaultDatabaseIsTheProgramsOwn() {
        const Run r = cliNoDb({QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        // Without --db the program does make its database on first use, in the folder of the
        // executable. That is why each test has its own copy of the program.
        const QString expected = path(QStringLiteral("bin/Kadrix.mdb"));
        QCOMPARE(r.json().value(QStringLiteral("database")).toString(), expected);
        QVERIFY(QFile::exists(expected));
    }
};

// These tests show no windows, so a plain QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
