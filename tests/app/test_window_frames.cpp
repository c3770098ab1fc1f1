// What only a real window manager shows: the minimised start, the outer
// size and centring of the fixed windows, and remembered rectangles kept on
// the screen. Skipped where no window manager draws frames; CTest runs it
// under Xvfb with openbox (tools/run-under-wm.sh), once more at a scale of 2.
#include "app/ContentsWiring.h"
#include "catalog/ui/CatalogWindow.h"
#include "contents/ui/ContentsWindow.h"
#include "settings/IniFile.h"
#include "settings/ui/OptionsWindow.h"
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

#include <QGuiApplication>
#include <QLayout>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace kadrix;

namespace {

// One program start on a settings file of the test's own.
struct Start {
    explicit Start(const QMap<QString, QString>& settings = {}) {
        test::prepareState(state, dir);
        const QString ini = inFolder(dir.path(), kSettingsFile);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            (void)IniFile(ini).write(QStringLiteral("Environment"), it.key(), it.value());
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

bool framed(const QWidget& window) {
    return test::waitForFrame(window);
}

// A property of the window as X records it.
QString xprop(const QWidget& window, const char* property) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window.winId()), QLatin1String(property)});
    if (!xprop.waitForFinished(5000))
        return QStringLiteral("xprop did not answer");
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

// The state the window manager gives the window.
QString wmState(const QWidget& window) {
    return xprop(window, "WM_STATE");
}

int twips(int pixels, const QWidget& window) {
    return int(std::lround(pixelsToTwips(pixels, logicalDpi(&window))));
}

// One pixel of rounding each way, in twips.
int slack(const QWidget& window) {
    return int(std::ceil(pixelsToTwips(1, logicalDpi(&window))));
}

}  // namespace

