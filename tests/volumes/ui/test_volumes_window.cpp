/*
 * Drives the main volumes window through real start-ups, clicks, reloads, resizes and closes, and
 * checks what the user sees against the state and files left behind. A test builds a Run, puts
 * settings and catalog rows into its folder, and then calls startUp(), which has to pick them up.
 * Tests that send mouse events or check geometry also show the window and wait for it to be
 * exposed. Prompts are answered from queues filled beforehand, so a test can check both what was
 * asked and that nothing was asked.
 */
#include "catalog/ui/CatalogWindow.h"
#include "settings/IniFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestFiles.h"
#include "volumes/ui/VolumesWindow.h"

#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

using namespace kadrix;

namespace {

// One program run in-process: its state, prompts, drives and main window,
// over a data folder of the test's own.
struct Run {
    // Members are destroyed in reverse order: the window goes before the shell and drives it was
    // built with, and the folder is removed last. Keep this order when adding members.
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    Run() {
        // The state is prepared before the shell and the window are built on it. Nothing is loaded
        // yet: tests still write settings and catalog rows after this constructor and before
        // startUp().
        test::prepareState(state, dir);
        shell = std::make_unique<Shell>(state, prompter);
        window = std::make_unique<test::MainWindow>(*shell, drives);
    }
    [[nodiscard]] QString path(const char* name) const { return inFolder(dir.path(), name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    // Call this before startUp() for the value to count. A failed QVERIFY in a helper marks the
    // test as failed but returns from the helper alone, so the calling test runs on.
    void writeSetting(const QString& key, const QString& value) {
        QVERIFY(IniFile(path(kSettingsFile)).write(QStringLiteral("Environment"), key, value));
    }
    // Node numbers start at 1, and node 1 is the root, so the first text is the catalog's own name
    // and the volumes follow in list order.
    [[nodiscard]] QStringList nodeTexts() const {
        QStringList texts;
        VolumeTree& tree = window->volumeTree();
        for (int i = 1; i <= tree.nodeCount(); ++i)
            texts << tree.node(i)->text(0);
        return texts;
    }
    [[nodiscard]] QStringList pictures() const {
        QStringList keys;
        VolumeTree& tree = window->volumeTree();
        for (int i = 1; i <= tree.nodeCount(); ++i)
            keys << tree.pictureKey(i);
        return keys;
    }
    // Sends a real mouse click to the tree's viewport, because item rectangles are in viewport
    // coordinates. The item is scrolled into view first, or its centre could lie outside the
    // visible part. The tests show the window before using this.
    void clickNode(int index) {
        VolumeTree& tree = window->volumeTree();
        QTreeWidgetItem* item = tree.node(index);
        tree.scrollToItem(item);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(item).center());
    }
    void showWindow() {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};

// A file that cannot be opened gives the same empty array as an empty file, so a caller comparing
// contents should know that the file exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A double-click as the window system delivers it: a click, then the
// double-click event on the same place.
void doubleClick(QWidget* viewport, const QPoint& at) {
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

}  // namespace

// Each test slot builds its own Run, so no catalog, setting or prompt carries over from one test
// to the next. A slot ending in _data supplies the rows for the slot of the same name, which then
// runs once per row.
class TestVolumesWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so expected texts such as "1/15/2003" do not
    // depend on the machine's own locale.
    void initTestCase() {
        // Dates and numbers follow the user's locale; these tests read English ones.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void firstStartCreatesTheCatalogFromTheTemplate() {
        Run run;
        // Guards the precondition: with a catalog already in the folder, the checks below would
        // not show that startUp() created one.
        QVERIFY(!QFile::exists(run.databasePath()));
        QVERIFY(run.window->startUp());
        QVERIFY(run.prompter.shown.empty());
        // Compares the databases by content, since two files holding the same data need not be
        // equal byte for byte.
        QCOMPARE(
            test::databaseContent(run.databasePath()),
            test::databaseContent(QDir(test::binFolder()).filePath(QStringLiteral("dist.tpl"))));
        QCOMPARE(run.state.DatabasePath, run.databasePath());
        QVERIFY(run.state.StartupDone);
        QVERIFY(!run.state.BusyFlag);
        QCOMPARE(run.window->windowTitle(), QStringLiteral("Kadrix Pro Version 1.01"));
        QCOMPARE(run.window->objectName(), QStringLiteral("fVolumes"));
        QCOMPARE(run.state.BuildText, QStringLiteral("Version 1.01"));
        // The empty catalog: the root node alone, named after the file, expanded.
        QCOMPARE(run.nodeTexts(), QStringList{QStringLiteral("Kadrix")});
        QCOMPARE(run.pictures(), QStringList{QStringLiteral("logo")});
        QVERIFY(run.window->volumeTree().isNodeExpanded(1));
        QVERIFY(run.window->panel(1).text().isEmpty());
        QVERIFY(run.window->panel(2).text().isEmpty());
    }

    // Both rows expect the same table order, so AutoCap may change the texts but not the sorting.
    // Sorting ignores case: "alpha" comes before "Beta", and "ZIP disk #3" comes last although its
    // table is t1. "Beta" (t3) and "BETA" (t4) compare equal and stay in table order.
    void severalVolumes_data() {
        QTest::addColumn<bool>("autoCap");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("tables");
        QTest::newRow("AutoCap on")
            << true << QStringList{"Kadrix",         "Alpha", "Beta",       "Beta",
                                   "My Old-Disk 2A", "Ram",   "Zip Disk #3"}
            << QStringList{"t2", "t3", "t4", "t5", "t6", "t1"};
        QTest::newRow("AutoCap off")
            << false << QStringList{"Kadrix",         "alpha", "Beta",       "BETA",
                                    "my old-disk 2a", "ram",   "ZIP disk #3"}
            << QStringList{"t2", "t3", "t4", "t5", "t6", "t1"};
    }
    void severalVolumes() {
        QFETCH(bool, autoCap);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, tables);
        Run run;
        run.writeSetting(QStringLiteral("AutoCap"), autoCap ? "1" : "0");
        QVERIFY(test::copyTemplate(run.databasePath()));
        // The rows are added out of name order so that the sort has work to do. t1 and t2 share
        // the last value, 2, and differ in size: 2,949,120 lies below the threshold and gives
        // "floppy", 2,950,001 lies above it and gives "removable". The other rows cover one
        // further picture each.
        test::addIndexRows(run.databasePath(), {{"t1", "ZIP disk #3", "11/01/96", 2950001, 1024, 2},
                                                {"t2", "alpha", "11/01/96", 2949120, 1024, 2},
                                                {"t3", "Beta", "11/01/96", 650000000, 0, 5},
                                                {"t4", "BETA", "11/01/96", 4e9, 1e9, 3},
                                                {"t5", "my old-disk 2a", "11/01/96", 1e10, 1e9, 4},
                                                {"t6", "ram", "11/01/96", 1e6, 1e5, 6}});
        QVERIFY(run.window->startUp());
        QVERIFY(run.prompter.shown.empty());
        QCOMPARE(run.nodeTexts(), texts);
        // VolumeTables runs parallel to the volume nodes without the root: its entry 0 belongs to
        // node 2. Comparing it separately tells the two Beta volumes apart, which their texts
        // cannot do with AutoCap on.
        QStringList stored(run.state.VolumeTables.begin(), run.state.VolumeTables.end());
        QCOMPARE(stored, tables);
        // The floppy/removable threshold lies at 2,950,000 bytes.
        QCOMPARE(run.pictures(),
                 (QStringList{"logo", "floppy", "CD", "fixed", "network", "ramdisk", "removable"}));
        // Starts at 2 to leave out the root, which is expanded after a start while the volumes are
        // closed.
        for (int i = 2; i <= run.window->volumeTree().nodeCount(); ++i) {
            QVERIFY(!run.window->volumeTree().isNodeExpanded(i));
            QVERIFY(!run.window->volumeTree().node(i)->icon(0).isNull());
        }
    }

