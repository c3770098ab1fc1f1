// The search window's criteria beside its four (dates, whole name, folders
// only, sizes, the volume), its sortable hits with their counts per volume,
// what it remembers across a restart, and that the four alone search as
// before: through the real widgets, on a small catalog of two volumes.

#include "search/SearchRun.h"
#include "search/ui/SearchWindow.h"
#include "settings/IniFile.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "shell/ui/Shell.h"
#include "store/MediaDetails.h"
#include "tests/search/SearchFixtures.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QTimeZone>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// Noon UTC of the day: the same calendar day in every zone from UTC-11 to UTC+11.
std::int64_t noon(int year, int month, int day) {
    return QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
}

// Builds one catalog entry from its full path: the last part gives the name, which for a file is
// split at a dot. \photos\holiday.jpg becomes the name holiday and the extension jpg. An entry
// without mtime has an unknown time.
test::Entry entry(std::int64_t key, const QString& path, std::int64_t size,
                  std::optional<std::int64_t> mtime, bool isDir = false) {
    test::Entry e;
    e.key = key;
    const QString whole = path.section(QLatin1Char('\\'), -1);
    e.isDir = isDir;
    // A folder's last part stays whole, dots and all. For a file the cut is at the first dot, so a
    // name such as a.tar.gz would give a and tar.gz.
    e.name = (isDir ? whole : whole.section(QLatin1Char('.'), 0, 0)).toUtf8();
    if (!isDir)
        e.extension = whole.section(QLatin1Char('.'), 1).toUtf8();
    e.size = size;
    e.mtime = mtime;
    e.path = test::storedPath(path, QStringLiteral("%1 bytes").arg(size));
    return e;
}

// Alpha: photos\ (folder), holiday.jpg 3 MB, notes.txt 2000 bytes, report2021.pdf 500 KB;
// Beta: photos2\ (folder), budget.xls 10 KB, notes.md 100 bytes without a time.
struct Run {
    // Members are destroyed from the last to the first: the main window, the shell, the fakes, the
    // state and at the end the folder with the database. The windows are built on what stands
    // above them, so a new member belongs above those that use it.
    QTemporaryDir dir;
    std::unique_ptr<AppState> app;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> main;

    // largeFiles: a third volume, Huge, with that many files described "note <key>".
    explicit Run(std::int64_t largeFiles = 0) {
        // The database has to be in place before start(), whose start-up runs over this folder. A
        // failure here ends the whole run with qFatal, since a QVERIFY would only leave the
        // constructor and the test would go on with half a program.
        const QString database = inFolder(dir.path(), kDatabaseFile);
        if (!test::copyTemplate(database))
            qFatal("no template");
        Database db = Database::open(database);
        // A key counts within its volume, so Alpha and Beta both begin at 2. The details test
        // relies on two of Alpha's: 3 is holiday.jpg and 4 is notes.txt.
        test::addIndexedVolume(
            db, QStringLiteral("alpha"), QStringLiteral("Alpha"),
            {entry(2, QStringLiteral("\\photos"), 0, noon(2020, 6, 1), true),
             entry(3, QStringLiteral("\\photos\\holiday.jpg"), 3 * 1024 * 1024, noon(2021, 3, 15)),
             entry(4, QStringLiteral("\\notes.txt"), 2000, noon(2019, 1, 10)),
             entry(5, QStringLiteral("\\report2021.pdf"), 500 * 1024, noon(2021, 12, 31))});
        // Beta's known times begin on 2022-01-01, the day after Alpha's last one, and notes.md has
        // none at all. The date rows and the sort by Modified count on both.
        test::addIndexedVolume(
            db, QStringLiteral("beta"), QStringLiteral("Beta"),
            {entry(2, QStringLiteral("\\photos2"), 0, noon(2022, 1, 1), true),
             entry(3, QStringLiteral("\\budget.xls"), 10 * 1024, noon(2022, 5, 5)),
             entry(4, QStringLiteral("\\notes.md"), 100, std::nullopt)});
        // With 0 there is no third volume, so the expected lists and counts of the other tests
        // name just Alpha and Beta.
        if (largeFiles > 0)
            test::addLargeVolume(db, QStringLiteral("huge"), QStringLiteral("Huge"), largeFiles);
        start();
    }
    // Builds the program from the inside out: state, shell, main window, then the start-up itself.
    // The constructor and restart() both come here. Assigning app destroys the state of the run
    // before, so nothing may still use it by then.
    void start() {
        app = std::make_unique<AppState>();
        test::prepareState(*app, dir);
        shell = std::make_unique<Shell>(*app, prompter);
        main = std::make_unique<test::MainWindow>(*shell, drives);
        if (!main->startUp())
            qFatal("no start-up");
        main->show();
    }
    // The program ended and started again over the same data folder.
    void restart() {
        // The main window was built on the shell and the shell on the state, so they go in this
        // order before start() replaces the state. The prompter and the drives live on, with the
        // messages collected so far.
        main.reset();
        shell.reset();
        start();
    }
    // Opens the window the way a user does, by the main window's button, then picks it up from the
    // shell's windows. After restart() it has to be called again, as the reference from before no
    // longer holds.
    SearchWindow& openFromMain() {
        main->buttonClick(QStringLiteral("search"));
        return *qobject_cast<SearchWindow*>(shell->windows().fSearch.data());
    }
    [[nodiscard]] AppState& state() const { return *app; }
    [[nodiscard]] QString resultPath() const { return inFolder(dir.path(), kSearchResultFile); }
};

