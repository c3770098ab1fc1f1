/*
 * Drives the contents window through a whole in-process program run and checks what it shows,
 * stores and writes. Each test builds a Run, which fills a temporary catalog, starts the shell and
 * main window, and offers helpers that click volumes, nodes and toolbar actions. Clicks travel
 * from the volume list through the shell to the contents window, and the results are read back
 * from the tree, the shared AppState, the scripted prompter and the catalog file. A volume must be
 * open before the tree helpers are used, because they go through the contents window. Several
 * tests change rows directly in the catalog, so that a later look at the tree tells whether a
 * folder was read again.
 */
#include "app/ContentsWiring.h"
#include "catalog/DriveWalker.h"
#include "catalog/ListingFormat.h"
#include "catalog/ListingImport.h"
#include "contents/VolumeExport.h"
#include "contents/ui/ContentsWindow.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/ui/OptionsWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/MediaDetails.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestFiles.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDateTime>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <time.h>

using namespace kadrix;

namespace {

// The fixture volume WORK DISK: a root with a description, a folder with a
// sub-folder (DOCS), one with files only (MUSIC), files with and without
// extension and description, two files of equal size (BIG, README).
std::vector<test::Entry> workDisk() {
    // The key becomes the node key with an "m" in front, so entry 7 is node m7. An extension can
    // be missing (NOTES) or an empty string (BIG), and both are expected to show without a dot.
    auto entry = [](std::int64_t key, const char* name, std::int64_t size, std::int64_t parent,
                    bool isDir, std::optional<QByteArray> ext = std::nullopt,
                    std::optional<QByteArray> description = std::nullopt,
                    bool hasChildren = false) {
        test::Entry e;
        e.key = key;
        e.name = name;
        e.size = size;
        e.parent = parent;
        e.isDir = isDir;
        e.extension = std::move(ext);
        e.description = std::move(description);
        e.hasChildren = hasChildren;
        return e;
    };
    // Parents link the rows: 2, 3, 4, 5 and 10 lie in the root, 6 and 8 in DOCS, 7 and 11 in
    // LETTERS, 9 in MUSIC. The hasChildren flag is set where sub-folders exist, not where files
    // do, so MUSIC and LETTERS go without it.
    return {entry(1, "A:\\", 5000, 0, true, std::nullopt, QByteArray("my disk"), true),
            entry(2, "DOCS", 3000, 1, true, std::nullopt, std::nullopt, true),
            entry(3, "MUSIC", 2000, 1, true),
            entry(4, "README", 1234, 1, false, QByteArray("txt"), QByteArray("setup notes")),
            entry(5, "NOTES", 512, 1, false),
            entry(6, "LETTERS", 1000, 2, true),
            entry(7, "LETTER1", 1000, 6, false, QByteArray("doc"), QByteArray("to the bank")),
            entry(8, "bank", 2000, 2, false, QByteArray("doc")),
            entry(9, "song", 2000, 3, false, QByteArray("mp3")),
            entry(10, "BIG", 1234, 1, false, QByteArray("")),
            entry(11, "DEEP", 0, 6, true)};
}

// The root level of WORK DISK in sort modes 0 and 3.
const QStringList kRootByName{"A:\\ -- my disk -- (4.88k)", "DOCS -- (2.93k)",
                              "MUSIC -- (1.95k)",           "BIG -- (1.21k)",
                              "NOTES -- (512 bytes)",       "README.txt -- setup notes -- (1.21k)"};
// Folders stay ahead of files, and each group runs from large to small. BIG and README both have
// 1234 bytes (1234 / 1024 = 1.205, shown as 1.21k), so their names decide; NOTES with 512 bytes
// comes last.
const QStringList kRootBySizeDown{"A:\\ -- my disk -- (4.88k)",
                                  "DOCS -- (2.93k)",
                                  "MUSIC -- (1.95k)",
                                  "BIG -- (1.21k)",
                                  "README.txt -- setup notes -- (1.21k)",
                                  "NOTES -- (512 bytes)"};

// One program run in-process on a catalog of two volumes (display order:
// Other Disk, Work Disk) and an Index row whose table is missing (Ghost).
struct Run {
    // Members are destroyed in reverse order, and this order relies on it: the window goes before
    // the shell and the drives it was built on, the shell before the state and prompter, and the
    // folder with the catalog last.
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    // Everything on disk has to be in place before startUp, which finds the settings file and the
    // catalog in the temporary folder. The settings argument holds bare key=value lines, as the
    // section header is written here.
    explicit Run(const QString& settings = {}) {
        test::prepareState(state, dir);
        if (!settings.isEmpty()) {
            QFile ini(path(kSettingsFile));
            if (ini.open(QIODevice::WriteOnly))
                ini.write("[Environment]\n" + settings.toUtf8());
        }
        // A QVERIFY would merely return from the constructor and leave a half-built Run to the
        // test, so set-up failures end the program instead.
        if (!test::copyTemplate(databasePath()))
            qFatal("no template");
        {
            // The connection is closed at the end of this scope, before the shell is created on
            // the same catalog.
            Database db = Database::open(databasePath());
            test::IndexRow work;
            work.tableName = QStringLiteral("work");
            work.name = QStringLiteral("WORK DISK");
            // These figures feed the status line: 1457664 bytes give 1.4mb and 730112 / 1024 gives
            // 713.0k.
            work.size = 1457664;
            work.used = 730112;
            work.dirs = 3;
            work.files = 42;
            test::addIndexRow(db, work);
            test::addVolume(db, work.tableName, workDisk());
            test::IndexRow other;
            other.tableName = QStringLiteral("other");
            other.name = QStringLiteral("OTHER DISK");
            test::addIndexRow(db, other);
            // OTHER DISK holds the root entry alone, enough for a volume that is opened first and
            // then replaced by WORK DISK.
            test::addVolume(db, other.tableName, {workDisk().front()});
            // No addVolume follows for this row, so the volume is listed but opening it fails;
            // failedLoad uses that.
            test::IndexRow ghost;
            ghost.tableName = QStringLiteral("ghost");
            ghost.name = QStringLiteral("GHOST");
            test::addIndexRow(db, ghost);
        }
        shell = std::make_unique<Shell>(state, prompter);
        window = std::make_unique<test::MainWindow>(*shell, drives);
        if (!window->startUp())
            qFatal("start-up failed");
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("main window not shown");
    }
    [[nodiscard]] QString path(const char* name) const { return inFolder(dir.path(), name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    // Looked up afresh on each call, so it gives null once the window has gone. Tests that outlive
    // the window keep a QPointer to it.
    [[nodiscard]] ContentsWindow* contents() const { return contentsWindow(*window); }

    // Node 2 + position of the volume list: 0 Ghost, 1 Other Disk, 2 Work Disk.
    void doubleClickVolume(int position) {
        // Nodes count from 1 and the first one is not a volume, which is where the 2 comes from:
        // Work Disk at position 2 is node 4. Scrolling first brings the item into the viewport, as
        // the click is aimed at a point on the screen.
        VolumeTree& tree = window->volumeTree();
        QTreeWidgetItem* item = tree.node(position + 2);
        tree.scrollToItem(item);
        doubleClick(tree.viewport(), tree.visualItemRect(item).center());
    }
    void openWork() {
        // A failed QVERIFY in a helper marks the test as failed but returns from the helper alone;
        // the calling test carries on with its next line.
        doubleClickVolume(2);
        QVERIFY(contents() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(contents()));
        QVERIFY(state.ContentsLoaded);
    }
    // Needs an open contents window, as the pointer is used unchecked. The node, text and
    // selection helpers below all come through here.
    [[nodiscard]] ContentsTreeView& tree() const { return contents()->tree(); }
    // Gives null for an entry that has not been read yet or has been removed; the tests use both
    // results as evidence.
    [[nodiscard]] QTreeWidgetItem* node(const char* key) const {
        return tree().nodeByKey(QLatin1String(key));
    }
    void doubleClickNode(const char* key) {
        QTreeWidgetItem* item = node(key);
        QVERIFY(item != nullptr);
        tree().scrollToItem(item);
        doubleClick(tree().viewport(), tree().visualItemRect(item).center());
    }
    void select(const char* key) {
        QTreeWidgetItem* item = node(key);
        QVERIFY(item != nullptr);
        // The current item and the selection are separate things in Qt, so both are set, as a
        // user's click would leave them.
        tree().setCurrentItem(item);
        item->setSelected(true);
    }
    void click(const char* key) {
        QAction* action = contents()->button(QLatin1String(key));
        QVERIFY(action != nullptr);
        // Triggers the action directly, with no mouse event, so a button need not be within view
        // for the click to count.
        action->trigger();
    }
    // Texts of the visible nodes, depth first.
    [[nodiscard]] QStringList texts() const {
        QStringList out;
        // The iterator with its default flags also visits the children of folded items. A folder
        // that has not been read has no child items and contributes just its own text.
        for (QTreeWidgetItemIterator it(&tree()); *it != nullptr; ++it)
            out << (*it)->text(0);
        return out;
    }
    [[nodiscard]] QStringList childTexts(const char* key) const {
        QStringList out;
        const QTreeWidgetItem* item = node(key);
        // The null test sits in the loop condition, so an unknown key gives an empty list and the
        // comparison fails with a readable difference instead of a crash.
        for (int i = 0; item != nullptr && i < item->childCount(); ++i)
            out << item->child(i)->text(0);
        return out;
    }
    void execute(const QString& sql) {
        // Opens a connection of its own for the one statement, so the program under test sees the
        // change as coming from outside and gets no signal about it.
        Database db = Database::open(databasePath());
        db.execute(sql);
    }
    [[nodiscard]] std::int64_t count(const QString& sql) {
        Database db = Database::open(databasePath());
        Statement st = db.query(sql);
        // A query without a row gives -1, which cannot be mistaken for a count of 0.
        return st.atEnd() ? -1 : st.toInt64(0);
    }

    static void doubleClick(QWidget* viewport, const QPoint& at) {
        // A real double-click begins with a single click. In the volume list that first click
        // matters: it selects the volume and fills the main window's panels before the load
        // starts.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one, so a caller comparing two files
    // has to check that one of them is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestContentsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected texts contain US forms such as "1,000 bytes", so the default locale is fixed
    // once for the tests. A test that changes it has to put this one back.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void windowAndToolbar() {
        Run run;
        run.openWork();
        ContentsWindow& w = *run.contents();
        QCOMPARE(w.objectName(), QStringLiteral("fContents"));
        QCOMPARE(run.shell->windows().fContents.data(), &w);
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.parentWidget(), run.window.get());
        QCOMPARE(w.animation().timer().interval(), 30);
        // An empty string stands for a separator. Keys and tips are matched by position, so a new
        // button needs an entry at the same index in both lists.
        const QStringList keys{"delete",
                               "collapse",
                               "description",
                               "",
                               "search",
                               "",
                               "sort_name_az",
                               "sort_name_za",
                               "sort_extension_az",
                               "sort_extension_za",
                               "sort_size_az",
                               "sort_size_za",
                               "",
                               "tile",
                               "center",
                               "",
                               "export"};
        const QStringList tips{"Delete Item",
                               "Collapse Tree",
                               "Add File/Folder Description",
                               "",
                               "Search Files/Folders THIS volume only",
                               "",
                               "Sort files by NAME, a-z",
                               "Sort files by NAME, z-a",
                               "Sort files by EXTENSION, a-z",
                               "Sort files by EXTENSION, z-a",
                               "Sort files by FILESIZE, a-z",
                               "Sort files by FILESIZE, z-a",
                               "",
                               "Attach Contents to Volume List",
                               "Center all windows",
                               "",
                               "Export volume"};
        const QList<QAction*> actions = w.toolbar().actions();
        QCOMPARE(actions.size(), keys.size());
        for (int i = 0; i < actions.size(); ++i) {
            // Checked ahead of the skip, so a separator in the wrong place fails as surely as a
            // missing button.
            QCOMPARE(actions[i]->isSeparator(), keys[i].isEmpty());
            if (keys[i].isEmpty())
                continue;
            QCOMPARE(actions[i]->data().toString(), keys[i]);
            QCOMPARE(actions[i]->toolTip(), tips[i]);
            QVERIFY2(!actions[i]->icon().isNull(), qPrintable(keys[i]));
        }
        // The picture's key is the failure message, which names the one that could not be found.
        for (const QString& key : Artwork::treePictureKeys())
            QVERIFY2(!run.shell->artwork().treePicture(key).isNull(), qPrintable(key));
    }

    void openVolumeLoadsTheRootLevel_data() {
        QTest::addColumn<int>("sortMode");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("name a-z") << 0 << kRootByName;
        // BIG and README have equal sizes, which makes this row test the tie as well as the order.
        QTest::newRow("size z-a, ties by name") << 3 << kRootBySizeDown;
    }
    void openVolumeLoadsTheRootLevel() {
        QFETCH(int, sortMode);
        QFETCH(QStringList, texts);
        Run run(QStringLiteral("SortMode=%1\n").arg(sortMode));
        QStringList panelDuringLoad;
        run.doubleClickVolume(1);  // Other Disk first: the window exists then
        QVERIFY(run.contents() != nullptr);
        // Connected after the first volume has loaded, so one entry in the list below proves both
        // the text shown at that moment and that opening Work Disk starts exactly one load.
        connect(run.contents(), &ContentsWindow::loadStarted, this,
                [&] { panelDuringLoad << run.window->panel(2).text(); });
        run.doubleClickVolume(2);
        QCOMPARE(panelDuringLoad, QStringList{QStringLiteral("Loading...")});
        // Back to what the double-click's first click put there.
        QCOMPARE(run.window->panel(2).text(), QStringLiteral("0.0k free"));
        ContentsWindow& w = *run.contents();
        QVERIFY(w.isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Contents: WORK DISK"));
        // ShownVolume is the position in the volume list, not the node number: 2 here, while the
        // same volume is node 4 in the tree checks below.
        QCOMPARE(run.state.ShownVolume, 2);
        QCOMPARE(run.state.ShownVolumeName, QStringLiteral("WORK DISK"));
        QVERIFY(run.state.ContentsLoaded);
        QVERIFY(run.state.ContentsWindowOpen);
        QVERIFY(!run.state.BusyFlag);
        QCOMPARE(run.texts(), texts);
        // Only the shown volume shows "open" in the volume list.
        QVERIFY(run.window->volumeTree().isNodeExpanded(4));
        QVERIFY(!run.window->volumeTree().isNodeExpanded(3));
        QVERIFY(!run.window->volumeTree().isNodeExpanded(2));
        // Keys and pictures: the root open, a folder with sub-folders
        // "parent", one with files only "closed", files "leaf".
        QTreeWidgetItem* root = run.tree().root();
        QCOMPARE(ContentsTreeView::nodeKey(root), QStringLiteral("m1"));
        QVERIFY(root->isExpanded());
        // The shown picture follows the open state, while pictureKey still gives "parent", the
        // picture the node returns to when it is folded.
        QCOMPARE(ContentsTreeView::shownPictureKey(root), QStringLiteral("open"));
        QCOMPARE(ContentsTreeView::pictureKey(root), QStringLiteral("parent"));
        QCOMPARE(run.tree().topLevelItemCount(), 1);
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m2")), QStringLiteral("parent"));
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m3")), QStringLiteral("closed"));
        for (const char* file : {"m4", "m5", "m10"}) {
            QCOMPARE(ContentsTreeView::shownPictureKey(run.node(file)), QStringLiteral("leaf"));
            QCOMPARE(run.node(file)->parent(), root);
        }
        QCOMPARE(run.node("m2")->childCount(), 0);  // unread: no placeholder child
        QCOMPARE(w.statusText(),
                 QStringLiteral("Capacity: 1.4mb - Used: 713.0k - 3 dirs - 42 files"));
    }

    void expandFolderReadsOnce() {
        Run run;
        run.openWork();
        // DOCS is unread up to this point, so the double-click both reads its two entries and
        // opens it.
        run.doubleClickNode("m2");
        QCOMPARE(run.childTexts("m2"),
                 (QStringList{"LETTERS -- (1,000 bytes)", "bank.doc -- (1.95k)"}));
        QVERIFY(run.node("m2")->isExpanded());
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m2")), QStringLiteral("open"));
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m6")), QStringLiteral("closed"));
        // A row added behind the tree's back shows whether a folder is read again.
        run.execute(
            QStringLiteral("INSERT INTO \"work\" (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, "
                           "PARENT, ISDIR) VALUES (50, 'LATE', 1, 2, 2, 0)"));
        run.doubleClickNode("m2");  // folds, as the tree's own double-click does
        QVERIFY(!run.node("m2")->isExpanded());
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m2")), QStringLiteral("parent"));
        run.doubleClickNode("m2");
        QVERIFY(run.node("m2")->isExpanded());
        QCOMPARE(run.node("m2")->childCount(), 2);
        QVERIFY(run.node("m50") == nullptr);
        // A file: nothing changes.
        const QStringList before = run.texts();
        run.doubleClickNode("m4");
        QCOMPARE(run.texts(), before);
        QCOMPARE(run.node("m4")->childCount(), 0);
        // Enter reads a folder from the keyboard; an empty folder shows "open".
        run.tree().setFocus();
        run.select("m3");
        QTest::keyClick(run.tree().viewport(), Qt::Key_Return);
        QCOMPARE(run.childTexts("m3"), QStringList{"song.mp3 -- (1.95k)"});
        // LETTERS has to be read first, as the node of DEEP (m11) does not exist before that.
        run.doubleClickNode("m6");
        run.doubleClickNode("m11");
        QCOMPARE(run.node("m11")->childCount(), 0);
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m11")), QStringLiteral("open"));
    }

    void sortButtons() {
        Run run;
        run.openWork();
        QCOMPARE(run.texts(), kRootByName);
        run.click("sort_size_za");
        // The stored numbers do not follow the order of the buttons: sort_size_za stores 3 and
        // sort_extension_za stores 5, although the extension buttons stand before the size
        // buttons.
        QCOMPARE(run.state.settings.SortMode, std::int16_t(3));
        QCOMPARE(run.texts(), kRootBySizeDown);
        QCOMPARE(run.state.ShownVolume, 2);
        // The mode in force reads nothing: a renamed entry stays as shown.
        run.execute(QStringLiteral("UPDATE \"work\" SET NAME='NOTES2' WHERE INDEXKEY=5"));
        run.click("sort_size_za");
        QCOMPARE(run.texts(), kRootBySizeDown);
        run.click("sort_name_az");
        QCOMPARE(run.state.settings.SortMode, std::int16_t(0));
        // Index 4 follows the name order: the root, DOCS, MUSIC, BIG, then this entry.
        QCOMPARE(run.texts().at(4), QStringLiteral("NOTES2 -- (512 bytes)"));
        // Not written to the settings file by a sort click.
        QCOMPARE(readPreferences(run.path(kSettingsFile)).SortMode, std::int16_t(0));
        // With no volume loaded a click only records the mode.
        run.contents()->ClearContents();
        run.click("sort_extension_za");
        QCOMPARE(run.state.settings.SortMode, std::int16_t(5));
        QCOMPARE(run.tree().nodeCount(), 0);
        QVERIFY(!run.state.ContentsLoaded);
    }

    // Each entry's modified date in the user's locale, in a column of its
    // own; an entry the catalogue took no date for shows none.
    void datesInTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");  // 14 Nov 2023 22:13:20 UTC
        QTest::newRow("en_US") << "en_US"
                               << "11/14/23 10:13 PM";
        QTest::newRow("de_DE") << "de_DE"
                               << "14.11.23 22:13";
        QTest::newRow("fi_FI") << "fi_FI"
                               << "14.11.2023 22.13";
    }
    void datesInTheLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, shown);
        const QByteArray zone = qgetenv("TZ");
        // The same moment falls on another clock time in another zone, so the zone is fixed too.
        // tzset makes the C library take up the changed variable.
        qputenv("TZ", "UTC");
        ::tzset();
        QLocale::setDefault(QLocale(locale));
        // A failing check returns from the test at once, so the locale and the zone are restored
        // by a guard. Run is created after it and therefore destroyed before the old values come
        // back.
        const auto restore = qScopeGuard([&] {
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
            qputenv("TZ", zone);
            ::tzset();
        });
        Run run;
        // The dates are set before the volume is opened, since the tree takes them from the rows
        // as it reads them. One goes to a file and one to a folder, to cover both kinds.
        run.execute(QStringLiteral("UPDATE \"work\" SET MTIME = 1700000000 WHERE INDEXKEY = 4"));
        run.execute(QStringLiteral("UPDATE \"work\" SET MTIME = 1600000000 WHERE INDEXKEY = 2"));
        run.openWork();
        QVERIFY(run.tree().datesShown());
        QCOMPARE(run.node("m4")->text(ContentsTreeView::kDateColumn), shown);
        QVERIFY(!run.node("m2")->text(ContentsTreeView::kDateColumn).isEmpty());
        QCOMPARE(run.node("m5")->text(ContentsTreeView::kDateColumn), QString());
        QCOMPARE(run.node("m1")->text(ContentsTreeView::kDateColumn), QString());
        // Read in a folder later, too.
        run.execute(QStringLiteral("UPDATE \"work\" SET MTIME = 1700000000 WHERE INDEXKEY = 8"));
        // DOCS was not read when the date of entry 8 was stored, so this first read picks it up.
        run.doubleClickNode("m2");
        QCOMPARE(run.node("m8")->text(ContentsTreeView::kDateColumn), shown);
    }

