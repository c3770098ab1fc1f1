// The volume list's mark of connected media and the main window's
// "Update Connected Volumes", over a mount table of the test's own.
#include "app/ContentsWiring.h"
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "contents/ui/ContentsWindow.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "store/Progress.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/VolumeList.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// Makes one line in the layout of Linux's mountinfo table. Its fields are split at blanks, so a
// blank in the folder's name is written as \040: for id 40 and "/tmp/x/my disk" the line starts
// "40 28 8:17 / /tmp/x/my\040disk rw,relatime". With a raw blank the mount point would be read as
// "/tmp/x/my".
QByteArray mountLine(int id, const QString& folder) {
    QByteArray point = QFile::encodeName(folder);
    point.replace(' ', "\\040");
    return QByteArray::number(id) + " 28 8:17 / " + point + " rw,relatime - ext4 /dev/sdb1 rw\n";
}

// Icons cannot be compared with each other, images can: one size and one pixel format make equal
// pictures equal pixel by pixel.
QImage pictureOf(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A program run whose catalog holds "Disk", catalogued from a folder of the
// test's own (its marker written there), and "Away", whose medium is nowhere.
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    // Both volumes are catalogued before the Shell and the window exist, so the list holds them
    // from start-up on.
    Run() {
        test::prepareState(state, dir);
        QVERIFY(test::copyTemplate(databasePath()));
        QVERIFY(test::useDriveFixture(path("system")));
        put("media/my disk/a.txt", "hello");
        put("media/away/b.txt", "b");
        QVERIFY(catalogue("media/my disk", "Disk"));
        QVERIFY(catalogue("media/away", "Away"));
        shell = std::make_unique<Shell>(state, prompter);
    }
    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    // The name is relative to the temporary folder; missing parent folders are made and a file
    // already there is overwritten. The last check catches a short write.
    void put(const QString& rel, const QByteArray& bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(path(rel)).path()));
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    // The folder is mapped to a drive letter first, because the request names the medium by letter
    // as well as by folder. False if the mapping fails or the run ends in another way than
    // Completed.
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
        // A prompter apart from the run's own: the tests compare run.prompter.messages() as a
        // whole, and nothing said while cataloguing may turn up there.
        test::ScriptedPrompter quiet;
        NullProgress progress;
        return CatalogCommand::run(request, system, quiet, progress).end ==
               CatalogOutcome::End::Completed;
    }
    // Replaces the mount table by one line for the folder, or by an empty table for an empty name.
    // The table alone changes; the folder and its files stay on the disk either way.
    void mount(const QString& folder) {
        QVERIFY(test::useDriveFixture(
            path("system"), folder.isEmpty() ? QByteArray() : mountLine(40, path(folder))));
    }
    // Kept apart from the constructor so that a test can add files and set the mount table before
    // the window first looks at them. Until this call "window" is null.
    void start() {
        window = std::make_unique<test::MainWindow>(*shell, drives);
        QVERIFY(window->startUp());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The node of a volume by its listed name.
    [[nodiscard]] int nodeOf(const QString& name) const {
        VolumeTree& tree = window->volumeTree();
        // Node 1 is the root, so the volumes begin at 2; the result 0 means that no volume is
        // listed under the name.
        for (int i = 2; i <= tree.nodeCount(); ++i) {
            if (tree.node(i)->text(0) == name)
                return i;
        }
        return 0;
    }
    // Counts from the catalog file, not from the window, so a test sees what was really stored. An
    // unknown name gives -1, which cannot be mistaken for a volume without files.
    [[nodiscard]] std::int64_t filesOf(const QString& name) const {
        Database db = Database::openForReading(databasePath());
        for (const VolumeListEntry& e : loadVolumeList(db, false)) {
            if (e.name == name)
                return e.files;
        }
        return -1;
    }
};

// Stands in for the desktop: records the files it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

}  // namespace

