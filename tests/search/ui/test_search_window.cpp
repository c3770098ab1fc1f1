// The search window through its real widgets, on a catalog of three volumes.

#include "app/ContentsWiring.h"
#include "contents/ui/ContentsWindow.h"
#include "search/RtfReader.h"
#include "search/ui/SearchWindow.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/CatalogSchema.h"
#include "tests/search/OddNames.h"
#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// Builds a catalog entry from a path alone, so that the stored name, extension and path cannot
// disagree. The size of 10 and the text "10 bytes" belong together: the expected lines below
// repeat that text, so a change to one needs the other. The path may hold one dot at most, in the
// file name, because the extension is cut at the first dot of the whole path.
test::Entry hit(std::int64_t key, const QString& path, const QByteArray& description = {}) {
    test::Entry e;
    e.key = key;
    // The last part of the path up to its first dot: "\g\read1.doc" gives the name "read1", and
    // "\g\x" gives "x".
    e.name = path.section(QLatin1Char('\\'), -1).section(QLatin1Char('.'), 0, 0).toUtf8();
    // What follows the first dot, so "doc" for "\g\read1.doc" and an empty extension for "\g\x".
    e.extension = path.section(QLatin1Char('.'), 1).toUtf8();
    e.size = 10;
    e.description = description;
    e.path = test::storedPath(path, QStringLiteral("10 bytes"));
    return e;
}

const QString kAlphaHit = QStringLiteral(" \\a\\other.txt . . . (10 bytes)");
// A shown line is a space, the stored path with its size, and " -- " with the description only
// where there is one. The description "first" must match the one given to read.txt in Run.
const QString kBetaHit = QStringLiteral(" \\b\\read.txt . . . (10 bytes) -- first");
// "thread" is listed because "read" matches anywhere in a name, while Gamma's fourth file, "x",
// has no match. The braces in "{x}" are group marks in RTF, so this line also shows that a
// description reaches the box as plain characters.
const QStringList kGammaHits = {QStringLiteral(" \\g\\read1.doc . . . (10 bytes)"),
                                QStringLiteral(" \\g\\read2.doc . . . (10 bytes)"),
                                QStringLiteral(" \\g\\thread.doc . . . (10 bytes) -- {x}")};

// One program run in-process over a data folder of the test's own, with the
// volumes Alpha, Beta and Gamma; "read" matches files of Beta and Gamma only.
struct Run {
    // Members are destroyed in reverse order: the windows go first, then the shell, and the folder
    // with the catalog last. Keep this field on top, or the files would vanish under a program
    // still using them.
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    // Built from the shell and the drives, so it is declared after both and destroyed before them.
    std::unique_ptr<VolumesWindow> main;

    // largeFiles: a fourth volume, Huge, with that many files described
    // "note <key>", whose scan takes long.
    explicit Run(std::int64_t largeFiles = 0) {
        test::prepareState(state, dir);
        const QString database = inFolder(dir.path(), kDatabaseFile);
        // A failed set-up ends the whole test program through qFatal. A QVERIFY here would only
        // leave the constructor, and the test would go on with a half-built Run.
        if (!test::copyTemplate(database))
            qFatal("no template");
        Database db = Database::open(database);
        // The volumes go in before start-up, and their order gives the positions the tests use in
        // SearchScope: 0 for Alpha, 1 for Beta, 2 for Gamma.
        test::addIndexedVolume(db, QStringLiteral("alpha"), QStringLiteral("Alpha"),
                               {hit(2, QStringLiteral("\\a\\other.txt"))});
        test::addIndexedVolume(db, QStringLiteral("beta"), QStringLiteral("Beta"),
                               {hit(2, QStringLiteral("\\b\\read.txt"), "first"),
                                hit(3, QStringLiteral("\\b\\skip.txt"))});
        test::addIndexedVolume(
            db, QStringLiteral("gamma"), QStringLiteral("Gamma"),
            {hit(2, QStringLiteral("\\g\\read1.doc")), hit(3, QStringLiteral("\\g\\read2.doc")),
             hit(4, QStringLiteral("\\g\\x")), hit(5, QStringLiteral("\\g\\thread.doc"), "{x}")});
        // Huge comes after Gamma, so a stop made when Gamma is announced falls before any hit of
        // Huge could be shown.
        if (largeFiles > 0)
            test::addLargeVolume(db, QStringLiteral("huge"), QStringLiteral("Huge"), largeFiles);
        shell = std::make_unique<Shell>(state, prompter);
        main = std::make_unique<test::MainWindow>(*shell, drives);
        if (!main->startUp())
            qFatal("no start-up");
        main->show();
    }
    // Looks the window up afresh on each call and gives null when none is open. Tests wait for
    // that null after a close, which is how they learn that the window is really gone.
    [[nodiscard]] SearchWindow* search() const {
        return qobject_cast<SearchWindow*>(shell->windows().fSearch.data());
    }
    // The main window's "search" key: all volumes.
    SearchWindow& openFromMain() {
        // The result is dereferenced without a check, so the click must have opened a window or
        // brought back the open one.
        main->buttonClick(QStringLiteral("search"));
        return *search();
    }
    [[nodiscard]] QString resultPath() const { return inFolder(dir.path(), kSearchResultFile); }
};

