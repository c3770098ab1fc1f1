// The catalog window and kadrix-cli cataloguing into one catalog at once:
// each run waits for the other, and both volumes land whole.
#include "catalog/ui/CatalogWindow.h"
#include "settings/IniFile.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

#include <signal.h>

using namespace kadrix;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Folders and files a tree holds beneath its root.
std::pair<int, int> countTree(const QString& root) {
    int folders = 0, files = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isDir())
            ++folders;
        else
            ++files;
    }
    return {folders, files};
}

}  // namespace

class TestCatalogTogether : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowAndCommandLineAtOnce_data() {
        QTest::addColumn<bool>("commandLineFirst");
        QTest::newRow("the command line holds the catalog mid-import") << true;
        QTest::newRow("the window holds the catalog at its name prompt") << false;
    }
    void windowAndCommandLineAtOnce() {
        QFETCH(bool, commandLineFirst);
        QTemporaryDir dir, medium, system, bin;
        QVERIFY(test::useDriveFixture(bin.filePath(QStringLiteral("system"))));
        AppState state;
        test::prepareState(state, dir);
        test::ScriptedPrompter prompter;
        test::FakeDriveSystem drives;
        drives.add('c', system.path());
        drives.add('e', medium.path(), kDriveRemovable, QStringLiteral("PHOTOS"));
        for (int i = 0; i < 30; ++i)
            writeFile(medium.filePath(QStringLiteral("pictures/p%1.jpg").arg(i)), "x");
        writeFile(medium.filePath(QStringLiteral("empty/deeper/keep")), "k");
        QVERIFY(IniFile(inFolder(dir.path(), kSettingsFile))
                    .write(QStringLiteral("Environment"), QStringLiteral("Drive"),
                           QStringLiteral("e:")));
        Shell shell(state, prompter);
        test::MainWindow window(shell, drives);
        QVERIFY(window.startUp());
        window.show();

        // The command line's own program folder, so its settings stay in the test.
        const QString program = bin.filePath(QStringLiteral("kadrix-cli"));
        // The program with the kill points, which can stop it in the middle of its import.
        QVERIFY(QFile::copy(QStringLiteral(KADRIX_BIN_DIR "/kadrix-cli-crash"), program));
        QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString tree = bin.filePath(QStringLiteral("tree"));
        for (int i = 0; i < 20; ++i)
            writeFile(tree + QStringLiteral("/docs/d%1.txt").arg(i), "doc");
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (commandLineFirst) {
            // Stopped with the import's rows written, before its commit.
            env.insert(QStringLiteral("KADRIX_CRASH_AT"), QStringLiteral("import-rows-inserted"));
            env.insert(QStringLiteral("KADRIX_CRASH_SIGNAL"), QString::number(SIGSTOP));
        }
        cli.setProcessEnvironment(env);
        cli.setProgram(program);
        cli.setArguments({QStringLiteral("--db"), state.DatabasePath, QStringLiteral("catalog"),
                          tree, QStringLiteral("--name"), QStringLiteral("Docs")});

        window.button(QStringLiteral("catalog"))->trigger();
        CatalogWindow* w = kadrix::catalogWindow(window);
        QVERIFY(w);
        w->driveWait = std::chrono::milliseconds(200);
        QStringList captions;
        w->onCaption = [&](const QString& caption) {
            captions << caption;
            // The window waits for the stopped command line, which then goes on.
            if (commandLineFirst && caption.startsWith(QLatin1String("Waiting for another run")))
                QVERIFY(::kill(pid_t(cli.processId()), SIGCONT) == 0);
        };
        prompter.inputAnswers.push_back(QStringLiteral("Photos"));
        bool waited = false;
        prompter.onShow = [&](const test::ScriptedPrompter::Shown& shown) {
            if (commandLineFirst || shown.kind != QLatin1String("input"))
                return;
            // The window holds the catalog: the command line cannot finish meanwhile.
            cli.start();
            QVERIFY(cli.waitForStarted());
            waited = !cli.waitForFinished(1500);
        };
        if (commandLineFirst) {
            cli.start();
            QVERIFY(cli.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(
                QFileInfo(QStringLiteral("/proc/%1/stat").arg(cli.processId())).exists() &&
                    [&] {
                        QFile stat(QStringLiteral("/proc/%1/stat").arg(cli.processId()));
                        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") T ");
                    }(),
                60000);
        }
        QTest::mouseClick(&w->command1(), Qt::LeftButton);
        // The window's wait may have seen it end already.
        QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(60000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        if (commandLineFirst)
            QVERIFY(
                captions.contains(QStringLiteral("Waiting for another run on this catalog...")));
        else
            QVERIFY(waited);
        QVERIFY2(prompter.messages().isEmpty(), qPrintable(prompter.messages().join('\n')));

        // Both volumes whole: their Index counts and every row of their tables.
        Database db = Database::open(state.DatabasePath);
        Statement index =
            db.query(QStringLiteral("SELECT name, tablename, dirs, files FROM \"Index\" "
                                    "ORDER BY name"));
        QMap<QString, QString> tables;
        QMap<QString, std::pair<int, int>> counts;
        for (; !index.atEnd(); index.next()) {
            tables[index.toString(0)] = index.toString(1);
            counts[index.toString(0)] = {int(index.toInt64(2)), int(index.toInt64(3))};
        }
        QCOMPARE(tables.keys(), (QStringList{QStringLiteral("Docs"), QStringLiteral("Photos")}));
        // The root counts among the folders; the marker file is not among the files.
        const auto [docFolders, docFiles] = countTree(tree);
        const auto [photoFolders, photoFiles] = countTree(medium.path());
        const std::pair docs{docFolders + 1, docFiles - 1};
        const std::pair photos{photoFolders + 1, photoFiles - 1};
        QCOMPARE(counts[QStringLiteral("Docs")], docs);
        QCOMPARE(counts[QStringLiteral("Photos")], photos);
        for (const auto& [name, folderAndFiles] : {std::pair{QStringLiteral("Docs"), docs},
                                                   std::pair{QStringLiteral("Photos"), photos}}) {
            Statement rows = db.query(
                QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(tables[name])));
            // A row for each folder, the root's included, and each file.
            QCOMPARE(int(rows.toInt64(0)), folderAndFiles.first + folderAndFiles.second);
        }
    }
};

QTEST_MAIN(TestCatalogTogether)
#include "test_catalog_together.moc"
