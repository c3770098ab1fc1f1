/*
 * Tests the busy state of the shell, the animated window icons and the progress display with real
 * widgets but without a visible main program. Each test builds its own AppState, and the objects
 * under test communicate through it: the hourglass sets and clears BusyFlag, the icon clocks share
 * FrameCounter, and the progress object reads AbortFlag. Most steps are driven by direct calls
 * such as tick(), so results do not depend on timing. Events run only where a test pumps them,
 * directly or through HourglassOn.
 */
#include "shell/Busy.h"
#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"
#include "tests/support/ScriptedPrompter.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// QIcon has no comparison of its own, so icons are compared by their pixels, drawn at one size and
// converted to one format so that equal pictures give equal images.
QImage imageOf(const QIcon& icon) {
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool hasWaitCursor(const QWidget* w) {
    return w->cursor().shape() == Qt::WaitCursor;
}

}  // namespace

class TestBusyAnimation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hourglassOffAloneClearsFlagsAndPointer() {
        // Busy and an abort pending without a HourglassOn of this shell (as
        // after an error path): HourglassOff alone still clears all of it.
        AppState state;
        state.BusyFlag = true;
        state.AbortFlag = true;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main;
        // The pointer is set by hand, so HourglassOff cannot rely on a record of windows that an
        // earlier HourglassOn changed.
        main.setCursor(Qt::WaitCursor);
        shell.windows().fVolumes = &main;
        shell.HourglassOff();
        QVERIFY(!state.BusyFlag);
        QVERIFY(!state.AbortFlag);
        QCOMPARE(main.cursor().shape(), Qt::ArrowCursor);
    }

    void hourglassPointers_data() {
        QTest::addColumn<bool>("startupDone");
        QTest::newRow("during start-up: main window alone") << false;
        QTest::newRow("after start-up: every busy window") << true;
    }
    // Before StartupDone only the main window shows the wait pointer; afterwards the catalog,
    // contents and search windows do as well. The options window is registered too but keeps its
    // normal pointer in both cases.
    void hourglassPointers() {
        QFETCH(bool, startupDone);
        AppState state;
        state.StartupDone = startupDone;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main, catalog, contents, search, options;
        shell.windows().fVolumes = &main;
        shell.windows().fCatalog = &catalog;
        shell.windows().fContents = &contents;
        shell.windows().fSearch = &search;
        shell.windows().fOptions = &options;
        QPushButton abort(&catalog);
        // A child without a cursor of its own shows that of its parent. With its own arrow set,
        // the abort button stays an arrow while the catalog window around it shows the wait
        // pointer.
        abort.setCursor(Qt::ArrowCursor);

        shell.HourglassOn();
        QVERIFY(state.BusyFlag);
        QVERIFY(hasWaitCursor(&main));
        QCOMPARE(hasWaitCursor(&catalog), startupDone);
        QCOMPARE(hasWaitCursor(&contents), startupDone);
        QCOMPARE(hasWaitCursor(&search), startupDone);
        QVERIFY(!hasWaitCursor(&options));
        QCOMPARE(abort.cursor().shape(), Qt::ArrowCursor);

        state.AbortFlag = true;
        shell.HourglassOff();
        QVERIFY(!state.BusyFlag);
        QVERIFY(!state.AbortFlag);
        for (QWidget* w : {&main, &catalog, &contents, &search})
            QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    }

    // A zero timer fires only when events are processed, so ran shows that HourglassOn pumps them
    // before it returns. busyWhenRun shows the order inside: the flag is set first, so handlers
    // run by the pump already see the program as busy.
    void hourglassOnPumpsEvents() {
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        bool ran = false;
        bool busyWhenRun = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            busyWhenRun = state.BusyFlag;
        });
        shell.HourglassOn();
        QVERIFY(ran);
        QVERIFY(busyWhenRun);
        shell.HourglassOff();
    }

    void pumpEventsCount_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("runs");
        QTest::newRow("0 does nothing") << 0 << false;
        QTest::newRow("negative does nothing") << -3 << false;
        QTest::newRow("1 runs pending events") << 1 << true;
    }
    void pumpEventsCount() {
        QFETCH(int, count);
        QFETCH(bool, runs);
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        // qSleep blocks without processing events, unlike qWait. The timer is due afterwards but
        // has not run, so only PumpEvents can make it run.
        QTest::qSleep(5);
        PumpEvents(count);
        QCOMPARE(ran, runs);
        // When the count was zero or negative the timer is still pending, and its handler refers
        // to the local ran. Running it now keeps it from firing after this function has returned.
        PumpEvents(1);
    }

    // Frames are numbered 0 to 16 and the counter is advanced before the frame is shown, so the
    // first tick shows frame 1. The 17th tick wraps to 0, and the 35th gives 35 - 2 * 17 = 1.
    void frameSequence_data() {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("frame");
        QTest::newRow("1st tick") << 1 << 1;
        QTest::newRow("16th tick") << 16 << 16;
        QTest::newRow("17th tick") << 17 << 0;
        QTest::newRow("18th tick") << 18 << 1;
        QTest::newRow("35th tick") << 35 << 1;
    }
    void frameSequence() {
        QFETCH(int, ticks);
        QFETCH(int, frame);
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main;
        AnimatedIcon clock(main, shell, 40, AnimatedIcon::Role::Advances);
        QCOMPARE(clock.timer().interval(), 40);
        QVERIFY(clock.timer().isActive());
        // No events are processed between these calls, so the active 40 ms timer cannot add a tick
        // of its own to the count.
        for (int i = 0; i < ticks; ++i)
            clock.tick();
        QCOMPARE(int(state.FrameCounter), frame);
        QCOMPARE(imageOf(main.windowIcon()), imageOf(shell.artwork().frame(frame)));
    }

    void framesAreDistinctAndFrameZeroIsTheIcon() {
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        const Artwork& art = shell.artwork();
        QCOMPARE(imageOf(art.frame(0)), imageOf(art.windowIcon()));
        QWidget window;
        // The constructor alone has to set the icon: no tick happens before the next check.
        AnimatedIcon clock(window, shell, 40, AnimatedIcon::Role::Follows);
        QCOMPARE(imageOf(window.windowIcon()), imageOf(art.windowIcon()));
        for (int n = 0; n < kFrameCount; ++n) {
            QVERIFY2(!art.frame(n).isNull(), qPrintable(QString::number(n)));
            // 32 x 32 is the size imageOf asks for, so the comparisons use a picture that really
            // exists at that size.
            QCOMPARE(art.frame(n).availableSizes().contains(QSize(32, 32)), true);
            // The remainder makes the last frame's neighbour frame 0, so the step where the
            // sequence wraps is checked as well.
            const int next = (n + 1) % kFrameCount;
            QVERIFY2(imageOf(art.frame(n)) != imageOf(art.frame(next)),
                     "neighbouring frames must differ, or nothing moves");
        }
    }

    void picturesExist() {
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        for (const QString& key : Artwork::volumePictureKeys())
            QVERIFY2(!shell.artwork().volumePicture(key).isNull(), qPrintable(key));
        for (const QString& key : Artwork::toolbarPictureKeys())
            QVERIFY2(!shell.artwork().toolbarPicture(key).isNull(), qPrintable(key));
        // The fixed counts keep the loops above from passing without checking anything if a key
        // list were empty or had lost an entry.
        QCOMPARE(Artwork::volumePictureKeys().size(), 9);
        QCOMPARE(Artwork::toolbarPictureKeys().size(), 9);
        QVERIFY(shell.artwork().volumePicture(QStringLiteral("nothing")).isNull());
    }

    void animationOff_data() {
        QTest::addColumn<bool>("animated");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    // Turning the setting off changes only what is shown. With five ticks the counter is 5 either
    // way, but the icons show frame 5 when animated and frame 0, the plain icon, when not.
    void animationOff() {
        QFETCH(bool, animated);
        AppState state;
        state.settings.AnimatedIcon = animated;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main, other;
        AnimatedIcon mainClock(main, shell, 40, AnimatedIcon::Role::Advances);
        AnimatedIcon otherClock(other, shell, 40, AnimatedIcon::Role::Follows);
        for (int i = 0; i < 5; ++i) {
            // The advancing clock ticks first, so the following one picks up the new counter value
            // in the same round and both windows show the same frame.
            mainClock.tick();
            otherClock.tick();
        }
        // The counter runs whatever the setting; only the main clock moves it.
        QCOMPARE(int(state.FrameCounter), 5);
        otherClock.tick();
        QCOMPARE(int(state.FrameCounter), 5);
        const int shownFrame = animated ? 5 : 0;
        QCOMPARE(imageOf(main.windowIcon()), imageOf(shell.artwork().frame(shownFrame)));
        QCOMPARE(imageOf(other.windowIcon()), imageOf(shell.artwork().frame(shownFrame)));
    }

    void windowProgress_data() {
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("percent");
        QTest::newRow("small") << qint64(1000) << qint64(250) << 25;
        // The first factor is a qint64, so the products are worked out in 64 bits. QProgressBar
        // holds int values, so a range of 6 GiB has to be scaled down, with 3 GiB still landing at
        // half.
        QTest::newRow("above 2 GiB")
            << qint64(6) * 1024 * 1024 * 1024 << qint64(3) * 1024 * 1024 * 1024 << 50;
        QTest::newRow("value beyond the end") << qint64(100) << qint64(500) << 100;
    }
    void windowProgress() {
        QFETCH(qint64, maximum);
        QFETCH(qint64, value);
        QFETCH(int, percent);
        AppState state;
        QWidget window;
        QProgressBar bar(&window);
        WindowProgress progress(state, &window, &bar);
        progress.setCaption(QStringLiteral("Creating database..."));
        QCOMPARE(window.windowTitle(), QStringLiteral("Creating database..."));
        progress.setRange(0, maximum);
        progress.setValue(value);
        // A maximum of zero would mean Qt's busy indicator and a division by zero in the next
        // line. Comparing the percentage leaves the scale used inside the bar open.
        QVERIFY(bar.maximum() > 0);
        QCOMPARE(qRound(100.0 * bar.value() / bar.maximum()), percent);
    }

    void windowProgressBusyIndicatorAndAbort() {
        AppState state;
        QProgressBar bar;
        // A progress object may have a bar without a window, as long as no caption is set here.
        WindowProgress progress(state, nullptr, &bar);
        // A range of 0 to 0 must reach the bar unscaled, because Qt shows its moving busy
        // indicator exactly when minimum and maximum are both 0.
        progress.setRange(0, 0);
        QCOMPARE(bar.minimum(), 0);
        QCOMPARE(bar.maximum(), 0);
        QVERIFY(!progress.abortRequested());
        // The request is read from the shared state at each call, so an abort raised after the
        // object was made is seen, and clearAbort resets the same flag.
        state.AbortFlag = true;
        QVERIFY(progress.abortRequested());
        progress.clearAbort();
        QVERIFY(!state.AbortFlag);
        progress.walked(42);
        QCOMPARE(progress.entriesWalked(), qint64(42));
    }

    void busyScopeEndsOnEveryWayOut() {
        AppState state;
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        QWidget main;
        shell.windows().fVolumes = &main;

        // A command that throws still leaves the busy state.
        try {
            // The busy state is ended by the destructor while the exception unwinds the block, so
            // commands need no clean-up of their own on error paths. A pending abort is cleared
            // with it.
            BusyScope busy(shell);
            QVERIFY(state.BusyFlag);
            QVERIFY(hasWaitCursor(&main));
            state.AbortFlag = true;
            throw std::runtime_error("disk gone");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!state.BusyFlag);
        QVERIFY(!state.AbortFlag);
        QVERIFY(!hasWaitCursor(&main));

        // A scope that starts later is idle until it begins.
        {
            BusyScope busy(shell, BusyScope::Start::Later);
            QVERIFY(!state.BusyFlag);
            busy.begin();
            QVERIFY(state.BusyFlag);
            // A plain flag: a nested operation that ends ends it for the outer one.
            { BusyScope nested(shell); }
            QVERIFY(!state.BusyFlag);
            // began() tells whether this scope was started, not whether the program is busy now:
            // it stays true although the nested scope has cleared BusyFlag. The scope's own end
            // then finds the flag already clear.
            QVERIFY(busy.began());
        }
        QVERIFY(!state.BusyFlag);
    }
};

// Widgets and icons need a full QApplication, which this macro creates; the guiless variant would
// not do.
QTEST_MAIN(TestBusyAnimation)
#include "test_busy_animation.moc"