// The hits of the sortable list as "Volume: name", in the order shown.
QStringList listed(const SearchWindow& w) {
    QStringList hits;
    const QTreeWidget& list = w.hitList();
    // The tree has two levels: volumes at the top and their hits as children. Walking it by index
    // gives the current order, so the result shows the effect of sorting as well.
    for (int v = 0; v < list.topLevelItemCount(); ++v) {
        const QTreeWidgetItem* volume = list.topLevelItem(v);
        // The heading carries the count, as in "Alpha (4 found)". What stands before the first
        // blank and bracket is the volume's name alone.
        const QString name = volume->text(0).section(QStringLiteral(" ("), 0, 0);
        for (int i = 0; i < volume->childCount(); ++i)
            hits << name + QStringLiteral(": ") + volume->child(i)->text(0);
    }
    return hits;
}

// The hit lines of a result file ("\par  " and the path), in file order.
QStringList fileHits(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives one telling entry instead of an empty list, which would
    // read as a search without hits.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("no result file")};
    QStringList hits;
    // A hit line has two blanks after \par and then the backslash that begins the path; other
    // lines are passed over. The split is at line feeds, so trimmed() also takes off a carriage
    // return left at the end.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("\\par  \\"))
            hits << QString::fromUtf8(line.trimmed());
    }
    return hits;
}

// The file is opened without text mode, so a difference in line ends alone shows up in the
// comparison too.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

}  // namespace

// Each test builds a Run of its own, with its own folder, database and windows, so the tests can
// run in any order or alone. A slot ending in _data fills the rows for the slot it is named after,
// which then runs once for each row.
class TestSearchWindowMore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachCriterionFindsItsHits_data();
    void eachCriterionFindsItsHits();
    void refusals_data();
    void refusals();
    void rememberedAcrossARestart();
    void sortingAndCountsPerVolume();
    void theFourAloneSearchAsBefore_data();
    void theFourAloneSearchAsBefore();
    void abortIsSaidAtTheTop();
    void unitIsReadable();
    void accessKeysDoNotClash();
    void detailsFindAPhotoByCamera();
};