    void statusPanelsOnClicks() {
        Run run;
        QVERIFY(test::copyTemplate(run.databasePath()));
        // The free space of Beta, 2,147,483,647, has to read "2.1gb"; dividing by 1024 three times
        // would give 2.0. For Alpha, 1,457,664 has to read "1.4mb", where dividing by 1,000,000
        // and rounding would give 1.5.
        test::addIndexRows(run.databasePath(), {{"a", "Alpha", "11/01/96", 2949120, 1457664, 2},
                                                {"b", "Beta", "01/15/03", 1e10, 2147483647, 3}});
        QVERIFY(run.window->startUp());
        run.showWindow();
        // Node 3 is the second volume, so SelectedVolume becomes 1: it counts volumes from 0, two
        // less than the node number. Clicking Beta before Alpha makes sure that both the index and
        // the panels really change on the second click.
        run.clickNode(3);
        QCOMPARE(run.state.SelectedVolume, 1);
        QCOMPARE(run.window->panel(1).text(), QStringLiteral("1/15/2003"));
        QCOMPARE(run.window->panel(2).text(), QStringLiteral("2.1gb free"));
        run.clickNode(2);
        QCOMPARE(run.state.SelectedVolume, 0);
        QCOMPARE(run.window->panel(1).text(), QStringLiteral("11/1/1996"));
        QCOMPARE(run.window->panel(2).text(), QStringLiteral("1.4mb free"));
        // The root has no date or free space to show, so both panels must be emptied instead of
        // keeping Alpha's values.
        run.clickNode(1);
        QVERIFY(run.window->panel(1).text().isEmpty());
        QVERIFY(run.window->panel(2).text().isEmpty());
        QCOMPARE(run.state.SelectedVolume, 0);  // only a volume click changes it
    }

