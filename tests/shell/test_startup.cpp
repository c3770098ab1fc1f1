// The start-up the program and kadrix-cli share: folders, the settings file
// and the catalog database made from the template on first use.
#include "settings/StartupSettings.h"
#include "shell/Paths.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kadrix;

namespace {

// WriteOnly truncates, so existing content is replaced. The file is closed when f leaves scope, so
// the code under test can read the bytes as soon as this returns. A failed check is recorded for
// the running test but leaves only this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives the permission bits including setuid, setgid and sticky, so an unexpected special bit
// fails the comparison too. A path that cannot be examined gives -1, which no expected mode
// equals.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Keeps a file that cannot be opened (nullopt) apart from one that is there but empty (an empty
// array).
std::optional<QByteArray> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The folder is writable and holds no template, so reading and writing both stay in it. The
    // two paths are compared only after loadStartupState has run.
    void pathsLieInTheWritableProgramFolder() {
        QTemporaryDir dir;
        AppState state;
        setProgramFolders(state, dir.path());
        QCOMPARE(state.programFolder, dir.path());
        QCOMPARE(state.dataFolder, dir.path());
        loadStartupState(state, 0, 0);
        QCOMPARE(state.DatabasePath, dir.filePath(QStringLiteral("Kadrix.mdb")));
        QCOMPARE(settingsPathOf(state), dir.filePath(QStringLiteral("Kadrix.ini")));
        // Loading the settings of a first start does not make the database.
        QVERIFY(!QFile::exists(state.DatabasePath));
    }