void TestSearchWindowMore::eachCriterionFindsItsHits_data() {
    QTest::addColumn<QString>("after");  // yyyy-MM-dd, empty: off
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("wholeName");  // empty: off
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("foldersOnly");
    QTest::addColumn<QString>("sizeFrom");  // both empty: off
    QTest::addColumn<QString>("sizeTo");
    QTest::addColumn<int>("unit");          // bytes, KB, MB, GB
    QTest::addColumn<QString>("volume");    // empty: all
    QTest::addColumn<QString>("fileName");  // the Filename criterion, empty: off
    QTest::addColumn<QStringList>("hits");
    // Stands in the text columns a row leaves off. The test then does not touch the widgets of
    // that criterion at all, rather than typing an empty text into them.
    const QString no;
    // holiday.jpg is of 2021-03-15 itself and is found. The folder photos and notes.txt are older,
    // and notes.md has no time to compare.
    QTest::newRow("modified after: that day included")
        << "2021-03-15" << no << no << false << false << no << no << 0 << no << no
        << QStringList{"Alpha: holiday.jpg", "Alpha: report2021.pdf", "Beta: photos2",
                       "Beta: budget.xls"};
    // The folder photos is of 2020-06-01 and drops out, which leaves notes.txt of 2019. notes.md
    // shows that an unknown time does not count as a very old one.
    QTest::newRow("modified before: that day excluded, unknown times never")
        << no << "2020-06-01" << no << false << false << no << no << 0 << no << no
        << QStringList{"Alpha: notes.txt"};
    // Together the two dates make a range that holds its first day but not its last: photos2 is of
    // 2022-01-01 and stays out, report2021.pdf of the day before is in.
    QTest::newRow("between two dates")
        << "2020-01-01"
        << "2022-01-01" << no << false << false << no << no << 0 << no << no
        << QStringList{"Alpha: photos", "Alpha: holiday.jpg", "Alpha: report2021.pdf"};
    // The pattern is held against name and extension joined by the dot, so it finds both a .txt
    // and a .md file.
    QTest::newRow("whole name with wildcards")
        << no << no << "notes.*" << false << false << no << no << 0 << no << no
        << QStringList{"Alpha: notes.txt", "Beta: notes.md"};
    // The row also shows that a search without hits ends like the others: no message, a result
    // file without hit lines, and the results in view.
    QTest::newRow("wildcards match the whole name, not a part")
        << no << no << "note" << false << false << no << no << 0 << no << no << QStringList{};
    // Unlike a wildcard pattern, the expression may match a part: here it is the 2021.pdf at the
    // end of report2021.pdf.
    QTest::newRow("regular expression anywhere in the name")
        << no << no << "\\d{4}\\.pdf$" << true << false << no << no << 0 << no << no
        << QStringList{"Alpha: report2021.pdf"};
    QTest::newRow("folders only") << no << no << no << false << true << no << no << 0 << no << no
                                  << QStringList{"Alpha: photos", "Beta: photos2"};
    QTest::newRow("folders only with a whole name")
        << no << no << "*2" << false << true << no << no << 0 << no << no
        << QStringList{"Beta: photos2"};
    // notes.txt with 2000 bytes and budget.xls with 10 KB lie in the range. The 500 KB of
    // report2021.pdf are above it; the 100 bytes of notes.md and the folders with size 0 are
    // below.
    QTest::newRow("size between in KB")
        << no << no << no << false << false << "1"
        << "100" << 1 << no << no << QStringList{"Alpha: notes.txt", "Beta: budget.xls"};
    // A fraction is allowed, and an empty upper bound leaves that side open.
    QTest::newRow("size from in MB") << no << no << no << false << false << "1.5" << no << 2 << no
                                     << no << QStringList{"Alpha: holiday.jpg"};
    // notes.md has exactly 100 bytes, so the upper bound is included. Folders are stored with size
    // 0 and pass a search that sets no lower bound.
    QTest::newRow("size up to in bytes")
        << no << no << no << false << false << no << "100" << 0 << no << no
        << QStringList{"Alpha: photos", "Beta: photos2", "Beta: notes.md"};
    QTest::newRow("one volume alone") << no << no << no << false << true << no << no << 0 << "beta"
                                      << no << QStringList{"Beta: photos2"};
    // In the Filename criterion "note" is enough to find notes.txt, while as a whole name it finds
    // nothing. The volume keeps Beta's notes.md out.
    QTest::newRow("with the Filename criterion and a volume")
        << no << no << no << false << false << no << no << 0 << "alpha"
        << "note" << QStringList{"Alpha: notes.txt"};
}

