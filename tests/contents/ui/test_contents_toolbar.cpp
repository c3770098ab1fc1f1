// The contents toolbar under a real window manager, at the window's first-start
// width: every button shows, none hides behind the overflow. Skipped where no
// window manager draws frames (headless runs); tools/run-under-wm.sh runs it.
#include "app/ContentsWiring.h"
#include "contents/ui/ContentsWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFrame.h"
#include "volumes/ui/VolumesWindow.h"

#include <QGuiApplication>
#include <QToolButton>
#include <QtTest>

using namespace kadrix;

class TestContentsToolbar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyButtonShowsAtTheFirstStartWidth() {
        // Tested before anything is built, so a headless run ends without a catalog or a window.
        // The second skip below needs a shown window and therefore comes later.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager (run tools/window-manager-tests.sh)");
        QTemporaryDir dir;
        AppState state;
        test::prepareState(state, dir);
        QVERIFY(test::copyTemplate(inFolder(dir.path(), kDatabaseFile)));
        {
            // The inner scope closes this connection before the shell starts up on the same file.
            // A root entry is enough content, as the toolbar is measured and not the tree.
            Database db = Database::open(inFolder(dir.path(), kDatabaseFile));
            test::IndexRow row;
            row.tableName = QStringLiteral("work");
            row.name = QStringLiteral("WORK DISK");
            test::addIndexRow(db, row);
            test::Entry root;
            root.key = 1;
            root.name = "A:\\";
            root.isDir = true;
            test::addVolume(db, row.tableName, {root});
        }
        test::ScriptedPrompter prompter;
        test::FakeDriveSystem drives;
        Shell shell(state, prompter);
        test::MainWindow main(shell, drives);
        QVERIFY(main.startUp());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Index 0 is the one volume added above. The contents window is expected to exist as soon
        // as the emit returns.
        Q_EMIT shell.openVolumeRequested(0);
        ContentsWindow* w = contentsWindow(main);
        QVERIFY(w != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (!test::waitForFrame(*w))
            QSKIP("no window manager draws frames on this display");
        // The outer rectangle a start without saved settings gives it: the
        // settings file's default width, 5000 twips, replaces the window's
        // own 5190 as the volume is loaded.
        const double dpi = logicalDpi(w);
        // A twip is 1/1440 inch, so at 96 dpi 5000 twips are about 333 pixels, against 346 for
        // 5190. The narrower width is the harder one for the buttons.
        const QRect firstStart(twipsToPixels(2850, dpi), twipsToPixels(1575, dpi),
                               twipsToPixels(5000, dpi), twipsToPixels(3000, dpi));
        setOuterRect(*w, firstStart);
        // The window manager applies the new rectangle in its own time, so the width is polled;
        // measuring the toolbar earlier would use the old layout.
        QTRY_COMPARE(outerNormalRect(*w).width(), firstStart.width());
        CommandToolbar& bar = w->toolbar();
        // Qt gives its overflow button this object name. Qt may not have created it at all, which
        // passes too.
        auto* extension = bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(extension == nullptr || !extension->isVisible());
        int buttons = 0;
        for (QAction* action : bar.actions()) {
            if (action->isSeparator())
                continue;
            QWidget* button = bar.widgetForAction(action);
            QVERIFY2(button != nullptr && button->isVisible(),
                     qPrintable(action->data().toString()));
            // A button's geometry is in the toolbar's coordinates, so it compares directly with
            // rect(); a button that is partly cut off fails here although it counts as visible.
            QVERIFY2(bar.rect().contains(button->geometry()),
                     qPrintable(action->data().toString()));
            ++buttons;
        }
        // Without the count, a toolbar that had lost some or all of its actions would pass the
        // loop.
        QCOMPARE(buttons, 13);

        qInfo("toolbar %d px wide inside a window of %d px (outer)", bar.width(),
              outerNormalRect(*w).width());
    }
};

QTEST_MAIN(TestContentsToolbar)
#include "test_contents_toolbar.moc"