    // A reload opens and selects again the volume that was open, found by
    // its table (two volumes may share a name); with none open it leaves
    // nothing selected, the root neither.
    void reloadReselectsTheOpenVolume_data() {
        QTest::addColumn<QString>("open");    // table; empty: none open
        QTest::addColumn<bool>("moveFirst");  // renamed behind the list's back to sort first
        QTest::addColumn<int>("node");        // expected open and selected node; 0: none
        QTest::newRow("second of two of one name") << "b" << false << 3;
        QTest::newRow("first of two of one name") << "a" << false << 2;
        QTest::newRow("none open, the root clicked") << "" << false << 0;
        QTest::newRow("the open volume moves in the list") << "c" << true << 2;
    }
    void reloadReselectsTheOpenVolume() {
        QFETCH(QString, open);
        QFETCH(bool, moveFirst);
        QFETCH(int, node);
        Run run;
        QVERIFY(test::copyTemplate(run.databasePath()));
        test::addIndexRows(run.databasePath(), {{"a", "Same"}, {"b", "Same"}, {"c", "Zed"}});
        QVERIFY(run.window->startUp());
        run.showWindow();
        VolumeTree& tree = run.window->volumeTree();
        // Selects the root first. In the row with no open volume this is the selection that the
        // reload has to drop.
        run.clickNode(1);
        if (!open.isEmpty()) {
            const auto& tables = run.state.VolumeTables;
            // Turns the table's position in the list into its node number: the list counts from 0
            // and the root is node 1, so entry 0 is node 2. Table "b" at entry 1 gives node 3.
            const int at = int(std::find(tables.begin(), tables.end(), open) - tables.begin()) + 2;
            // Being open and being selected are separate states, so the test sets both: expanding
            // marks the volume open, and the click selects it.
            tree.setNodeExpanded(at, true);
            run.clickNode(at);
        }
        if (moveFirst) {
            // Changes the name through a connection of its own, which the end of this block closes
            // before the reload reads the catalog. "Aaa" sorts before "Same", so table c moves
            // from node 4 to node 2.
            Database db = Database::open(run.databasePath());
            db.execute(QStringLiteral("UPDATE \"Index\" SET name='Aaa' WHERE tablename='c'"));
        }
        // The checks follow without running the event loop, so the reload has to be finished when
        // the signal returns.
        Q_EMIT run.shell->volumeListChanged();
        QCOMPARE(tree.nodeCount(), 4);
        if (moveFirst)
            QCOMPARE(run.state.VolumeTables.at(0), QStringLiteral("c"));
        // One comparison serves both cases: with node 0 no index matches and every volume must be
        // closed, otherwise just the expected one is open.
        for (int i = 2; i <= tree.nodeCount(); ++i)
            QCOMPARE(tree.isNodeExpanded(i), i == node);
        QCOMPARE(tree.selectedItems().size(), node == 0 ? 0 : 1);
        if (node != 0) {
            QCOMPARE(tree.selectedNode(), tree.node(node));
            QCOMPARE(tree.pictureKey(node), QStringLiteral("open"));
        }
    }