void TestSearchWindowMore::eachCriterionFindsItsHits() {
    QFETCH(QString, after);
    QFETCH(QString, before);
    QFETCH(QString, wholeName);
    QFETCH(bool, regex);
    QFETCH(bool, foldersOnly);
    QFETCH(QString, sizeFrom);
    QFETCH(QString, sizeTo);
    QFETCH(int, unit);
    QFETCH(QString, volume);
    QFETCH(QString, fileName);
    QFETCH(QStringList, hits);
    Run run;
    SearchWindow& w = run.openFromMain();
    // refusals works on the same widgets without this view, so the clicks do not need it. It is
    // opened so that the last check sees the window go from here to the results.
    w.viewButton(SearchWindow::MoreView).click();
    if (!after.isEmpty()) {
        w.modifiedAfterCheck().click();
        w.modifiedAfter().setDate(QDate::fromString(after, Qt::ISODate));
    }
    if (!before.isEmpty()) {
        w.modifiedBeforeCheck().click();
        w.modifiedBefore().setDate(QDate::fromString(before, Qt::ISODate));
    }
    if (!wholeName.isEmpty()) {
        w.wholeNameCheck().click();
        w.wholeName().setText(wholeName);
        (regex ? w.regularExpression() : w.wildcards()).click();
    }
    if (foldersOnly)
        w.foldersOnly().click();
    // One bound is enough to switch the criterion on. Both texts are set, so the empty one reaches
    // the window as an open side.
    if (!sizeFrom.isEmpty() || !sizeTo.isEmpty()) {
        w.sizeCheck().click();
        w.sizeFrom().setText(sizeFrom);
        w.sizeTo().setText(sizeTo);
        w.sizeUnit().setCurrentIndex(unit);
    }
    if (!volume.isEmpty()) {
        // The list is searched by the volume's key, not by the name it shows. A result above 0
        // rules out both -1, not found, and the first entry.
        const int index = w.volume().findData(volume);
        QVERIFY(index > 0);
        w.volume().setCurrentIndex(index);
        // Qt sends activated() when a user picks an entry, but not for setCurrentIndex(), so the
        // test sends it itself.
        Q_EMIT w.volume().activated(index);
    }
    if (!fileName.isEmpty()) {
        w.check(1).click();
        w.text(1).setText(fileName);
    }
    // Find is there for the more criteria alone as for the four.
    QVERIFY(w.command1().isEnabled());
    // click() on a disabled button does nothing. Without the check before it, a row that expects
    // no hits could pass although no search had run.
    w.command1().click();
    // Compared before the hits, so that a refused search fails with the text of its message and
    // not just with an empty list.
    QCOMPARE(run.prompter.messages(), QStringList());
    QCOMPARE(listed(w), hits);
    // The result file holds the same hits, one line each.
    QCOMPARE(fileHits(run.resultPath()).size(), hits.size());
    // The results are shown, not the criteria.
    QCOMPARE(w.views().currentIndex(), int(SearchWindow::TextView));
}

void TestSearchWindowMore::refusals_data() {
    QTest::addColumn<QString>("wholeName");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("sizeFrom");
    QTest::addColumn<QString>("message");
    // Each row spoils one field and keeps the other valid, so the message can come from that field
    // alone. The test picks no unit; the KB in the size messages is what the window starts with.
    QTest::newRow("whole name empty") << "" << false << "1"
                                      << "Enter criteria for 'whole name'...";
    QTest::newRow("regular expression invalid")
        << "(" << true << "1"
        << "The regular expression cannot be searched for: ";
    QTest::newRow("size not a number") << "*" << false << "ten"
                                       << "Enter the size as a number of KB...";
    QTest::newRow("size negative") << "*" << false << "-2"
                                   << "Enter the size as a number of KB...";
}

void TestSearchWindowMore::refusals() {
    QFETCH(QString, wholeName);
    QFETCH(bool, regex);
    QFETCH(QString, sizeFrom);
    QFETCH(QString, message);
    Run run;
    SearchWindow& w = run.openFromMain();
    w.wholeNameCheck().click();
    w.wholeName().setText(wholeName);
    (regex ? w.regularExpression() : w.wildcards()).click();
    w.sizeCheck().click();
    w.sizeFrom().setText(sizeFrom);
    w.command1().click();
    QCOMPARE(run.prompter.messages().size(), 1);
    // Only the beginning is compared, because the message about an invalid expression goes on
    // after the colon.
    QVERIFY2(run.prompter.messages().front().startsWith(message),
             qPrintable(run.prompter.messages().front()));
    // The refusal comes before any result is written, and the busy state must not stay set, or the
    // program would go on as if a search were running.
    QVERIFY(!QFileInfo::exists(run.resultPath()));
    QVERIFY(!run.state().BusyFlag);
}