    // Where the delivered files are read and the program's own files go, by
    // what lies in the program folder and beside it. Paths are relative to a
    // prefix with bin/ and share/kadrix/; the data folder is $XDG_DATA_HOME/kadrix.
    void foldersByLayout_data() {
        QTest::addColumn<QStringList>("delivered");  // folders holding a dist.tpl
        QTest::addColumn<bool>("readOnly");          // bin/ not writable
        QTest::addColumn<QString>("readFrom");
        QTest::addColumn<QString>("writeTo");
        const QString bin = QStringLiteral("bin");
        const QString share = QStringLiteral("share/kadrix");
        const QString data = QStringLiteral("data/kadrix");
        QTest::newRow("build folder or portable copy") << QStringList{bin} << false << bin << bin;
        // Only writing moves away: the template is still read from bin/, while the settings and
        // the database go to the user's data folder.
        QTest::newRow("portable copy, read-only") << QStringList{bin} << true << bin << data;
        // bin/ is writable here, yet nothing is written to it: a template found in share/kadrix is
        // enough to send the program's own files to the data folder.
        QTest::newRow("installed") << QStringList{share} << false << share << data;
        QTest::newRow("installed, read-only") << QStringList{share} << true << share << data;
        QTest::newRow("files beside the program win")
            << QStringList{bin, share} << false << bin << bin;
        // Without a template in either place both folders fall back to bin/, and making the
        // database then has to fail.
        QTest::newRow("nothing delivered") << QStringList{} << false << bin << bin;
    }
    void foldersByLayout() {
        QFETCH(QStringList, delivered);
        QFETCH(bool, readOnly);
        QFETCH(QString, readFrom);
        QFETCH(QString, writeTo);
        // This must come before anything is set up, because for root the read-only rows would
        // choose bin/ for writing and fail for no fault of the rule.
        if (readOnly && ::geteuid() == 0)
            QSKIP("a folder without write permission is still writable for root");
        QTemporaryDir prefix;
        const QDir root(prefix.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")));
        for (const QString& folder : delivered) {
            QVERIFY(root.mkpath(folder));
            // The template is written while bin/ still has write permission, since bin/ itself is
            // the delivered folder in some rows.
            writeFile(root.filePath(folder + QStringLiteral("/dist.tpl")), "TEMPLATE");
        }
        const QString bin = root.filePath(QStringLiteral("bin"));
        // Execute permission stays on, because without it the files inside the folder could not be
        // reached and dist.tpl would seem to be missing.
        if (readOnly)
            QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The folder named here is not created, so the rows that write to it also show that the
        // choice does not depend on its being there.
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
        AppState state;
        setProgramFolders(state, bin);
        // Write permission comes back before the first comparison, because a failing QCOMPARE
        // returns at once and QTemporaryDir could then not empty a read-only bin/. The choice of
        // folders has to be complete when setProgramFolders returns.
        QFile::setPermissions(
            bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // From here on the paths must come from the folders kept in state: working them out again
        // from the environment would no longer lead to data/kadrix under the prefix.
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(state.programFolder, root.filePath(readFrom));
        QCOMPARE(state.dataFolder, root.filePath(writeTo));
        loadStartupState(state, 0, 0);
        // Choosing the folders and reading the settings make nothing.
        QCOMPARE(QFileInfo(state.dataFolder).isDir(), writeTo == QLatin1String("bin"));
        QCOMPARE(state.DatabasePath, root.filePath(writeTo + QStringLiteral("/Kadrix.mdb")));
        NullProgress none;
        // Success is expected exactly when a template was delivered. In the rows that write to
        // data/kadrix the call also has to make that folder, which did not exist until now.
        QCOMPARE(bool(createDatabaseOnFirstUse(state, none)), !delivered.isEmpty());
        QCOMPARE(QFileInfo(state.DatabasePath).isFile(), !delivered.isEmpty());
    }

    // The first start of either program in the installed layout: the data
    // folder (and the folders above it the rule names) 0700 and the catalog
    // copied from the template 0600, the umask narrowing both; without HOME
    // and XDG_DATA_HOME there is no data folder, and nothing is made.
    void firstStartModes_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QByteArray>("home");     // "-": unset; "" or "rel...": as it is
        QTest::addColumn<QByteArray>("xdg");      // as home
        QTest::addColumn<QString>("dataFolder");  // relative; empty: none
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("catalogMode");
        const QString byHome = QStringLiteral("home/.local/share/kadrix");
        const QString byXdg = QStringLiteral("xdg/data/kadrix");
        // With a mask of 000 nothing is taken away by the system, so 0700 and 0600 can only come
        // from the modes the program asks for itself.
        QTest::newRow("HOME, umask 000")
            << 0000 << QByteArray("home") << QByteArray("-") << byHome << 0700 << 0600;
        // The expected modes equal those of the row above because 022 removes only group and other
        // write bits: 0700 & ~022 is still 0700, and 0600 & ~022 still 0600.
        QTest::newRow("HOME, umask 022")
            << 0022 << QByteArray("home") << QByteArray("-") << byHome << 0700 << 0600;
        QTest::newRow("XDG_DATA_HOME, umask 077")
            << 0077 << QByteArray("-") << QByteArray("xdg/data") << byXdg << 0700 << 0600;
        QTest::newRow("neither") << 0022 << QByteArray("-") << QByteArray("-") << QString() << 0
                                 << 0;
        // An empty HOME counts as no HOME, and a relative XDG_DATA_HOME is ignored instead of
        // being taken from the current folder, so the outcome is the same as with neither
        // variable.
        QTest::newRow("empty HOME, relative XDG_DATA_HOME")
            << 0022 << QByteArray("") << QByteArray("rel/data") << QString() << 0 << 0;
    }
    // Runs a whole first start under the row's umask and environment, then checks either that
    // nothing was made or the modes of what was. The loop at the end cuts one path section at a
    // time: home/.local/share/kadrix, home/.local/share, home/.local. It stops at home, which has
    // no slash left and was made by the test, not the program.
    void firstStartModes() {
        QFETCH(int, mask);
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, xdg);
        QFETCH(QString, dataFolder);
        QFETCH(int, folderMode);
        QFETCH(int, catalogMode);
        QTemporaryDir prefix;
        const QDir root(prefix.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")));
        QVERIFY(root.mkpath(QStringLiteral("share/kadrix")));
        QVERIFY(root.mkpath(QStringLiteral("home")));
        // The test's own folders and template are made before the umask changes, so the row's mask
        // acts only on what the program creates.
        writeFile(root.filePath(QStringLiteral("share/kadrix/dist.tpl")), "TEMPLATE");
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        // qgetenv gives an empty array both for an unset and for an empty variable, so whether it
        // was set has to be remembered separately.
        const bool hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const mode_t oldMask = ::umask(mode_t(mask));
        // The umask and the environment belong to the whole process, and every failing check
        // returns early. The guard puts them back on each way out, so that later tests do not
        // inherit this row's values.
        const auto restore = qScopeGuard([&] {
            ::umask(oldMask);
            qputenv("HOME", oldHome);
            if (hadXdg)
                qputenv("XDG_DATA_HOME", oldXdg);
            else
                qunsetenv("XDG_DATA_HOME");
        });
        // "-": unset; empty or relative ("rel..."): as it is; else in the test's folder.
        const auto setVariable = [&](const char* name, const QByteArray& value) {
            // The values are told apart by their first letters, so a folder meant to lie inside
            // the prefix must not have a name that starts with "rel".
            if (value == "-")
                qunsetenv(name);
            else if (value.isEmpty() || value.startsWith("rel"))
                qputenv(name, value);
            else
                qputenv(name, QFile::encodeName(root.filePath(QString::fromUtf8(value))));
        };
        setVariable("HOME", home);
        setVariable("XDG_DATA_HOME", xdg);

        AppState state;
        setProgramFolders(state, root.filePath(QStringLiteral("bin")));
        loadStartupState(state, 0, 0);
        NullProgress none;
        const DatabaseFileResult made = createDatabaseOnFirstUse(state, none);
        // Hidden entries are listed as well, because a stray .local would otherwise go unnoticed.
        // The list is sorted by name, which the comparison with bin, home, share relies on.
        const QStringList afterwards =
            QDir(prefix.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (dataFolder.isEmpty()) {
            // No data folder must also mean no file paths. Joining an empty folder with a file
            // name could otherwise give /Kadrix.mdb in the root of the file system.
            QVERIFY(state.dataFolder.isEmpty());
            QVERIFY(state.DatabasePath.isEmpty());
            QVERIFY(settingsPathOf(state).isEmpty());
            QVERIFY(!made);
            QCOMPARE(made.error, noDataFolderText());
            QCOMPARE(afterwards, (QStringList{"bin", "home", "share"}));
            QVERIFY(QDir(root.filePath(QStringLiteral("home")))
                        .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
            return;
        }
        QVERIFY2(made.ok, qPrintable(made.error));
        QCOMPARE(state.dataFolder, root.filePath(dataFolder));
        QCOMPARE(readFile(state.DatabasePath), std::optional<QByteArray>("TEMPLATE"));
        QCOMPARE(modeOf(state.DatabasePath), catalogMode);
        // Every folder the program made on the way, up to the one it was given.
        for (QString folder = dataFolder; folder.contains(QLatin1Char('/'));
             folder = folder.section(QLatin1Char('/'), 0, -2))
            QCOMPARE(modeOf(root.filePath(folder)), folderMode);
    }

    // Without XDG_DATA_HOME the data folder is ~/.local/share/kadrix.
    void userDataFolderFollowsTheXdgRule() {
        // userDataFolder has to read the environment at each call, as the two calls here expect
        // different answers within one process. It only forms a path: /somewhere/else need not
        // exist.
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_DATA_HOME");
        const QString byDefault = userDataFolder();
        qputenv("XDG_DATA_HOME", QByteArray("/somewhere/else"));
        const QString byVariable = userDataFolder();
        qunsetenv("XDG_DATA_HOME");
        // HOME is put back before the comparisons, since a failing one returns immediately and
        // would leave it pointing to a deleted folder.
        qputenv("HOME", oldHome);
        QCOMPARE(byDefault, home.path() + QStringLiteral("/.local/share/kadrix"));
        QCOMPARE(byVariable, QStringLiteral("/somewhere/else/kadrix"));
    }

    void databaseOnFirstUse_data() {
        QTest::addColumn<QByteArray>("templateBytes");  // empty: no template delivered
        QTest::addColumn<QByteArray>("existing");       // empty: no database yet
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("after");  // empty: still no database
        QTest::newRow("first start")
            << QByteArray("TEMPLATE") << QByteArray() << true << QByteArray("TEMPLATE");
        // The differing bytes show which file survived: a database that is already there is kept,
        // never overwritten by the template.
        QTest::newRow("database there")
            << QByteArray("TEMPLATE") << QByteArray("MINE") << true << QByteArray("MINE");
        QTest::newRow("no template") << QByteArray() << QByteArray() << false << QByteArray();
        // The template is needed only when there is no database, so its absence is no error here.
        QTest::newRow("no template, database there")
            << QByteArray() << QByteArray("MINE") << true << QByteArray("MINE");
    }
    // The order matters: state.DatabasePath is used to place the existing database, so
    // loadStartupState runs before that file is written, and the file has to be there before
    // createDatabaseOnFirstUse looks for it.
    void databaseOnFirstUse() {
        QFETCH(QByteArray, templateBytes);
        QFETCH(QByteArray, existing);
        QFETCH(bool, ok);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        if (!templateBytes.isEmpty())
            writeFile(dir.filePath(QStringLiteral("dist.tpl")), templateBytes);
        AppState state;
        setProgramFolders(state, dir.path());
        loadStartupState(state, 0, 0);
        if (!existing.isEmpty())
            writeFile(state.DatabasePath, existing);
        NullProgress none;
        const DatabaseFileResult r = createDatabaseOnFirstUse(state, none);
        QCOMPARE(bool(r), ok);
        // The error text and the result must agree: a text on failure, none on success.
        QCOMPARE(r.error.isEmpty(), ok);
        // A file that is missing reads as an empty array, which is what the row without template
        // and database expects.
        QCOMPARE(readFile(state.DatabasePath).value_or(QByteArray()), after);
    }

    // Unlike createDatabaseOnFirstUse, newDatabaseFromTemplate overwrites a file that exists. It
    // works with the folders and the path passed in, without loadStartupState. The old content is
    // longer than the template (11 bytes against 8), so a copy that did not truncate would leave a
    // tail and fail.
    void aNewDatabaseReplacesTheFileNamed() {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("dist.tpl")), "TEMPLATE");
        AppState state;
        setProgramFolders(state, dir.path());
        const QString other = dir.filePath(QStringLiteral("other.mdb"));
        writeFile(other, "OLD CONTENT");
        NullProgress none;
        QVERIFY(newDatabaseFromTemplate(state, other, none));
        QCOMPARE(readFile(other), std::optional<QByteArray>("TEMPLATE"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
