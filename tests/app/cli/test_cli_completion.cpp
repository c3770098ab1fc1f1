// The completions as the shells run them: the generated bash script sourced
// into bash with bash-completion, its function called on a command line
// against a catalog of the test's own; the zsh and fish scripts checked by
// their shells, and fish asked for its completions of a command line.
#include "app/cli/CliManual.h"
#include "tests/support/CatalogFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace kadrix;
using namespace kadrix::cli;
using namespace kadrix::test;

namespace {

// Outcome of one shell run, with the output already split into lines so it can be compared with a
// list of replies.
struct Shell {
    int exitCode = -1;
    QStringList lines;
    QByteArray err;
};

// Runs a shell to its end, for at most a minute, and reads both of its channels.
Shell run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Splitting "a\nb\n" leaves an empty string at the end. Bash's printf also prints one blank
    // line when COMPREPLY is empty, so without this a test that expects no reply would see one.
    lines.removeAll(QString());
    return {p.exitCode(), lines, p.readAllStandardError()};
}

// Makes one single-quoted shell word. A quote inside closes the string, adds an escaped quote and
// opens it again: O'Brien becomes 'O'\''Brien'.
QString quoted(const QString& word) {
    QString w = word;
    return QLatin1Char('\'') + w.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
           QLatin1Char('\'');
}

// Compares with the size in UTF-8 bytes, which is what QFile counts; the length of the QString
// would differ for text beyond ASCII.
bool write(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
}

// Takes its list by value and leaves the caller's alone. Sorting both sides makes the order of
// replies irrelevant, while a missing, extra or repeated one still fails.
QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

}  // namespace

