// The duplicates window as the program wires it: the main window's
// "duplicates" command, the groups of the core, by content where hashes
// exist, a file shown in the contents window or opened on its medium.
#include "app/ContentsWiring.h"
#include "app/DuplicatesWiring.h"
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "contents/EntryPaths.h"
#include "contents/ui/ContentsWindow.h"
#include "duplicates/Duplicates.h"
#include "duplicates/ui/DuplicatesWindow.h"
#include "settings/IniFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/TextHelpers.h"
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
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

using Column = DuplicatesWindow::Column;

QByteArray mountLine(int id, const QString& folder) {
    QByteArray point = QFile::encodeName(folder);
    point.replace(' ', "\\040");
    return QByteArray::number(id) + " 28 8:17 / " + point + " rw,relatime - ext4 /dev/sdb1 rw\n";
}

// A program run in a folder of its own: its catalog, its settings file, its
// mount table; the main window as the program wires it.
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    Run() {
        test::prepareState(state, dir);
        QVERIFY(test::useDriveFixture(path("system")));
        shell = std::make_unique<Shell>(state, prompter);
    }
    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    void put(const QString& rel, const QByteArray& bytes, qint64 mtime) {
        QVERIFY(QDir().mkpath(QFileInfo(path(rel)).path()));
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
        QVERIFY(
            f.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
    }
    // Catalogues a folder of the run as the catalog window does, its
    // contents hashed.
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
        request.hashing = CatalogRequest::Hashing::Hash;
        test::ScriptedPrompter quiet;
        NullProgress progress;
        return CatalogCommand::run(request, system, quiet, progress).end ==
               CatalogOutcome::End::Completed;
    }
    void mount(const QString& folder) {
        QVERIFY(test::useDriveFixture(
            path("system"), folder.isEmpty() ? QByteArray() : mountLine(40, path(folder))));
    }
    void start() {
        window = std::make_unique<test::MainWindow>(*shell, drives);
        QVERIFY(window->startUp());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    [[nodiscard]] DuplicatesWindow* duplicates() const { return duplicatesWindow(*window); }
    [[nodiscard]] int positionOf(const QString& table) const {
        const auto& tables = state.VolumeTables;
        const auto it = std::find(tables.begin(), tables.end(), table);
        return it == tables.end() ? -1 : int(it - tables.begin());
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

test::Entry file(std::int64_t key, const QByteArray& name, const QByteArray& ext, std::int64_t size,
                 std::int64_t parent = 1) {
    test::Entry e;
    e.key = key;
    e.name = name;
    e.extension = ext;
    e.size = size;
    e.parent = parent;
    e.mtime = 1700000000;
    e.path = name + "." + ext + " . . . (1k)";
    return e;
}

test::Entry folder(std::int64_t key, const QByteArray& name) {
    test::Entry e;
    e.key = key;
    e.name = name;
    e.isDir = true;
    e.path = name;
    return e;
}

// A volume with its root, the entries where they say, and its Index row
// (addIndexedVolume would put every entry in the root).
void addVolume(Database& db, const QString& table, const QString& name,
               const std::vector<test::Entry>& entries) {
    test::Entry root;
    root.key = 1;
    root.name = "c:\\";
    root.isDir = true;
    root.hasChildren = true;
    std::vector<test::Entry> rows{root};
    rows.insert(rows.end(), entries.begin(), entries.end());
    test::addVolume(db, table, rows);
    test::IndexRow index;
    index.tableName = table;
    index.name = name;
    test::addIndexRow(db, index);
}

QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& start) {
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0).startsWith(start))
            return parent->child(i);
    }
    return nullptr;
}

}  // namespace

class TestDuplicatesWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two volumes without hashes: the groups and their order are the core's,
    // each file with its volume and path; the count line adds them up; the
    // groups sort by a heading; by content is off, says why, and is refused.
    void groupsAsTheCoreFindsThem() {
        Run run;
        {
            Database db = test::newCatalog(run.databasePath());
            test::Entry deep = file(6, "photo", "jpg", 5000, 5);
            deep.indent = 2;
            addVolume(db, QStringLiteral("one"), QStringLiteral("Disk One"),
                      {file(2, "photo", "jpg", 5000), file(3, "notes", "txt", 40),
                       file(4, "big", "iso", 100000), folder(5, "sub"), deep});
            addVolume(db, QStringLiteral("two"), QStringLiteral("Disk Two"),
                      {file(2, "photo", "jpg", 5000), file(3, "notes", "txt", 40),
                       file(4, "big", "iso", 100000), file(5, "alone", "txt", 7)});
        }
        run.start();
        // Refused while busy, as every command is.
        run.state.BusyFlag = true;
        run.window->buttonClick(QStringLiteral("duplicates"));
        QCOMPARE(run.duplicates(), nullptr);
        run.state.BusyFlag = false;

        run.window->buttonClick(QStringLiteral("duplicates"));
        DuplicatesWindow* w = run.duplicates();
        QVERIFY(w != nullptr);
        QVERIFY(w->isVisible());
        QVERIFY(w->hasResult());

        Database db = Database::openForReading(run.databasePath());
        std::vector<QString> tables;
        std::vector<QString> names;
        for (const VolumeListEntry& v : loadVolumeList(db, run.state.settings.AutoCap)) {
            tables.push_back(v.tableName);
            names.push_back(v.displayName);
        }
        const DuplicateResult core = findDuplicates(db, {tables, 0});
        QCOMPARE(core.groups.size(), std::size_t(3));
        QTreeWidget& groups = w->groups();
        QCOMPARE(groups.topLevelItemCount(), int(core.groups.size()));
        std::int64_t total = 0;
        for (int i = 0; i < groups.topLevelItemCount(); ++i) {
            const DuplicateGroup& g = core.groups[std::size_t(i)];
            QTreeWidgetItem* row = groups.topLevelItem(i);
            total += g.waste();
            QCOMPARE(row->data(Column::WasteColumn, Qt::UserRole).toLongLong(), g.waste());
            QCOMPARE(row->text(Column::SizeColumn), FormatSize(g.size));
            QCOMPARE(row->childCount(), int(g.entries.size()));
            for (int k = 0; k < row->childCount(); ++k) {
                const DuplicateEntry& e = g.entries[std::size_t(k)];
                QTreeWidgetItem* child = row->child(k);
                EntryPaths paths(db, tables[e.volume]);
                const auto where = paths.locate(e.indexKey);
                QVERIFY(where.has_value());
                QCOMPARE(child->text(Column::PathColumn), QString::fromUtf8(where->path));
                QCOMPARE(child->text(Column::NameColumn), QString::fromUtf8(where->name));
                QCOMPARE(child->text(Column::VolumeColumn), names[e.volume]);
                const auto rowFile = w->fileOf(child);
                QVERIFY(rowFile.has_value());
                QCOMPARE(rowFile->tableName, tables[e.volume]);
                QCOMPARE(rowFile->indexKey, e.indexKey);
            }
        }
        QCOMPARE(groups.topLevelItem(0)->text(Column::NameColumn), "big.iso");
        QCOMPARE(groups.topLevelItem(1)->childCount(), 3);  // photo.jpg, twice on one
        QCOMPARE(w->summary().text(),
                 QStringLiteral("3 groups, %1 wasted.").arg(FormatSize(total)));

        // Sorted by size, smallest first: the notes lead.
        groups.sortItems(Column::SizeColumn, Qt::AscendingOrder);
        QCOMPARE(groups.topLevelItem(0)->text(Column::NameColumn), "notes.txt");
        groups.sortItems(Column::NameColumn, Qt::DescendingOrder);
        QCOMPARE(groups.topLevelItem(0)->text(Column::NameColumn), "photo.jpg");

        // No hashes: the choice is off and the note says why; asked for
        // anyway, the run is refused with the same words.
        QVERIFY(!w->byContent().isEnabled());
        QVERIFY(w->byName().isChecked());
        QVERIFY(!w->hashNote().isHidden());
        QVERIFY(w->hashNote().text().contains("Hash file contents"));
        w->byContent().setChecked(true);
        w->findClick();
        QCOMPARE(run.prompter.messages(), QStringList{w->hashNote().text()});
        QCOMPARE(groups.topLevelItemCount(), 3);
        QVERIFY(!run.state.BusyFlag);

        // A volume catalogued again has other keys: the groups naming it go.
        Q_EMIT run.shell->volumeCatalogued(QStringLiteral("elsewhere"));
        QCOMPARE(groups.topLevelItemCount(), 3);
        Q_EMIT run.shell->volumeCatalogued(QStringLiteral("TWO"));
        QCOMPARE(groups.topLevelItemCount(), 0);
        QCOMPARE(w->summary().text(), "The catalog has changed: find the duplicates again.");
        QVERIFY(!w->hasResult());

        // Ctrl+F is the program's search.
        QCOMPARE(w->searchAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QVERIFY(run.shell->windows().fSearch == nullptr);
        QTest::keySequence(w, QKeySequence(Qt::CTRL | Qt::Key_F));
        QVERIFY(run.shell->windows().fSearch != nullptr);
        QCOMPARE(run.state.SearchScope, -1);
    }

    // Media catalogued with hashes: by content finds the photo renamed on the
    // other disk with another date, which by name and size does not; a
    // double-click shows it in the contents window, its folder opened; Open
    // File reaches the desktop while the medium is mounted and names the
    // medium to insert when it is not.
    void byContentOpensTheEntry() {
        Run run;
        QVERIFY(test::copyTemplate(run.databasePath()));
        run.put("media/one/photos/IMG_1.JPG", "sunset over the bay", 1600000000);
        run.put("media/one/notes.txt", "aaaa", 1650000000);
        run.put("media/disk two/backup/holiday.jpg", "sunset over the bay", 1690000000);
        run.put("media/disk two/notes.txt", "bbbb", 1650000000);
        QVERIFY(run.catalogue("media/one", "Disk One"));
        QVERIFY(run.catalogue("media/disk two", "Disk Two"));
        run.start();
        run.window->buttonClick(QStringLiteral("duplicates"));
        DuplicatesWindow* w = run.duplicates();
        QVERIFY(w != nullptr);
        QTreeWidget& groups = w->groups();
        // By name and size: the notes alone.
        QCOMPARE(groups.topLevelItemCount(), 1);
        QCOMPARE(groups.topLevelItem(0)->text(Column::NameColumn), "notes.txt");

        QVERIFY(w->byContent().isEnabled());
        QVERIFY(w->hashNote().isHidden());
        w->byContent().setChecked(true);
        w->findClick();
        QVERIFY(run.prompter.messages().isEmpty());
        QCOMPARE(groups.topLevelItemCount(), 1);
        QTreeWidgetItem* group = groups.topLevelItem(0);
        QCOMPARE(group->childCount(), 2);
        QStringList files;
        for (int i = 0; i < group->childCount(); ++i)
            files << group->child(i)->text(Column::VolumeColumn) + ":" +
                         group->child(i)->text(Column::PathColumn);
        QCOMPARE(files,
                 (QStringList{"Disk One:/photos/IMG_1.JPG", "Disk Two:/backup/holiday.jpg"}));
        QVERIFY(w->summary().text().startsWith(
            QStringLiteral("1 group, %1 wasted (by content, ").arg(FormatSize(19))));

        // A double-click on the renamed copy: the contents window shows its
        // volume with the folder open and the file selected.
        QTreeWidgetItem* holiday = group->child(1);
        groups.expandItem(group);
        groups.scrollToItem(holiday);
        const QRect rect = groups.visualItemRect(holiday);
        QVERIFY(rect.isValid());
        // A double-click as the mouse makes it: a click, then the second one.
        QTest::mouseClick(groups.viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(groups.viewport(), Qt::LeftButton, {}, rect.center());
        ContentsWindow* contents = contentsWindow(*run.window);
        QVERIFY(contents != nullptr);
        QVERIFY(contents->isVisible());
        QCOMPARE(run.state.ShownVolume, run.positionOf(w->fileOf(holiday)->tableName));
        QCOMPARE(run.state.ShownVolumeName, "Disk Two");
        QTreeWidgetItem* backup = childNamed(contents->tree().root(), "backup");
        QVERIFY(backup != nullptr);
        QVERIFY(backup->isExpanded());
        QTreeWidgetItem* selected = contents->tree().selectedNode();
        QVERIFY(selected != nullptr);
        QCOMPARE(selected->parent(), backup);
        QVERIFY(selected->text(0).startsWith("holiday.jpg"));
        QCOMPARE(contents->tree().currentItem(), selected);

        // Enter on the other copy: its volume shown instead, at the photo.
        groups.setCurrentItem(group->child(0));
        QTest::keyClick(&groups, Qt::Key_Return);
        QCOMPARE(run.state.ShownVolumeName, "Disk One");
        selected = contents->tree().selectedNode();
        QVERIFY(selected != nullptr && selected->parent() != nullptr);
        QVERIFY(selected->text(0).startsWith("IMG_1.JPG"));
        QVERIFY(selected->parent()->text(0).startsWith("photos"));

        // Open File and its folder, from the context menu with their keys.
        QVERIFY(groups.actions().contains(&w->openFileAction()));
        QVERIFY(groups.actions().contains(&w->openFolderAction()));
        QCOMPARE(w->openFileAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        QCOMPARE(w->openFolderAction().shortcut(),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
        UrlRecorder desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        run.mount("media/disk two");
        groups.setCurrentItem(group);
        QVERIFY(!w->openFileAction().isEnabled());
        groups.setCurrentItem(holiday);
        QVERIFY(w->openFileAction().isEnabled());
        // Back in the duplicates window, which the contents window had covered.
        w->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == w);
        groups.setFocus();
        QTest::keyClick(&groups, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(&groups, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        const QString disk = run.path("media/disk two");
        QCOMPARE(desktop.opened, (QStringList{disk + "/backup/holiday.jpg", disk + "/backup"}));
        QVERIFY(run.prompter.messages().isEmpty());

        run.mount({});
        w->openFileAction().trigger();
        QCOMPARE(run.prompter.messages(),
                 QStringList{"Insert the medium \"Disk Two\" to open its files."});
        QCOMPARE(desktop.opened.size(), 2);
    }

    // A run lets events through: its abort button stops it, the window says
    // so, and the busy state ends.
    void abortDuringARun() {
        Run run;
        {
            Database db = test::newCatalog(run.databasePath());
            addVolume(db, QStringLiteral("one"), QStringLiteral("Disk One"),
                      {file(2, "photo", "jpg", 5000)});
            addVolume(db, QStringLiteral("two"), QStringLiteral("Disk Two"),
                      {file(2, "photo", "jpg", 5000)});
        }
        run.start();
        run.window->buttonClick(QStringLiteral("duplicates"));
        DuplicatesWindow* w = run.duplicates();
        QVERIFY(w != nullptr);
        QCOMPARE(w->groups().topLevelItemCount(), 1);
        bool clicked = false;
        QTimer::singleShot(0, w, [&] {
            clicked = run.state.BusyFlag && w->running() && w->abortButton().isEnabled() &&
                      !w->findButton().isEnabled();
            w->abortButton().click();
        });
        w->findClick();
        QVERIFY(clicked);
        QCOMPARE(w->summary().text(), "Aborted: no duplicates shown.");
        QCOMPARE(w->groups().topLevelItemCount(), 0);
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(!run.state.AbortFlag);
        QVERIFY(!w->abortButton().isEnabled());
        QVERIFY(w->findButton().isEnabled());
        QVERIFY(run.prompter.messages().isEmpty());
    }

    // A catalog that cannot be read: the window says so and is idle again.
    void failureIsSaid() {
        Run run;
        {
            Database db = test::newCatalog(run.databasePath());
            addVolume(db, QStringLiteral("one"), QStringLiteral("Disk One"),
                      {file(2, "photo", "jpg", 5000)});
        }
        run.start();
        run.window->buttonClick(QStringLiteral("duplicates"));
        DuplicatesWindow* w = run.duplicates();
        QVERIFY(w != nullptr);
        QFile garbage(run.path("garbage.mdb"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        QVERIFY(garbage.write(QByteArray(4096, 'x')) == 4096);
        garbage.close();
        run.state.DatabasePath = garbage.fileName();
        w->findClick();
        QCOMPARE(run.prompter.messages().size(), 1);
        QVERIFY2(run.prompter.messages().front().startsWith("Cannot find duplicates: "),
                 qPrintable(run.prompter.messages().front()));
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(w->findButton().isEnabled());
        QVERIFY(!w->abortButton().isEnabled());
        QCOMPARE(w->windowTitle(), DuplicatesWindow::kIdleCaption);
    }

    // Closed and opened again in one run, the window comes back where it was;
    // with positions remembered (run style 2), in the next run too.
    void rectangleKept() {
        Run run;
        {
            Database db = test::newCatalog(run.databasePath());
            addVolume(db, QStringLiteral("one"), QStringLiteral("Disk One"),
                      {file(2, "photo", "jpg", 5000)});
        }
        run.start();
        run.window->buttonClick(QStringLiteral("duplicates"));
        DuplicatesWindow* w = run.duplicates();
        QVERIFY(w != nullptr);
        QCOMPARE(w->summary().text(), "No duplicates found.");
        // The first time: centred on the screen's free area.
        const QPoint centre = w->screen()->availableGeometry().center();
        QVERIFY2((outerNormalRect(*w).center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2")
                                .arg(outerNormalRect(*w).center().x())
                                .arg(outerNormalRect(*w).center().y())));
        const QRect placed(70, 90, 640, 420);
        setOuterRect(*w, placed);
        const QRect outer = outerNormalRect(*w);
        QVERIFY(w->close());
        QTRY_COMPARE(run.duplicates(), nullptr);
        run.window->buttonClick(QStringLiteral("duplicates"));
        QVERIFY(run.duplicates() != nullptr);
        QCOMPARE(outerNormalRect(*run.duplicates()), outer);
        const IniFile ini(run.path(kSettingsFile));
        QCOMPARE(ini.read(QStringLiteral("Duplicates"), QStringLiteral("dLeft")), std::nullopt);

        run.state.settings.Startup = 2;
        const QRect moved(120, 60, 600, 400);
        setOuterRect(*run.duplicates(), moved);
        const QRect saved = outerNormalRect(*run.duplicates());
        QVERIFY(run.duplicates()->close());
        QTRY_COMPARE(run.duplicates(), nullptr);
        QVERIFY(ini.read(QStringLiteral("Duplicates"), QStringLiteral("dLeft")).has_value());
        // The next run: a new main window, nothing kept in memory.
        run.window.reset();
        run.start();
        run.window->buttonClick(QStringLiteral("duplicates"));
        QVERIFY(run.duplicates() != nullptr);
        QCOMPARE(outerNormalRect(*run.duplicates()), saved);
    }
};

QTEST_MAIN(TestDuplicatesWindow)
#include "test_duplicates_window.moc"