class TestWindowFrames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager (run tools/window-manager-tests.sh)");
        Start probe;
        QVERIFY(probe.window->startUp());
        probe.window->show();
        if (!framed(*probe.window))
            QSKIP("no window manager draws frames on this display");
    }

    // Run style 1: the window manager shows the main window iconic from the
    // start, not merely Qt's flag; run style 0 shows it normally.
    void runMinimizedStartsIconic_data() {
        QTest::addColumn<QString>("startup");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("run minimized") << "1" << true;
        QTest::newRow("run normally") << "0" << false;
    }
    void runMinimizedStartsIconic() {
        QFETCH(QString, startup);
        QFETCH(bool, minimised);
        Start start({{QStringLiteral("Startup"), startup}});
        QVERIFY(start.window->startUp());
        start.window->show();
        const QString wanted = minimised ? QStringLiteral("Iconic") : QStringLiteral("Normal");
        QVERIFY2(QTest::qWaitFor([&] { return wmState(*start.window).contains(wanted); }, 15000),
                 qPrintable(wmState(*start.window)));
        QTest::qWait(500);  // a late restore by the window manager or by us
        QVERIFY2(wmState(*start.window).contains(wanted), qPrintable(wmState(*start.window)));
        QCOMPARE(start.window->isMinimized(), minimised);
        QCOMPARE(start.window->windowHandle()->isExposed(), !minimised);
        // Later windows do not minimise it again: start-up is done.
        if (!minimised) {
            start.window->showAboutWindow();
            QTest::qWait(300);
            QVERIFY(wmState(*start.window).contains(QStringLiteral("Normal")));
        }
    }

    // The fixed windows have their outer size, frame included, and that
    // outer rectangle is centred on the screen.
    void fixedWindowsOuterSizeAndCentre_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QSize>("outerTwips");
        QTest::newRow("About") << "about" << QSize(5280, 4200);
        QTest::newRow("Options") << "options" << QSize(3795, 4830);
    }
    void fixedWindowsOuterSizeAndCentre() {
        QFETCH(QString, window);
        QFETCH(QSize, outerTwips);
        Start start;
        QVERIFY(start.window->startUp());
        start.window->show();
        QVERIFY(framed(*start.window));
        QWidget* shown = nullptr;
        if (window == QLatin1String("about")) {
            start.window->showAboutWindow();
            shown = kadrix::aboutWindow(*start.window);
        } else {
            start.window->showOptionsWindow();
            shown = kadrix::optionsWindow(*start.window);
        }
        QVERIFY(shown != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QVERIFY(framed(*shown));
        QTest::qWait(300);  // the placement once framed
        const QRect frame = shown->frameGeometry();
        const int tol = slack(*shown);
        qInfo("%s: frame %d,%d %dx%d px = %dx%d twips", qPrintable(window), frame.x(), frame.y(),
              frame.width(), frame.height(), twips(frame.width(), *shown),
              twips(frame.height(), *shown));
        QVERIFY2(std::abs(twips(frame.width(), *shown) - outerTwips.width()) <= tol,
                 qPrintable(QString::number(twips(frame.width(), *shown))));
        QVERIFY2(std::abs(twips(frame.height(), *shown) - outerTwips.height()) <= tol,
                 qPrintable(QString::number(twips(frame.height(), *shown))));
        const QRect screen = shown->screen()->geometry();
        QVERIFY2(std::abs(frame.center().x() - screen.center().x()) <= 1,
                 qPrintable(
                     QStringLiteral("%1 vs %2").arg(frame.center().x()).arg(screen.center().x())));
        QVERIFY2(std::abs(frame.center().y() - screen.center().y()) <= 1,
                 qPrintable(
                     QStringLiteral("%1 vs %2").arg(frame.center().y()).arg(screen.center().y())));
        // Nothing of the window is squeezed below what its layout needs.
        QVERIFY(shown->width() >= shown->minimumSizeHint().width());
        QVERIFY(shown->height() >= shown->minimumSizeHint().height());
    }

    // The catalog window keeps its fixed width with the row of excluded
    // folders added: every control whole, inside the window, none over another.
    // (Its height grows by the row, as it did for the row of boxes.)
    void catalogWindowControlsFit() {
        Start start;
        QVERIFY(start.window->startUp());
        start.window->show();
        QVERIFY(framed(*start.window));
        start.window->showCatalogWindow();
        CatalogWindow* w = kadrix::catalogWindow(*start.window);
        QVERIFY(w != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(framed(*w));
        QTest::qWait(300);
        const int design = twipsToPixels(5295, logicalDpi(w));
        qInfo("catalog window %dx%d px, design width %d px", w->width(), w->height(), design);
        // As wide as the window's first rows need (the drive list, the boxes), not
        // one pixel wider for the row of excluded folders.
        QLayout* rows = w->layout();
        int needed = design;
        for (int i = 0; i < rows->count(); ++i) {
            QLayout* row = rows->itemAt(i)->layout();
            if (row != nullptr && row->indexOf(&w->command3()) >= 0)
                continue;
            needed = std::max(needed, rows->itemAt(i)->sizeHint().width() +
                                          rows->contentsMargins().left() +
                                          rows->contentsMargins().right());
        }
        QCOMPARE(w->width(), needed);
        const QList<QWidget*> controls{
            &w->drive1(), &w->check1(), &w->command1(), &w->command2(), &w->check2(),
            &w->check3(), &w->label3(), &w->command3(), &w->label1(),   &w->progressBar1()};
        for (QWidget* control : controls) {
            const QRect r = control->geometry();
            QVERIFY2(w->rect().contains(r), qPrintable(control->objectName()));
            if (control != &w->label3() && control != &w->label1() &&
                control != &w->progressBar1() && control != &w->drive1())
                QVERIFY2(r.width() >= control->sizeHint().width(),
                         qPrintable(control->objectName()));
            for (QWidget* other : controls) {
                if (other != control)
                    QVERIFY2(!r.intersects(other->geometry()),
                             qPrintable(control->objectName() + " over " + other->objectName()));
            }
        }
        // The row's text is cut to its room, never under the button.
        QVERIFY(w->label3().fontMetrics().horizontalAdvance(w->label3().text()) <=
                w->label3().width());
    }

    // A remembered rectangle is brought onto the screen that exists now,
    // whole: moved in, and cut to the screen where it is larger.
    void rememberedRectangleKeptOnTheScreen_data() {
        QTest::addColumn<QRectF>("screenShare");  // of the screen's size: left, top, width, height
        QTest::newRow("half off the lower right") << QRectF(0.6, 0.58, 0.39, 0.6);
        QTest::newRow("larger than the screen") << QRectF(0.1, 0.1, 1.3, 1.2);
        QTest::newRow("off the upper left") << QRectF(-0.2, -0.15, 0.4, 0.4);
        QTest::newRow("beyond every screen") << QRectF(1.5, 1.5, 0.3, 0.3);
        QTest::newRow("inside stays") << QRectF(0.2, 0.2, 0.4, 0.4);
    }
    void rememberedRectangleKeptOnTheScreen() {
        QFETCH(QRectF, screenShare);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QSizeF screenTwips = screenSizeTwips();
        const auto value = [](double v) { return QString::number(std::lround(v)); };
        const QRectF wanted(
            screenShare.x() * screenTwips.width(), screenShare.y() * screenTwips.height(),
            screenShare.width() * screenTwips.width(), screenShare.height() * screenTwips.height());
        Start start({{QStringLiteral("Startup"), QStringLiteral("2")},
                     {QStringLiteral("fLeft"), value(wanted.x())},
                     {QStringLiteral("fTop"), value(wanted.y())},
                     {QStringLiteral("fWidth"), value(wanted.width())},
                     {QStringLiteral("fHeight"), value(wanted.height())}});
        QVERIFY(start.window->startUp());
        start.window->show();
        QVERIFY(framed(*start.window));
        QTest::qWait(300);
        const QRect frame = start.window->frameGeometry();
        const QRect area = screen->availableGeometry();
        qInfo("frame %d,%d %dx%d on %d,%d %dx%d", frame.x(), frame.y(), frame.width(),
              frame.height(), area.x(), area.y(), area.width(), area.height());
        QVERIFY2(area.contains(frame), "the main window is not wholly on the screen");
        const double dpi = logicalDpi(start.window.get());
        const QRect asked(twipsToPixels(wanted.x(), dpi), twipsToPixels(wanted.y(), dpi),
                          twipsToPixels(wanted.width(), dpi), twipsToPixels(wanted.height(), dpi));
        if (area.contains(asked))
            QCOMPARE(frame, asked);
        // A size that fits is kept; a larger one is the screen's.
        QCOMPARE(frame.width(), std::min(asked.width(), area.width()));
        QCOMPARE(frame.height(), std::min(asked.height(), area.height()));
    }

    // Each window asks the window manager for its own boxes and functions
    // alone (the Motif hints, which most window managers follow), and the
    // window manager allows what those and the window's size leave. Openbox
    // follows only the size: it offers the minimize and close boxes of every
    // framed window, and the maximize box of every resizable one.
    void windowButtons_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<bool>("maximize");
        QTest::addColumn<bool>("close");
        QTest::newRow("main") << "main" << true << false << true;
        QTest::newRow("catalog") << "catalog" << false << false << false;
        QTest::newRow("contents") << "contents" << false << false << true;
        QTest::newRow("search") << "search" << false << true << true;
        QTest::newRow("options") << "options" << false << false << true;
        QTest::newRow("About") << "about" << false << false << false;
    }
    void windowButtons() {
        QFETCH(QString, window);
        QFETCH(bool, minimize);
        QFETCH(bool, maximize);
        QFETCH(bool, close);
        Start start;
        QVERIFY(test::copyTemplate(inFolder(start.dir.path(), kDatabaseFile)));
        {
            Database db = Database::open(inFolder(start.dir.path(), kDatabaseFile));
            test::addIndexedVolume(db, QStringLiteral("t1"), QStringLiteral("Alpha"), {});
        }
        QVERIFY(start.window->startUp());
        start.window->show();
        QVERIFY(framed(*start.window));
        QWidget* shown = start.window.get();
        if (window == QLatin1String("catalog")) {
            start.window->showCatalogWindow();
            shown = kadrix::catalogWindow(*start.window);
        } else if (window == QLatin1String("contents")) {
            Q_EMIT start.shell->openVolumeRequested(0);
            shown = kadrix::contentsWindow(*start.window);
        } else if (window == QLatin1String("search")) {
            start.window->buttonClick(QStringLiteral("search"));
            shown = start.shell->windows().fSearch;
        } else if (window == QLatin1String("options")) {
            start.window->showOptionsWindow();
            shown = kadrix::optionsWindow(*start.window);
        } else if (window == QLatin1String("about")) {
            start.window->showAboutWindow();
            shown = kadrix::aboutWindow(*start.window);
        }
        QVERIFY(shown != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QVERIFY(framed(*shown));
        QTest::qWait(200);
        const QString actions = xprop(*shown, "_NET_WM_ALLOWED_ACTIONS");
        qInfo("%s: %s", qPrintable(window), qPrintable(actions.trimmed()));
        QVERIFY2(actions.contains(QLatin1String("_NET_WM_ACTION_MOVE")), qPrintable(actions));
        // flags, functions, decorations, ...: the functions count only with
        // flag 1, else every one is allowed.
        const QString hints = xprop(*shown, "_MOTIF_WM_HINTS");
        qInfo("%s: %s", qPrintable(window), qPrintable(hints.trimmed()));
        const QStringList values = hints.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        QVERIFY2(values.size() >= 3, qPrintable(hints));
        bool ok = false;
        const uint flags = values[0].trimmed().toUInt(&ok, 16);
        QVERIFY(ok);
        const uint functions = (flags & 1) ? values[1].trimmed().toUInt(&ok, 16) : 1;
        QVERIFY(ok);
        const auto asks = [&](uint function) { return (functions & 1) || (functions & function); };
        QCOMPARE(asks(0x08), minimize);
        QCOMPARE(asks(0x20), close);
        QCOMPARE(asks(0x10) && actions.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE")),
                 maximize);
    }
};

QTEST_MAIN(TestWindowFrames)
#include "test_window_frames.moc"