// Starts a search by file name and comes back when the run is over, so callers compare the results
// at once.
void searchFor(SearchWindow& w, const QString& name) {
    // A click toggles the box. A second call on the same window would uncheck it and disable the
    // search, so tests that repeat a run click command1() alone.
    w.check(1).click();
    w.text(1).setText(name);
    w.command1().click();
}

// Gives one string for each paragraph, empty ones included. A QTextDocument has at least one
// block, so even an empty document yields one empty string; tests for an empty box use isEmpty()
// instead.
QStringList blocks(const QTextDocument& document) {
    QStringList texts;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        texts << b.text();
    return texts;
}

QStringList shownBlocks(SearchWindow& w) {
    return blocks(*w.list1().document());
}

// Only the paragraph's first fragment is looked at, so the block must hold text. Bold, underline
// and the dark blue must all be there: a hit that was merely bold would not count as a heading.
bool isHeading(const QTextBlock& block) {
    const QTextCharFormat f = block.begin().fragment().charFormat();
    return f.fontWeight() == QFont::Bold && f.fontUnderline() &&
           f.foreground().color() == QColor(0, 0, 160);
}

}  // namespace

// Each test builds a Run or OddRun of its own, so no folder, catalog or state passes from one to
// the next and their order does not matter. A slot ending in _data supplies the rows for the slot
// named before that ending, which then runs once for each row.
class TestSearchWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithItsCaptionsAndInitialStates();
    void enablingRules_data();
    void enablingRules();
    void clearKeepsTheTexts();
    void refusals_data();
    void refusals();
    void searchesAllVolumes();
    void searchesTheChosenVolumeAlone();
    void contentsWindowSearchesItsVolumeAlone();
    void scopeFollowsTheVolumeList();
    void captionShowsTheShareDone();
    void abortKeepsTheHitsSoFar();
    void findWhileBusyDoesNothing();
    void showSearchReusesTheWindowAndCloseRestoresTheMain();
    void closingDuringARunAbortsIt();
    void abortStopsAScanUnderWay_data();
    void abortStopsAScanUnderWay();
    void copyPutsRichTextHtmlAndPlainText();
    void resultThatCannotBeWritten();
    void headerMissing();
    void resizeRuleKeepsTheMinimum();
    void oddNamesShownAsNames_data();
    void oddNamesShownAsNames();
    void extensionWithItsDot();
};