    void layoutOfTheWindow() {
        Run run;
        QVERIFY(run.window->startUp());
        run.showWindow();
        QToolBar& bar = run.window->toolbar();
        QCOMPARE(bar.objectName(), QStringLiteral("cToolbar"));
        // An empty key stands for a separator. Keys and tips run in parallel with the toolbar's
        // actions, so a new button needs an entry at the same position in both lists.
        const QStringList keys{"catalog", "open", "new",   "",        "delete", "rename",
                               "",        "help", "about", "options", "",       "search"};
        // The tool tips exactly; the keyboard shortcuts are not part of them.
        const QStringList tips{"Catalog Disk",
                               "Open a new database",
                               "Create a new database of volumes",
                               "",
                               "Delete a volume from this database",
                               "Rename a volume",
                               "",
                               "Help",
                               "About Kadrix Pro",
                               "Options",
                               "",
                               "Search files/folders ALL volumes"};
        const QList<QAction*> actions = bar.actions();
        QCOMPARE(actions.size(), keys.size());
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions[i]->isSeparator(), keys[i].isEmpty());
            if (keys[i].isEmpty())
                continue;
            QCOMPARE(actions[i]->data().toString(), keys[i]);
            QCOMPARE(actions[i]->toolTip(), tips[i]);
            QVERIFY2(!actions[i]->icon().isNull(), qPrintable(keys[i]));
        }
        QCOMPARE(run.window->statusBarControl().objectName(), QStringLiteral("cStatus"));
        // The tree fills the space between toolbar and status bar.
        VolumeTree& tree = run.window->volumeTree();
        // Positions are mapped into the window's coordinates, because the tree and the status bar
        // may have different parents and their own geometries would not be comparable.
        const QPoint treeTop = tree.mapTo(run.window.get(), QPoint(0, 0));
        const int statusTop =
            run.window->statusBarControl().mapTo(run.window.get(), QPoint(0, 0)).y();
        QVERIFY(treeTop.y() >= bar.geometry().bottom());
        QVERIFY(treeTop.y() + tree.height() <= statusTop);
        // A twip is 1/1440 inch, so the limit grows with the screen's resolution: 1764 twips are
        // about 118 pixels at 96 dpi.
        QVERIFY(run.window->panel(1).width() >= twipsToPixels(1764, logicalDpi(run.window.get())));
        // Panel 2 takes the width that panel 1 leaves (the size grip aside).
        QVERIFY(run.window->panel(2).x() > run.window->panel(1).geometry().right());
        // The 30 pixels leave room for the size grip at the right end of the status bar.
        QVERIFY(run.window->panel(2).geometry().right() >=
                run.window->statusBarControl().width() - 30);
        // The mask keeps the horizontal centring bit alone, so the vertical alignment may be
        // anything.
        QCOMPARE(run.window->panel(1).alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }

    void resizeKeepsTheMinimum() {
        Run run;
        QVERIFY(run.window->startUp());
        run.showWindow();
        // Asks for far less than the minimum. At 96 dpi the limits of 2650 by 1500 twips are about
        // 177 by 100 pixels, and they apply to the outer rectangle, frame included.
        run.window->resize(20, 20);
        QTest::qWait(20);
        const double dpi = logicalDpi(run.window.get());
        const QRect outer = outerNormalRect(*run.window);
        QVERIFY2(outer.width() >= twipsToPixels(2650, dpi),
                 qPrintable(QString::number(outer.width())));
        QVERIFY2(outer.height() >= twipsToPixels(1500, dpi),
                 qPrintable(QString::number(outer.height())));
        // Larger sizes are kept as given.
        run.window->resize(400, 300);
        // The wait lets pending window events run, so a late correction of the size would still be
        // caught by the next check.
        QTest::qWait(20);
        QCOMPARE(run.window->size(), QSize(400, 300));
    }

    void minimisingHidesTheContentsWindow_data() {
        QTest::addColumn<bool>("contentsOpen");
        QTest::newRow("contents window open") << true;
        QTest::newRow("no contents window open") << false;
    }
    // A plain widget takes the place of the contents window. Minimising must hide it, and
    // restoring must show it again only if the state says it was open; otherwise a window the user
    // never opened would appear.
    void minimisingHidesTheContentsWindow() {
        QFETCH(bool, contentsOpen);
        Run run;
        QVERIFY(run.window->startUp());
        run.showWindow();
        QWidget contents;
        contents.resize(200, 150);
        run.shell->windows().fContents = &contents;
        run.state.ContentsWindowOpen = contentsOpen;
        if (contentsOpen)
            contents.show();
        run.window->showMinimized();
        // The window system may change the state some time after the call, so the check is
        // repeated until it holds or times out.
        QTRY_VERIFY(run.window->isMinimized());
        QVERIFY(!contents.isVisible());
        run.window->showNormal();
        QTRY_VERIFY(!run.window->isMinimized());
        QCOMPARE(contents.isVisible(), contentsOpen);
    }

