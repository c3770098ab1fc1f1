// The search window's hit list opens a hit's real file or its folder
// through the desktop when the hit's medium is mounted, and names the
// medium to insert when it is not: on media the test catalogues itself.
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "search/ui/SearchWindow.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/Progress.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

QByteArray mountLine(int id, const QString& folder) {
    QByteArray point = QFile::encodeName(folder);
    point.replace(' ', "\\040");
    return QByteArray::number(id) + " 28 8:17 / " + point + " rw,relatime - ext4 /dev/sdb1 rw\n";
}

// "Disk" with a report in a folder, and "Away" with another report; only
// Disk's medium is mounted.
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> main;

    Run() {
        test::prepareState(state, dir);
        QVERIFY(test::copyTemplate(databasePath()));
        QVERIFY(test::useDriveFixture(path("system")));
        put("media/my disk/work folder/report.txt", "on the disk");
        put("media/away/report.doc", "away");
        QVERIFY(catalogue("media/my disk", "Disk"));
        QVERIFY(catalogue("media/away", "Away"));
        QVERIFY(test::useDriveFixture(path("system"), mountLine(40, path("media/my disk"))));
        shell = std::make_unique<Shell>(state, prompter);
        main = std::make_unique<test::MainWindow>(*shell, drives);
        QVERIFY(main->startUp());
        main->show();
    }
    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    void put(const QString& rel, const QByteArray& bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(path(rel)).path()));
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    bool catalogue(const QString& folder, const QString& name) {
        LinuxDriveSystem system(path(kSettingsFile));
        const FolderDrive mapped = mapFolderToDrive(system, path(kSettingsFile), path(folder));
        if (!mapped.ok)
            return false;
        CatalogRequest request;
        request.databasePath = databasePath();
        request.dataFolder = dir.path();
        request.settingsPath = path(kSettingsFile);
        request.drive = QString(mapped.letter) + QLatin1Char(':');
        request.folder = path(folder);
        request.volumeName = name;
        test::ScriptedPrompter quiet;
        NullProgress progress;
        return CatalogCommand::run(request, system, quiet, progress).end ==
               CatalogOutcome::End::Completed;
    }
    SearchWindow& search() {
        main->buttonClick(QStringLiteral("search"));
        return *qobject_cast<SearchWindow*>(shell->windows().fSearch.data());
    }
};

// The hit of the list with this name, below its volume's heading.
QTreeWidgetItem* hitNamed(const SearchWindow& w, const QString& name) {
    const QTreeWidget& list = w.hitList();
    for (int v = 0; v < list.topLevelItemCount(); ++v) {
        QTreeWidgetItem* volume = list.topLevelItem(v);
        for (int i = 0; i < volume->childCount(); ++i) {
            if (volume->child(i)->text(0) == name)
                return volume->child(i);
        }
    }
    return nullptr;
}

// Stands in for the desktop: records the files it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

}  // namespace

class TestSearchOpenFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openHitOnItsMedium() {
        Run run;
        UrlRecorder desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        SearchWindow& w = run.search();
        w.check(0).click();
        w.text(0).setText(QStringLiteral("report*"));
        w.command1().click();
        w.viewButton(SearchWindow::ListView).click();
        QTreeWidgetItem* onDisk = hitNamed(w, QStringLiteral("report.txt"));
        QTreeWidgetItem* away = hitNamed(w, QStringLiteral("report.doc"));
        QVERIFY(onDisk != nullptr && away != nullptr);

        QTreeWidget& list = w.hitList();
        QCOMPARE(list.contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(list.actions().contains(&w.openFileAction()));
        QVERIFY(list.actions().contains(&w.openFolderAction()));
        QCOMPARE(w.openFileAction().text(), QStringLiteral("&Open File"));
        QCOMPARE(w.openFolderAction().text(), QStringLiteral("Open &Containing Folder"));

        // The keys of the list, as the contents window has them.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        list.setFocus();
        list.setCurrentItem(onDisk);
        QTest::keyClick(&list, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(&list, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        const QString disk = run.path("media/my disk");
        QCOMPARE(desktop.opened,
                 (QStringList{disk + "/work folder/report.txt", disk + "/work folder"}));
        // Ctrl+Return opened the file; it did not press Find (a new list).
        QCOMPARE(list.currentItem(), onDisk);
        QVERIFY(run.prompter.messages().isEmpty());

        // A volume's heading is no entry.
        list.setCurrentItem(list.topLevelItem(0));
        w.openFileAction().trigger();
        QCOMPARE(desktop.opened.size(), 2);

        // Not mounted: the medium to insert is named, nothing is opened.
        list.setCurrentItem(away);
        w.openFileAction().trigger();
        w.openFolderAction().trigger();
        QCOMPARE(run.prompter.messages(),
                 (QStringList{"Insert the medium \"Away\" to open its files.",
                              "Insert the medium \"Away\" to open its files."}));
        QCOMPARE(desktop.opened.size(), 2);
    }
};

QTEST_MAIN(TestSearchOpenFile)
#include "test_search_open_file.moc"