// initTestCase sets up the program, the catalog, the sample files and the three scripts once. The
// tests after it only read them, so each row of data stands alone.
class TestCliCompletion : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_program;
    QString m_db;
    QString m_files;  // a folder of files and folders for path completion

    // The words after the program's name as typed (quotes included); the last
    // is the word being completed. COMPREPLY, one reply a line.
    Shell bash(const QStringList& typed) {
        const QStringList words = QStringList{m_program, QStringLiteral("--db"), m_db} + typed;
        // Each word is quoted for the array so that bash stores it exactly as typed, open quotes
        // and backslashes included: the word "holiday p with its leading double quote reaches the
        // function with that quote still open.
        QStringList array;
        for (const QString& w : words)
            array << quoted(w);
        const QString line = words.join(QLatin1Char(' '));
        // Sets by hand what bash sets when Tab is pressed: the words, the index of the current
        // one, the line and a cursor at its end. The function then gets the command, the current
        // word and the one before it as its three arguments. For "tree" and an empty word there
        // are five words, so COMP_CWORD is 4.
        const QString script =
            QStringLiteral(
                "source /usr/share/bash-completion/bash_completion\n"
                "source %1\n"
                "COMP_WORDS=(%2); COMP_CWORD=%3; COMP_LINE=%4; COMP_POINT=${#COMP_LINE}\n"
                "COMPREPLY=()\n"
                "_kadrix_cli %5 \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                .arg(quoted(m_dir.filePath(QStringLiteral("kadrix-cli.bash"))), array.join(' '))
                .arg(words.size() - 1)
                .arg(quoted(line), quoted(m_program));
        return run(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A missing shell fails the whole test program here instead of letting its tests be passed
        // over.
        for (const char* shell : {"bash", "zsh", "fish"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(shell)).isEmpty(),
                     "the shells are test dependencies (make deps installs them)");
        QVERIFY2(QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion")),
                 "bash-completion is a test dependency (make deps installs it)");
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        // The program and dist.tpl go side by side into a folder of the test's own, and the rows
        // run that copy.
        for (const char* f : {"kadrix-cli", "dist.tpl"}) {
            const QString from = QStringLiteral(KADRIX_BIN_DIR "/") + QLatin1String(f);
            QVERIFY2(QFile::copy(from, bin + QLatin1Char('/') + QLatin1String(f)), f);
        }
        m_program = bin + QStringLiteral("/kadrix-cli");
        QFile::setPermissions(
            m_program, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        // The blank in the name is deliberate: each command line passes this path, so a script
        // that splits it would not find the catalog.
        m_db = m_dir.filePath(QStringLiteral("my catalog.mdb"));
        {
            // The names cover the hard cases: one is the start of another, and others hold a
            // blank, a single quote, double quotes or a dollar. The tables are called t1 to t4, so
            // a reply that gave table names would be noticed. The block closes the catalog before
            // a shell uses it.
            Database db = newCatalog(m_db);
            addIndexedVolume(db, QStringLiteral("t1"), QStringLiteral("Holiday Photos"), {});
            addIndexedVolume(db, QStringLiteral("t2"), QStringLiteral("Holiday"), {});
            addIndexedVolume(db, QStringLiteral("t3"), QStringLiteral("O'Brien Disk"), {});
            addIndexedVolume(db, QStringLiteral("t4"), QStringLiteral("Say \"Cheese\" $Home"), {});
        }
        m_files = m_dir.filePath(QStringLiteral("files"));
        // The folder and the file both begin with "s", so "/s" matches the two of them and "/sa"
        // the file alone. That is how the rows tell a FOLDER argument from a FILE one.
        QVERIFY(QDir().mkpath(m_files + QStringLiteral("/sub")));
        QVERIFY(write(m_files + QStringLiteral("/sample.mdb"), QString()));
        // The scripts are generated afresh from the functions under test and written out, since
        // the shells source them from files.
        QVERIFY(write(m_dir.filePath(QStringLiteral("kadrix-cli.bash")), bashCompletion()));
        QVERIFY(write(m_dir.filePath(QStringLiteral("_kadrix-cli")), zshCompletion()));
        QVERIFY(write(m_dir.filePath(QStringLiteral("kadrix-cli.fish")), fishCompletion()));
    }

    void bashCompletesFromTheTable_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("replies");
        const QString files = m_files;
        QTest::newRow("commands") << QStringList{"de"} << QStringList{"delete", "describe"};
        QTest::newRow("help COMMAND") << QStringList{"help", "se"} << QStringList{"search"};
        QTest::newRow("options of the command")
            << QStringList{"tree", "--s"} << QStringList{"--sort"};
        // X is no volume of the catalog; the modes are offered all the same, for they depend on
        // the option before the word.
        QTest::newRow("tree --sort modes")
            << QStringList{"tree", "X", "--sort", "size"} << QStringList{"size-az", "size-za"};
        QTest::newRow("every volume, quoted for the shell")
            << QStringList{"tree", ""}
            << QStringList{"Holiday", "Holiday\\ Photos", "O\\'Brien\\ Disk",
                           "Say\\ \\\"Cheese\\\"\\ \\$Home"};
        QTest::newRow("a prefix, in any case")
            << QStringList{"rename", "hol"} << QStringList{"Holiday", "Holiday\\ Photos"};
        // The escape has to be undone before the names are compared, and put back in the reply.
        QTest::newRow("a prefix with an escaped blank")
            << QStringList{"export", "holiday\\ p"} << QStringList{"Holiday\\ Photos"};
        // Inside a quote the user opened, the name as it goes there; the
        // shell closes the quote.
        QTest::newRow("inside double quotes")
            << QStringList{"delete", "\"holiday p"} << QStringList{"Holiday Photos"};
        // A single-quoted string can't hold its own quote, so the reply closes it, adds an escaped
        // one and opens it again. The opening quote the user typed is not part of the reply.
        QTest::newRow("a quote inside single quotes")
            << QStringList{"delete", "'o"} << QStringList{"O'\\''Brien Disk"};
        QTest::newRow("quotes and a dollar inside double quotes")
            << QStringList{"delete", "\"Say"} << QStringList{"Say \\\"Cheese\\\" \\$Home"};
        QTest::newRow("--volume takes a volume")
            << QStringList{"search", "--volume", "O"} << QStringList{"O\\'Brien\\ Disk"};
        // The folder exists on disk and has entries, so a script that fell back to completing
        // local files would give replies here.
        QTest::newRow("an entry path is not a local file")
            << QStringList{"tree", "Holiday", files + "/"} << QStringList{};
        // "Hol" would match two volumes, which shows that the text after --name isn't taken for a
        // volume.
        QTest::newRow("a free text is not completed")
            << QStringList{"search", "--name", "Hol"} << QStringList{};
        QTest::newRow("a FOLDER argument: folders alone")
            << QStringList{"catalog", files + "/s"} << QStringList{files + "/sub"};
        QTest::newRow("a FILE argument: files and folders")
            << QStringList{"new", files + "/s"}
            << QStringList{files + "/sample.mdb", files + "/sub"};
        QTest::newRow("a FILE option")
            << QStringList{"search", "--rtf", files + "/sa"} << QStringList{files + "/sample.mdb"};
    }

    void bashCompletesFromTheTable() {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, replies);
        const Shell r = bash(typed);
        // The exit code is that of the script's last command, the printf, so an earlier failure
        // may show only on the error channel. It has to be empty as well.
        QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), r.err.constData());
        QCOMPARE(sorted(r.lines), sorted(replies));
    }

    void zshAndFishTakeTheirScripts_data() {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("script");
        QTest::newRow("zsh") << "zsh"
                             << "_kadrix-cli";
        QTest::newRow("fish") << "fish"
                              << "kadrix-cli.fish";
    }

    void zshAndFishTakeTheirScripts() {
        QFETCH(QString, shell);
        QFETCH(QString, script);
        // With -n both shells parse the script and run nothing, so this covers syntax alone; the
        // fish replies have their own test below.
        const Shell r = run(shell, {QStringLiteral("-n"), m_dir.filePath(script)});
        QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), r.err.constData());
    }

    // Here the command line is one string. The blank at the end of "tree " matters: it starts a
    // new, empty word, so volumes are asked for and not commands. The replies are plain names,
    // without shell escapes.
    void fishCompletesFromTheTable_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("replies");
        QTest::newRow("help COMMAND") << "help se" << QStringList{"search"};
        QTest::newRow("tree --sort modes")
            << "tree X --sort size" << QStringList{"size-az", "size-za"};
        QTest::newRow("volumes with blanks and quotes")
            << "tree "
            << QStringList{"Holiday", "Holiday Photos", "O'Brien Disk", "Say \"Cheese\" $Home"};
        QTest::newRow("--volume") << "duplicates --volume O" << QStringList{"O'Brien Disk"};
    }

    void fishCompletesFromTheTable() {
        QFETCH(QString, typed);
        QFETCH(QStringList, replies);
        // Quoted twice over: the catalog path for the command line being completed, and below the
        // whole line again as one argument of complete -C.
        const QString line =
            m_program + QStringLiteral(" --db ") + quoted(m_db) + QLatin1Char(' ') + typed;
        // --no-config keeps the user's own fish settings out of the result. Sourcing the script
        // registers the completions, and complete -C then prints those for the given line.
        const Shell r = run(
            QStringLiteral("fish"),
            {QStringLiteral("--no-config"), QStringLiteral("-c"),
             QStringLiteral("source %1; complete -C %2")
                 .arg(quoted(m_dir.filePath(QStringLiteral("kadrix-cli.fish"))), quoted(line))});
        QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), r.err.constData());
        // Fish prints a description after a tab where there is one. Only the part before the tab
        // is compared; a line without a tab is kept whole.
        QStringList names;
        for (const QString& l : r.lines)
            names << l.section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(sorted(names), sorted(replies));
    }
};

// No windows are used, so the test runs on a machine without a display.
QTEST_GUILESS_MAIN(TestCliCompletion)
#include "test_cli_completion.moc"
