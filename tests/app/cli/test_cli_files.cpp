// The files and folders kadrix-cli makes, run as installed (the delivered
// files in share/kadrix, the program's own in the user's data folder): a
// command that reads makes none, and what a command writes gets the mode it
// should under any umask.
#include "tests/support/ProgramCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// What one run of the program left behind. The exit code starts at -1, which no expected value in
// this file matches.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Gives the permission bits together with set-user-ID, set-group-ID and sticky, so a folder
// expected to be 0700 fails if one of those is set as well. A path that cannot be examined gives
// -1, which equals no mode, so a missing file fails the comparison too.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Every path below folder, relative, sorted.
QStringList everythingIn(const QString& folder) {
    QStringList found;
    const QDir root(folder);
    // A lambda has no name for itself inside its own body, so it is handed itself as the first
    // argument in order to recurse.
    const auto list = [&](const auto& self, const QString& at) -> void {
        // Hidden has to be asked for: the data folder lies under home/.local, which a plain
        // listing would leave out.
        for (const QFileInfo& info :
             QDir(at).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            found << root.relativeFilePath(info.filePath());
            // A link to a folder is listed but not entered, so a link pointing upwards cannot make
            // the walk endless.
            if (info.isDir() && !info.isSymLink())
                self(self, info.filePath());
        }
    };
    list(list, folder);
    // Sorting makes two listings comparable, whatever order the folders were read in.
    found.sort();
    return found;
}

}  // namespace

class TestCliFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;

    QString path(const QString& rel) const { return m_dir->filePath(rel); }

    // The program with HOME in the test's folder (or unset), no XDG_DATA_HOME.
    Run cli(const QStringList& args, bool withHome, int mask = 022) {
        // Both variables are taken out first, so the account running the tests has no say in where
        // the data goes. With HOME put back, the data folder is home/.local/share/kadrix below the
        // test's folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("HOME"));
        if (withHome)
            env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        QProcess p;
        p.setProcessEnvironment(env);
        // Runs in the child before the program starts, so the mask applies to the program alone
        // and the files the test itself makes keep their usual modes.
        p.setChildProcessModifier([mask] { ::umask(mode_t(mask)); });
        p.start(m_program, args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // The folder to catalogue, made on the first call within a test and simply returned after
    // that. Since init() gives each test a new temporary folder, it is made again for the next
    // one.
    QString photos() {
        const QString folder = path(QStringLiteral("photos"));
        if (!QFileInfo::exists(folder)) {
            QDir().mkpath(folder + QStringLiteral("/2024"));
            QFile f(folder + QStringLiteral("/2024/beach.jpg"));
            if (f.open(QIODevice::WriteOnly))
                f.write("beach");
        }
        return folder;
    }

private Q_SLOTS:
    // Runs before every data row, not just once per function. Replacing m_dir deletes the previous
    // row's folder, so no catalog or setting made by one row is there for the next.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_program = kadrix::test::programCopy(path(QStringLiteral("prefix/bin")));
        QVERIFY(!m_program.isEmpty());
        // Installed: the delivered files in share/kadrix beside bin.
        QVERIFY(QDir().mkpath(path(QStringLiteral("prefix/share/kadrix"))));
        // Moved rather than copied, so that bin holds only the program and the files can be found
        // only in share/kadrix. The last check of writtenFilesModes() relies on this layout.
        for (const char* name : {"dist.tpl", "header.rtf"}) {
            const QString file = QString::fromUtf8(name);
            QVERIFY(QFile::rename(path(QStringLiteral("prefix/bin/") + file),
                                  path(QStringLiteral("prefix/share/kadrix/") + file)));
        }
        // The home folder exists but is empty, so .local and all below it can only come from the
        // program.
        QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
    }

    // A command that reads makes no file or folder: without HOME it is
    // refused plainly (never a folder under /), with a HOME that holds no
    // catalog yet it says so.
    void readingMakesNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");  // on standard error; empty: nothing
        const QString noHome = QStringLiteral("neither HOME nor XDG_DATA_HOME is set");
        const QString noCatalog = QStringLiteral("there is no catalog yet (");
        const QStringList search{QStringLiteral("search"), QStringLiteral("--name"),
                                 QStringLiteral("beach")};
        // Without HOME, commands that need the catalog end with 1, while help needs none and must
        // still work with nothing on standard error.
        QTest::newRow("volumes, no HOME") << QStringList{"volumes"} << false << 1 << noHome;
        QTest::newRow("search, no HOME") << search << false << 1 << noHome;
        QTest::newRow("help, no HOME") << QStringList{"help"} << false << 0 << QString();
        QTest::newRow("help search, no HOME")
            << QStringList{"help", "search"} << false << 0 << QString();
        QTest::newRow("volumes") << QStringList{"volumes"} << true << 1 << noCatalog;
        QTest::newRow("volumes --json")
            << QStringList{"--json", "volumes"} << true << 1 << noCatalog;
        QTest::newRow("search") << search << true << 1 << noCatalog;
        QTest::newRow("tree") << QStringList{"tree", "Photos"} << true << 1 << noCatalog;
        QTest::newRow("export to standard output")
            << QStringList{"export", "Photos", "-"} << true << 1 << noCatalog;
        // PHOTOS is a placeholder. Qt Test calls this function before init() has run for the rows,
        // so the temporary folder's path is not known yet. This row also expects exit 2 where the
        // other refusals expect 1.
        QTest::newRow("diff") << QStringList{"diff", "PHOTOS"} << true << 2 << noCatalog;
        QTest::newRow("compact") << QStringList{"compact"} << true << 1 << noCatalog;
        QTest::newRow("help") << QStringList{"help"} << true << 0 << QString();
    }
    void readingMakesNothing() {
        QFETCH(QStringList, args);
        QFETCH(bool, withHome);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        // The replacement is case-sensitive, so the volume name "Photos" in the tree and export
        // rows stays as it is. Calling photos() here also creates the folder in every row, which
        // has to happen before the listing below is taken.
        args.replaceInStrings(QStringLiteral("PHOTOS"), photos());
        const QStringList before = everythingIn(m_dir->path());
        // If the folder under / was there before the run, its presence afterwards proves nothing,
        // so the check at the end is made only when it was absent.
        const bool rootDataThere = QFileInfo::exists(QStringLiteral("/.local/share/kadrix"));

        const Run r = cli(args, withHome);
        QCOMPARE(r.exitCode, exitCode);
        // An empty text needs its own branch: contains() is true for an empty string, so it would
        // let unexpected output through.
        if (says.isEmpty())
            QCOMPARE(r.err, QByteArray());
        else
            QVERIFY2(QString::fromLocal8Bit(r.err).contains(says), r.err.constData());
        QCOMPARE(everythingIn(m_dir->path()), before);
        if (!rootDataThere)
            QVERIFY(!QFileInfo::exists(QStringLiteral("/.local/share/kadrix")));
    }

    // What a command writes: the data folder (and the folders above it it
    // makes) 0700, the catalog and the settings 0600, an export and a
    // search result after the umask but never writable by others.
    void writtenFilesModes_data() {
        // The result column is 0666 without the mask's bits and without write for others. Mask 000
        // would leave 0666 and so gives 0664; 022 gives 0644 and 077 gives 0600.
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("result");
        QTest::newRow("umask 000") << 0000 << 0664;
        QTest::newRow("umask 022") << 0022 << 0644;
        QTest::newRow("umask 077") << 0077 << 0600;
    }
    void writtenFilesModes() {
        QFETCH(int, mask);
        QFETCH(int, result);
        // Has to come first: it makes the data folder and the catalog that the export and the
        // search then read. All three runs use the same mask.
        const Run catalogued = cli({QStringLiteral("catalog"), photos(), QStringLiteral("--name"),
                                    QStringLiteral("Photos")},
                                   true, mask);
        QVERIFY2(catalogued.exitCode == 0, catalogued.err.constData());
        const QString exported = path(QStringLiteral("photos.txt"));
        const Run exportRun =
            cli({QStringLiteral("export"), QStringLiteral("Photos"), exported}, true, mask);
        QVERIFY2(exportRun.exitCode == 0, exportRun.err.constData());
        const QString rtf = path(QStringLiteral("result.rtf"));
        const Run searchRun = cli({QStringLiteral("search"), QStringLiteral("--name"),
                                   QStringLiteral("beach"), QStringLiteral("--rtf"), rtf},
                                  true, mask);
        QVERIFY2(searchRun.exitCode == 0, searchRun.err.constData());

        const QString data = path(QStringLiteral("home/.local/share/kadrix"));
        // The folders above the data folder are checked as well, since the program had to make
        // them. The home folder itself is left out because init() made it.
        for (const QString& folder :
             {path(QStringLiteral("home/.local")), path(QStringLiteral("home/.local/share")), data})
            QCOMPARE(modeOf(folder), 0700);
        // These two modes are the same in all three rows, so even mask 000 must not open them to
        // the group or others.
        QCOMPARE(modeOf(data + QStringLiteral("/Kadrix.mdb")), 0600);
        QCOMPARE(modeOf(data + QStringLiteral("/Kadrix.ini")), 0600);
        QCOMPARE(modeOf(exported), result);
        QCOMPARE(modeOf(rtf), result);
        // Nothing of the program's went anywhere but the data folder.
        QCOMPARE(everythingIn(path(QStringLiteral("prefix"))),
                 (QStringList{"bin", "bin/kadrix-cli", "share", "share/kadrix",
                              "share/kadrix/dist.tpl", "share/kadrix/header.rtf"}));
    }
};

QTEST_GUILESS_MAIN(TestCliFiles)
#include "test_cli_files.moc"
