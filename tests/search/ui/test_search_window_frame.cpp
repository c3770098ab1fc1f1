// The search window's outer rectangle under a real window manager: it opens
// at the remembered size, shrinks to its minimum and no further, and with run
// style 2 the program's end writes back the rectangle that was shown. Skipped
// where no window manager draws frames; CTest runs it under Xvfb with openbox.
#include "search/ui/SearchWindow.h"
#include "settings/IniFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/WindowFrame.h"
#include "volumes/ui/VolumesWindow.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// The section is shared by the writing of the keys before start-up and the reading back
// afterwards, so both look in the same place.
const QString kEnvironment = QStringLiteral("Environment");

// A missing key gives "-", which toInt() turns into 0. A size that was never saved therefore fails
// the comparison instead of passing unnoticed.
QString setting(const QString& ini, const char* key) {
    return IniFile(ini).read(kEnvironment, QLatin1String(key)).value_or(QStringLiteral("-"));
}

// One program run over a data folder of the test's own whose settings file
// holds the given keys ("key=value"), with one volume catalogued.
struct Run {
    // Destroyed last, after the windows and the shell, so the settings file is still there while
    // they close down.
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> main;

    explicit Run(const QStringList& settings) {
        test::prepareState(state, dir);
        const QString ini = inFolder(dir.path(), kSettingsFile);
        // Each line is split at its first "=": "fsWidth=9000" gives the key "fsWidth" and the
        // value "9000". All keys are written before the shell and the main window are built, so
        // start-up finds them.
        for (const QString& line : settings) {
            if (!IniFile(ini).write(kEnvironment, line.section(QLatin1Char('='), 0, 0),
                                    line.section(QLatin1Char('='), 1)))
                qFatal("no settings file");
        }
        const QString database = inFolder(dir.path(), kDatabaseFile);
        if (!test::copyTemplate(database))
            qFatal("no catalog");
        Database db = Database::open(database);
        test::Entry file;
        file.key = 2;
        file.name = "read";
        file.extension = QByteArray("txt");
        file.size = 10;
        file.path = "\\\\read.txt . . . (10 bytes)";
        // One small volume is enough here: these tests measure the window and run no search.
        test::addIndexedVolume(db, QStringLiteral("alpha"), QStringLiteral("Alpha"), {file});
        shell = std::make_unique<Shell>(state, prompter);
        main = std::make_unique<test::MainWindow>(*shell, drives);
        if (!main->startUp())
            qFatal("no start-up");
        main->show();
    }
    [[nodiscard]] QString ini() const { return inFolder(dir.path(), kSettingsFile); }

    // The search window opened from the main window, framed and settled.
    SearchWindow* openSearch() {
        main->buttonClick(QStringLiteral("search"));
        auto* w = qobject_cast<SearchWindow*>(shell->windows().fSearch.data());
        // The outer rectangle means nothing until the window is on screen and has its frame, so
        // both are waited for in turn. Null comes back if either fails, and each caller checks for
        // it.
        if (w == nullptr || !QTest::qWaitForWindowExposed(w))
            return nullptr;
        if (!test::waitForFrame(*w))
            return nullptr;
        // Gives steps still queued after the framing time to finish, the return to the remembered
        // rectangle among them, before a test measures or resizes.
        QTest::qWait(300);
        return w;
    }
};

// Goes by the platform name alone: other platforms, such as offscreen, are skipped, while under
// X11 a window manager is taken to be running.
bool framed() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A rectangle's size in twips, as CaptureWindow stores it.
QSize twipsOf(const QSize& pixels, double dpi) {
    // Both directions round, so a size need not survive the trip. At 96 dpi a pixel is 15 twips:
    // 7250 twips become 483 pixels, and 483 pixels become 7245 twips.
    const TwipsRect r = roundTwips(
        QRectF(0, 0, pixelsToTwips(pixels.width(), dpi), pixelsToTwips(pixels.height(), dpi)));
    return {r.width, r.height};
}