void TestSearchWindowMore::rememberedAcrossARestart() {
    Run run;
    {
        SearchWindow& w = run.openFromMain();
        w.modifiedAfterCheck().click();
        w.modifiedAfter().setDate(QDate(2020, 2, 3));
        w.modifiedBefore().setDate(QDate(2024, 5, 6));  // kept although off
        w.wholeNameCheck().click();
        w.wholeName().setText(QStringLiteral("^re.*[0-9]{4}"));
        w.regularExpression().click();
        w.foldersOnly().click();
        w.sizeCheck().click();
        w.sizeFrom().setText(QStringLiteral("2"));
        w.sizeTo().setText(QStringLiteral("7.5"));
        w.sizeUnit().setCurrentIndex(int(SizeUnit::GB));
        const int beta = w.volume().findData(QStringLiteral("beta"));
        w.volume().setCurrentIndex(beta);
        Q_EMIT w.volume().activated(beta);
        // close() tells whether the window accepted it. The criteria have to be in the settings
        // file afterwards, although no search was ever started here.
        QVERIFY(w.close());
    }
    // Read straight from the file, so a failure shows whether writing or reading went wrong. The
    // expression's special characters must come through unchanged.
    QCOMPARE(IniFile(settingsPathOf(run.state()))
                 .read(QStringLiteral("Search"), QStringLiteral("WholeName"))
                 .value_or(QString()),
             QStringLiteral("^re.*[0-9]{4}"));
    run.restart();
    SearchWindow& w = run.openFromMain();
    QVERIFY(w.modifiedAfterCheck().isChecked());
    QCOMPARE(w.modifiedAfter().date(), QDate(2020, 2, 3));
    // The date field follows its box: enabled here, and disabled further down where the box is off
    // but the date was kept.
    QVERIFY(w.modifiedAfter().isEnabled());
    QVERIFY(!w.modifiedBeforeCheck().isChecked());
    QCOMPARE(w.modifiedBefore().date(), QDate(2024, 5, 6));
    QVERIFY(!w.modifiedBefore().isEnabled());
    QVERIFY(w.wholeNameCheck().isChecked());
    QCOMPARE(w.wholeName().text(), QStringLiteral("^re.*[0-9]{4}"));
    QVERIFY(w.regularExpression().isChecked() && !w.wildcards().isChecked());
    QVERIFY(w.foldersOnly().isChecked());
    QVERIFY(w.sizeCheck().isChecked());
    QCOMPARE(w.sizeFrom().text(), QStringLiteral("2"));
    QCOMPARE(w.sizeTo().text(), QStringLiteral("7.5"));
    QCOMPARE(w.sizeUnit().currentText(), QStringLiteral("GB"));
    QCOMPARE(w.volume().currentData().toString(), QStringLiteral("beta"));
    QCOMPARE(w.volume().currentText(), QStringLiteral("Beta"));
    // Five narrow the search, the volume among them; Find is there for them.
    QCOMPARE(w.viewButton(SearchWindow::MoreView).text(), QStringLiteral("&More criteria (5)"));
    // None of the four was checked in this test, so what enables Find is the restored criteria
    // alone.
    QVERIFY(w.command1().isEnabled());
    // Clear unchecks them too, their values kept.
    w.command2().click();
    QVERIFY(!w.foldersOnly().isChecked() && !w.sizeCheck().isChecked());
    QCOMPARE(w.sizeTo().text(), QStringLiteral("7.5"));
    // Any box left checked would keep Find enabled, so this also covers modified after and whole
    // name, which are not asked for one by one.
    QVERIFY(!w.command1().isEnabled());
}

