// The main window under a real window manager: its menu bar and toolbar at the
// window's default and smallest size, with every toolbar button shown and none
// behind the overflow, and the keyboard's way round the window (Tab from the
// volume list through the toolbar and back, a button pressed by the keyboard,
// the menus by their access keys), across a change of the active window; and
// Tab round the contents window.
// Skipped where no window manager draws frames; CTest runs it under openbox.
#include "app/ContentsWiring.h"
#include "contents/ui/ContentsWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/AboutWindow.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "tests/support/CatalogFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFrame.h"
#include "volumes/ui/VolumesWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

struct Start {
    Start() {
        test::prepareState(state, dir);
        shell = std::make_unique<Shell>(state, prompter);
        window = std::make_unique<test::MainWindow>(*shell, drives);
    }
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;
};

QString describe(const QWidget* widget) {
    if (widget == nullptr)
        return QStringLiteral("nothing");
    if (const auto* button = qobject_cast<const QToolButton*>(widget))
        return QStringLiteral("button ") + button->defaultAction()->data().toString();
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
           widget->objectName();
}

}  // namespace

class TestMainWindowKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager (run tools/window-manager-tests.sh)");
    }

    void toolbarKeepsItsButtonsBelowTheMenuBar_data() {
        QTest::addColumn<bool>("smallest");
        QTest::newRow("default size") << false;
        QTest::newRow("smallest size") << true;
    }
    void toolbarKeepsItsButtonsBelowTheMenuBar() {
        QFETCH(bool, smallest);
        Start start;
        VolumesWindow& window = *start.window;
        QVERIFY(window.startUp());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!test::waitForFrame(window))
            QSKIP("no window manager draws frames on this display");
        QTest::qWait(300);
        const double dpi = logicalDpi(&window);
        // The settings file's default outer width, or the smallest the
        // resize rule allows.
        const int wanted = twipsToPixels(smallest ? VolumesWindow::kMinimumWidthTwips : 3750, dpi);
        if (smallest)
            window.resize(1, 1);
        QTRY_VERIFY2(std::abs(outerNormalRect(window).width() - wanted) <= 1,
                     qPrintable(QString::number(outerNormalRect(window).width())));
        QTest::qWait(300);
        QToolBar& bar = window.toolbar();
        qInfo("outer %d px wide: toolbar %d px (wants %d), menu bar %d px (wants %d)",
              outerNormalRect(window).width(), bar.width(), bar.sizeHint().width(),
              window.menuBar()->width(), window.menuBar()->sizeHint().width());
        int buttons = 0;
        for (QAction* action : bar.actions()) {
            if (action->isSeparator())
                continue;
            QWidget* button = bar.widgetForAction(action);
            QVERIFY2(button != nullptr && button->isVisible(),
                     qPrintable(action->data().toString()));
            QVERIFY2(bar.rect().contains(button->geometry()),
                     qPrintable(action->data().toString()));
            ++buttons;
        }
        QCOMPARE(buttons, 9);
        for (QToolButton* more : bar.findChildren<QToolButton*>(
                 QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly))
            QVERIFY(!more->isVisible());
        // The menu bar is a row of its own above the toolbar, its menus in it.
        QMenuBar& menus = *window.menuBar();
        QVERIFY(menus.isVisible());
        QVERIFY(menus.geometry().bottom() < bar.geometry().top());
        for (QAction* title : menus.actions()) {
            if (!title->isVisible())
                continue;
            QVERIFY2(menus.rect().contains(menus.actionGeometry(title)), qPrintable(title->text()));
        }
        for (QToolButton* more : menus.findChildren<QToolButton*>(
                 QStringLiteral("qt_menubar_ext_button"), Qt::FindDirectChildrenOnly))
            QVERIFY(!more->isVisible());
        QVERIFY(window.volumeTree().height() > 0);
    }

    // The volume list has the keyboard at the start; Tab goes from it through every toolbar button
    // and back to the list, Shift+Tab the other way; a button is pressed with the space bar; the
    // window it opens takes the focus and gives it back; Alt and a menu's access key open that
    // menu.
    void keyboardReachesEveryControl() {
        Start start;
        VolumesWindow& window = *start.window;
        QVERIFY(window.startUp());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        VolumeTree& tree = window.volumeTree();
        // The list has the keyboard first.
        QTRY_VERIFY2(tree.hasFocus(), qPrintable(describe(QApplication::focusWidget())));
        QList<QWidget*> round;
        for (QAction* action : window.toolbar().actions()) {
            if (!action->isSeparator())
                round << window.toolbar().widgetForAction(action);
        }
        round << &tree;
        for (QWidget* next : round) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_VERIFY2(QApplication::focusWidget() == next,
                         qPrintable(describe(QApplication::focusWidget()) + " instead of " +
                                    describe(next)));
        }
        // Back the same way: from the list to the last button, to the first,
        // to the list.
        QList<QWidget*> back(round.rbegin() + 1, round.rend());
        back << &tree;
        for (QWidget* next : back) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            QTRY_VERIFY2(QApplication::focusWidget() == next,
                         qPrintable(describe(QApplication::focusWidget()) + " instead of " +
                                    describe(next)));
        }

        // The About button by the keyboard; its window takes the focus, and
        // when it closes the main window has it again where it was.
        QWidget* about = window.toolbar().widgetForAction(window.button(QStringLiteral("about")));
        for (int i = 0; i < round.size() && QApplication::focusWidget() != about; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }));
        }
        QCOMPARE(QApplication::focusWidget(), about);
        QTest::keyClick(about, Qt::Key_Space);
        AboutWindow* aboutWindow = kadrix::aboutWindow(window);
        QVERIFY(aboutWindow != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(aboutWindow));
        aboutWindow->close();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), about);
        QTest::keyClick(about, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(),
                     window.toolbar().widgetForAction(window.button(QStringLiteral("options"))));

        // Alt+V opens the Volume menu; Escape closes it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->title(), QStringLiteral("&Volume"));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(start.prompter.shown.empty());
    }

    // The contents window likewise: its tree has the keyboard when it opens,
    // and Tab goes through its toolbar's buttons and back to the tree.
    void tabGoesRoundTheContentsWindow() {
        Start start;
        QVERIFY(test::copyTemplate(inFolder(start.dir.path(), kDatabaseFile)));
        {
            Database db = Database::open(inFolder(start.dir.path(), kDatabaseFile));
            test::addIndexedVolume(db, QStringLiteral("t1"), QStringLiteral("Alpha"), {});
        }
        VolumesWindow& window = *start.window;
        QVERIFY(window.startUp());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Q_EMIT start.shell->openVolumeRequested(0);
        ContentsWindow* contents = contentsWindow(window);
        QVERIFY(contents != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(contents));
        QWidget* tree = &contents->tree();
        QTRY_VERIFY2(tree->hasFocus(), qPrintable(describe(QApplication::focusWidget())));
        QList<QWidget*> round;
        for (QAction* action : contents->toolbar().actions()) {
            if (!action->isSeparator())
                round << contents->toolbar().widgetForAction(action);
        }
        QCOMPARE(round.size(), 13);
        round << tree;
        for (QWidget* next : round) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_VERIFY2(QApplication::focusWidget() == next,
                         qPrintable(describe(QApplication::focusWidget()) + " instead of " +
                                    describe(next)));
        }
    }
};

QTEST_MAIN(TestMainWindowKeys)
#include "test_main_window_keys.moc"