QSize pixelsOf(int widthTwips, int heightTwips, double dpi) {
    return {twipsToPixels(widthTwips, dpi), twipsToPixels(heightTwips, dpi)};
}

}  // namespace

// Each test asks framed() first and skips itself when it says no. Each then builds a Run of its
// own, as the settings must be in the file before the program starts.
class TestSearchWindowFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensAtTheRememberedSize_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QSize>("twips");
        // Without keys the window takes its default rectangle, which has the same size as the next
        // row's remembered one.
        QTest::newRow("no settings: the default rectangle") << QStringList{} << QSize(7250, 5220);
        QTest::newRow("remembered at the minimum")
            << QStringList{"fsWidth=7250", "fsHeight=5220"} << QSize(7250, 5220);
        QTest::newRow("remembered larger than the minimum")
            << QStringList{"fsWidth=9000", "fsHeight=6600"} << QSize(9000, 6600);
    }
    void opensAtTheRememberedSize() {
        if (!framed())
            QSKIP("needs an X display with a window manager (CTest runs it under openbox)");
        QFETCH(QStringList, settings);
        QFETCH(QSize, twips);
        Run run(settings);
        SearchWindow* w = run.openSearch();
        QVERIFY(w != nullptr);
        // Expected sizes are worked out from the window's own resolution, so no pixel numbers are
        // fixed here.
        const double dpi = logicalDpi(w);
        QCOMPARE(outerNormalRect(*w).size(), pixelsOf(twips.width(), twips.height(), dpi));
    }

    void shrinksToItsMinimum() {
        if (!framed())
            QSKIP("needs an X display with a window manager (CTest runs it under openbox)");
        // Well above the minimum both ways, so the shrinking below has a real distance to go; the
        // check on the width makes sure the start was not already the minimum.
        Run run({QStringLiteral("fsWidth=10000"), QStringLiteral("fsHeight=8000")});
        SearchWindow* w = run.openSearch();
        QVERIFY(w != nullptr);
        const double dpi = logicalDpi(w);
        const QSize minimum =
            pixelsOf(SearchWindow::kMinimumWidthTwips, SearchWindow::kMinimumHeightTwips, dpi);
        QVERIFY(outerNormalRect(*w).width() > minimum.width());
        // Made smaller than the minimum, the window stops at the minimum.
        w->resize(50, 50);
        // The window manager applies the new size in its own time, so the comparison is repeated
        // until it holds or times out.
        QTRY_COMPARE(outerNormalRect(*w).size(), minimum);
        // The result box still has room to show hits.
        QVERIFY(w->list1().height() >= twipsToPixels(1000, dpi));
    }

    void runStyleTwoSavesWhatWasShown() {
        if (!framed())
            QSKIP("needs an X display with a window manager (CTest runs it under openbox)");
        Run run({QStringLiteral("Startup=2")});
        SearchWindow* w = run.openSearch();
        QVERIFY(w != nullptr);
        const double dpi = logicalDpi(w);
        // Measured while the window is open, as it cannot be used after the close.
        const QSize shown = outerNormalRect(*w).size();
        QCOMPARE(shown, pixelsOf(7250, 5220, dpi));
        QVERIFY(w->close());
        // The search window is closed first and the program second; the file is read only after
        // both, since the saving belongs to the program's end.
        QVERIFY(run.main->close());
        const QSize stored(setting(run.ini(), "fsWidth").toInt(),
                           setting(run.ini(), "fsHeight").toInt());
        // Compared with the shown pixels turned into twips, not with 7250: at 96 dpi the width
        // stored would be 7245.
        QCOMPARE(stored, twipsOf(shown, dpi));
    }

    void moreCriteriaFitAtTheMinimum() {
        if (!framed())
            QSKIP("needs an X display with a window manager (CTest runs it under openbox)");
        // Starts at the minimum, the tightest case: if the controls fit here, there is no smaller
        // window in which they could be cut.
        Run run({QStringLiteral("fsWidth=7250"), QStringLiteral("fsHeight=5220")});
        SearchWindow* w = run.openSearch();
        QVERIFY(w != nullptr);
        const double dpi = logicalDpi(w);
        w->viewButton(SearchWindow::MoreView).click();
        // Lets the layout settle after the change of view before anything is measured.
        QTest::qWait(200);
        // The window keeps the smallest size the resize rule allows.
        QCOMPARE(outerNormalRect(*w).size(), pixelsOf(SearchWindow::kMinimumWidthTwips,
                                                      SearchWindow::kMinimumHeightTwips, dpi));
        const QRect client = w->rect();
        // The controls have different parents, and a widget's own position counts from its parent.
        // Mapped to the window, all rectangles can be compared with each other.
        const auto placed = [&](const QWidget& c) { return QRect(c.mapTo(w, QPoint()), c.size()); };
        // A control passes if it is visible, lies inside the window and is no smaller than its
        // minimum hint.
        const auto whole = [&](const QWidget& c) {
            const QRect r = placed(c);
            // A control held at a smaller fixed size than its hint is shown whole at it.
            const QSize least = c.minimumSizeHint().boundedTo(c.maximumSize());
            return c.isVisible() && client.contains(r) && r.width() >= least.width() &&
                   r.height() >= least.height();
        };
        // The four criteria, the buttons and the label whole and above the tabs.
        QList<const QWidget*> design{&w->command1(), &w->command2(), &w->command3(),
                                     &w->label4(),   &w->option2(0), &w->option2(1)};
        // Five fields but four boxes: the fifth field is the unit of the file size.
        for (int n = 1; n <= 5; ++n)
            design << &w->text(n);
        for (int n = 1; n <= 4; ++n)
            design << &w->check(n);
        const int tabsTop = placed(w->views()).top();
        for (const QWidget* c : design) {
            QVERIFY2(whole(*c), qPrintable(c->objectName()));
            // QRect::bottom() is the last row inside, top + height - 1. A control at 10 with
            // height 20 ends at 29 and passes with the tabs at 30.
            QVERIFY2(placed(*c).bottom() < tabsTop, qPrintable(c->objectName()));
        }
        // Every control of the more criteria whole, its caption not cut.
        QWidget* page = w->views().currentWidget();
        // The page's area in window coordinates, the same system placed() uses.
        const QRect area(page->mapTo(w, QPoint()), page->size());
        QList<const QWidget*> more{&w->modifiedAfterCheck(),
                                   &w->modifiedAfter(),
                                   &w->modifiedBeforeCheck(),
                                   &w->modifiedBefore(),
                                   &w->wholeNameCheck(),
                                   &w->wholeName(),
                                   &w->wildcards(),
                                   &w->regularExpression(),
                                   &w->foldersOnly(),
                                   &w->sizeCheck(),
                                   &w->sizeFrom(),
                                   &w->sizeTo(),
                                   &w->sizeUnit(),
                                   &w->detailsCheck(),
                                   &w->details(),
                                   &w->volume()};
        for (const QWidget* c : more) {
            QVERIFY2(whole(*c), qPrintable(c->objectName()));
            QVERIFY2(area.contains(placed(*c)), qPrintable(c->objectName()));
            // For buttons the stricter full hint applies, as it covers the whole caption; fields
            // and lists may be narrower than theirs.
            if (qobject_cast<const QAbstractButton*>(c) != nullptr)
                QVERIFY2(placed(*c).width() >= c->sizeHint().width(), qPrintable(c->objectName()));
        }
        // The labels are looked up among the page's children, so one added later is checked
        // without a change here.
        for (const QLabel* label : page->findChildren<QLabel*>()) {
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            QVERIFY(area.contains(placed(*label)));
        }
    }
};

QTEST_MAIN(TestSearchWindowFrame)
#include "test_search_window_frame.moc"