void TestSearchWindowMore::sortingAndCountsPerVolume() {
    Run run;
    SearchWindow& w = run.openFromMain();
    // The star matches every name, so all seven entries are listed, folders and the file without a
    // time among them.
    w.wholeNameCheck().click();
    w.wholeName().setText(QStringLiteral("*"));
    w.command1().click();
    // Listing order at first; each volume with its count.
    QCOMPARE(listed(w), (QStringList{"Alpha: photos", "Alpha: holiday.jpg", "Alpha: notes.txt",
                                     "Alpha: report2021.pdf", "Beta: photos2", "Beta: budget.xls",
                                     "Beta: notes.md"}));
    QCOMPARE(w.hitList().topLevelItem(0)->text(0), QStringLiteral("Alpha (4 found)"));
    QCOMPARE(w.hitList().topLevelItem(1)->text(0), QStringLiteral("Beta (3 found)"));
    QCOMPARE(w.summary().text(), QStringLiteral("7 found in 2 volumes"));
    QVERIFY(!w.summary().font().bold());
    QVERIFY(w.summary().toolTip().contains(QStringLiteral("Alpha: 4\nBeta: 3")));

    w.viewButton(SearchWindow::ListView).click();
    QHeaderView& header = *w.hitList().header();
    const auto clickHeading = [&](int column) {
        // A real mouse click a few pixels into the heading, at half its height, so the header's
        // own handling sets the column and direction. The positions are those of the viewport,
        // which is why the click goes there and not to the header.
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                          QPoint(header.sectionViewportPosition(column) + 4, header.height() / 2));
    };
    // Sorting works within a volume: Alpha's 0, 2000, 500 KB and 3 MB come first, then Beta's 0,
    // 100 and 10 KB. The order is by the number of bytes.
    clickHeading(1);  // Size, smallest first
    QCOMPARE(header.sortIndicatorSection(), 1);
    QCOMPARE(listed(w), (QStringList{"Alpha: photos", "Alpha: notes.txt", "Alpha: report2021.pdf",
                                     "Alpha: holiday.jpg", "Beta: photos2", "Beta: notes.md",
                                     "Beta: budget.xls"}));
    // The direction turns for the hits but not for the volumes: Alpha's largest is still first and
    // Beta's smallest last.
    clickHeading(1);  // then largest first
    QCOMPARE(listed(w).first(), QStringLiteral("Alpha: holiday.jpg"));
    QCOMPARE(listed(w).last(), QStringLiteral("Beta: photos2"));
    // Another column starts in ascending order again, although the one before was descending.
    clickHeading(2);  // Modified: unknown first, then oldest
    QCOMPARE(header.sortIndicatorSection(), 2);
    const QStringList byDate = listed(w);
    QCOMPARE(byDate.mid(0, 4), (QStringList{"Alpha: notes.txt", "Alpha: photos",
                                            "Alpha: holiday.jpg", "Alpha: report2021.pdf"}));
    QCOMPARE(byDate.mid(4), (QStringList{"Beta: notes.md", "Beta: photos2", "Beta: budget.xls"}));
    // The folder photos stands between notes.txt and report2021.pdf, so folders are not kept apart
    // from files.
    clickHeading(0);  // Name, in any case
    const QStringList byName = listed(w);
    QCOMPARE(byName.mid(0, 4), (QStringList{"Alpha: holiday.jpg", "Alpha: notes.txt",
                                            "Alpha: photos", "Alpha: report2021.pdf"}));
    // The next run keeps the order chosen.
    w.command1().click();
    // The second search fills the list anew in listing order, where photos comes first. Equality
    // with byName shows that the sorting was applied again.
    QCOMPARE(listed(w), byName);
}

void TestSearchWindowMore::theFourAloneSearchAsBefore_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::newRow("filename") << 1 << "o";
    QTest::newRow("extension") << 2 << "t";
    QTest::newRow("size") << 4 << "0.001";
    QTest::newRow("nothing found") << 1 << "zzz";
}