class TestConnectedMedia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Goes through three mount tables: Disk mounted, nothing mounted, Away mounted. The first
    // change is picked up by refreshConnected(), the second by a reload of the list.
    void connectedVolumeIsMarked() {
        Run run;
        run.mount("media/my disk");
        run.start();
        VolumeTree& tree = run.window->volumeTree();
        const int disk = run.nodeOf("Disk");
        const int away = run.nodeOf("Away");
        // nodeOf() gives 0 for a name not listed; the lookups below need real nodes.
        QVERIFY(disk >= 2 && away >= 2);
        QCOMPARE(tree.connectedAt(disk), run.path("media/my disk"));
        QCOMPARE(tree.node(disk)->toolTip(0), "connected at " + run.path("media/my disk"));
        QCOMPARE(tree.connectedAt(away), QString());
        QCOMPARE(tree.node(away)->toolTip(0), QString());
        // The mark is drawn on the picture: the two closed volumes differ.
        QVERIFY(pictureOf(tree.node(disk)->icon(0)) != pictureOf(tree.node(away)->icon(0)));
        // Kept for the comparison after the unmount, when the same volume must look different.
        const QImage marked = pictureOf(tree.node(disk)->icon(0));

        // Unmounted, the mark goes; the picture is the plain one again.
        run.mount({});
        run.window->refreshConnected();
        QCOMPARE(tree.connectedAt(disk), QString());
        QCOMPARE(tree.node(disk)->toolTip(0), QString());
        QCOMPARE(pictureOf(tree.node(disk)->icon(0)), pictureOf(tree.node(away)->icon(0)));
        QVERIFY(pictureOf(tree.node(disk)->icon(0)) != marked);

        // A reload of the list keeps the marks of the media at hand.
        run.mount("media/away");
        Q_EMIT run.shell->volumeListChanged();
        // The nodes are looked up by name again, since the numbers found before belong to the list
        // before the reload.
        QCOMPARE(tree.connectedAt(run.nodeOf("Away")), run.path("media/away"));
        QCOMPARE(tree.connectedAt(run.nodeOf("Disk")), QString());
    }

    // Each folder gets one more file after it was catalogued, but only Disk is mounted: Disk goes
    // from 1 file to 2, Away stays at 1 although its new file can be read on the disk.
    void updateConnectedVolumes() {
        Run run;
        run.put("media/my disk/new.txt", "new");
        run.put("media/away/not walked.txt", "x");
        run.mount("media/my disk");
        run.start();
        // The starting point: a.txt is catalogued, new.txt is not yet.
        QCOMPARE(run.filesOf("Disk"), 1);
        // The command is in the volume list's context menu and on Ctrl+U.
        QVERIFY(run.window->volumeTree().actions().contains(&run.window->updateAction()));
        QCOMPARE(run.window->updateAction().text(), "&Update Connected Volumes");
        QTest::keyClick(run.window.get(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(run.prompter.messages(),
                 QStringList{"Updated 1, unchanged 0, absent 1, failed 0."});
        QCOMPARE(run.filesOf("Disk"), 2);
        QCOMPARE(run.filesOf("Away"), 1);
        QVERIFY(!run.state.BusyFlag);
        // Still marked after the list was loaded again.
        QCOMPARE(run.window->volumeTree().connectedAt(run.nodeOf("Disk")),
                 run.path("media/my disk"));

        // Again: nothing changed since.
        QTest::keyClick(run.window.get(), Qt::Key_U, Qt::ControlModifier);
        // Messages add up over the test, so the second run's stands at index 1; value() gives an
        // empty text, not an assertion, if it is missing.
        QCOMPARE(run.prompter.messages().value(1), "Updated 0, unchanged 1, absent 1, failed 0.");
        // Nothing at all while busy.
        run.state.BusyFlag = true;
        QTest::keyClick(run.window.get(), Qt::Key_U, Qt::ControlModifier);
        run.state.BusyFlag = false;
        // Still the two from before: the key pressed while busy reported nothing.
        QCOMPARE(run.prompter.messages().size(), 2);
    }

    void openFileWhenConnected() {
        Run run;
        run.put("media/my disk/sub folder/deep file.txt", "deep");
        // Catalogued again so that the folder is in it.
        QVERIFY(run.catalogue("media/my disk", "Disk"));
        run.mount("media/my disk");
        run.start();
        UrlRecorder desktop;
        // Qt now hands file addresses to the recorder, so no real program is started by the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        // Declared after "desktop" and so destroyed before it: the handler is taken away while its
        // receiver still lives, also when a failed check leaves the test early.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        // The signal counts volumes from 0 while the first volume is node 2, hence the 2 taken
        // off.
        Q_EMIT run.shell->openVolumeRequested(run.nodeOf("Disk") - 2);
        ContentsWindow* contents = contentsWindow(*run.window);
        QVERIFY(contents != nullptr);
        QTreeWidgetItem* root = contents->tree().root();
        QVERIFY(root != nullptr);
        QTreeWidgetItem* file = nullptr;
        QTreeWidgetItem* folder = nullptr;
        for (int i = 0; i < root->childCount(); ++i) {
            if (root->child(i)->text(0).startsWith("a.txt"))
                file = root->child(i);
            if (root->child(i)->text(0).startsWith("sub folder"))
                folder = root->child(i);
        }
        QVERIFY(file != nullptr && folder != nullptr);
        QVERIFY(contents->tree().actions().contains(&contents->openFileAction()));
        QVERIFY(contents->tree().actions().contains(&contents->openFolderAction()));
        // Makes the item current and selected, so that an action finds the same item whichever of
        // the two it goes by.
        const auto choose = [&](QTreeWidgetItem* item) {
            contents->tree().setCurrentItem(item);
            item->setSelected(true);
        };
        choose(file);
        contents->openFileAction().trigger();
        contents->openFolderAction().trigger();
        choose(folder);
        contents->openFileAction().trigger();
        contents->openFolderAction().trigger();
        const QString disk = run.path("media/my disk");
        // The four triggers in order: the file itself, the file's folder, the sub folder itself,
        // and the folder that holds the sub folder, which is the medium's root again.
        QCOMPARE(desktop.opened, (QStringList{disk + "/a.txt", disk, disk + "/sub folder", disk}));
        QVERIFY(run.prompter.messages().isEmpty());

        // Not connected: the medium to insert is named, nothing is opened.
        run.mount({});
        choose(file);
        contents->openFileAction().trigger();
        QCOMPARE(run.prompter.messages(),
                 QStringList{"Insert the medium \"Disk\" to open its files."});
        // The four from before; the fifth trigger added none.
        QCOMPARE(desktop.opened.size(), 4);
    }
};

// Supplies main() with an application object. The moc file is included after it because classes
// with Q_OBJECT are defined in this source file itself.
QTEST_MAIN(TestConnectedMedia)
#include "test_connected_media.moc"