void TestSearchWindow::opensWithItsCaptionsAndInitialStates() {
    Run run;
    SearchWindow& w = run.openFromMain();
    QCOMPARE(w.objectName(), QStringLiteral("fSearch"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Searching Kadrix"));
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(w.check(1).text(), QStringLiteral("Filename"));
    QCOMPARE(w.check(4).text(), QStringLiteral("File Size"));
    QCOMPARE(w.option2(0).text(), QStringLiteral("Files are less than or equal to..."));
    QCOMPARE(w.option2(1).text(), QStringLiteral("Files are greater than or equal to..."));
    QCOMPARE(w.text(5).text(), QStringLiteral("mb"));
    QVERIFY(w.text(5).isReadOnly());
    QCOMPARE(w.command1().text(), QStringLiteral("&Find Matching Files..."));
    QVERIFY(w.command1().isDefault());
    QCOMPARE(w.command2().text(), QStringLiteral("&Clear"));
    QCOMPARE(w.command3().text(), QStringLiteral("&Abort"));
    // The window itself shows the hourglass during a run, and a child widget without a cursor of
    // its own takes its parent's. Abort has the arrow set, since it is the button to be clicked
    // then.
    QCOMPARE(w.command3().cursor().shape(), Qt::ArrowCursor);
    QVERIFY(w.label4().text().startsWith(
        QStringLiteral("Found files/folders...  (Select text with your mouse")));
    // Neither direction of the size comparison is chosen beforehand.
    QVERIFY(!w.option2(0).isChecked() && !w.option2(1).isChecked());
    QVERIFY(w.list1().isReadOnly());
    QVERIFY(w.isVisible());
    // Opening the search from the main window minimizes the main window; closing the search brings
    // it back, as a later test checks.
    QVERIFY(run.main->isMinimized());
    // -1 stands for all volumes; a value from 0 up is one volume's position in the list.
    QCOMPARE(run.state.SearchScope, -1);
}

void TestSearchWindow::enablingRules_data() {
    QTest::addColumn<QList<int>>("checked");
    QTest::newRow("none") << QList<int>{};
    QTest::newRow("filename") << QList<int>{1};
    QTest::newRow("extension") << QList<int>{2};
    QTest::newRow("description") << QList<int>{3};
    QTest::newRow("file size") << QList<int>{4};
    QTest::newRow("all") << QList<int>{1, 2, 3, 4};
    // Two clicks on the same box leave it off, so this row must end in the same state as "none".
    QTest::newRow("checked twice is unchecked") << QList<int>{1, 1};
}

void TestSearchWindow::enablingRules() {
    QFETCH(QList<int>, checked);
    Run run;
    SearchWindow& w = run.openFromMain();
    for (const int n : checked)
        w.check(n).click();
    // Each click toggles, so a box is on after an odd number of clicks: {1} counts 1 and is on,
    // {1, 1} counts 2 and is off.
    auto on = [&](int n) { return checked.count(n) % 2 == 1; };
    const bool any = on(1) || on(2) || on(3) || on(4);
    // The window's own rule is called directly too: its return value tells whether at least one
    // box is checked.
    QCOMPARE(w.UpdateCriteriaControls(), any);
    QCOMPARE(w.text(1).isEnabled(), on(1));
    QCOMPARE(w.text(2).isEnabled(), on(2));
    QCOMPARE(w.text(3).isEnabled(), on(3));
    QCOMPARE(w.text(4).isEnabled(), on(4));
    // Text 5 holds the unit and has no box of its own, so it follows the file size box, as do the
    // two options.
    QCOMPARE(w.text(5).isEnabled(), on(4));
    QCOMPARE(w.option2(0).isEnabled(), on(4));
    QCOMPARE(w.option2(1).isEnabled(), on(4));
    QCOMPARE(w.command1().isEnabled(), any);
    QCOMPARE(w.command2().isEnabled(), any);
    QCOMPARE(w.list1().isEnabled(), any);
    // Abort does not follow the boxes: it is enabled during a run only.
    QVERIFY(!w.command3().isEnabled());
}

void TestSearchWindow::clearKeepsTheTexts() {
    Run run;
    SearchWindow& w = run.openFromMain();
    for (int n = 1; n <= 4; ++n) {
        w.check(n).click();
        // A disabled field takes no key strokes, so the box is clicked first. "t4" is no valid
        // size, yet the field accepts it, because the size is judged only when Find is pressed.
        QTest::keyClicks(&w.text(n), QStringLiteral("t%1").arg(n));
    }
    w.option2(1).click();
    w.command2().click();
    for (int n = 1; n <= 4; ++n) {
        QVERIFY(!w.check(n).isChecked());
        QVERIFY(!w.text(n).isEnabled());
        QCOMPARE(w.text(n).text(), QStringLiteral("t%1").arg(n));
    }
    // Clear unchecks the four boxes and lets the rest follow from that: the chosen option stays
    // chosen, merely disabled, just as the texts stay in their fields.
    QVERIFY(w.option2(1).isChecked());
    QVERIFY(!w.option2(1).isEnabled());
    QVERIFY(!w.command1().isEnabled());
    QVERIFY(!w.command2().isEnabled());
    QVERIFY(!w.list1().isEnabled());
}

void TestSearchWindow::refusals_data() {
    // Boxes to check and texts to type (empty: leave the text empty).
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<QStringList>("texts");  // Text1 .. Text4
    QTest::addColumn<QString>("message");
    // Four empty texts, for the rows where what is missing is the point.
    const QStringList none = {{}, {}, {}, {}};
    QTest::newRow("nothing checked")
        << QList<int>{} << none << QStringLiteral("Must select at least one item to search...");
    QTest::newRow("filename empty")
        << QList<int>{1} << none << QStringLiteral("Enter criteria for 'filename'...");
    QTest::newRow("extension empty")
        << QList<int>{2} << none << QStringLiteral("Enter criteria for 'extension'...");
    QTest::newRow("description empty")
        << QList<int>{3} << none << QStringLiteral("Enter criteria for 'description'...");
    QTest::newRow("size empty") << QList<int>{4} << none
                                << QStringLiteral("Enter criteria for 'file size'...");
    QTest::newRow("size not a number") << QList<int>{4} << QStringList{{}, {}, {}, "ten"}
                                       << QStringLiteral("Enter criteria for 'file size'...");
    // "-1" is a number, but a negative size is refused with the same message as text that is no
    // number at all.
    QTest::newRow("size negative") << QList<int>{4} << QStringList{{}, {}, {}, "-1"}
                                   << QStringLiteral("Enter criteria for 'file size'...");
    // Two criteria are missing here and one message is expected: checking stops at the first
    // failure, in the order of the boxes.
    QTest::newRow("filename and size empty: the first only")
        << QList<int>{1, 4} << none << QStringLiteral("Enter criteria for 'filename'...");
}

void TestSearchWindow::refusals() {
    QFETCH(QList<int>, checked);
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    Run run;
    SearchWindow& w = run.openFromMain();
    for (const int n : checked)
        w.check(n).click();
    // Boxes and fields count from 1, the list from 0. setText() also fills fields that are
    // disabled, so this works for the row with nothing checked.
    for (int n = 1; n <= 4; ++n)
        w.text(n).setText(texts[n - 1]);
    // With nothing checked the button is disabled; the click handler still refuses.
    w.findClick();
    // Comparing the whole list proves that exactly one message came up.
    QCOMPARE(run.prompter.messages(), QStringList{message});
    QCOMPARE(run.prompter.shown.front().title, QStringLiteral("KadrixPro"));
    // The refusal comes before the result file is touched. The title is evidence as well: a
    // finished run leaves the idle caption, so the catalog's title still showing means no run
    // began.
    QVERIFY(!QFileInfo::exists(run.resultPath()));
    QVERIFY(w.list1().document()->isEmpty());
    QCOMPARE(w.windowTitle(), QStringLiteral("Searching Kadrix"));
    QVERIFY(!run.state.BusyFlag);
}

void TestSearchWindow::searchesAllVolumes() {
    Run run;
    SearchWindow& w = run.openFromMain();
    searchFor(w, QStringLiteral("read"));
    QCOMPARE(run.prompter.messages(), QStringList());
    // A volume with hits gives its heading, its hits and an empty paragraph; Alpha has none and is
    // left out entirely. That makes 8 paragraphs, with Beta as number 0, its hit as 1, Gamma as 3
    // and Gamma's hits as 4 to 6, the numbers used below.
    QStringList expected = {QStringLiteral("Beta"), kBetaHit, QString(), QStringLiteral("Gamma")};
    expected << kGammaHits << QString();
    QCOMPARE(shownBlocks(w), expected);
    const QTextDocument& document = *w.list1().document();
    QVERIFY(isHeading(document.findBlockByNumber(0)));
    QVERIFY(!isHeading(document.findBlockByNumber(1)));
    QVERIFY(isHeading(document.findBlockByNumber(3)));
    QCOMPARE(w.windowTitle(), SearchWindow::kIdleCaption);
    QVERIFY(w.command1().isEnabled() && w.command2().isEnabled());
    QVERIFY(!w.command3().isEnabled());
    QVERIFY(!run.state.BusyFlag);
    QVERIFY(QFileInfo::exists(run.resultPath()));
}

void TestSearchWindow::searchesTheChosenVolumeAlone() {
    // As the contents window asks for it: SearchScope is the shown volume's
    // position, then searchRequested (the button itself is tested below).
    Run run;
    run.state.SearchScope = 2;
    Q_EMIT run.shell->searchRequested();
    SearchWindow& w = *run.search();
    searchFor(w, QStringLiteral("read"));
    QCOMPARE(shownBlocks(w), QStringList{QStringLiteral("Gamma")} + kGammaHits + QStringList{""});

    // Alpha, where "read" matches nothing. The window is already open, so the request has to
    // change the scope of that same window.
    run.state.SearchScope = 0;
    Q_EMIT run.shell->searchRequested();
    QCOMPARE(run.search(), &w);
    // The box and the text are still set from the first search, so Find alone repeats it in the
    // new scope.
    w.command1().click();
    QCOMPARE(shownBlocks(w),
             (QStringList{QStringLiteral("No files/folders found that match your criteria..."),
                          QString()}));
}

void TestSearchWindow::contentsWindowSearchesItsVolumeAlone() {
    Run run;
    // Node 2 + position: 0 Alpha, 1 Beta, 2 Gamma. Beta is opened by a
    // double-click, then the contents window's own "search" button is pressed.
    VolumeTree& tree = run.main->volumeTree();
    QTreeWidgetItem* beta = tree.node(3);
    QCOMPARE(beta->text(0), QStringLiteral("Beta"));
    const QPoint at = tree.visualItemRect(beta).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    ContentsWindow* contents = contentsWindow(*run.main);
    QVERIFY(contents != nullptr);
    // The contents arrive through the event loop, so the test waits for the flag before it reads
    // which volume is shown.
    QTRY_VERIFY(run.state.ContentsLoaded);
    QCOMPARE(run.state.ShownVolume, 1);
    QAction* search = contents->button(QStringLiteral("search"));
    QVERIFY(search != nullptr);
    search->trigger();
    // The button has taken over the shown volume's position, 1 for Beta.
    QCOMPARE(run.state.SearchScope, 1);
    QVERIFY(run.search() != nullptr);
    SearchWindow& w = *run.search();
    searchFor(w, QStringLiteral("read"));
    // Gamma holds hits too, but only Beta's are listed.
    QCOMPARE(shownBlocks(w), (QStringList{QStringLiteral("Beta"), kBetaHit, QString()}));

    // The main window's key searches every volume again.
    w.close();
    // The window is destroyed some time after close() returns, and w must not be used from here
    // on. Without the wait the next click could meet the window that is still going away.
    QTRY_VERIFY(run.search() == nullptr);
    run.main->buttonClick(QStringLiteral("search"));
    QCOMPARE(run.state.SearchScope, -1);
    QVERIFY(run.search() != nullptr);
    searchFor(*run.search(), QStringLiteral("read"));
    QCOMPARE(shownBlocks(*run.search()).first(), QStringLiteral("Beta"));
    QVERIFY(shownBlocks(*run.search()).contains(QStringLiteral("Gamma")));
}

void TestSearchWindow::scopeFollowsTheVolumeList() {
    Run run;
    run.state.SearchScope = 2;  // Gamma
    // The scope is handed over with this signal; setting SearchScope alone is not what the program
    // does.
    Q_EMIT run.shell->searchRequested();
    SearchWindow& w = *run.search();
    const QString scopeMissing =
        QStringLiteral("The volume to search is no longer in the volume list...");

    // Alpha goes: Gamma moves to position 1 and is still the one searched.
    {
        // The inner braces close this second connection before the signal makes the program read
        // the volume list again.
        Database db = Database::open(run.state.DatabasePath);
        DropVolume(db, QStringLiteral("alpha"));
    }
    Q_EMIT run.shell->volumeListChanged();
    // Gamma stood at 2, and with Alpha gone it stands at 1. Had the number stayed at 2, it would
    // point past the end of the list of two.
    QCOMPARE(run.state.SearchScope, 1);
    searchFor(w, QStringLiteral("read"));
    QCOMPARE(shownBlocks(w).front(), QStringLiteral("Gamma"));

    // Gamma goes: nothing is searched, and the result says why.
    {
        Database db = Database::open(run.state.DatabasePath);
        DropVolume(db, QStringLiteral("gamma"));
    }
    Q_EMIT run.shell->volumeListChanged();
    w.command1().click();
    // The message replaces the whole result. An unknown scope must not widen into a search of all
    // volumes, which would have listed Beta here.
    QCOMPARE(shownBlocks(w), (QStringList{scopeMissing, QString()}));

    // Another catalog: a one-volume scope names none of its volumes.
    run.state.SearchScope = 0;  // Beta
    Q_EMIT run.shell->searchRequested();
    w.command1().click();
    QCOMPARE(shownBlocks(w).front(), QStringLiteral("Beta"));
    const QString other = inFolder(run.dir.path(), "Other.mdb");
    // The copy holds a Beta of its own at position 0, so neither the position nor the name is
    // missing there. The scope is still refused, because it belongs to the catalog it was chosen
    // in.
    QVERIFY(QFile::copy(run.state.DatabasePath, other));
    run.state.DatabasePath = other;
    // The new path is set before the signal, since the receivers take the catalog from the state.
    // The title then follows the file name without its extension.
    Q_EMIT run.shell->databaseChanged();
    QCOMPARE(w.windowTitle(), QStringLiteral("Searching Other"));
    w.command1().click();
    QCOMPARE(shownBlocks(w), (QStringList{scopeMissing, QString()}));
    // All volumes again: the other catalog's are searched.
    run.main->buttonClick(QStringLiteral("search"));
    w.command1().click();
    QCOMPARE(shownBlocks(w).front(), QStringLiteral("Beta"));
}

void TestSearchWindow::captionShowsTheShareDone() {
    Run run;
    SearchWindow& w = run.openFromMain();
    QStringList captions;
    // Hooked in after the window is open, so the list holds the captions of the run and no earlier
    // ones.
    w.onCaption = [&](const QString& caption) { captions << caption; };
    searchFor(w, QStringLiteral("read"));
    // The share is counted in hits, not in files: Gamma has 4 files but 3 hits, so its steps are
    // 1/3, 2/3 and 3/3, rounded to 33, 67 and 100. Beta's single hit goes straight to 100, and
    // Alpha, without hits, shows no share.
    QCOMPARE(
        captions,
        (QStringList{"Now searching Alpha", "Now searching Beta",
                     "Now searching Beta (100% Complete)", "Now searching Gamma",
                     "Now searching Gamma (33% Complete)", "Now searching Gamma (67% Complete)",
                     "Now searching Gamma (100% Complete)", "Filename Search Tool"}));
}

void TestSearchWindow::abortKeepsTheHitsSoFar() {
    Run run;
    SearchWindow& w = run.openFromMain();
    // A QVERIFY inside the callback would leave only the callback. The flag carries the answer
    // out, and it stays false if the caption never comes.
    bool checkedDuringRun = false;
    w.onCaption = [&](const QString& caption) {
        // The caption for a hit is set before the hit is added. At 67%, the second of three, the
        // box holds read1.doc only, which is why the expected list has one Gamma hit.
        if (caption != QLatin1String("Now searching Gamma (67% Complete)"))
            return;
        // During the run: busy, the hourglass, Abort alone of the buttons.
        checkedDuringRun = run.state.BusyFlag && w.cursor().shape() == Qt::WaitCursor &&
                           w.command3().isEnabled() && !w.command1().isEnabled() &&
                           !w.command2().isEnabled() && w.check(2).isEnabled();
        w.command3().click();
    };
    searchFor(w, QStringLiteral("read"));
    QVERIFY(checkedDuringRun);
    QCOMPARE(
        shownBlocks(w),
        (QStringList{QStringLiteral("Beta"), kBetaHit, QString(), QStringLiteral("Gamma"),
                     kGammaHits[0], QStringLiteral(" ***Search aborted by user***"), QString()}));
    // The run takes back its own abort request at the end; left set, it would stop the next run.
    QVERIFY(!run.state.AbortFlag);
    QVERIFY(!run.state.BusyFlag);
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    // The next run is not stopped at once.
    w.onCaption = {};
    w.command1().click();
    // The full result again: 4 paragraphs up to Gamma's heading, 3 hits and the closing empty one,
    // 8 in all.
    QCOMPARE(shownBlocks(w).size(), 4 + kGammaHits.size() + 1);
}

void TestSearchWindow::findWhileBusyDoesNothing() {
    Run run;
    SearchWindow& w = run.openFromMain();
    w.check(1).click();
    w.text(1).setText(QStringLiteral("read"));
    // Set by hand to stand for a run under way. Both buttons are still enabled, so it is their
    // handlers that must look at the flag.
    run.state.BusyFlag = true;
    w.command1().click();
    w.command2().click();
    run.state.BusyFlag = false;
    QVERIFY(!QFileInfo::exists(run.resultPath()));
    QVERIFY(w.list1().document()->isEmpty());
    QCOMPARE(run.prompter.shown.size(), std::size_t(0));
    QVERIFY(w.check(1).isChecked());  // Clear did nothing either
    // And a click on Find during a run starts no second run.
    int nested = 0;
    // click() does nothing on the button, which is disabled during a run, so the handler is also
    // called directly to reach its own check.
    w.onCaption = [&](const QString& caption) {
        if (caption == QLatin1String("Now searching Beta")) {
            ++nested;
            w.command1().click();
            w.findClick();
        }
    };
    w.command1().click();
    // A second run would announce Beta again and raise the count above 1.
    QCOMPARE(nested, 1);
    QCOMPARE(shownBlocks(w).front(), QStringLiteral("Beta"));
}

void TestSearchWindow::showSearchReusesTheWindowAndCloseRestoresTheMain() {
    Run run;
    run.state.StartupDone = true;
    SearchWindow& w = run.openFromMain();
    QVERIFY(run.main->isMinimized());
    // The main window is brought back first, so that finding it minimized below is the effect of
    // the second click.
    run.main->showNormal();
    run.main->buttonClick(QStringLiteral("search"));
    QCOMPARE(run.search(), &w);
    QCOMPARE(run.main->findChildren<SearchWindow*>().size(), 1);
    QVERIFY(run.main->isMinimized());

    w.move(50, 60);
    w.resize(w.width() + 40, w.height() + 30);
    // Taken before the close, because the window may not be used afterwards.
    const QRect outer = outerNormalRect(w);
    QVERIFY(w.close());
    QVERIFY(!run.main->isMinimized());
    QVERIFY(run.main->isVisible());
    const TwipsRect& kept = run.state.settings.window(WindowId::Search);
    const double dpi = logicalDpi(run.main.get());
    // The settings keep twips, so they are turned back into pixels with the main window's
    // resolution before comparing.
    QCOMPARE(twipsToPixels(kept.width, dpi), outer.width());
    QCOMPARE(twipsToPixels(kept.left, dpi), outer.left());
    QTRY_VERIFY(run.search() == nullptr);

    // The next one opens where the last one was.
    SearchWindow& again = run.openFromMain();
    QCOMPARE(outerNormalRect(again).size(), outer.size());
}

void TestSearchWindow::closingDuringARunAbortsIt() {
    Run run;
    SearchWindow& w = run.openFromMain();
    // close() is called from inside the run, whose code still uses the window. The window
    // therefore has to outlive the call and go only after the run has unwound.
    w.onCaption = [&](const QString& caption) {
        if (caption == QLatin1String("Now searching Gamma (33% Complete)"))
            w.close();
    };
    searchFor(w, QStringLiteral("read"));
    QTRY_VERIFY(run.search() == nullptr);
    // The box went with the window, so the result is read from the file the run wrote.
    QFile result(run.resultPath());
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QByteArray text = result.readAll();
    QVERIFY(text.contains("{\\b ***Search aborted by user***}"));
    // The close comes at Gamma's 33% caption, which is set before the first hit is added, so not
    // even read1 is in the file.
    QVERIFY(!text.contains("read1"));
    QVERIFY(!run.state.AbortFlag && !run.state.BusyFlag);
    QVERIFY(!run.main->isMinimized());
}

void TestSearchWindow::abortStopsAScanUnderWay_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Abort") << QStringLiteral("abort");
    QTest::newRow("closing the search window") << QStringLiteral("close search");
    QTest::newRow("closing the program") << QStringLiteral("close main");
}

// The scan of Huge, a worker's one long statement, is still under way when
// the stop comes (while Gamma's hits are shown): it ends there, so Huge,
// full of hits, shows none, and the run ends as an abort.
void TestSearchWindow::abortStopsAScanUnderWay() {
    QFETCH(QString, how);
    // A million files make the scan last long enough for the stop to arrive in the middle of it.
    Run run(1000000);
    SearchWindow& w = run.openFromMain();
    bool stopped = false;
    w.onCaption = [&](const QString& caption) {
        if (stopped || caption != QLatin1String("Now searching Gamma"))
            return;
        stopped = true;
        if (how == QLatin1String("abort"))
            w.command3().click();
        else if (how == QLatin1String("close search"))
            w.close();
        else
            run.main->close();
    };
    w.check(3).click();
    // Found anywhere in the description, so "note 1", "note 10", "note 100" and so on all match.
    // No description in the three small volumes does, so hits could come from Huge alone.
    w.text(3).setText(QStringLiteral("note 1"));
    w.command1().click();
    QTRY_VERIFY(!run.state.BusyFlag);
    QVERIFY(stopped);
    QFile result(run.resultPath());
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QByteArray text = result.readAll();
    QVERIFY(text.contains("{\\b ***Search aborted by user***}"));
    // A volume's heading is written only with hits, so the missing name shows that no hit of Huge
    // got through.
    QVERIFY2(!text.contains("Huge"), "the scan of Huge ran to its end");
    QVERIFY(!run.state.AbortFlag);
}

void TestSearchWindow::copyPutsRichTextHtmlAndPlainText() {
    Run run;
    SearchWindow& w = run.openFromMain();
    searchFor(w, QStringLiteral("read"));
    ResultBox& box = w.list1();
    box.setFocus();
    // Emptied first, so that the checks cannot pass on something copied earlier.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QVERIFY(data->hasFormat(QStringLiteral("text/rtf")));
    QVERIFY(data->hasHtml());
    QVERIFY(data->hasText());
    const QStringList lines = data->text().split(QLatin1Char('\n'));
    QVERIFY(lines.contains(kBetaHit));
    for (const QString& h : kGammaHits)
        QVERIFY(lines.contains(h));
    QVERIFY(data->html().contains(QStringLiteral("read2.doc")));
    // The rich text reads back to the same paragraphs, headings formatted.
    QTextDocument pasted;
    // Reads the copied RTF into a fresh document, so the comparison covers what another program
    // would get and not the box's own content.
    QVERIFY(readRtf(data->data(QStringLiteral("text/rtf")), pasted).complete);
    QCOMPARE(blocks(pasted), shownBlocks(w));
    QVERIFY(isHeading(pasted.findBlockByNumber(0)));
    QVERIFY(isHeading(pasted.findBlockByNumber(3)));
    QVERIFY(!isHeading(pasted.findBlockByNumber(1)));
}

void TestSearchWindow::resultThatCannotBeWritten() {
    Run run;
    SearchWindow& w = run.openFromMain();
    // A folder in the result file's place: the file cannot be put there
    // (also for a user whom file modes do not stop).
    QVERIFY(QDir(run.dir.path()).mkdir(QString::fromLatin1(kSearchResultFile)));
    searchFor(w, QStringLiteral("read"));
    QCOMPARE(run.prompter.messages().size(), 1);
    QVERIFY2(run.prompter.messages().front().startsWith(QStringLiteral("Cannot write the result")),
             qPrintable(run.prompter.messages().front()));
    // The folder is still there: the failed write has not replaced it.
    QVERIFY(QFileInfo(run.resultPath()).isDir());
    QVERIFY(w.list1().document()->isEmpty());
    // Unlike a refused search, this run had begun, so it ends like any other: idle caption, Find
    // enabled, Abort disabled, no longer busy.
    QCOMPARE(w.windowTitle(), SearchWindow::kIdleCaption);
    QVERIFY(w.command1().isEnabled() && !w.command3().isEnabled());
    QVERIFY(!run.state.BusyFlag);
}

void TestSearchWindow::headerMissing() {
    Run run;
    QTemporaryDir empty;
    // Changed after start-up, so only the search meets the empty folder; the header is looked for
    // there when a run begins.
    run.state.programFolder = empty.path();
    SearchWindow& w = run.openFromMain();
    QStringList captions;
    w.onCaption = [&](const QString& caption) { captions << caption; };
    searchFor(w, QStringLiteral("read"));
    QCOMPARE(run.prompter.messages().size(), 1);
    QVERIFY(run.prompter.messages().front().startsWith(QStringLiteral("Cannot read the header")));
    // Nothing was searched.
    QCOMPARE(captions, QStringList{SearchWindow::kIdleCaption});
    QVERIFY(!QFileInfo::exists(run.resultPath()));
}

void TestSearchWindow::resizeRuleKeepsTheMinimum() {
    Run run;
    SearchWindow& w = run.openFromMain();
    // Once framed, the window takes its remembered outer rectangle again (a
    // queued step); a user's resizes come after that.
    QCoreApplication::processEvents();
    w.resize(50, 50);
    const double dpi = logicalDpi(&w);
    // The minimum is kept in twips and applies to the outer rectangle, frame included, so that is
    // what gets measured.
    const QRect outer = outerNormalRect(w);
    QVERIFY(outer.width() >= twipsToPixels(SearchWindow::kMinimumWidthTwips, dpi));
    QVERIFY(outer.height() >= twipsToPixels(SearchWindow::kMinimumHeightTwips, dpi));
    // The result box takes what the window grows by.
    // The result box takes what the window grows by (in width, the option
    // captions unwrap too and leave the box more than that in height).
    const QSize box = w.list1().size();
    w.resize(w.width(), w.height() + 120);
    // The layout may settle after resize() returns, hence the waiting comparison. All 120 added
    // pixels must go to the box.
    QTRY_COMPARE(w.list1().size(), box + QSize(0, 120));
    w.resize(w.width() + 100, w.height());
    QTRY_COMPARE(w.list1().width(), box.width() + 100);
}

// A run whose catalog also holds the odd medium, catalogued by the walk and
// import, as the volume "Odd Disk".
struct OddRun : Run {
    // The medium lies outside the data folder, so the files being catalogued and the catalog
    // itself stay apart.
    QTemporaryDir mediumDir;
    OddRun() {
        const QString medium = mediumDir.path();
        if (!test::makeOddMedium(medium) ||
            !test::catalogueOddMedium(inFolder(dir.path(), kDatabaseFile), medium,
                                      QStringLiteral("odd"), QStringLiteral("Odd Disk")))
            qFatal("odd medium not catalogued");
        // As after a catalogue run: the volume list takes the new volume in.
        Q_EMIT shell->volumeListChanged();
    }
    // The body runs before mediumDir is destroyed, so the odd files are removed while their folder
    // still exists.
    ~OddRun() { test::removeOddMedium(mediumDir.path()); }
    // The hits shown for an extension, without the volume's heading.
    QStringList hitsForExtension(const QString& extension) {
        SearchWindow& w = openFromMain();
        // The window is reused on a second call and the box is then already on; another click
        // would switch it off.
        if (!w.check(2).isChecked())
            w.check(2).click();
        w.text(2).setText(extension);
        w.command1().click();
        QStringList shown = shownBlocks(w);
        // The heading, and the empty paragraph the closing "\par" leaves, are no hits.
        shown.removeAll(QStringLiteral("Odd Disk"));
        shown.removeAll(QString());
        return shown;
    }
};

void TestSearchWindow::oddNamesShownAsNames_data() {
    QTest::addColumn<QString>("shown");
    for (const test::OddName& n : test::oddNames())
        QTest::newRow(n.tag) << n.shown;
}

void TestSearchWindow::oddNamesShownAsNames() {
    QFETCH(QString, shown);
    OddRun run;
    const QStringList hits = run.hitsForExtension(QStringLiteral("txt"));
    // On failure the message lists the hits that were shown, so a different spelling can be seen
    // at once.
    QVERIFY2(hits.contains(shown), qPrintable(hits.join(QStringLiteral(" | "))));
    // Each odd name once, and none of them in a second spelling.
    QCOMPARE(hits.filter(QRegularExpression(QStringLiteral("^ \\\\odd\\\\"))).size(),
             qsizetype(test::oddNames().size()));
}

void TestSearchWindow::extensionWithItsDot() {
    OddRun run;
    QStringList withDot = run.hitsForExtension(QStringLiteral(".pdf"));
    // The second call searches again in the same window, and its result replaces the first.
    QStringList without = run.hitsForExtension(QStringLiteral("pdf"));
    // All three lists are sorted because the test is about which files are found, not in what
    // order.
    withDot.sort();
    without.sort();
    QStringList expected = test::pdfHits();
    expected.sort();
    QCOMPARE(withDot, expected);
    QCOMPARE(without, expected);
}

QTEST_MAIN(TestSearchWindow)
#include "test_search_window.moc"