void TestSearchWindowMore::theFourAloneSearchAsBefore() {
    QFETCH(int, box);
    QFETCH(QString, text);
    Run run;
    SearchWindow& w = run.openFromMain();
    // More criteria with values but switched off change nothing.
    w.wholeName().setText(QStringLiteral("*.md"));
    w.sizeFrom().setText(QStringLiteral("5"));
    w.modifiedAfter().setDate(QDate(2022, 1, 1));
    w.check(box).click();
    w.text(box).setText(text);
    if (box == 4)
        w.option2(1).click();
    w.command1().click();
    QCOMPARE(run.prompter.messages(), QStringList());

    // The same criteria through the search core alone, into a file of its own.
    SearchRequest request;
    // The core gets the same database, volumes and header file as the window. Only the result file
    // differs, so neither run overwrites the other's and both can be compared.
    request.databasePath = run.state().DatabasePath;
    request.criteria = w.criteria();
    request.volumeTables = run.state().VolumeTables;
    request.options.resultFile = QDir(run.dir.path()).filePath(QStringLiteral("core.txt"));
    request.options.headerFile = inFolder(run.state().programFolder, kHeaderFile);
    // A prompter of its own keeps messages of this second run apart from those of the window.
    test::ScriptedPrompter prompter;
    NullProgress progress;
    const SearchResult core = searchCatalog(request, prompter, progress);
    QCOMPARE(int(core.status), int(SearchResult::Status::Completed));
    // The window's own additions must leave the file as the core writes it, to the last byte.
    QCOMPARE(bytesOf(run.resultPath()), bytesOf(request.options.resultFile));
    // The list holds the same hits in the same (listing) order.
    QStringList expected;
    for (const VolumeHits& v : core.volumes) {
        for (const SearchHit& h : v.hits) {
            QString name = QString::fromUtf8(h.name);
            // The name is put together as the list shows it: the dot appears only with an
            // extension that is not empty.
            if (h.hasExtension && !h.extension.isEmpty())
                name += QLatin1Char('.') + QString::fromUtf8(h.extension);
            expected << v.volumeName + QStringLiteral(": ") + name;
        }
    }
    QCOMPARE(listed(w), expected);
}

void TestSearchWindowMore::abortIsSaidAtTheTop() {
    Run run(2000);
    SearchWindow& w = run.openFromMain();
    int captions = 0;
    // The search runs inside the click on Find, so the abort has to come from within, through this
    // callback. Captions about other volumes are not counted, and the comparison with 10 presses
    // the button a single time.
    w.onCaption = [&](const QString& caption) {
        if (caption.startsWith(QLatin1String("Now searching Huge (")) && ++captions == 10)
            w.command3().click();
    };
    // "note" is how the descriptions of Huge's files begin, and the entries of Alpha and Beta are
    // built without one. That makes Huge the first and only volume in the list.
    w.check(3).click();
    w.text(3).setText(QStringLiteral("note"));
    w.command1().click();
    QVERIFY(w.summary().isVisible());
    // What was listed before the abort, said where the results begin, in bold.
    const int listed = w.hitList().topLevelItem(0)->childCount();
    // How far the search gets is not fixed, so the number is taken from the list and must lie
    // strictly inside. The summary and the result file are then held against it.
    QVERIFY(listed > 0 && listed < 2000);
    QCOMPARE(w.summary().text(),
             QStringLiteral("Search aborted by user: %1 of 2000 listed, 1 volume").arg(listed));
    QVERIFY(w.summary().font().bold());
    QCOMPARE(fileHits(run.resultPath()).size(), listed);
}

void TestSearchWindowMore::unitIsReadable() {
    Run run;
    SearchWindow& w = run.openFromMain();
    // The unit's letters stand out from its grey, the size criterion off or on.
    for (const bool on : {false, true}) {
        if (on)
            w.check(4).click();
        QCOMPARE(w.text(5).isEnabled(), on);
        // grab() paints the field as it would appear, so the test judges the drawn pixels and not
        // a palette entry.
        const QImage image = w.text(5).grab().toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        // 0 is black and 255 white. Letters in a grey close to their ground would leave no pixel
        // this dark; a failure prints the value found.
        QVERIFY2(darkest <= 100, qPrintable(QString::number(darkest)));
    }
}

