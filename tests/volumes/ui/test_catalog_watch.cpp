// The main window watches its catalog file for other programs' changes. Its
// own opens and reads must not look like such a change (they would reload
// the list for ever), an outside change reloads it once, and what the
// program wrote itself is not reloaded again. Under a window manager, as a
// user sees it: the window is framed, focused and clicked.
#include "app/ContentsWiring.h"
#include "contents/ui/ContentsWindow.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

test::Entry entry(std::int64_t key, const char* name, std::int64_t parent, bool isDir,
                  std::int64_t size = 100) {
    test::Entry e;
    e.key = key;
    e.name = name;
    e.parent = parent;
    e.isDir = isDir;
    e.size = size;
    e.hasChildren = isDir && key == 1;
    return e;
}

// What a change of the file would show: its bytes and its time stamp.
struct FileState {
    QByteArray digest;
    QDateTime modified;
    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState fileState(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return {QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256),
            QFileInfo(path).lastModified()};
}

// One program run in-process on a catalog of three volumes; list order
// Alpha, Beta, Gamma (nodes 2, 3, 4).
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    Run() {
        test::prepareState(state, dir);
        if (!test::copyTemplate(databasePath()))
            qFatal("no template");
        {
            Database db = Database::open(databasePath());
            const std::vector<test::Entry> rows{entry(2, "DOCS", 1, true), entry(3, "a", 2, false),
                                                entry(4, "b", 1, false)};
            test::addIndexedVolume(db, QStringLiteral("alpha"), QStringLiteral("ALPHA"), rows);
            test::addIndexedVolume(db, QStringLiteral("beta"), QStringLiteral("BETA"), rows);
            test::addIndexedVolume(db, QStringLiteral("gamma"), QStringLiteral("GAMMA"), rows);
        }
        shell = std::make_unique<Shell>(state, prompter);
        window = std::make_unique<test::MainWindow>(*shell, drives);
        if (!window->startUp())
            qFatal("start-up failed");
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("main window not shown");
        window->activateWindow();
    }
    [[nodiscard]] QString databasePath() const { return inFolder(dir.path(), kDatabaseFile); }
    [[nodiscard]] VolumeTree& tree() const { return window->volumeTree(); }
    void click(int node) {
        QTreeWidgetItem* item = tree().node(node);
        tree().scrollToItem(item);
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {},
                          tree().visualItemRect(item).center());
    }
    void openVolume(int node) {
        QTreeWidgetItem* item = tree().node(node);
        const QPoint at = tree().visualItemRect(item).center();
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree().viewport(), Qt::LeftButton, {}, at);
        QVERIFY(contentsWindow(*window) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(contentsWindow(*window)));
        QVERIFY(state.ContentsLoaded);
    }
    // kadrix-cli, as another program on the same catalog.
    [[nodiscard]] int cli(const QStringList& args) const {
        QProcess p;
        const QString program = test::programCopy(inFolder(dir.path(), "bin"));
        p.start(program, QStringList{QStringLiteral("--db"), databasePath()} + args);
        p.waitForFinished(30000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

constexpr int kStillMs = 5000;

}  // namespace

class TestCatalogWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager (tools/run-under-wm.sh)");
    }

    // Opening a volume reads the catalog; from then on the file stays as it
    // is, nothing reloads, and a click on a volume selects it.
    void openingAVolumeLeavesTheCatalogStill() {
        Run run;
        QSignalSpy reloads(run.shell.get(), &Shell::volumeListChanged);
        run.openVolume(3);
        const FileState opened = fileState(run.databasePath());
        QTest::qWait(kStillMs);
        QCOMPARE(fileState(run.databasePath()), opened);
        QCOMPARE(reloads.count(), 0);
        QVERIFY(!run.state.BusyFlag);
        run.window->activateWindow();
        run.click(4);
        QCOMPARE(run.tree().currentItem(), run.tree().node(4));
        QVERIFY(run.tree().node(4)->isSelected());
        QCOMPARE(run.state.SelectedVolume, 2);
        QVERIFY(!run.window->panel(2).text().isEmpty());
    }

    // A change from outside (kadrix-cli) reloads the list once; the reload
    // itself changes nothing, so the list then stays still.
    void anOutsideChangeReloadsOnce_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shown");
        QTest::newRow("describe") << QStringList{"describe", "BETA", "DOCS", "letters"}
                                  << QStringLiteral("Beta");
        QTest::newRow("rename") << QStringList{"rename", "BETA", "Bravo"}
                                << QStringLiteral("Bravo");
    }
    void anOutsideChangeReloadsOnce() {
        QFETCH(QStringList, args);
        QFETCH(QString, shown);
        Run run;
        QSignalSpy reloads(run.shell.get(), &Shell::volumeListChanged);
        QCOMPARE(run.cli(args), 0);
        QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 5000);
        QCOMPARE(run.tree().node(3)->text(0), shown);
        const FileState after = fileState(run.databasePath());
        QTest::qWait(kStillMs / 2);
        QCOMPARE(reloads.count(), 1);
        QCOMPARE(fileState(run.databasePath()), after);
        run.click(2);
        QCOMPARE(run.tree().currentItem(), run.tree().node(2));
    }

    // What the program wrote itself (a description in the contents window)
    // is not taken for another program's change.
    void ownWritesAreNotReloaded() {
        Run run;
        run.openVolume(2);
        ContentsWindow* contents = contentsWindow(*run.window);
        ContentsTreeView& tree = contents->tree();
        QTreeWidgetItem* docs = tree.nodeByKey(QStringLiteral("m2"));
        QVERIFY(docs != nullptr);
        tree.setCurrentItem(docs);
        docs->setSelected(true);
        QSignalSpy reloads(run.shell.get(), &Shell::volumeListChanged);
        const FileState before = fileState(run.databasePath());
        run.prompter.inputAnswers.push_back(QStringLiteral("my letters"));
        QAction* describe = contents->button(QStringLiteral("description"));
        QVERIFY(describe != nullptr);
        describe->trigger();
        QVERIFY(!(fileState(run.databasePath()) == before));
        QTest::qWait(VolumesWindow::kCatalogSettleMs * 5);
        QCOMPARE(reloads.count(), 0);
        QVERIFY(docs->text(0).contains(QStringLiteral("my letters")));
    }
};

QTEST_MAIN(TestCatalogWatch)
#include "test_catalog_watch.moc"
