#include "settings/ui/WindowLayout.h"
#include "shell/ui/Shell.h"
#include "tests/support/ScriptedPrompter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

using namespace kadrix;

// Checks the window layout in two layers: pure arithmetic on twips, pixels and rectangles, and
// functions that move real widgets. For the second layer a test builds an AppState and a Shell
// over it, registers plain widgets in shell.windows(), and passes the shell to the function under
// test. RestoreWindow carries a rectangle from the settings to the widget and CaptureWindow
// carries it back, while tiling and centring move the widgets and also store the result. Stored
// rectangles are in twips and widget rectangles in pixels, so the expected values are converted
// with the dpi of the primary screen.
class TestWindowLayout : public QObject {
    Q_OBJECT

    static double dpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInch(); }

private Q_SLOTS:
    // An inch has 1440 twips, so pixels are twips * dpi / 1440: 1500 * 96 / 1440 = 100. The rows
    // use twips that make whole pixels, because the test also converts back and expects the
    // starting value.
    void twipsToPixelsCases_data() {
        QTest::addColumn<double>("twips");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("15 twips a pixel at 96") << 1500.0 << 96.0 << 100;
        QTest::newRow("main window width") << 3750.0 << 96.0 << 250;
        QTest::newRow("at 144") << 1440.0 << 144.0 << 144;
        QTest::newRow("negative") << -120.0 << 96.0 << -8;
    }
    void twipsToPixelsCases() {
        QFETCH(double, twips);
        QFETCH(double, dpi);
        QFETCH(int, pixels);
        QCOMPARE(twipsToPixels(twips, dpi), pixels);
        QCOMPARE(pixelsToTwips(pixels, dpi), twips);
    }

    // Halves go to the even neighbour, so 12.5 gives 12 but 13.5 gives 14. Values outside the
    // 16-bit range stop at its ends instead of wrapping round.
    void roundTwipsCases_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("stored");
        QTest::newRow("12.5 to even") << 12.5 << 12;
        QTest::newRow("13.5 to even") << 13.5 << 14;
        QTest::newRow("425.5") << 425.5 << 426;
        QTest::newRow("-120") << -120.0 << -120;
        QTest::newRow("beyond 16 bits") << 40000.0 << 32767;
        QTest::newRow("below 16 bits") << -40000.0 << -32768;
    }
    void roundTwipsCases() {
        QFETCH(double, value);
        QFETCH(int, stored);
        // One value fills all four fields, so each of them has to follow the same rounding and
        // limits.
        const TwipsRect r = roundTwips(QRectF(value, value, value, value));
        QCOMPARE(int(r.left), stored);
        QCOMPARE(int(r.top), stored);
        QCOMPARE(int(r.width), stored);
        QCOMPARE(int(r.height), stored);
    }

    // The pair is centred as one block: 3750 + 5000 = 8750 wide, so the left edge is (9600 - 8750)
    // / 2 = 425 and the top (7200 - 3000) / 2 = 2100. The contents start where main ends, 425 +
    // 3750 = 4175, and take main's height 3000. Of their own rectangle only the width 5000
    // survives.
    void centerPairOfTheExample() {
        const CenteredPair pair =
            centerPair(QSizeF(9600, 7200), QRectF(0, 0, 3750, 3000), QRectF(7000, 100, 5000, 2000));
        QCOMPARE(pair.main.left(), 425.0);
        QCOMPARE(pair.main.top(), 2100.0);
        QCOMPARE(pair.contents.left(), 4175.0);
        QCOMPARE(pair.contents.top(), 2100.0);
        QCOMPARE(pair.contents.width(), 5000.0);
        QCOMPARE(pair.contents.height(), 3000.0);
    }

    void restoreAndCapture() {
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main;
        shell.windows().fVolumes = &main;
        // Multiples of 15 twips are whole pixels at 96 dpi, so there the way to pixels and back
        // loses nothing.
        state.settings.window(WindowId::Main) = TwipsRect{1500, 3000, 4500, 3000};
        RestoreWindow(shell, WindowId::Main);
        const double d = dpi();
        QCOMPARE(outerNormalRect(main), QRect(twipsToPixels(1500, d), twipsToPixels(3000, d),
                                              twipsToPixels(4500, d), twipsToPixels(3000, d)));
        // Cleared so that the comparison below can only succeed if the capture really writes the
        // rectangle.
        state.settings.window(WindowId::Main) = {};
        CaptureWindow(shell, WindowId::Main);
        QCOMPARE(state.settings.window(WindowId::Main), (TwipsRect{1500, 3000, 4500, 3000}));
        QVERIFY(!main.isMinimized());
    }

    // Minimising needs both run style 1 and a start-up that is not yet done. The number of the
    // window being restored does not matter: the check is on the main window, which is minimised
    // even while window 2 is restored.
    void startMinimisedRule_data() {
        QTest::addColumn<int>("startup");
        QTest::addColumn<bool>("startupDone");
        QTest::addColumn<int>("restored");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("run style 1 at start-up") << 1 << false << 1 << true;
        QTest::newRow("run style 1 restoring another window") << 1 << false << 2 << true;
        QTest::newRow("run style 1 after start-up") << 1 << true << 2 << false;
        QTest::newRow("run style 0") << 0 << false << 1 << false;
        QTest::newRow("run style 2") << 2 << false << 1 << false;
    }
    void startMinimisedRule() {
        QFETCH(int, startup);
        QFETCH(bool, startupDone);
        QFETCH(int, restored);
        QFETCH(bool, minimised);
        AppState state;
        state.settings.Startup = std::int16_t(startup);
        state.StartupDone = startupDone;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main;
        shell.windows().fVolumes = &main;
        RestoreWindow(shell, WindowId(restored));
        // The window is never shown here; the state flag alone tells what the restore asked for.
        QCOMPARE(bool(main.windowState() & Qt::WindowMinimized), minimised);
    }

    void captureOfMinimisedWindowKeepsNormalRect() {
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main;
        shell.windows().fVolumes = &main;
        state.settings.window(WindowId::Main) = TwipsRect{1500, 1500, 4500, 3000};
        RestoreWindow(shell, WindowId::Main);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The reference is captured from the shown window and not taken from the literal above, so
        // a frame or rounding by the platform cannot upset the comparison.
        const TwipsRect before = [&] {
            CaptureWindow(shell, WindowId::Main);
            return state.settings.window(WindowId::Main);
        }();
        main.showMinimized();
        // Gives the event loop time to deliver the state change before the window is looked at.
        QTest::qWait(20);
        QVERIFY(main.isMinimized());
        state.settings.window(WindowId::Main) = {};
        CaptureWindow(shell, WindowId::Main);
        QCOMPARE(state.settings.window(WindowId::Main), before);
    }

    // A remembered rectangle comes back wholly on the screen: moved in from
    // the edges it crosses, cut to the screen where it is larger; one inside
    // stays as it is.
    void rectangleComesBackWhollyOnTheScreen_data() {
        // QRect::right() is x + width - 1, hence the + 1 in the expected positions. On an area
        // 1920 wide starting at 0, right() is 1919, and a window 300 wide ends flush at x = 1919 +
        // 1 - 300 = 1620.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::addColumn<QRect>("remembered");
        QTest::addColumn<QRect>("restored");
        QTest::newRow("inside") << QRect(area.x() + 10, area.y() + 10, 300, 200)
                                << QRect(area.x() + 10, area.y() + 10, 300, 200);
        // A rectangle touching no screen goes to the nearest corner of the primary one, with its
        // size kept.
        QTest::newRow("off every screen")
            << QRect(area.right() + 5000, area.bottom() + 5000, 300, 200)
            << QRect(area.right() + 1 - 300, area.bottom() + 1 - 200, 300, 200);
        QTest::newRow("above and left of it")
            << QRect(-4000, -4000, 100, 100) << QRect(area.x(), area.y(), 100, 100);
        QTest::newRow("partly off the right edge")
            << QRect(area.right() - 50, area.y() + 10, 300, 200)
            << QRect(area.right() + 1 - 300, area.y() + 10, 300, 200);
        // Starts at 60% of the area and is 50% wide and 60% high, so it crosses both edges, by 10%
        // and 20%. It fits in size, so it is moved and not cut.
        QTest::newRow("half off the lower right")
            << QRect(area.x() + area.width() * 6 / 10, area.y() + area.height() * 6 / 10,
                     area.width() / 2, area.height() * 6 / 10)
            << QRect(area.right() + 1 - area.width() / 2,
                     area.bottom() + 1 - area.height() * 6 / 10, area.width() / 2,
                     area.height() * 6 / 10);
        // Too large in both directions, so the result is the whole available area and the
        // remembered offset of 20 and 30 is lost.
        QTest::newRow("larger than the screen")
            << QRect(area.x() + 20, area.y() + 30, area.width() + 400, area.height() + 300) << area;
    }
    void rectangleComesBackWhollyOnTheScreen() {
        QFETCH(QRect, remembered);
        QFETCH(QRect, restored);
        QCOMPARE(keepOnScreen(remembered), restored);
    }

    // Numbers 4 and 0 name no window to lay out: a restore must leave the widget alone and a
    // capture must leave the settings alone.
    void restoreOfOtherNumbersSetsNothing() {
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main;
        shell.windows().fVolumes = &main;
        main.setGeometry(10, 20, 300, 200);
        const QRect before = main.geometry();
        RestoreWindow(shell, WindowId(4));
        QCOMPARE(main.geometry(), before);
        // All positions are compared, so a capture that landed in the wrong entry would show as
        // well.
        const auto positions = state.settings.WindowPositions;
        CaptureWindow(shell, WindowId(0));
        QCOMPARE(state.settings.WindowPositions, positions);
    }

    // The contents go to the right edge of main, 1500 + 3750 = 5250, and take main's top 1500 and
    // height 3000. Their width is the stored 5010, while the stored position and height are
    // replaced.
    void tileAttachesContentsWithRememberedWidth() {
        AppState state;
        state.StartupDone = true;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main, contents;
        shell.windows().fVolumes = &main;
        shell.windows().fContents = &contents;
        const double d = dpi();
        setOuterRect(main, QRect(twipsToPixels(1500, d), twipsToPixels(1500, d),
                                 twipsToPixels(3750, d), twipsToPixels(3000, d)));
        state.settings.window(WindowId::Contents) = TwipsRect{0, 0, 5010, 1000};
        // Widened by the user since its last capture: tile takes the remembered width.
        setOuterRect(contents, QRect(0, 0, twipsToPixels(7500, d), twipsToPixels(2000, d)));
        TileWindows(shell);
        QCOMPARE(state.settings.window(WindowId::Contents), (TwipsRect{5250, 1500, 5010, 3000}));
        // Nothing was stored for main beforehand, so this also shows that tiling captures the main
        // window.
        QCOMPARE(state.settings.window(WindowId::Main), (TwipsRect{1500, 1500, 3750, 3000}));
        QCOMPARE(outerNormalRect(contents), QRect(twipsToPixels(5250, d), twipsToPixels(1500, d),
                                                  twipsToPixels(5010, d), twipsToPixels(3000, d)));
    }

    // Neither window has a stored rectangle here, so the widths come from the widgets themselves:
    // 3750 + 5000 makes the 8750 used below.
    void centerMovesBothAndCaptures() {
        AppState state;
        state.StartupDone = true;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main, contents;
        shell.windows().fVolumes = &main;
        shell.windows().fContents = &contents;
        const double d = dpi();
        setOuterRect(main, QRect(0, 0, twipsToPixels(3750, d), twipsToPixels(3000, d)));
        setOuterRect(contents, QRect(400, 300, twipsToPixels(5000, d), twipsToPixels(1500, d)));
        CenterWindows(shell);
        const QSizeF screen = screenSizeTwips();
        const TwipsRect m = state.settings.window(WindowId::Main);
        const TwipsRect c = state.settings.window(WindowId::Contents);
        // The tolerance of 15 twips is one pixel at 96 dpi, since the centred position has to land
        // on a whole pixel.
        QVERIFY(qAbs(m.left - (screen.width() - 8750) / 2) <= 15);
        QVERIFY(qAbs(m.top - (screen.height() - 3000) / 2) <= 15);
        // No tolerance between the two windows: the contents must start exactly where main ends,
        // without gap or overlap.
        QCOMPARE(c.left, std::int16_t(m.left + m.width));
        QCOMPARE(c.top, m.top);
        QCOMPARE(c.height, m.height);
        // Widths stay, as far as whole pixels carry them.
        QCOMPARE(c.width,
                 roundTwips(QRectF(0, 0, pixelsToTwips(twipsToPixels(5000, d), d), 0)).width);
    }

    // A fixed window takes the outer size asked for, or what its layout
    // needs where that is more, and is centred by that outer rectangle.
    void centreOneFixedWindow_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("least");  // what the window's layout needs
        QTest::newRow("the size asked") << QSize(200, 100) << QSize(50, 40);
        // Width and height are settled separately: without a frame, 200 x 100 asked and 260 x 90
        // needed give 260 x 100.
        QTest::newRow("the layout needs more") << QSize(200, 100) << QSize(260, 90);
    }
    void centreOneFixedWindow() {
        QFETCH(QSize, asked);
        QFETCH(QSize, least);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Without margins the layout needs exactly the minimum size of its content, which keeps
        // the expected size simple.
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget(&window);
        content->setMinimumSize(least);
        layout->addWidget(content);
        centerFixedWindow(window, asked);
        window.show();
        // The frame is measured from the window on screen, so the window has to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect got = outerNormalRect(window);
        const QSize frame = got.size() - window.size();
        // The size asked for is an outer one and the layout's need an inner one, so the frame is
        // added to the need before the two are compared.
        QCOMPARE(got.size(), asked.expandedTo(least + frame));
        // Equal minimum and maximum sizes are what makes the window fixed.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        // One pixel of play, because an odd difference in size cannot be halved evenly. The
        // measure is the full screen geometry, not the available area used for remembered
        // rectangles.
        QVERIFY(qAbs(got.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(got.center().y() - screen.center().y()) <= 1);
    }
};

// The tests create widgets and ask for the primary screen, so they need the full application
// object that this macro sets up.
QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