    void toolbarRefusesWhileBusy() {
        Run run;
        QVERIFY(test::copyTemplate(run.databasePath()));
        test::addIndexRows(run.databasePath(), {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}});
        QVERIFY(run.window->startUp());
        run.showWindow();
        int optionsRuns = 0;
        // Replaces the button's command with a counter, so a refused click can be told from one
        // that ran.
        run.window->setCommand(QStringLiteral("options"), [&] { ++optionsRuns; });
        bool busyDuringClicks = false;
        // Clicks that arrive while the volume list loads (its events are pumped).
        QTimer::singleShot(0, run.window.get(), [&] {
            // Records that the clicks really arrived during the load. If reload() stopped pumping
            // events, this would stay false and the test would fail instead of passing without
            // having tried anything.
            busyDuringClicks = run.state.BusyFlag;
            // The catalog button gets a real mouse click on its widget while options is triggered
            // through its action, so both ways into a command are tried while busy.
            auto* catalogButton = qobject_cast<QToolButton*>(
                run.window->toolbar().widgetForAction(run.window->button("catalog")));
            QVERIFY(catalogButton != nullptr);
            QTest::mouseClick(catalogButton, Qt::LeftButton);
            run.window->button(QStringLiteral("options"))->trigger();
        });
        // The zero timer set above fires inside this call, when the loading tree processes events.
        run.window->volumeTree().reload();
        QVERIFY(busyDuringClicks);
        QVERIFY(kadrix::catalogWindow(*run.window) == nullptr);
        QCOMPARE(optionsRuns, 0);
        QVERIFY(!run.state.BusyFlag);
        // Not busy: the same buttons act.
        run.window->button(QStringLiteral("options"))->trigger();
        QCOMPARE(optionsRuns, 1);
        run.window->button(QStringLiteral("catalog"))->trigger();
        // Held in a QPointer, which becomes null if the window is destroyed, so the comparison
        // after the second press shows that the same living window was used again.
        QPointer<CatalogWindow> first = kadrix::catalogWindow(*run.window);
        QVERIFY(first != nullptr);
        QVERIFY(first->isVisible());
        run.window->button(QStringLiteral("catalog"))->trigger();
        QCOMPARE(kadrix::catalogWindow(*run.window), first.data());
        // With nothing selected, delete and rename do nothing and say nothing.
        for (const char* key : {"delete", "rename"})
            run.window->button(QString::fromLatin1(key))->trigger();
        QVERIFY(run.prompter.shown.empty());
    }

    void doubleClickHook() {
        Run run;
        QVERIFY(test::copyTemplate(run.databasePath()));
        test::addIndexRows(run.databasePath(), {{"a", "Alpha"}, {"b", "Beta"}});
        QVERIFY(run.window->startUp());
        run.showWindow();
        VolumeTree& tree = run.window->volumeTree();
        // The signal carries the volume's index counted from 0, so node 3 must arrive as 1.
        QSignalSpy spy(&tree, &VolumeTree::openVolumeRequested);
        const QPoint beta = tree.visualItemRect(tree.node(3)).center();
        doubleClick(tree.viewport(), beta);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        // The contents window's wiring marks the opened volume alone as open.
        QVERIFY(tree.isNodeExpanded(3));
        QVERIFY(!tree.isNodeExpanded(2));
        // Sets the flag by hand in place of a running load; the double-click must then send no
        // signal, and the count stays at 1.
        run.state.BusyFlag = true;
        doubleClick(tree.viewport(), beta);
        QCOMPARE(spy.count(), 1);
        run.state.BusyFlag = false;
        // The root opens nothing.
        doubleClick(tree.viewport(), tree.visualItemRect(tree.node(1)).center());
        QCOMPARE(spy.count(), 1);
    }

    void openVolumePicture() {
        Run run;
        QVERIFY(test::copyTemplate(run.databasePath()));
        // The last value, 3, gives the picture "fixed", which has to come back once the volume is
        // closed again.
        test::addIndexRows(run.databasePath(), {{"a", "Alpha", "11/01/96", 1e9, 0, 3}});
        QVERIFY(run.window->startUp());
        VolumeTree& tree = run.window->volumeTree();
        tree.setNodeExpanded(2, true);
        QCOMPARE(tree.pictureKey(2), QStringLiteral("open"));
        QVERIFY(tree.node(2)->isExpanded());
        tree.setNodeExpanded(2, false);
        QCOMPARE(tree.pictureKey(2), QStringLiteral("fixed"));
    }

    // The saved column covers the settings file alone. The rectangle in memory is updated on close
    // in all three rows.
    void positionsSavedOnlyWithRunStyle2_data() {
        QTest::addColumn<int>("startup");
        QTest::addColumn<bool>("saved");
        QTest::newRow("run normally") << 0 << false;
        QTest::newRow("run minimized") << 1 << false;
        QTest::newRow("remember window positions") << 2 << true;
    }
    void positionsSavedOnlyWithRunStyle2() {
        QFETCH(int, startup);
        QFETCH(bool, saved);
        Run run;
        run.writeSetting(QStringLiteral("Startup"), QString::number(startup));
        // Positions are stored in twips. At 96 dpi, where 15 twips make a pixel, this rectangle
        // lies at 100,100 and measures 300 by 200 pixels.
        run.writeSetting(QStringLiteral("fLeft"), QStringLiteral("1500"));
        run.writeSetting(QStringLiteral("fTop"), QStringLiteral("1500"));
        run.writeSetting(QStringLiteral("fWidth"), QStringLiteral("4500"));
        run.writeSetting(QStringLiteral("fHeight"), QStringLiteral("3000"));
        run.writeSetting(QStringLiteral("cWidth"), QStringLiteral("5100"));
        QVERIFY(run.window->startUp());
        const double dpi = logicalDpi(run.window.get());
        QCOMPARE(run.state.settings.window(WindowId::Main), (TwipsRect{1500, 1500, 4500, 3000}));
        // With run style 1 the window starts minimised, so its placement is not compared in that
        // row.
        if (startup != 1) {
            QCOMPARE(outerNormalRect(*run.window),
                     QRect(twipsToPixels(1500, dpi), twipsToPixels(1500, dpi),
                           twipsToPixels(4500, dpi), twipsToPixels(3000, dpi)));
        }
        run.showWindow();
        // Brings the window back to its normal state first, so that the rectangle set next is the
        // one captured on closing.
        if (startup == 1)
            run.window->showNormal();
        // Differs from the stored rectangle in all four values, so old and new cannot be confused.
        // At 96 dpi each value is a whole number of pixels (2250 twips are 150), so converting
        // back gives exactly the same twips.
        setOuterRect(*run.window, QRect(twipsToPixels(3000, dpi), twipsToPixels(2250, dpi),
                                        twipsToPixels(6000, dpi), twipsToPixels(4500, dpi)));
        QTest::qWait(20);
        QVERIFY(run.window->close());
        // The rectangle is captured in memory whatever the run style.
        QCOMPARE(run.state.settings.window(WindowId::Main), (TwipsRect{3000, 2250, 6000, 4500}));
        IniFile ini(run.path(kSettingsFile));
        const auto env = QStringLiteral("Environment");
        QCOMPARE(ini.read(env, QStringLiteral("fLeft")).value_or(QString()),
                 saved ? QStringLiteral("3000") : QStringLiteral("1500"));
        QCOMPARE(ini.read(env, QStringLiteral("fWidth")).value_or(QString()),
                 saved ? QStringLiteral("6000") : QStringLiteral("4500"));
        // This test never opens or moves another window, so the width stored under this key must
        // survive a save unchanged.
        QCOMPARE(ini.read(env, QStringLiteral("cWidth")).value_or(QString()),
                 QStringLiteral("5100"));
        // The test never writes this key itself, so its presence shows that closing the window
        // saved the positions.
        QCOMPARE(ini.read(env, QStringLiteral("fsWidth")).has_value(), saved);
    }

    void runStyle1StartsMinimised_data() {
        QTest::addColumn<int>("startup");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << false;
    }
    void runStyle1StartsMinimised() {
        QFETCH(int, startup);
        QFETCH(bool, minimised);
        Run run;
        run.writeSetting(QStringLiteral("Startup"), QString::number(startup));
        QVERIFY(run.window->startUp());
        // Calls plain show(), so the window itself has to apply the run style and come up
        // minimised.
        run.window->show();
        QTest::qWait(20);
        QCOMPARE(run.window->isMinimized(), minimised);
        // Windows opened later do not minimise it again.
        if (minimised)
            run.window->showNormal();
        run.window->showCatalogWindow();
        QTest::qWait(20);
        QVERIFY(!run.window->isMinimized());
    }

    // The answers go first to the offer to open another catalog, then to the offer to create one.
    // A single true accepts the first; false and true decline it and accept the second; two times
    // false end the start. The root takes the chosen file's name without its extension.
    void unusableCatalogOffersAnother_data() {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("root");
        QTest::newRow("open another") << QList<bool>{true} << "Photos.mdb" << true << "Photos";
        QTest::newRow("create a new one")
            << QList<bool>{false, true} << "Fresh.mdb" << true << "Fresh";
        QTest::newRow("neither") << QList<bool>{false, false} << "" << false << "";
    }
    // An empty file where the catalog should be is not a catalog: the start
    // refuses it and leaves it empty (it was once made into a database).
    // A settings file that is a FIFO would hang the start; it is named in a
    // message and the defaults serve.
    void unreadableSettingsFileIsNamed() {
        Run run;
        QVERIFY(test::copyTemplate(run.databasePath()));
        const QString ini = run.path(kSettingsFile);
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here, so startUp() has to recognise it without opening it that way.
        QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        QVERIFY(run.window->startUp());
        QCOMPARE(run.prompter.shown.size(), std::size_t(1));
        QVERIFY(run.prompter.shown.front().text.contains(ini));
        QVERIFY(run.state.StartupDone);
        // The FIFO must still be there: the start may neither remove it nor put a regular file in
        // its place.
        QVERIFY(QFileInfo(ini).isFile() == false && QFileInfo::exists(ini));
    }

    void emptyCatalogFileStaysEmpty() {
        Run run;
        QVERIFY(test::writeFile(run.databasePath(), QByteArray()));
        // Declines both offers, so the start ends without a catalog and the empty file can be
        // examined as it was left.
        run.prompter.yesNoAnswers = {false, false};
        QVERIFY(!run.window->startUp());
        QVERIFY(run.prompter.shown.front().text.contains(QStringLiteral("cannot be opened")));
        QCOMPARE(QFileInfo(run.databasePath()).size(), qint64(0));
        // SQLite puts a "-wal" file beside a database it uses in write-ahead mode; finding one
        // would mean the empty file had been opened as a database.
        QVERIFY(!QFile::exists(run.databasePath() + QStringLiteral("-wal")));
    }

    void unusableCatalogOffersAnother() {
        QFETCH(QList<bool>, answers);
        QFETCH(QString, chosen);
        QFETCH(bool, started);
        QFETCH(QString, root);
        Run run;
        {
            // The inner block closes the file and so flushes the text, before the bytes are read
            // back and startUp() looks at it.
            QFile broken(run.databasePath());
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("this is no catalog, just text that happens to be here\n");
        }
        const QByteArray brokenBytes = readAll(run.databasePath());
        const QString other = QDir(run.dir.path()).filePath(chosen);
        // A single answer means opening a catalog that exists, so one is put there. In the other
        // rows the chosen file is left absent, for the program to create or never to touch.
        if (answers.size() == 1)
            QVERIFY(test::copyTemplate(other));
        run.prompter.yesNoAnswers.assign(answers.begin(), answers.end());
        if (!chosen.isEmpty())
            run.prompter.fileAnswers.push_back(other);

        QCOMPARE(run.window->startUp(), started);
        QVERIFY(!run.prompter.shown.empty());
        QCOMPARE(run.prompter.shown.front().kind, QStringLiteral("yesNo"));
        QVERIFY(run.prompter.shown.front().text.contains(QStringLiteral("cannot be opened")));
        // The file is named once, however the reason came.
        QCOMPARE(run.prompter.shown.front().text.count(run.databasePath()), 1);
        QCOMPARE(run.prompter.shown.front().title, Prompter::kAppTitle);
        QVERIFY(!run.state.BusyFlag);
        // The file the user had is never overwritten.
        QCOMPARE(readAll(run.databasePath()), brokenBytes);
        if (started) {
            // The state must point to the chosen catalog, so later work goes there and not to the
            // file that was refused.
            QCOMPARE(run.state.DatabasePath, other);
            QCOMPARE(run.nodeTexts(), QStringList{root});
            QVERIFY(run.state.StartupDone);
        } else {
            QVERIFY(!run.state.StartupDone);
        }
    }
};

// Supplies a main() that creates the application object the widgets need and runs the slots. The
// include after it is required because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_MAIN(TestVolumesWindow)
#include "test_volumes_window.moc"