void TestSearchWindowMore::accessKeysDoNotClash() {
    Run run;
    SearchWindow& w = run.openFromMain();
    QStringList keys;
    QStringList unkeyed;
    // Gives the letter after the first ampersand in lower case: "&Details" gives d. A text without
    // one, or with nothing after it, gives a null character.
    const auto key = [](const QString& text) {
        const int at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    QList<QWidget*> controls;
    // findChildren goes through all views, shown or not, so a letter has to be unique in the whole
    // window and not just in one view.
    for (auto* b : w.findChildren<QAbstractButton*>()) {
        // Captioned controls only (not the tab bar's arrows).
        if (!b->text().isEmpty())
            controls << b;
    }
    // A label's access key works only through its buddy, the widget it moves the focus to.
    for (auto* l : w.findChildren<QLabel*>())
        if (l->buddy() != nullptr)
            controls << l;
    for (QWidget* c : controls) {
        const QString text = qobject_cast<QAbstractButton*>(c) != nullptr
                                 ? qobject_cast<QAbstractButton*>(c)->text()
                                 : qobject_cast<QLabel*>(c)->text();
        const QChar k = key(text);
        if (k.isNull())
            unkeyed << text;
        else
            keys << QString(k);
    }
    // The four's boxes and options keep their captions as they are, without keys.
    QCOMPARE(unkeyed.size(), 6);
    QStringList unique = keys;
    unique.removeDuplicates();
    QCOMPARE(keys.size(), unique.size());
    QVERIFY(keys.contains(QStringLiteral("t")) && keys.contains(QStringLiteral("v")));
}

// The Details field finds a photo by its camera in any case, among volumes
// of which one has no details at all; remembered like the other criteria.
void TestSearchWindowMore::detailsFindAPhotoByCamera() {
    Run run;
    {
        // The details are written before the window opens, and the block closes this connection
        // before the search reads the table.
        Database db = Database::open(run.state().DatabasePath);
        MediaDetailsRows::ensureTable(db);
        MediaDetails canon;
        canon.make = QStringLiteral("Canon");
        canon.model = QStringLiteral("Canon EOS 80D");
        canon.taken = noon(2021, 3, 15);
        MediaDetailsRows::Writer(db, QStringLiteral("alpha")).put(3, canon);
        // An audio file whose artist contains EOS but not 80D. The longer text must leave it out
        // and the shorter one must find it, so the field is not limited to photos.
        MediaDetails song;
        song.kind = MediaDetails::Kind::Audio;
        song.artist = QStringLiteral("The EOS Singers");
        MediaDetailsRows::Writer(db, QStringLiteral("alpha")).put(4, song);
    }
    SearchWindow& w = run.openFromMain();
    w.viewButton(SearchWindow::MoreView).click();
    QCOMPARE(w.detailsCheck().text(), QStringLiteral("&Details"));
    QVERIFY(!w.details().isEnabled());
    w.detailsCheck().click();
    QVERIFY(w.details().isEnabled());
    QVERIFY(w.command1().isEnabled());
    w.details().setText(QStringLiteral("eos 80d"));
    QCOMPARE(w.viewButton(SearchWindow::MoreView).text(), QStringLiteral("&More criteria (1)"));
    w.command1().click();
    QCOMPARE(run.prompter.messages(), QStringList());
    QCOMPARE(listed(w), QStringList{QStringLiteral("Alpha: holiday.jpg")});
    // The search before has switched to the results, so the criteria are brought back first.
    w.viewButton(SearchWindow::MoreView).click();
    w.details().setText(QStringLiteral("EOS"));
    w.command1().click();
    QCOMPARE(listed(w), (QStringList{QStringLiteral("Alpha: holiday.jpg"),
                                     QStringLiteral("Alpha: notes.txt")}));
    // An empty text is refused with what to do.
    w.viewButton(SearchWindow::MoreView).click();
    // Blanks alone count as no text. The prompter had no message until now, so the list below
    // holds exactly this refusal.
    w.details().setText(QStringLiteral("  "));
    w.command1().click();
    QCOMPARE(run.prompter.messages(),
             QStringList{QStringLiteral("Enter criteria for 'details'...")});
    // Set after the last search and never searched for: closing the window is enough to have it
    // remembered.
    w.details().setText(QStringLiteral("80D"));
    w.close();
    run.restart();
    SearchWindow& again = run.openFromMain();
    QVERIFY(again.detailsCheck().isChecked());
    QCOMPARE(again.details().text(), QStringLiteral("80D"));
}

// The widgets need a QApplication, which this macro creates. The class is declared in this source
// file, so its moc output has to be included after it.
QTEST_MAIN(TestSearchWindowMore)
#include "test_search_window_more.moc"