    // A volume catalogued without dates (no MTIME column, or none set) shows
    // no date column, and sorts by date as by name.
    void aVolumeWithoutDatesShowsNone_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("no date taken") << "";
        // A table without the column at all must load like one whose dates are all null, so the
        // query cannot take the column for granted.
        QTest::newRow("catalogued before dates") << "ALTER TABLE \"work\" DROP COLUMN MTIME";
    }
    void aVolumeWithoutDatesShowsNone() {
        QFETCH(QString, change);
        Run run;
        if (!change.isEmpty())
            run.execute(change);
        run.openWork();
        QVERIFY(!run.tree().datesShown());
        for (QTreeWidgetItemIterator it(&run.tree()); *it != nullptr; ++it)
            QCOMPARE((*it)->text(ContentsTreeView::kDateColumn), QString());
        // The mode is recorded even though this volume has no dates to sort by. With no entry
        // dated, the tie rule decides throughout and the order equals the one by name.
        run.contents()->sortNewestAction().trigger();
        QCOMPARE(run.state.settings.SortMode, std::int16_t(kSortDateNewest));
        QCOMPARE(run.texts(), kRootByName);
        QVERIFY(!run.tree().datesShown());
    }

    // The sorts by date, from the tree's context menu or the sort buttons':
    // folders first, newest or oldest first, entries without a date last,
    // ties in name order; the options window keeps the mode when saved.
    void dateSorts_data() {
        QTest::addColumn<bool>("newest");
        QTest::addColumn<QStringList>("root");
        // The root's own text heads both lists, as sorting applies to what lies beneath it.
        const QString root = kRootByName.at(0);
        // DOCS (200) comes before MUSIC (50), and both before the files although these carry 300.
        // BIG and README share a time and fall back to their names; NOTES has none and comes last.
        QTest::newRow("newest first") << true
                                      << QStringList{root,
                                                     "DOCS -- (2.93k)",
                                                     "MUSIC -- (1.95k)",
                                                     "BIG -- (1.21k)",
                                                     "README.txt -- setup notes -- (1.21k)",
                                                     "NOTES -- (512 bytes)"};
        // Turning the order round swaps the two folders. The files keep their places, because the
        // tie still goes by name and an entry without a date is last in either direction.
        QTest::newRow("oldest first") << false
                                      << QStringList{root,
                                                     "MUSIC -- (1.95k)",
                                                     "DOCS -- (2.93k)",
                                                     "BIG -- (1.21k)",
                                                     "README.txt -- setup notes -- (1.21k)",
                                                     "NOTES -- (512 bytes)"};
    }
    void dateSorts() {
        QFETCH(bool, newest);
        QFETCH(QStringList, root);
        Run run;
        // DOCS 200, MUSIC 50; README and BIG at one time, NOTES without one.
        for (const auto& [key, mtime] : {std::pair{2, 200}, {3, 50}, {4, 300}, {10, 300}})
            run.execute(QStringLiteral("UPDATE \"work\" SET MTIME = %1 WHERE INDEXKEY = %2")
                            .arg(mtime)
                            .arg(key));
        run.openWork();
        QCOMPARE(run.texts(), kRootByName);
        ContentsWindow& w = *run.contents();
        QAction& chosen = newest ? w.sortNewestAction() : w.sortOldestAction();
        // Tests run with either action as the chosen one, and the other has to stay unchecked, so
        // the two behave as alternatives.
        QAction& other = newest ? w.sortOldestAction() : w.sortNewestAction();
        // In the tree's context menu and in each sort button's.
        QVERIFY(run.tree().actions().contains(&chosen));
        for (const ContentsSortMode& sort : kContentsSortModes) {
            QWidget* button = w.toolbar().widgetForAction(w.button(QLatin1String(sort.buttonKey)));
            QVERIFY(button != nullptr);
            // With this policy Qt builds the button's context menu from the actions added to it,
            // so finding the action in the list is enough to know that the menu offers it.
            QCOMPARE(button->contextMenuPolicy(), Qt::ActionsContextMenu);
            QVERIFY(button->actions().contains(&chosen));
        }
        QVERIFY(!chosen.isChecked());
        // The sort reads the rows again, so the selection has to survive by key; after the click
        // the node is looked up anew and compared with the selected one.
        run.select("m10");
        chosen.trigger();
        QCOMPARE(run.state.settings.SortMode,
                 std::int16_t(newest ? kSortDateNewest : kSortDateOldest));
        QCOMPARE(run.texts(), root);
        QVERIFY(chosen.isChecked());
        QVERIFY(!other.isChecked());
        QCOMPARE(run.tree().selectedNode(), run.node("m10"));
        // Chosen again, it stays in force.
        chosen.trigger();
        QVERIFY(chosen.isChecked());
        QCOMPARE(run.texts(), root);

        // The options list has no entry for it, and Save keeps it.
        const std::int16_t mode = run.state.settings.SortMode;
        // The mode is put into the settings file first, since a sort click does not write it
        // there. Afterwards the file and the running state must both still hold it.
        QVERIFY(savePreferences(run.path(kSettingsFile), run.state.settings));
        run.window->button(QStringLiteral("options"))->trigger();
        OptionsWindow* options = kadrix::optionsWindow(*run.window);
        QVERIFY(options != nullptr);
        // An index of -1 means that no list entry is selected. Saving from this state must not
        // turn into some mode taken from the list.
        QCOMPARE(options->combo1().currentIndex(), -1);
        QTest::mouseClick(&options->command1(), Qt::LeftButton);
        QCOMPARE(readPreferences(run.path(kSettingsFile)).SortMode, mode);
        QCOMPARE(run.state.settings.SortMode, mode);
        QCOMPARE(run.texts(), root);

        run.click("sort_name_az");
        QVERIFY(!chosen.isChecked());
        QCOMPARE(run.texts(), kRootByName);
    }

    void deleteEntry() {
        Run run;
        run.openWork();
        // Nothing selected: nothing asked.
        run.tree().clearSelection();
        // The list of shown prompts stays empty, so the click ended before any question or
        // message.
        run.click("delete");
        QVERIFY(run.prompter.shown.empty());
        // The root is refused.
        run.select("m1");
        run.click("delete");
        QCOMPARE(run.prompter.messages(), QStringList{"Cannot delete the root directory!"});
        // The refusal is a plain message: no question was asked that a user could have answered
        // with yes.
        QCOMPARE(run.prompter.count(QStringLiteral("yesNo")), 0);
        QCOMPARE(run.prompter.shown.back().title, Prompter::kAppTitle);
        // No keeps everything.
        run.doubleClickNode("m2");
        run.doubleClickNode("m6");
        run.select("m2");
        // No answer has been scripted, and the prompter then answers no. All 11 rows of the
        // fixture remain.
        run.click("delete");
        QCOMPARE(run.prompter.shown.back().text,
                 QStringLiteral("Delete this item (and its' children) from your catalog?"));
        QCOMPARE(run.prompter.shown.back().title, QStringLiteral("Delete item"));
        QVERIFY(run.node("m2") != nullptr);
        QCOMPARE(run.count(QStringLiteral("SELECT count(*) FROM \"work\"")), 11);
        // Yes: the node goes with its nodes, and every row beneath it.
        QString captionDuring;
        bool busyDuring = false;
        run.prompter.yesNoAnswers = {true};
        // The question appears before the delete starts. A zero timer set at that moment fires the
        // next time events are handled, which is inside the delete, and catches the caption and
        // busy flag that are gone again when the click returns.
        run.prompter.onShow = [&](const test::ScriptedPrompter::Shown&) {
            QTimer::singleShot(0, run.contents(), [&] {
                captionDuring = run.contents()->windowTitle();
                busyDuring = run.state.BusyFlag;
            });
        };
        run.click("delete");
        QCOMPARE(captionDuring, QStringLiteral("Deleting item(s)..."));
        QVERIFY(busyDuring);
        QCOMPARE(run.contents()->windowTitle(), QStringLiteral("Contents: WORK DISK"));
        QVERIFY(!run.state.BusyFlag);
        for (const char* key : {"m2", "m6", "m7", "m8", "m11"})
            QVERIFY2(run.node(key) == nullptr, key);
        // DOCS takes LETTERS and bank with it, and LETTERS takes LETTER1 and DEEP, so rows two
        // levels down have to go as well: 11 - 5 = 6 remain.
        QCOMPARE(run.count(QStringLiteral("SELECT count(*) FROM \"work\" WHERE INDEXKEY IN "
                                          "(2, 6, 7, 8, 11)")),
                 0);
        QCOMPARE(run.count(QStringLiteral("SELECT count(*) FROM \"work\"")), 6);
        // A file goes alone.
        run.prompter.onShow = nullptr;
        run.prompter.yesNoAnswers = {true};
        run.select("m5");
        run.click("delete");
        QVERIFY(run.node("m5") == nullptr);
        QCOMPARE(run.count(QStringLiteral("SELECT count(*) FROM \"work\"")), 5);
    }

    void editDescription() {
        Run run;
        run.openWork();
        run.tree().clearSelection();
        run.click("description");
        QVERIFY(run.prompter.shown.empty());
        // Reads the stored value rather than the shown text, and keeps null apart from an empty
        // string, which the tree displays alike.
        auto stored = [&] {
            Database db = Database::open(run.databasePath());
            Statement st =
                db.query(QStringLiteral("SELECT DESCRIPTION FROM \"work\" WHERE INDEXKEY=5"));
            return st.isNull(0) ? QStringLiteral("<null>") : st.toString(0);
        };
        run.select("m5");
        // Cancel on an entry without a description: nothing asked, nothing stored.
        run.click("description");
        QCOMPARE(run.prompter.count(QStringLiteral("yesNo")), 0);
        QCOMPARE(run.prompter.shown.back().text,
                 QStringLiteral("Enter a description for this entry"));
        QCOMPARE(run.prompter.shown.back().title, QStringLiteral("File Descriptions"));
        QCOMPARE(stored(), QStringLiteral("<null>"));
        // Added, then changed: the old text is the box's default.
        run.prompter.inputAnswers = {QStringLiteral("new text")};
        run.click("description");
        QCOMPARE(run.node("m5")->text(0), QStringLiteral("NOTES -- new text -- (512 bytes)"));
        QCOMPARE(stored(), QStringLiteral("new text"));
        run.prompter.inputAnswers = {QStringLiteral("changed")};
        run.click("description");
        QCOMPARE(run.prompter.shown.back().defaultText, QStringLiteral("new text"));
        QCOMPARE(run.node("m5")->text(0), QStringLiteral("NOTES -- changed -- (512 bytes)"));
        // An empty answer asks; No keeps the description, Yes removes it.
        run.click("description");
        QCOMPARE(run.prompter.shown.back().text, QStringLiteral("Delete the description?"));
        QCOMPARE(run.prompter.shown.back().title, Prompter::kAppTitle);
        QCOMPARE(stored(), QStringLiteral("changed"));
        run.prompter.yesNoAnswers = {true};
        run.click("description");
        QCOMPARE(run.node("m5")->text(0), QStringLiteral("NOTES -- (512 bytes)"));
        // Removing leaves an empty string in the row, not the null it started with. Code that
        // reads descriptions has to treat both as none.
        QCOMPARE(stored(), QString(""));
        // The root's text keeps its own rule.
        run.select("m1");
        run.prompter.inputAnswers = {QStringLiteral("whole disk")};
        run.click("description");
        // The root's name ends in a backslash and keeps it; just the middle part of the text
        // changes.
        QCOMPARE(run.tree().root()->text(0), QStringLiteral("A:\\ -- whole disk -- (4.88k)"));
        QCOMPARE(ContentsTreeView::pictureKey(run.tree().root()), QStringLiteral("parent"));
        QVERIFY(run.prompter.messages().isEmpty());
    }

    void collapseKeepsLoadedFolders() {
        Run run;
        run.openWork();
        run.doubleClickNode("m2");
        run.doubleClickNode("m6");
        run.doubleClickNode("m3");
        // Marks a second read: the row belongs to DOCS, which was read before it was added.
        run.execute(
            QStringLiteral("INSERT INTO \"work\" (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, "
                           "PARENT, ISDIR) VALUES (50, 'LATE', 1, 2, 2, 0)"));
        run.click("collapse");
        QCOMPARE(run.contents()->windowTitle(), QStringLiteral("Contents: WORK DISK"));
        QVERIFY(run.tree().isVisible());
        // Collapsing applies below the root, which stays open so that the first level can still be
        // seen.
        QVERIFY(run.tree().root()->isExpanded());
        for (const char* key : {"m2", "m3", "m6"}) {
            QVERIFY2(!run.node(key)->isExpanded(), key);
            // The tree keeps an open state of its own beside Qt's expanded flag. Both have to be
            // closed, as the pictures follow the open state.
            QVERIFY2(!ContentsTreeView::isNodeExpanded(run.node(key)), key);
        }
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m2")), QStringLiteral("parent"));
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m3")), QStringLiteral("closed"));
        // Re-opened without a query: the late row does not appear.
        run.doubleClickNode("m2");
        QVERIFY(run.node("m2")->isExpanded());
        // Still two children, where a new read would give three. LETTERS inside it has kept its
        // nodes as well.
        QCOMPARE(run.node("m2")->childCount(), 2);
        QCOMPARE(run.node("m6")->childCount(), 2);
    }

    void exportFromTheToolbar() {
        Run run;
        run.openWork();
        // Cancel: no file, the caption back.
        run.click("export");
        QCOMPARE(run.prompter.shown.back().kind, QStringLiteral("saveFile"));
        QCOMPARE(run.prompter.shown.back().title, QStringLiteral("Export Volume to Text file"));
        QCOMPARE(run.contents()->windowTitle(), QStringLiteral("Contents: WORK DISK"));
        // Written as the core writes it.
        const QString out = run.path("work.txt");
        const QString expected = run.path("expected.txt");
        {
            Database db = Database::open(run.databasePath());
            // Calls the export without the window, on the same unchanged volume, to get the bytes
            // that the toolbar's file must match.
            QCOMPARE(kadrix::ExportVolume(
                         db, {QStringLiteral("work"), QStringLiteral("WORK DISK"), expected})
                         .status,
                     ExportStatus::Written);
        }
        QStringList captions;
        connect(run.contents(), &QWidget::windowTitleChanged, this,
                [&](const QString& t) { captions << t; });
        run.prompter.fileAnswers = {out};
        run.click("export");
        // readAll gives empty bytes for a missing file too, so without this check two failed
        // exports would compare as equal.
        QVERIFY(!readAll(expected).isEmpty());
        QCOMPARE(readAll(out), readAll(expected));
        // Progress is shown in the caption while the export runs. The list collects each change,
        // as the final caption has already replaced them when the click returns.
        QVERIFY(captions.contains(QStringLiteral("Now Exporting WORK DISK (100% Complete)")));
        QCOMPARE(run.contents()->windowTitle(), QStringLiteral("Contents: WORK DISK"));
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(run.prompter.messages().isEmpty());
        // A file that cannot be written is named in a message; nothing is left.
        const QString bad = run.path("no such folder/work.txt");
        run.prompter.fileAnswers = {bad};
        run.click("export");
        QCOMPARE(run.prompter.messages().size(), 1);
        QVERIFY2(run.prompter.messages().front().startsWith(
                     QStringLiteral("Cannot export the volume to ") + bad),
                 qPrintable(run.prompter.messages().front()));
        QVERIFY(!QFile::exists(bad));
        QVERIFY(!run.state.BusyFlag);
    }

    void busyRefusals() {
        Run run;
        run.openWork();
        // Clicks that arrive while the load pumps events do nothing.
        bool ranWhileBusy = false;
        // The zero timer waits until events are handled, which happens inside the load that the
        // next click starts. Without that pumping it would not have run yet when ranWhileBusy is
        // checked.
        QTimer::singleShot(0, run.window.get(), [&] {
            ranWhileBusy = run.state.BusyFlag;
            run.click("sort_size_za");
            run.doubleClickVolume(1);
        });
        run.click("sort_name_za");
        QVERIFY(ranWhileBusy);
        // The mode of the outer click is in force (1), not the 3 that the click from the timer
        // would have stored, and Work Disk is still the shown volume.
        QCOMPARE(run.state.settings.SortMode, std::int16_t(1));
        QCOMPARE(run.state.ShownVolume, 2);
        QCOMPARE(run.contents()->windowTitle(), QStringLiteral("Contents: WORK DISK"));
        // And a click while busy on its own does nothing.
        run.state.BusyFlag = true;
        run.click("sort_size_az");
        run.select("m1");
        // Outside a busy phase this click on the root would bring the refusal message of
        // deleteEntry. The empty prompter shows that the busy check comes before it.
        run.click("delete");
        run.state.BusyFlag = false;
        QCOMPARE(run.state.settings.SortMode, std::int16_t(1));
        QVERIFY(run.prompter.shown.empty());
    }

    void failedLoad() {
        Run run;
        run.openWork();
        run.doubleClickVolume(0);  // Ghost: an Index row without its table
        ContentsWindow& w = *run.contents();
        // The window stays open after the failure but holds no volume: the tree is empty and the
        // caption has lost the old name.
        QVERIFY(!run.state.ContentsLoaded);
        QVERIFY(!run.state.BusyFlag);
        QCOMPARE(run.tree().nodeCount(), 0);
        QCOMPARE(w.windowTitle(), QStringLiteral("Volume Contents"));
        QVERIFY2(w.statusText().startsWith(QStringLiteral("Cannot load the volume: ")),
                 qPrintable(w.statusText()));
        // The error goes to the status line and not into a message box, so there is nothing to
        // dismiss before trying another volume.
        QVERIFY(run.prompter.shown.empty());
        // The next load works again.
        run.doubleClickVolume(2);
        QVERIFY(run.state.ContentsLoaded);
        QCOMPARE(run.texts(), kRootByName);
    }

    void shellSignals() {
        Run run;
        run.openWork();
        // Catalogued again: reloaded; another volume's run changes nothing.
        run.execute(
            QStringLiteral("INSERT INTO \"work\" (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, "
                           "PARENT, ISDIR) VALUES (50, 'AAA', 1, 1, 1, 0)"));
        Q_EMIT run.shell->volumeCatalogued(QStringLiteral("other"));
        QVERIFY(run.node("m50") == nullptr);
        // The signal carries a table name, and it matches the shown table "work" although the case
        // differs.
        Q_EMIT run.shell->volumeCatalogued(QStringLiteral("WORK"));
        QVERIFY(run.node("m50") != nullptr);
        // Options: a reload only when the sort mode is not the loaded one.
        run.execute(QStringLiteral("UPDATE \"work\" SET NAME='AAB' WHERE INDEXKEY=50"));
        Q_EMIT run.shell->optionsChanged();
        QCOMPARE(run.node("m50")->text(0), QStringLiteral("AAA -- (1 bytes)"));
        run.state.settings.SortMode = 1;
        Q_EMIT run.shell->optionsChanged();
        QCOMPARE(run.node("m50")->text(0), QStringLiteral("AAB -- (1 bytes)"));
        // Another database: the window of a volume no longer open goes.
        QPointer<ContentsWindow> w = run.contents();
        Q_EMIT run.shell->databaseChanged();
        QVERIFY(!run.state.ContentsLoaded);
        QVERIFY(!run.state.ContentsWindowOpen);
        QTRY_VERIFY(w.isNull());
    }

    void deletingTheShownVolumeClearsAndCloses() {
        Run run;
        run.openWork();
        QPointer<ContentsWindow> w = run.contents();
        // The name is compared with the shown table first: deleting another volume leaves the
        // window and its contents alone.
        Q_EMIT run.shell->volumeDeleted(QStringLiteral("other"));
        QVERIFY(w->isVisible());
        QVERIFY(run.state.ContentsLoaded);
        Q_EMIT run.shell->volumeDeleted(QStringLiteral("work"));
        QVERIFY(!run.state.ContentsLoaded);
        QVERIFY(!run.state.ContentsWindowOpen);
        QTRY_VERIFY(w.isNull());
        QVERIFY(run.contents() == nullptr);
        // Starts at node 2, since node 1 is not a volume. No volume may still be shown as open
        // once the window has gone.
        for (int i = 2; i <= run.window->volumeTree().nodeCount(); ++i)
            QVERIFY(!run.window->volumeTree().isNodeExpanded(i));
        // The next double-click makes a new window.
        run.openWork();
        QVERIFY(run.contents() != nullptr);
    }

    // The main window's own delete button on the shown volume, end to end.
    void deleteButtonOfTheMainWindowClosesTheWindow() {
        Run run;
        run.openWork();
        QPointer<ContentsWindow> w = run.contents();
        VolumeTree& tree = run.window->volumeTree();
        tree.setCurrentItem(tree.node(4));
        // The delete button works on the selected volume, so the click handler is called to set
        // it. Opening the volume and selecting it are different states, and both have to be
        // cleaned up here.
        tree.nodeClick(tree.node(4));
        QCOMPARE(run.state.SelectedVolume, 2);
        QVERIFY(!run.window->panel(1).text().isEmpty());
        run.prompter.yesNoAnswers.push_back(true);
        run.window->button(QStringLiteral("delete"))->trigger();
        QTRY_VERIFY(w.isNull());
        QVERIFY(!run.state.ContentsLoaded);
        QVERIFY(run.window->panel(1).text().isEmpty());
        QCOMPARE(
            run.count(QStringLiteral("SELECT count(*) FROM \"Index\" WHERE tablename = 'work'")),
            std::int64_t(0));
        // The first node plus Ghost and Other Disk remain of the four nodes.
        QCOMPARE(tree.nodeCount(), 3);
    }

    // Loads only read: the catalog file is not touched (so nothing that
    // watches it reloads the volume list), and the main window's panels keep
    // the date and get their free-space text back.
    void loadsLeaveTheCatalogAndThePanels_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("open") << "open";
        QTest::newRow("open again") << "open again";
        QTest::newRow("read a folder") << "expand";
        QTest::newRow("sort") << "sort";
        QTest::newRow("export") << "export";
    }
    void loadsLeaveTheCatalogAndThePanels() {
        QFETCH(QString, action);
        Run run;
        // Taken after Run has built the catalog and started the program, so what is compared later
        // covers opening and the chosen action alone.
        const QByteArray before = test::readFile(run.databasePath());
        const QDateTime modified = QFileInfo(run.databasePath()).lastModified();
        run.openWork();
        if (action == QLatin1String("open again")) {
            // The row "open" matches none of the branches and tests the single load above by
            // itself.
            run.doubleClickVolume(2);
        } else if (action == QLatin1String("expand")) {
            run.doubleClickNode("m2");
            QCOMPARE(run.node("m2")->childCount(), 2);
        } else if (action == QLatin1String("sort")) {
            run.click("sort_size_za");
            QCOMPARE(run.texts(), kRootBySizeDown);
        } else if (action == QLatin1String("export")) {
            run.prompter.fileAnswers = {run.path("work.txt")};
            run.click("export");
            QVERIFY(QFile::exists(run.path("work.txt")));
        }
        QCOMPARE(run.window->panel(1).text(), QStringLiteral("11/1/1996"));
        // A load borrows this panel for its "Loading..." text. It is checked right away and again
        // after the wait, when a list reload triggered by a file change would have altered it.
        QCOMPARE(run.window->panel(2).text(), QStringLiteral("0.0k free"));
        // Longer than a change of the file takes to reach the volume list.
        QTest::qWait(3 * VolumesWindow::kCatalogSettleMs);
        QCOMPARE(run.window->panel(1).text(), QStringLiteral("11/1/1996"));
        QCOMPARE(run.window->panel(2).text(), QStringLiteral("0.0k free"));
        QVERIFY(test::readFile(run.databasePath()) == before);
        // The time is compared as well as the bytes: writing identical content would pass the
        // check above but could still wake something that watches the file.
        QCOMPARE(QFileInfo(run.databasePath()).lastModified(), modified);
        // The mark for the open volume is still there, which a rebuilt volume list could have
        // lost.
        QVERIFY(run.window->volumeTree().isNodeExpanded(4));
    }

    // The statistics line is written when a volume is opened from the list,
    // and by no reload of the shown one.
    void statisticsOnlyOnOpen_data() {
        QTest::addColumn<QString>("reload");
        QTest::newRow("sort button") << "sort";
        QTest::newRow("sort mode of the options") << "options";
        QTest::newRow("catalogued again") << "catalogued";
    }
    void statisticsOnlyOnOpen() {
        QFETCH(QString, reload);
        Run run;
        run.openWork();
        const QString line = QStringLiteral("Capacity: 1.4mb - Used: 713.0k - 3 dirs - 42 files");
        QCOMPARE(run.contents()->statusText(), line);
        // The figures change in the Index row alone, so the status line shows whether that row was
        // read again, independently of the tree.
        run.execute(QStringLiteral("UPDATE \"Index\" SET dirs=7, files=9 WHERE tablename='work'"));
        run.execute(
            QStringLiteral("INSERT INTO \"work\" (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, "
                           "PARENT, ISDIR) VALUES (50, 'LATE', 1, 1, 1, 0)"));
        if (reload == QLatin1String("sort")) {
            run.click("sort_size_za");
        } else if (reload == QLatin1String("options")) {
            // Mode 3 differs from the loaded mode 0; with equal modes the signal would not reload
            // at all.
            run.state.settings.SortMode = 3;
            Q_EMIT run.shell->optionsChanged();
        } else {
            Q_EMIT run.shell->volumeCatalogued(QStringLiteral("work"));
        }
        // Without this, a reload that did not happen would also leave the status line unchanged.
        QVERIFY(run.node("m50") != nullptr);  // it did reload
        QCOMPARE(run.contents()->statusText(), line);
        // Opening the shown volume again from the list counts as an open, and the line takes up 7
        // dirs and 9 files. The size and used columns were not touched.
        run.doubleClickVolume(2);
        QCOMPARE(run.contents()->statusText(),
                 QStringLiteral("Capacity: 1.4mb - Used: 713.0k - 7 dirs - 9 files"));
    }

    // A new order reads the folders the user had read again, in that order,
    // opens those that stood open and keeps the selected node.
    void sortKeepsOpenFoldersAndSelection_data() {
        QTest::addColumn<bool>("byOptions");
        QTest::newRow("sort button") << false;
        QTest::newRow("sort mode of the options") << true;
    }
    void sortKeepsOpenFoldersAndSelection() {
        QFETCH(bool, byOptions);
        Run run;
        run.openWork();
        run.doubleClickNode("m2");  // DOCS
        run.doubleClickNode("m6");  // LETTERS in DOCS
        run.doubleClickNode("m3");  // MUSIC, read
        run.doubleClickNode("m3");  // and closed again
        run.select("m7");           // LETTER1 in LETTERS
        // At 9000 bytes (9000 / 1024 = 8.79k) this row sorts ahead of bank.doc with 2000, so one
        // look at the children shows both the new read and the new order. The folder LETTERS stays
        // first although it is smaller.
        run.execute(
            QStringLiteral("INSERT INTO \"work\" (INDEXKEY, NAME, FILESIZE, INDENTLEVEL, "
                           "PARENT, ISDIR) VALUES (50, 'LATE', 9000, 2, 2, 0)"));
        if (byOptions) {
            run.state.settings.SortMode = 3;
            Q_EMIT run.shell->optionsChanged();
        } else {
            run.click("sort_size_za");
        }
        QCOMPARE(run.state.settings.SortMode, std::int16_t(3));
        // Read anew in the new order: the late row shows, largest file first.
        QCOMPARE(run.childTexts("m2"), (QStringList{"LETTERS -- (1,000 bytes)", "LATE -- (8.79k)",
                                                    "bank.doc -- (1.95k)"}));
        QVERIFY(run.node("m2")->isExpanded());
        QVERIFY(run.node("m6")->isExpanded());
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m6")), QStringLiteral("open"));
        // MUSIC was folded but had been read, so it gets its child back without being opened.
        // Otherwise the two facts, read and open, would have become one.
        QCOMPARE(run.node("m3")->childCount(), 1);
        QVERIFY(!run.node("m3")->isExpanded());
        QCOMPARE(ContentsTreeView::shownPictureKey(run.node("m3")), QStringLiteral("closed"));
        QCOMPARE(run.tree().selectedNode(), run.node("m7"));
        // Both the selection and the current item are restored, as keyboard movement in the tree
        // starts from the current item.
        QCOMPARE(run.tree().currentItem(), run.node("m7"));
        // The root level in the new order too.
        QStringList rootLevel;
        for (int i = 0; i < run.tree().root()->childCount(); ++i)
            rootLevel << run.tree().root()->child(i)->text(0);
        // mid(1) drops the root's own text, which is not among its children.
        QCOMPARE(rootLevel, kRootBySizeDown.mid(1));
    }

    // Open and New of another catalog: the window of the old one closes.
    void anotherCatalogClosesTheWindow_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("open") << "open";
        QTest::newRow("new") << "new";
    }
    void anotherCatalogClosesTheWindow() {
        QFETCH(QString, button);
        Run run;
        run.openWork();
        QPointer<ContentsWindow> w = run.contents();
        const QString other = run.path("other.mdb");
        if (button == QLatin1String("open")) {
            QVERIFY(test::copyTemplate(other));
            // The other catalog lists a volume with the same table and display name. The window
            // must close all the same, so a matching name is no reason to keep it.
            test::addIndexRows(other, {{"work", "WORK DISK"}});
        }
        // The same scripted answer serves both buttons: the file exists for "open", and for "new"
        // it is a path where nothing has been created yet.
        run.prompter.fileAnswers = {other};
        run.window->button(button)->trigger();
        QCOMPARE(run.state.DatabasePath, other);
        QTRY_VERIFY(w.isNull());
        QVERIFY(run.contents() == nullptr);
        QVERIFY(!run.state.ContentsLoaded);
        QVERIFY(!run.state.ContentsWindowOpen);
        VolumeTree& tree = run.window->volumeTree();
        for (int i = 2; i <= tree.nodeCount(); ++i)
            QVERIFY(!tree.isNodeExpanded(i));
        QVERIFY(run.prompter.messages().isEmpty());
    }

    // A real folder catalogued: names shown and exported as the medium has
    // them, line breaks and tabs with the one visible escape.
    void namesAsTheMediumHasThem() {
        Run run;
        const QString medium = run.path("medium");
        QVERIFY(QDir().mkpath(medium));
        QVERIFY(test::writeFile(medium + QStringLiteral("/IMG_0001.JPG"), "img"));
        QVERIFY(test::writeFile(medium + QStringLiteral("/b.jpg"), "b"));
        // A line feed and, in the next file, a tab are legal in names here. They would break a
        // line-based listing or export if they were written as they are.
        QVERIFY(test::writeFile(medium + QStringLiteral("/two\nlines.Txt"), "tw"));
        QVERIFY(test::writeFile(medium + QStringLiteral("/Raw\tTab"), "t"));
        const QString listing = run.path("kadrix.tmp");
        // The listing needs its header lines before the walk, which is given the same path and
        // supplies the entries. The import then reads the finished listing into the table
        // "photos".
        QVERIFY(test::writeFile(
            listing,
            listing::headerLines(QStringLiteral("PHOTOS"), QStringLiteral("11/01/96"), 10, 5, 5)));
        QCOMPARE(DriveWalker::walk(QFile::encodeName(medium), QStringLiteral("x:\\"), listing, {})
                     .status,
                 RunStatus::Completed);
        ImportRequest request;
        request.databasePath = run.databasePath();
        request.listingPath = listing;
        request.tableName = QStringLiteral("photos");
        NullProgress progress;
        QCOMPARE(ImportListing(request, progress).status, RunStatus::Completed);
        // The import wrote to the catalog behind the program's back, so the volume list has to be
        // told. Photos then takes position 2 (node 4) and moves Work Disk down.
        Q_EMIT run.shell->volumeListChanged();
        // Ghost, Other Disk, Photos, Work Disk.
        QCOMPARE(run.window->volumeTree().node(4)->text(0), QStringLiteral("Photos"));
        run.doubleClickVolume(2);
        QVERIFY(run.state.ContentsLoaded);
        QStringList names;
        // The text is cut at the first " -- ", which leaves the name without its size.
        for (int i = 0; i < run.tree().root()->childCount(); ++i)
            names << run.tree().root()->child(i)->text(0).section(QStringLiteral(" -- "), 0, 0);
        // Letter case does not count, so b.jpg comes before IMG_0001.JPG. The control characters
        // appear as their hexadecimal codes: 09 for the tab, 0A for the line feed.
        QCOMPARE(names, (QStringList{"b.jpg", "IMG_0001.JPG", "Raw\\x09Tab", "two\\x0Alines.Txt"}));
        // Sorted by the folded extension: jpg and JPG side by side.
        run.click("sort_extension_az");
        names.clear();
        for (int i = 0; i < run.tree().root()->childCount(); ++i)
            names << run.tree().root()->child(i)->text(0).section(QStringLiteral(" -- "), 0, 0);
        // A name without an extension sorts first, then the two jpg files by name, then Txt.
        QCOMPARE(names, (QStringList{"Raw\\x09Tab", "b.jpg", "IMG_0001.JPG", "two\\x0Alines.Txt"}));
        run.prompter.fileAnswers = {run.path("photos.txt")};
        run.click("export");
        const QList<QByteArray> lines = readAll(run.path("photos.txt")).split('\n');
        QStringList written;
        // The entries take up four lines starting at index 11 of the exported file. Each is cut
        // before " (" to leave the name.
        for (const QByteArray& line : lines.mid(11, 4))
            written << QString::fromUtf8(line.left(line.indexOf(" (")));
        // Sorted here, so the test checks the names written and makes no claim about their order
        // in the file.
        written.sort(Qt::CaseInsensitive);
        // The export puts the dot after a name even where there is no extension, hence "Tab." here
        // but not in the tree.
        QCOMPARE(written,
                 (QStringList{"b.jpg", "IMG_0001.JPG", "Raw\\x09Tab.", "two\\x0Alines.Txt"}));
    }

    // The selected entry's photo or music details, in a line of their own
    // above the status line; an entry without them shows none.
    void detailsOfTheSelectedEntry() {
        Run run;
        {
            Database db = Database::open(run.databasePath());
            // The table for details has to exist before a Writer is used on this catalog.
            MediaDetailsRows::ensureTable(db);
            MediaDetails song;
            song.kind = MediaDetails::Kind::Audio;
            song.title = QStringLiteral("So What");
            song.artist = QStringLiteral("Miles Davis");
            song.album = QStringLiteral("Kind of Blue");
            song.year = 1959;
            // 562000 ms are 562 seconds, 9 * 60 + 22, and are shown as 9:22.
            song.durationMs = 562000;
            MediaDetailsRows::Writer(db, QStringLiteral("work")).put(9, song);
            MediaDetails photo;
            // The model text already begins with the make, and the details line is expected to
            // show it once.
            photo.make = QStringLiteral("Canon");
            photo.model = QStringLiteral("Canon EOS 80D");
            photo.width = 6000;
            photo.height = 4000;
            photo.gps = true;
            // Stored as seconds in UTC and expected back as the same clock time, so the result
            // must not depend on the zone of the machine.
            photo.taken =
                QDateTime(QDate(2024, 6, 1), QTime(14, 3, 22), QTimeZone::utc()).toSecsSinceEpoch();
            MediaDetailsRows::Writer(db, QStringLiteral("work")).put(4, photo);
        }
        run.openWork();
        const QString statistics = run.contents()->statusText();
        const auto line = [&] {
            // Finds the label by its object name on each call, so the check follows the window
            // that is open now.
            return run.contents()->findChild<QLabel*>(QStringLiteral("DetailsText"));
        };
        QVERIFY(line() != nullptr);
        QVERIFY(!line()->isVisible());
        run.select("m4");
        QCOMPARE(run.contents()->detailsText(),
                 QStringLiteral("Taken 2024-06-01 14:03:22 \u00b7 Canon EOS 80D \u00b7 6000 x 4000 "
                                "\u00b7 GPS"));
        QVERIFY(line()->isVisible());
        QVERIFY(line()->geometry().bottom() <=
                run.contents()->findChild<QStatusBar*>()->geometry().top());
        // Moving from an entry with details to one without must clear the text and hide the line
        // again, not leave the old photo's details standing.
        run.select("m5");
        QCOMPARE(run.contents()->detailsText(), QString());
        QVERIFY(!line()->isVisible());
        // The song lies in MUSIC, so the folder has to be read before its node can be selected.
        run.doubleClickNode("m3");
        run.select("m9");
        QCOMPARE(run.contents()->detailsText(),
                 QStringLiteral(
                     "So What \u00b7 Miles Davis \u00b7 Kind of Blue \u00b7 1959 \u00b7 9:22"));
        // The status line keeps the volume's figures.
        QCOMPARE(run.contents()->statusText(), statistics);
    }

    void searchThisVolume() {
        Run run;
        run.openWork();
        QSignalSpy asked(run.shell.get(), &Shell::searchRequested);
        // Starts from a value that is no volume position, so the 2 found afterwards must come from
        // the click. It is the position of the shown volume.
        run.state.SearchScope = -1;
        run.click("search");
        QCOMPARE(asked.count(), 1);
        QCOMPARE(run.state.SearchScope, 2);
    }

    void rectangleRememberedWithRunStyle2() {
        QRect placed;
        {
            Run run(QStringLiteral("Startup=2\n"));
            run.openWork();
            ContentsWindow& w = *run.contents();
            const double dpi = logicalDpi(&w);
            // Multiples of 1500 twips convert without a remainder at 96 dpi, where 15 twips make a
            // pixel: 3000 gives 200 pixels and comes back as 3000. The exact comparisons below
            // rely on that.
            placed = QRect(twipsToPixels(3000, dpi), twipsToPixels(1500, dpi),
                           twipsToPixels(6000, dpi), twipsToPixels(4500, dpi));
            setOuterRect(w, placed);
            QTRY_COMPARE(outerNormalRect(w), placed);
            // Closing the contents window stores its rectangle in the running settings; the file
            // is looked at after the main window has closed as well.
            w.close();
            QVERIFY(!run.state.ContentsWindowOpen);
            QVERIFY(!run.window->volumeTree().isNodeExpanded(4));
            const TwipsRect remembered = run.state.settings.window(WindowId::Contents);
            QCOMPARE(int(remembered.left), 3000);
            QCOMPARE(int(remembered.width), 6000);
            run.window->close();
            IniFile ini(run.path(kSettingsFile));
            QCOMPARE(ini.read(QStringLiteral("Environment"), QStringLiteral("cLeft")),
                     QStringLiteral("3000"));
            QCOMPARE(ini.read(QStringLiteral("Environment"), QStringLiteral("cHeight")),
                     QStringLiteral("4500"));
            // The Run's folder is deleted at the end of this scope, so the settings file is copied
            // out for the second run.
            QFile::copy(run.path(kSettingsFile), QDir::temp().filePath("kadrix-contents.ini"));
        }
        // The next run opens the window where it was.
        QFile saved(QDir::temp().filePath("kadrix-contents.ini"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray ini = saved.readAll();
        // QFile::copy does not overwrite an existing file, so the copy is removed once read; a
        // leftover would make the next test run read old settings.
        saved.remove();
        // Run writes the section header itself, so the first line of the saved file is dropped and
        // the remaining lines are passed on.
        Run run(QString::fromUtf8(ini).section('\n', 1));
        run.openWork();
        QCOMPARE(outerNormalRect(*run.contents()), placed);
    }

    void arrangementAndMinimumSize() {
        Run run;
        run.openWork();
        ContentsWindow& w = *run.contents();
        run.click("tile");
        const QRect main = outerNormalRect(*run.window);
        // Uses left + width because QRect::right() is one less than that. The contents window must
        // begin exactly where the main window's frame ends.
        QTRY_COMPARE(outerNormalRect(w).left(), main.left() + main.width());
        QCOMPARE(outerNormalRect(w).top(), main.top());
        QCOMPARE(outerNormalRect(w).height(), main.height());
        // Smaller than 2500 x 2000 twips snaps back.
        const double dpi = logicalDpi(&w);
        w.resize(20, 20);
        // The correction arrives with later resize events, so the width is polled. At 96 dpi the
        // limits are about 167 by 133 pixels, well above the 20 by 20 asked for.
        QTRY_VERIFY(outerNormalRect(w).width() >= twipsToPixels(2500, dpi));
        QVERIFY(outerNormalRect(w).height() >= twipsToPixels(2000, dpi));
    }
};

QTEST_MAIN(TestContentsWindow)
#include "test_contents_window.moc"
