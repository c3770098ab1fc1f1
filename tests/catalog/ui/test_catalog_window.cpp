/*
 * Drives the catalog window inside a running main window, clicking its buttons as a user would and
 * reading the outcome back from the database, the settings file, the volume tree and the recorded
 * prompts. Run builds that world: a fake drive e: with a small known tree, a scripted prompter,
 * and the application state that window and tests share. A catalogue run takes place inside the
 * click that starts it, so answers must be queued before the click, and the results can be checked
 * on the next line. To look at or act on a run halfway, a test hooks the caption changes, the
 * prompter's onShow or a timer.
 */
#include "catalog/LinuxDriveSystem.h"
#include "catalog/ui/CatalogWindow.h"
#include "catalog/ui/ExclusionsDialog.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "settings/ui/OptionsWindow.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/ArchiveRows.h"
#include "store/ContentHashes.h"
#include "store/Database.h"
#include "store/MediaDetails.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/ui/VolumesWindow.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <memory>

using namespace kadrix;

namespace {

// Both texts are expected word for word, the two spaces between the sentences included. They are
// what the prompter records when no name is given and when the user aborts.
const QString kNoName = QStringLiteral("No volume description entered.  Won't catalog volume.");
const QString kAborted = QStringLiteral("Aborted by user...");

// Makes the parent folders first, so a test can name a nested path at once, and truncates a file
// that is already there. QVERIFY in a helper returns from the helper alone: a failure is recorded,
// but by default the calling test runs on to its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A program run with a medium: the folder of drive e: holds a small tree.
struct Run {
    // Three separate folders: dir holds the settings file, the database and a run's temporary
    // listing, medium is what drive e: shows, and system is drive c:. Kept apart, the program's
    // own files are not counted among the files of the medium.
    QTemporaryDir dir;
    QTemporaryDir medium;
    QTemporaryDir system;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    // Members are destroyed in reverse order, so the main window goes first, then the shell it was
    // made from, and after them the drives, the prompter and the state those two were given.
    // Moving either pointer above these members would turn that round.
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;
    // Collects the captions in the order they come, over all the runs of one test. Nothing clears
    // it between runs, so a test that counts or indexes captions has to allow for the earlier
    // ones.
    QStringList captions;
    // Runs once when the run's caption becomes this text.
    QString actAt;
    // Held for one use. A test sets actAt and action before it starts the run; action can set both
    // again to catch a later caption of the same run.
    std::function<void()> action;

    // The Drive setting has to be in the settings file before the main window starts, because the
    // preselection of e: comes from it. A test that wants another drive changes
    // state.settings.Drive after the start and before it opens the catalog window.
    Run() {
        test::prepareState(state, dir);
        drives.add('c', system.path());
        drives.add('e', medium.path(), kDriveRemovable, QStringLiteral("PHOTOS"));
        // Picture i holds i bytes, so p0.jpg is empty and p39.jpg has 39, and none is a real JPEG.
        // With readme.txt and keep that makes 42 files, and with the root, pictures, empty and
        // deeper 4 folders: 46 rows. Many expected numbers below rest on this tree, so a file
        // added here changes them.
        for (int i = 0; i < 40; ++i)
            writeFile(medium.filePath(QStringLiteral("pictures/p%1.jpg").arg(i)),
                      QByteArray(i, 'x'));
        writeFile(medium.filePath(QStringLiteral("readme.txt")), "hello");
        writeFile(medium.filePath(QStringLiteral("empty/deeper/keep")), "k");
        QVERIFY(IniFile(inFolder(dir.path(), kSettingsFile))
                    .write(QStringLiteral("Environment"), QStringLiteral("Drive"),
                           QStringLiteral("e:")));
        shell = std::make_unique<Shell>(state, prompter);
        window = std::make_unique<test::MainWindow>(*shell, drives);
        QVERIFY(window->startUp());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens the window through the main window's button, as a user does, and hooks its captions.
    // The free function needs its namespace written out, since this member hides its name. Each
    // newly made window has to be opened through here if its captions are to be recorded and
    // action is to run. The reference is good until the window is closed, which destroys it.
    CatalogWindow& catalogWindow() {
        window->button(QStringLiteral("catalog"))->trigger();
        CatalogWindow* w = kadrix::catalogWindow(*window);
        w->driveWait = std::chrono::milliseconds(200);
        w->onCaption = [this, w](const QString& caption) {
            captions << caption;
            if (caption == actAt && action) {
                // Moved out and cleared before it is called, because the action may install its
                // successor. Called in place, it would overwrite the very function that is
                // running; cleared afterwards, the successor would be lost.
                auto act = std::move(action);
                action = nullptr;
                act();
            }
            (void)w;
        };
        return *w;
    }

    // Returns when the run has ended and leaves the window open, so a test fetches it afterwards
    // with kadrix::catalogWindow. The volume's name, if one is to be given, must already stand in
    // prompter.inputAnswers.
    void catalogue() {
        CatalogWindow& w = catalogWindow();
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
    }

    // Reads through a Database of its own, closed on return, so the answer is what the run stored
    // and not what a window remembers. A count gives one row even over an empty table, hence no
    // check for the end; indexName and indexDate below do need that check.
    [[nodiscard]] int indexRows() const {
        Database db = Database::open(state.DatabasePath);
        Statement s = db.query(QStringLiteral("SELECT count(*) FROM \"Index\""));
        return int(s.toInt64(0));
    }
    [[nodiscard]] QString indexName() const {
        Database db = Database::open(state.DatabasePath);
        Statement s = db.query(QStringLiteral("SELECT name FROM \"Index\""));
        return s.atEnd() ? QString() : s.toString(0);
    }
    // Joins the date and the two counts into one text, such as a date followed by /4/42. Compared
    // before and after a run, it shows whether the volume's row was touched at all; its tail alone
    // gives the folder and file counts. With several volumes it speaks for the first row returned.
    [[nodiscard]] QString indexDate() const {
        Database db = Database::open(state.DatabasePath);
        Statement s =
            db.query(QStringLiteral("SELECT date || '/' || dirs || '/' || files FROM \"Index\""));
        return s.atEnd() ? QString() : s.toString(0);
    }
    // A missing table gives -1, which keeps it apart from an empty one with 0. The table's name is
    // part of the statement's text and so goes through quoteIdentifier. A volume's table has one
    // row for each folder, the root included, and one for each file.
    [[nodiscard]] int volumeRows(const QString& table) const {
        Database db = Database::open(state.DatabasePath);
        if (!db.tableExists(table))
            return -1;
        Statement s =
            db.query(QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)));
        return int(s.toInt64(0));
    }
    // The run's own listing in the program folder, while there is one.
    [[nodiscard]] QStringList listings() const {
        // Looks at the files directly in the settings folder and not in folders below. The path is
        // needed as well as the fact: one test deletes the listing in mid-run to make the import
        // fail.
        QStringList paths;
        for (const QString& name :
             QDir(dir.path()).entryList({QStringLiteral("kadrix*.tmp")}, QDir::Files))
            paths << QDir(dir.path()).filePath(name);
        return paths;
    }
    [[nodiscard]] bool listingExists() const { return !listings().isEmpty(); }
};

// The window as its idle state shows it.
void verifyIdle(CatalogWindow& w, const AppState& state) {
    // Asks for the plain caption, so it does not fit the end of a run that left folders out or
    // could not read some; there the caption carries a count, and those tests compare the title
    // themselves.
    QCOMPARE(w.windowTitle(), QStringLiteral("Catalog disk"));
    QVERIFY(w.command1().isEnabled());
    QCOMPARE(w.command2().text(), QStringLiteral("C&lose"));
    QCOMPARE(w.progressBar1().value(), 0);
    // A maximum of 0 with a minimum of 0 is how Qt shows a bar without a measure, which the window
    // uses during the walk. A positive maximum shows that this mode has been left again.
    QVERIFY(w.progressBar1().maximum() > 0);
    QVERIFY(!state.BusyFlag);
    // An abort flag left standing would carry over to the next run, so idle means that both flags
    // are down.
    QVERIFY(!state.AbortFlag);
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace

// Qt Test calls the private slots one after another and runs a test once for each row of the slot
// of the same name ending in _data. The tests build their own folders, state and windows and share
// nothing but the default locale, so they can run singly and in any order.
class TestCatalogWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Set once before the first test. The expected texts write numbers with a decimal point, as in
    // 12.0gb, which must not depend on the locale of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Pins the window as it opens, before any run: its title, buttons and boxes, a fixed size, no
    // buttons in its title bar, and the list of drives.
    void controlsAndDrives() {
        Run run;
        CatalogWindow& w = run.catalogWindow();
        QCOMPARE(w.objectName(), QStringLiteral("fCatalog"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Catalog disk"));
        QVERIFY(w.isVisible());
        QVERIFY(!w.isModal());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(w.minimumSize(), w.maximumSize());  // fixed border
        QCOMPARE(w.check1().text(), QStringLiteral("Save Descriptions?"));
        QCOMPARE(w.check1().checkState(), Qt::Unchecked);
        QCOMPARE(w.command1().text(), QStringLiteral("&Catalog"));
        QCOMPARE(w.command2().text(), QStringLiteral("C&lose"));
        QCOMPARE(w.label1().text(), QStringLiteral("% Complete"));
        QCOMPARE(w.label1().alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(w.command2().cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(w.drive1().count(), 3);
        // The brackets hold the folder, then the label if there is one: c: was added without a
        // label and shows its path alone, e: shows its path and PHOTOS. The entry for another
        // folder comes last, which makes three entries for two drives.
        QCOMPARE(w.drive1().itemText(0), QStringLiteral("c: [%1]").arg(run.system.path()));
        QCOMPARE(w.drive1().itemText(1), QStringLiteral("e: [%1, PHOTOS]").arg(run.medium.path()));
        QCOMPARE(w.drive1().itemText(2), QStringLiteral("Other folder..."));
        // The Drive setting is preselected.
        QCOMPARE(w.drive1().currentIndex(), 1);
        QCOMPARE(run.shell->windows().fCatalog.data(), &w);
    }

    // "Hash file contents": off at first, remembered in the settings file as
    // soon as it is ticked, and a run with it ticked stores the hashes.
    void hashContentsBox() {
        Run run;
        {
            CatalogWindow& w = run.catalogWindow();
            QCOMPARE(w.check2().text(), QStringLiteral("Hash file contents"));
            QVERIFY(!w.check2().isChecked());
            w.check2().click();
            QVERIFY(w.check2().isChecked());
            // Read while the window is still open and before any run, which proves that the click
            // itself stores the setting, not closing the window or cataloguing.
            QCOMPARE(IniFile(run.shell->settingsPath())
                         .read(QStringLiteral("Environment"), QStringLiteral("HashContents")),
                     std::optional<QString>(QStringLiteral("1")));
            w.close();
        }
        // The closed window is still waiting for its deferred deletion, which Qt carries out from
        // an event loop. Sending that event here destroys it at once, so that the next opening
        // makes a new window and its ticked box shows that the setting was remembered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        QVERIFY(w.check2().isChecked());
        QVERIFY2(run.prompter.messages().isEmpty(), qPrintable(run.prompter.messages().join('|')));
        Database db = Database::open(run.state.DatabasePath);
        // 42 is every file of the tree, the empty p0.jpg among them; the marker file that the run
        // puts on the medium is not one of them.
        QCOMPARE(ContentHashes::hashedCount(db, run.state.VolumeTables.at(0)), 42);
        QVERIFY2(w.label2().toolTip().contains(QStringLiteral("hashed 42 files")),
                 qPrintable(w.label2().toolTip()));
    }

    // "Look inside archives": beside the hash box, off at first, remembered
    // as soon as it is ticked, and a run with it ticked looks inside (here a
    // damaged archive, marked with why it is not listed).
    void lookInsideArchivesBox() {
        Run run;
        // Has the extension of an archive but not the contents, so it must be written before the
        // run and must come out marked instead of being passed over.
        writeFile(run.medium.filePath(QStringLiteral("old.zip")), "no zip at all");
        {
            CatalogWindow& w = run.catalogWindow();
            QCOMPARE(w.check3().text(), QStringLiteral("Look inside archives"));
            QVERIFY(!w.check3().isChecked());
            // Same top edge, and left of the one beyond the right of the other: the two boxes
            // share a row.
            QCOMPARE(w.check3().geometry().top(), w.check2().geometry().top());
            QVERIFY(w.check3().geometry().left() > w.check2().geometry().right());
            w.check3().click();
            QCOMPARE(IniFile(run.shell->settingsPath())
                         .read(QStringLiteral("Environment"), QStringLiteral("LookInsideArchives")),
                     std::optional<QString>(QStringLiteral("1")));
            w.close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        QVERIFY(w.check3().isChecked());
        // The boxes are remembered one by one; ticking this one must not bring the hashing with
        // it.
        QVERIFY(!w.check2().isChecked());
        Database db = Database::open(run.state.DatabasePath);
        const auto marks = ArchiveRows::forVolume(db, run.state.VolumeTables.at(0));
        // One mark for 43 files: the others are no archives and get none. The mark says that the
        // contents are not listed, and its note gives the reason after a fixed beginning.
        QCOMPARE(marks.size(), std::size_t(1));
        QVERIFY(!marks.begin()->second.listed);
        QVERIFY2(marks.begin()->second.note.startsWith(QStringLiteral("not listed: ")),
                 qPrintable(marks.begin()->second.note));
    }

    // "Read photo and music details": beside the archives box, off at first,
    // remembered as soon as it is ticked, and a run with it ticked reads the
    // one real photo (the pictures that are no JPEG at all are ignored).
    void readDetailsBox() {
        Run run;
        test::ExifFields exif;
        exif.make = "Canon";
        exif.model = "Canon EOS 80D";
        exif.taken = "2024:06:01 14:03:22";
        exif.width = 64;
        exif.height = 48;
        // Goes among the forty pictures that have the same extension but hold nothing but the
        // letter x, or nothing at all. Of these 41 files one can yield details, which is the count
        // expected below.
        writeFile(run.medium.filePath(QStringLiteral("pictures/real.jpg")),
                  test::jpegWithExif(exif));
        {
            CatalogWindow& w = run.catalogWindow();
            QCOMPARE(w.check4().text(), QStringLiteral("Read photo and music details"));
            QVERIFY(!w.check4().isChecked());
            QVERIFY(w.check4().isVisible());
            w.check4().click();
            QCOMPARE(IniFile(run.shell->settingsPath())
                         .read(QStringLiteral("Environment"), QStringLiteral("ReadMediaDetails")),
                     std::optional<QString>(QStringLiteral("1")));
            w.close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        QVERIFY(w.check4().isChecked());
        QVERIFY(!w.check3().isChecked());
        QVERIFY2(run.prompter.messages().isEmpty(), qPrintable(run.prompter.messages().join('|')));
        Database db = Database::open(run.state.DatabasePath);
        QCOMPARE(MediaDetailsRows::countFor(db, run.state.VolumeTables.at(0)), 1);
        QVERIFY2(w.label2().toolTip().contains(QStringLiteral("read the details of 1 photo")),
                 qPrintable(w.label2().toolTip()));
        // Unticked, the next window opens without it.
        w.check4().click();
        // Unticking writes a 0 instead of removing the key, so the file tells a choice against it
        // from no choice made.
        QCOMPARE(IniFile(run.shell->settingsPath())
                     .read(QStringLiteral("Environment"), QStringLiteral("ReadMediaDetails")),
                 std::optional<QString>(QStringLiteral("0")));
    }

    // Drive c: stands at 0 in the list and e: at 1. The letter is matched without regard to case,
    // and one that is not listed falls back to the first entry.
    void drivePreselection_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("current");
        QTest::newRow("e:") << "e:" << 1;
        QTest::newRow("E: in upper case") << "E:" << 1;
        QTest::newRow("a letter not in the list") << "q:" << 0;
    }
    void drivePreselection() {
        QFETCH(QString, setting);
        QFETCH(int, current);
        Run run;
        // Set in the state and not in the file, since the program has already started, and before
        // the window is opened, since that is when the drive is selected.
        run.state.settings.Drive = setting;
        CatalogWindow& w = run.catalogWindow();
        QCOMPARE(w.drive1().currentIndex(), current);
    }

    // A first start (no Drive stored) never preselects the system's root.
    void firstStartPreselection() {
        // Builds its own program instead of using Run, because Run stores a Drive setting and a
        // first start is one without it. The three drives are the choices in question: c: is the
        // system, d: the user's home folder, and f: a removable medium.
        QTemporaryDir dir;
        QTemporaryDir system;
        QTemporaryDir stick;
        AppState state;
        test::prepareState(state, dir);
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        test::FakeDriveSystem drives;
        drives.add('c', system.path());
        drives.add('d', QDir::homePath());
        drives.add('f', stick.path(), kDriveRemovable);
        test::MainWindow main(shell, drives);
        QVERIFY(main.startUp());
        QVERIFY(!state.settings.DriveStored);
        main.showCatalogWindow();
        // The removable medium comes first.
        QCOMPARE(kadrix::catalogWindow(main)->drive1().currentData().toString(),
                 QStringLiteral("f:\\"));
        kadrix::catalogWindow(main)->close();
        // Waits until the closed window is really gone. The table of drives changes next, and the
        // selection is made on opening, so the second half needs a new window and not the old one
        // shown again.
        QTRY_VERIFY(kadrix::catalogWindow(main) == nullptr);

        // Without one, the letter of the home folder.
        drives.table.erase(QLatin1Char('f'));
        main.showCatalogWindow();
        QCOMPARE(kadrix::catalogWindow(main)->drive1().currentData().toString(),
                 QStringLiteral("d:\\"));
        QVERIFY(prompter.messages().isEmpty());
    }

    // Two runs from one window: the first on a drive whose folder is the root, where the question
    // is answered with no, the second on e:, where the question must not come. The no is queued
    // before the click, since the click does not return until the prompt has been answered.
    void theSystemDriveIsCataloguedOnlyWhenConfirmed() {
        Run run;
        run.drives.add('c', QStringLiteral("/"));
        run.state.settings.Drive = QStringLiteral("c:");
        CatalogWindow& w = run.catalogWindow();
        QCOMPARE(w.drive1().currentIndex(), 0);
        run.prompter.yesNoAnswers.push_back(false);
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.count(QStringLiteral("yesNo")), 1);
        QCOMPARE(run.prompter.shown.front().text,
                 QStringLiteral("Catalogue the whole system drive?"));
        // Declined: no name asked, no run, nothing written.
        QCOMPARE(run.prompter.count(QStringLiteral("input")), 0);
        // Not one caption was set, not even that of waiting for the drive, so the question comes
        // before any part of the run.
        QVERIFY(run.captions.isEmpty());
        QCOMPARE(run.indexRows(), 0);
        verifyIdle(w, run.state);

        // Any other drive is catalogued without the question.
        run.prompter.shown.clear();
        run.prompter.inputAnswers.push_back(QStringLiteral("Photos"));
        w.drive1().setCurrentIndex(1);
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.count(QStringLiteral("yesNo")), 0);
        QCOMPARE(run.indexRows(), 1);
    }

    void otherFolderMapsAFreeLetter() {
        QTemporaryDir dir;
        QTemporaryDir folder;
        writeFile(dir.filePath(QStringLiteral("mountinfo")), "");
        AppState state;
        test::prepareState(state, dir);
        // A drive chosen before: no first-start preselection maps a folder.
        QVERIFY(IniFile(inFolder(dir.path(), kSettingsFile))
                    .write(QStringLiteral("Environment"), QStringLiteral("Drive"),
                           QStringLiteral("c:")));
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        // The real Linux drive system, but reading its mounts and disks from the test's folder.
        // The mount list is empty and the other two folders do not exist, so the drives of the
        // machine that runs the test cannot appear in the list or take a letter.
        LinuxDriveSystem::Sources sources;
        sources.mountInfo = dir.filePath(QStringLiteral("mountinfo"));
        sources.sysRoot = dir.filePath(QStringLiteral("sys"));
        sources.diskById = dir.filePath(QStringLiteral("disk"));
        LinuxDriveSystem drives(shell.settingsPath(), sources);
        test::MainWindow main(shell, drives);
        QVERIFY(main.startUp());
        main.showCatalogWindow();
        CatalogWindow& w = *kadrix::catalogWindow(main);
        const int before = w.drive1().count();
        QCOMPARE(w.drive1().itemText(before - 1), CatalogWindow::kOtherFolder);

        // Cancelled: the list keeps its drive.
        prompter.fileAnswers.push_back(QString());
        const int current = w.drive1().currentIndex();
        w.drive1().setCurrentIndex(before - 1);
        // Qt emits activated when a user picks an entry, not when setCurrentIndex is called, so
        // the test sets the entry and then emits the signal. By then the box already stands on the
        // last entry; after a cancel the window has to go back to the drive chosen before it.
        Q_EMIT w.drive1().activated(before - 1);
        QCOMPARE(w.drive1().currentIndex(), current);

        prompter.fileAnswers.push_back(folder.path());
        w.drive1().setCurrentIndex(w.drive1().count() - 1);
        Q_EMIT w.drive1().activated(w.drive1().count() - 1);
        // One entry more, and it is d:, the first letter free after c:. The choice is also written
        // to the settings file, under the letter with the folder as its value.
        QCOMPARE(w.drive1().count(), before + 1);
        QVERIFY(
            w.drive1().currentText().startsWith(QStringLiteral("d: [%1]  ").arg(folder.path())));
        IniFile ini(shell.settingsPath());
        QCOMPARE(ini.readWhole(LinuxDriveSystem::kDrivesSection, QStringLiteral("d")).value_or(""),
                 folder.path());
        // The same folder again keeps its letter.
        prompter.fileAnswers.push_back(folder.path());
        // Goes back to c: first, so that the selection has to move again. Choosing the same folder
        // must then find d: once more: a second mapping would show as another entry in the count.
        w.drive1().setCurrentIndex(0);
        Q_EMIT w.drive1().activated(0);
        w.drive1().setCurrentIndex(w.drive1().count() - 1);
        Q_EMIT w.drive1().activated(w.drive1().count() - 1);
        QCOMPARE(w.drive1().count(), before + 1);
        QVERIFY(
            w.drive1().currentText().startsWith(QStringLiteral("d: [%1]  ").arg(folder.path())));
        QVERIFY(prompter.messages().isEmpty());
    }

    // The name prompt proposes the medium's label; a medium without one "Archive".
    void cancelledNameWritesNothing_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("labelled medium") << "PHOTOS"
                                         << "PHOTOS";
        QTest::newRow("no label") << ""
                                  << "Archive";
    }
    void cancelledNameWritesNothing() {
        QFETCH(QString, label);
        QFETCH(QString, proposed);
        Run run;
        // Changes the label in the fake's table before the window is opened. The name proposed
        // follows it, and an empty label gives the fixed word instead.
        run.drives.table[QLatin1Char('e')].label = label;
        QSignalSpy listChanged(run.shell.get(), &Shell::volumeListChanged);
        QSignalSpy catalogued(run.shell.get(), &Shell::volumeCatalogued);
        // No name is queued, so the prompt comes back without one, and the window must give up
        // with its message and write nothing.
        run.catalogue();
        // Nothing was catalogued, so nothing is announced.
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(catalogued.count(), 0);
        QCOMPARE(run.prompter.count(QStringLiteral("input")), 1);
        const auto& asked = run.prompter.shown.front();
        QCOMPARE(asked.text, QStringLiteral("Enter a descriptive name for this volume..."));
        QCOMPARE(asked.title, QStringLiteral("Volume Description"));
        QCOMPARE(asked.defaultText, proposed);
        QCOMPARE(run.prompter.messages(), QStringList{kNoName});
        QCOMPARE(run.prompter.shown.back().title, Prompter::kAppTitle);
        QCOMPARE(run.indexRows(), 0);
        QVERIFY(!run.listingExists());
        // One node is the tree's root alone; a catalogued volume would be the second.
        QCOMPARE(run.window->volumeTree().nodeCount(), 1);
        verifyIdle(*kadrix::catalogWindow(*run.window), run.state);
        // The two captions bracket the name prompt: the window has waited for the drive by then
        // but has not begun to walk it, so giving up here costs no reading of the medium.
        QVERIFY(run.captions.contains(QStringLiteral("Waiting for drive ready...")));
        QVERIFY(!run.captions.contains(QStringLiteral("Recursing drive tree...")));
    }

    // What could not be read is counted in the caption, until the next run.
    void unreadableFoldersInTheCaption() {
        // Permission bits do not keep root from reading a folder, so the failure this test needs
        // could not be produced.
        if (::geteuid() == 0)
            QSKIP("root reads every folder; runs in the unprivileged test pass");
        Run run;
        const QString closed = run.medium.filePath(QStringLiteral("closed"));
        writeFile(closed + QStringLiteral("/secret"), "s");
        QVERIFY(QFile::setPermissions(closed, QFileDevice::WriteOwner));
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        // Given back before the first check that could end the test, so that the temporary folder
        // can be removed whatever happens. The second run below needs it readable as well.
        QFile::setPermissions(
            closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(w.windowTitle(), QStringLiteral("Catalog disk - 1 folder could not be read"));
        QCOMPARE(run.captions.last(), w.windowTitle());
        // Readable again: the next run's end is the plain caption.
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        verifyIdle(w, run.state);
    }

    // The settings file's section Exclude: those folders are not catalogued,
    // and the caption counts them until the next run.
    void excludedFoldersInTheCaption() {
        Run run;
        // The two forms a pattern can take: deep* has no slash and catches empty/deeper below the
        // root, while /pictures starts with one and names a folder at the root itself. Both are
        // written before the window is opened.
        QVERIFY(IniFile(run.shell->settingsPath())
                    .write(QStringLiteral("Exclude"), QStringLiteral("Pattern1"),
                           QStringLiteral("deep*")));
        QVERIFY(IniFile(run.shell->settingsPath())
                    .write(QStringLiteral("Exclude"), QStringLiteral("Pattern2"),
                           QStringLiteral("/pictures")));
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        QCOMPARE(w.windowTitle(), QStringLiteral("Catalog disk - 2 folders left out"));
        QCOMPARE(run.captions.last(), w.windowTitle());
        Database db = Database::open(run.state.DatabasePath);
        const QString table =
            db.query(QStringLiteral("SELECT tablename FROM \"Index\"")).toString(0);
        // The root, empty and readme.txt (the marker left out): nothing of pictures or deeper.
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(table)))
                     .toInt64(0),
                 3);
        // The count of three alone could be right by accident with the wrong rows, so the two
        // folders are looked for by name too.
        QCOMPARE(db.query(QStringLiteral("SELECT count(*) FROM %1 WHERE NAME IN ('pictures', "
                                         "'deeper')")
                              .arg(quoteIdentifier(table)))
                     .toInt64(0),
                 0);
    }

    // The list typed in the window is the list the catalogue leaves out; a
    // pattern the glob check refuses is not taken, added or edited in place.
    void exclusionsTypedInTheWindow() {
        Run run;
        CatalogWindow& w = run.catalogWindow();
        QCOMPARE(w.exclusions(), QStringList{});
        QCOMPARE(w.label3().text(), QStringLiteral("Excluded folders: none"));
        QTest::mouseClick(&w.command3(), Qt::LeftButton);
        // The click returns with the dialog still open, so the test finds it among the window's
        // children and works on it while the window is there.
        auto* dialog = w.findChild<ExclusionsDialog*>();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        QTest::keyClicks(&dialog->patternEdit(), QStringLiteral("pictures"));
        QTest::mouseClick(&dialog->addButton(), Qt::LeftButton);
        QTest::keyClicks(&dialog->patternEdit(), QStringLiteral("[abc"));
        QTest::keyClick(&dialog->patternEdit(), Qt::Key_Return);
        QCOMPARE(dialog->refusal(),
                 QStringLiteral("The pattern \"[abc\" is refused: the [ at character 1 has no ] "
                                "to close it."));
        // Shows two rules at once. A refused text stays in the line so that it can be corrected,
        // and a pattern that was taken empties the line: otherwise the typed characters would have
        // been added behind pictures.
        QCOMPARE(dialog->patternEdit().text(), QStringLiteral("[abc"));
        dialog->patternEdit().setText(QStringLiteral("deep*"));
        QVERIFY(dialog->addPattern());
        QVERIFY(dialog->refusal().isEmpty());
        QCOMPARE(dialog->patterns(), (QStringList{"pictures", "deep*"}));
        // Edited in place: a refused text is put back, a sound one taken.
        dialog->list().item(1)->setText(QStringLiteral("deep\\"));
        // The literal holds one backslash, at the very end, with no character after it to quote.
        // An edit in the list has already replaced the old text when it is checked, so a refusal
        // has to restore deep* in the item.
        QCOMPARE(dialog->refusal(), QStringLiteral("The pattern \"deep\\\" is refused: the \\ at "
                                                   "its end quotes nothing."));
        QCOMPARE(dialog->list().item(1)->text(), QStringLiteral("deep*"));
        // The question mark stands for one character, so dee?er matches deeper with p in its
        // place. With /pictures added below, two folders are left out.
        dialog->list().item(1)->setText(QStringLiteral("dee?er"));
        QCOMPARE(dialog->patterns(), (QStringList{"pictures", "dee?er"}));
        dialog->list().setCurrentRow(0);
        QTest::mouseClick(&dialog->removeButton(), Qt::LeftButton);
        QCOMPARE(dialog->patterns(), QStringList{"dee?er"});
        dialog->patternEdit().setText(QStringLiteral("/pictures"));
        QVERIFY(dialog->addPattern());
        dialog->accept();
        QCOMPARE(w.exclusions(), (QStringList{"dee?er", "/pictures"}));
        QCOMPARE(w.label3().text(), QStringLiteral("Excluded folders: dee?er, /pictures"));

        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(w.windowTitle(), QStringLiteral("Catalog disk - 2 folders left out"));
        const QString table = run.state.VolumeTables.at(0);
        // The root, empty and readme.txt: nothing of pictures or deeper.
        QCOMPARE(run.volumeRows(table), 3);
        // Nothing was written to the default.
        QCOMPARE(readExcludePatterns(run.shell->settingsPath()), QStringList{});
    }

    // The options window's list is the default a first catalogue is offered;
    // saved with the options, the section's old keys taken over.
    void theDefaultFromTheOptionsIsOffered() {
        Run run;
        QVERIFY(saveExcludePatterns(run.shell->settingsPath(), {"cache", "pictures"}));
        run.window->button(QStringLiteral("options"))->trigger();
        OptionsWindow* options = kadrix::optionsWindow(*run.window);
        QVERIFY(options != nullptr);
        ExclusionsDialog* dialog = options->exclusionsClick();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->patterns(), (QStringList{"cache", "pictures"}));
        dialog->list().setCurrentRow(0);
        dialog->removeSelected();
        dialog->patternEdit().setText(QStringLiteral("[a"));
        // A refused pattern makes addPattern return false and leaves the list as it was, so accept
        // below hands over just pictures and empty.
        QVERIFY(!dialog->addPattern());
        dialog->patternEdit().setText(QStringLiteral("empty"));
        QVERIFY(dialog->addPattern());
        dialog->accept();
        // Only Save writes it.
        QCOMPARE(readExcludePatterns(run.shell->settingsPath()),
                 (QStringList{"cache", "pictures"}));
        QTest::mouseClick(&options->command1(), Qt::LeftButton);
        QCOMPARE(readExcludePatterns(run.shell->settingsPath()),
                 (QStringList{"pictures", "empty"}));

        CatalogWindow& w = run.catalogWindow();
        QCOMPARE(w.exclusions(), (QStringList{"pictures", "empty"}));
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        // Two, although three folders are absent: deeper lies within empty and goes with it
        // without being counted. The caption counts the folders left out by a pattern, not all
        // that lay beneath them.
        QCOMPARE(w.windowTitle(), QStringLiteral("Catalog disk - 2 folders left out"));
        // The root and readme.txt.
        QCOMPARE(run.volumeRows(run.state.VolumeTables.at(0)), 2);
    }

    // A volume's own list comes back when it is catalogued again, whatever
    // the default says by then; a medium not catalogued is offered the default.
    void aVolumesOwnListComesBack() {
        Run run;
        // Three different lists keep the sources apart in this test: empty is the first default,
        // pictures the list the volume is catalogued with, and deeper the later default. Whichever
        // list the window shows tells where it came from.
        QVERIFY(saveExcludePatterns(run.shell->settingsPath(), {"empty"}));
        CatalogWindow& w = run.catalogWindow();
        QCOMPARE(w.exclusions(), QStringList{"empty"});
        ExclusionsDialog* dialog = w.exclusionsClick();
        dialog->list().setCurrentRow(0);
        dialog->removeSelected();
        dialog->patternEdit().setText(QStringLiteral("pictures"));
        QVERIFY(dialog->addPattern());
        dialog->accept();
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        const QString table = run.state.VolumeTables.at(0);
        QCOMPARE(run.volumeRows(table), 1 + 2 + 2);  // root, empty, deeper, readme, keep
        QTest::mouseClick(&w.command2(), Qt::LeftButton);
        // The list is chosen when a window opens or its drive is changed, so the old window has to
        // be gone before the default is altered and a new one opened.
        QTRY_VERIFY(run.shell->windows().fCatalog.isNull());

        QVERIFY(saveExcludePatterns(run.shell->settingsPath(), {"deeper"}));
        CatalogWindow& again = run.catalogWindow();
        QCOMPARE(again.drive1().currentIndex(), 1);  // e:, the Drive setting
        QCOMPARE(again.exclusions(), QStringList{"pictures"});
        QVERIFY(again.label3().toolTip().contains(
            QStringLiteral("as this volume was last catalogued")));
        // Drive c: holds no catalogued volume: the default; back to e:, its own.
        again.drive1().setCurrentIndex(0);
        // The signal is emitted by hand, as setCurrentIndex does not send it; the exclusions
        // follow the drive when an entry is activated.
        Q_EMIT again.drive1().activated(0);
        QCOMPARE(again.exclusions(), QStringList{"deeper"});
        again.drive1().setCurrentIndex(1);
        Q_EMIT again.drive1().activated(1);
        QCOMPARE(again.exclusions(), QStringList{"pictures"});
        // One new file inside the folder left out and one outside it. The five rows become six, so
        // the volume's own list governs the second run as it did the first.
        writeFile(run.medium.filePath(QStringLiteral("pictures/new.jpg")), "n");
        writeFile(run.medium.filePath(QStringLiteral("new.txt")), "n");
        QTest::mouseClick(&again.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.count(QStringLiteral("input")), 1);  // the name asked once only
        QCOMPARE(run.volumeRows(table), 1 + 2 + 2 + 1);
        QCOMPARE(again.windowTitle(), QStringLiteral("Catalog disk - 1 folder left out"));
    }

    void catalogueThenAgain() {
        Run run;
        bool busyInImport = false;
        bool indicatorInWalk = false;
        QString abortCaption;
        QString walkButton;
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.actAt = QStringLiteral("Recursing drive tree...");
        // Two steps on one hook: called at the walk, the action looks at the window, then sets a
        // new caption and a new action for the import. The variables it writes are captured by
        // reference, which holds because the run ends within run.catalogue() below.
        run.action = [&] {
            CatalogWindow& w = *kadrix::catalogWindow(*run.window);
            // Both ends at 0 make Qt show a moving bar without a measure, since the size of the
            // tree is not known during the walk.
            indicatorInWalk = w.progressBar1().minimum() == 0 && w.progressBar1().maximum() == 0;
            walkButton = w.command2().text();
            run.actAt = QStringLiteral("Creating database...");
            run.action = [&] {
                busyInImport = run.state.BusyFlag;
                abortCaption = kadrix::catalogWindow(*run.window)->command2().text();
                QVERIFY(!kadrix::catalogWindow(*run.window)->command1().isEnabled());
                QCOMPARE(kadrix::catalogWindow(*run.window)->cursor().shape(), Qt::WaitCursor);
                QCOMPARE(run.window->cursor().shape(), Qt::WaitCursor);
            };
        };
        QSignalSpy listChanged(run.shell.get(), &Shell::volumeListChanged);
        QSignalSpy catalogued(run.shell.get(), &Shell::volumeCatalogued);
        run.catalogue();
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        QVERIFY2(run.prompter.messages().isEmpty(), qPrintable(run.prompter.messages().join('|')));
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(catalogued.count(), 1);
        // The signal carries the name of the volume's table, not the name the user typed.
        QCOMPARE(catalogued.at(0).at(0).toString(), run.state.VolumeTables.at(0));
        QVERIFY(indicatorInWalk);
        QCOMPARE(walkButton, QStringLiteral("&Abort"));
        QVERIFY(busyInImport);
        QCOMPARE(abortCaption, QStringLiteral("&Abort"));
        QCOMPARE(run.captions.mid(0, 2),
                 (QStringList{"Waiting for drive ready...", "Identifying volume..."}));
        QVERIFY(run.captions.contains(QStringLiteral("Creating database...")));
        QCOMPARE(run.captions.back(), QStringLiteral("Catalog disk"));
        verifyIdle(w, run.state);
        QVERIFY(!run.listingExists());
        QCOMPARE(run.indexRows(), 1);
        QCOMPARE(run.indexName(), QStringLiteral("Archive"));
        const QString table = run.state.VolumeTables.at(0);
        // Root, three folders, 40 pictures, readme and keep (the marker file left out).
        QCOMPARE(run.volumeRows(table), 1 + 3 + 40 + 2);
        VolumeTree& tree = run.window->volumeTree();
        // Nodes are numbered from 1, the root being the first, so the volume is node 2. Its
        // picture is a floppy while it is closed and becomes open once it is expanded.
        QCOMPARE(tree.nodeCount(), 2);
        QCOMPARE(tree.node(2)->text(0), QStringLiteral("Archive"));
        QCOMPARE(tree.pictureKey(2), QStringLiteral("floppy"));
        // No volume was open: the reload leaves nothing selected, the root neither.
        QCOMPARE(tree.selectedNode(), nullptr);
        QVERIFY(!tree.isNodeExpanded(2));

        // Again, with the volume open in the contents window: no name is asked,
        // the row is replaced, and the node is opened and selected again.
        tree.setNodeExpanded(2, true);
        // The second run is judged by its own prompts. The medium is known from the first run, so
        // no name may be asked, and the Index still has one row with the same name.
        run.prompter.shown.clear();
        writeFile(run.medium.filePath(QStringLiteral("new.txt")), "new");
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.count(QStringLiteral("input")), 0);
        QVERIFY(run.prompter.messages().isEmpty());
        QCOMPARE(run.indexRows(), 1);
        QCOMPARE(run.indexName(), QStringLiteral("Archive"));
        QCOMPARE(run.volumeRows(table), 1 + 3 + 40 + 2 + 1);  // the marker not among them
        QCOMPARE(tree.nodeCount(), 2);
        QVERIFY(tree.isNodeExpanded(2));
        QCOMPARE(tree.pictureKey(2), QStringLiteral("open"));
        QCOMPARE(tree.selectedNode(), tree.node(2));
        verifyIdle(w, run.state);
    }

    // Unticked "Save Descriptions?" over a catalogue that holds descriptions:
    // asked once before the run; Yes keeps them, No drops them, Cancel stops.
    void descriptionsAreAskedForBeforeTheyAreDropped_data() {
        QTest::addColumn<QString>("described");  // the names given a description
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("answer");  // Prompter::Answer
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("catalogued");
        // Goes as it stands into the IN list of an UPDATE, quotes included. Names are stored
        // without their extension, so readme stands for readme.txt; pictures is a folder, and
        // folders can have descriptions too.
        const QString two = QStringLiteral("'readme', 'pictures'");
        const QString askTwo =
            QStringLiteral("This volume's catalogue holds 2 descriptions. Keep them?");
        QTest::newRow("yes") << two << askTwo << int(Prompter::Answer::Yes) << 2 << true;
        QTest::newRow("no") << two << askTwo << int(Prompter::Answer::No) << 0 << true;
        QTest::newRow("cancel") << two << askTwo << int(Prompter::Answer::Cancel) << 2 << false;
        QTest::newRow("one, yes") << QStringLiteral("'readme'")
                                  << QStringLiteral(
                                         "This volume's catalogue holds 1 description. Keep it?")
                                  << int(Prompter::Answer::Yes) << 1 << true;
    }
    void descriptionsAreAskedForBeforeTheyAreDropped() {
        QFETCH(QString, described);
        QFETCH(QString, question);
        QFETCH(int, answer);
        QFETCH(int, kept);
        QFETCH(bool, catalogued);
        Run run;
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        QCOMPARE(run.indexRows(), 1);
        const QString table = run.state.VolumeTables.at(0);
        // Counts the rows with a description anew at each call, with a Database that is closed
        // again on return, so it can be asked before and after a run.
        const auto descriptions = [&] {
            Database db = Database::open(run.state.DatabasePath);
            Statement s = db.query(QStringLiteral("SELECT count(*) FROM %1 WHERE DESCRIPTION <> ''")
                                       .arg(quoteIdentifier(table)));
            return int(s.toInt64(0));
        };
        {
            Database db = Database::open(run.state.DatabasePath);
            db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = 'mine' WHERE NAME IN (%2)")
                           .arg(quoteIdentifier(table), described));
        }
        // The number of names is the number of commas plus one: 'readme', 'pictures' has one comma
        // and gives 2, 'readme' alone gives 1. It confirms that each name met one row before the
        // run is judged by it.
        QCOMPARE(descriptions(), int(described.count(QLatin1Char(','))) + 1);
        const int rowsBefore = run.volumeRows(table);
        // One file more on the medium tells whether a run went through: the table gains a row
        // after Yes and No, and stays as it was after Cancel.
        writeFile(run.medium.filePath(QStringLiteral("new.txt")), "new");
        run.prompter.shown.clear();
        run.prompter.yesNoCancelAnswers.push_back(Prompter::Answer(answer));
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        QCOMPARE(w.check1().checkState(), Qt::Unchecked);
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.count(QStringLiteral("yesNoCancel")), 1);
        QCOMPARE(run.prompter.shown.front().text, question);
        QCOMPARE(run.prompter.shown.front().title, QStringLiteral("KadrixPro"));
        QVERIFY2(run.prompter.messages().isEmpty(), qPrintable(run.prompter.messages().join('|')));
        QCOMPARE(descriptions(), kept);
        QCOMPARE(run.volumeRows(table), catalogued ? rowsBefore + 1 : rowsBefore);
        verifyIdle(w, run.state);

        // Ticked, nothing is asked and they are carried over.
        run.prompter.shown.clear();
        w.check1().setChecked(true);
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.count(QStringLiteral("yesNoCancel")), 0);
        // The same number holds in each case: after Yes and after Cancel the descriptions are
        // still there to be carried over, and after No there are none left to carry.
        QCOMPARE(descriptions(), kept);
    }

    // Another stick carrying the catalogued stick's marker, in the same drive:
    // the window asks what it is, and does as answered.
    void aCopiedMarkerIsAsked_data() {
        // Yes replaces the one volume, so its table changes; No adds a second volume and leaves
        // the first alone; Cancel leaves everything as it was.
        QTest::addColumn<int>("answer");  // Prompter::Answer
        QTest::addColumn<int>("volumes");
        QTest::addColumn<bool>("originalKept");  // its table and descriptions as they were
        QTest::newRow("yes: replace") << int(Prompter::Answer::Yes) << 1 << false;
        QTest::newRow("no: a new volume") << int(Prompter::Answer::No) << 2 << true;
        QTest::newRow("cancel") << int(Prompter::Answer::Cancel) << 1 << true;
    }

    void aCopiedMarkerIsAsked() {
        QFETCH(int, answer);
        QFETCH(int, volumes);
        QFETCH(bool, originalKept);
        Run run;
        run.prompter.inputAnswers.push_back(QStringLiteral("Holiday"));
        run.catalogue();
        QCOMPARE(run.indexRows(), 1);
        const QString table = run.state.VolumeTables.at(0);
        {
            Database db = Database::open(run.state.DatabasePath);
            db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = 'mine' WHERE NAME = 'readme'")
                           .arg(quoteIdentifier(table)));
        }
        // The copied stick gives far fewer rows than these 46: its root, work, plan.txt and
        // music.mp3 make 4. Comparing the count with this one therefore tells whether the first
        // volume was replaced.
        const int rowsBefore = run.volumeRows(table);
        QTemporaryDir copy;
        writeFile(copy.filePath(QStringLiteral("work/plan.txt")), "plan");
        writeFile(copy.filePath(QStringLiteral("music.mp3")), "mp3");
        const auto readFile = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray marker = readFile(run.medium.filePath(QStringLiteral("Kadrix.cat")));
        writeFile(copy.filePath(QStringLiteral("Kadrix.cat")), marker);
        // Same letter, other folder: for the window this is another stick put into the drive. The
        // marker copied onto it is that of the first, so the marker says Holiday while the
        // contents say otherwise.
        run.drives.table[QLatin1Char('e')].folder = copy.path();

        run.prompter.shown.clear();
        run.prompter.yesNoCancelAnswers.push_back(Prompter::Answer(answer));
        // Queued for all three answers, though No alone may use it. The count of input prompts
        // below shows that the others asked for no name.
        run.prompter.inputAnswers.push_back(QStringLiteral("Work stick"));
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        // Carried over, as a re-catalogue with the box ticked carries them.
        w.check1().setChecked(true);
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.count(QStringLiteral("yesNoCancel")), 1);
        const QString question = run.prompter.shown.front().text;
        QVERIFY2(question.startsWith(QStringLiteral(
                     "This medium carries the marker of the volume \"Holiday\", but it does "
                     "not look like it:\n\nRoot entries: 0 in common; only in the catalogue: "
                     "empty, pictures, readme.txt; only on this medium: music.mp3, work.\n")),
                 qPrintable(question));
        QVERIFY2(question.endsWith(QStringLiteral(
                     "\n\nYes: catalogue it as \"Holiday\", replacing that catalogue "
                     "(descriptions are kept as a new catalogue of the volume keeps them).\nNo: "
                     "catalogue it as a new volume of its own.\nCancel: catalogue nothing.")),
                 qPrintable(question));
        QCOMPARE(run.prompter.shown.front().title, QStringLiteral("KadrixPro"));
        // A new volume is named like any new one; the others are not asked a name.
        QCOMPARE(int(run.prompter.inputs().size()), answer == int(Prompter::Answer::No) ? 1 : 0);
        QCOMPARE(run.indexRows(), volumes);
        QCOMPARE(run.volumeRows(table) == rowsBefore, originalKept);
        // A stick catalogued as a volume of its own needs a marker of its own, or it would be
        // taken for Holiday again. After Yes it stands for Holiday, and after Cancel nothing may
        // be written, so in both cases the bytes stay the same.
        const bool markerKept = readFile(copy.filePath(QStringLiteral("Kadrix.cat"))) == marker;
        QCOMPARE(markerKept, answer != int(Prompter::Answer::No));
        verifyIdle(w, run.state);
    }

    void abortKeepsThePreviousCatalogue_data() {
        QTest::addColumn<QString>("phase");
        QTest::newRow("during the walk") << "Recursing drive tree...";
        QTest::newRow("during the import") << "Creating database...";
    }
    void abortKeepsThePreviousCatalogue() {
        QFETCH(QString, phase);
        Run run;
        run.prompter.inputAnswers.push_back(QStringLiteral("Holiday"));
        run.catalogue();
        QCOMPARE(run.indexRows(), 1);
        const QString table = run.state.VolumeTables.at(0);
        const int rows = run.volumeRows(table);
        // Date, folder count and file count in one text. Equal after the abort, it shows that the
        // volume's row was not rewritten, which the number of rows in its table could not show.
        const QString stamp = run.indexDate();
        QVERIFY(rows > 40);

        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        // Would add a row if the aborted run came through, and does add it in the run at the end,
        // which shows that the abort left the catalogue usable.
        writeFile(run.medium.filePath(QStringLiteral("more.txt")), "more");
        QString buttonAfterClick;
        bool busyAtClick = false;
        // The user presses "&Abort" while the run is busy: during the walk at
        // once, during the import once its progress bar runs.
        const bool inImport = phase == QLatin1String("Creating database...");
        QTimer poll;
        // An interval of 0 fires each time events are handled, which the run does while it works.
        // The click thus arrives in the midst of the run, as a user's would, and not from within
        // the caption hook.
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, &w, [&] {
            // The walk leaves the maximum at 0, so a positive one means that the import has begun
            // to measure its rows.
            if (inImport && w.progressBar1().maximum() <= 0)
                return;
            // Stopped before the click: another tick would press the same button again, and by
            // then it reads C&lose.
            poll.stop();
            // Taken before the click, while the run is certain not to have been told to stop;
            // after it the flag could already be down.
            busyAtClick = run.state.BusyFlag;
            QTest::mouseClick(&w.command2(), Qt::LeftButton);
            buttonAfterClick = w.command2().text();
        });
        run.actAt = phase;
        run.action = [&] { poll.start(); };
        run.prompter.shown.clear();
        QSignalSpy listChanged(run.shell.get(), &Shell::volumeListChanged);
        QSignalSpy catalogued(run.shell.get(), &Shell::volumeCatalogued);
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        // The list is reloaded after an abort, but no volume was catalogued.
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(catalogued.count(), 0);
        QVERIFY(busyAtClick);
        QCOMPARE(buttonAfterClick, QStringLiteral("C&lose"));
        QCOMPARE(run.prompter.messages(), QStringList{kAborted});
        // The previous catalogue is untouched and still listed.
        QCOMPARE(run.indexRows(), 1);
        QCOMPARE(run.volumeRows(table), rows);
        QCOMPARE(run.indexDate(), stamp);
        QCOMPARE(run.window->volumeTree().nodeCount(), 2);
        QCOMPARE(run.window->volumeTree().node(2)->text(0), QStringLiteral("Holiday"));
        verifyIdle(w, run.state);
        QVERIFY(w.isVisible());
        QVERIFY(!run.listingExists());
        // The abort is spent: the next run completes.
        run.prompter.shown.clear();
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QVERIFY(run.prompter.messages().isEmpty());
        QCOMPARE(run.volumeRows(table), rows + 1);
    }

    // Each medium's label, free and total space; a label is text, never markup.
    void drivesShowLabelAndSpace() {
        Run run;
        // Total first, then free. The expected text follows from dividing by 1024 and then by a
        // million: 12288000000 / 1024 is 12000000, shown as 12.0gb, and 31914983424 / 1024 is
        // 31166976, shown as 31.2gb.
        run.drives.table[QLatin1Char('e')].space = DiskSpace{31914983424, 12288000000};
        run.drives.table[QLatin1Char('e')].label = QStringLiteral("<b>SD</b>\nCARD");
        CatalogWindow& w = run.catalogWindow();
        QCOMPARE(w.drive1().currentIndex(), 1);
        // The tags stay in the text as typed, while the line break, which would split the entry,
        // becomes the replacement character U+FFFD.
        const QString text = QStringLiteral("e: [%1, <b>SD</b>\uFFFDCARD]  12.0gb free of 31.2gb")
                                 .arg(run.medium.path());
        QCOMPARE(w.drive1().itemText(1), text);
        // The tool tip, which Qt would read as markup, shows the same text.
        QCOMPARE(QTextDocumentFragment::fromHtml(w.drive1().toolTip()).toPlainText(), text);
    }

    // After 23 folders took d: to z:, a medium put in is listed all the same,
    // with its label, which the name prompt proposes.
    void mediumListedWhenFoldersTookEveryLetter() {
        QTemporaryDir dir;
        AppState state;
        test::prepareState(state, dir);
        IniFile ini(inFolder(dir.path(), kSettingsFile));
        QVERIFY(ini.write(QStringLiteral("Environment"), QStringLiteral("Drive"),
                          QStringLiteral("d:")));
        // Counts from d, so i = 22 gives z: with c: for the system no letter is left. The folders
        // are written straight into the settings file, as if each had been chosen earlier.
        for (int i = 0; i < 23; ++i) {
            const QString folder = dir.filePath(QStringLiteral("folder%1").arg(i));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(ini.write(LinuxDriveSystem::kDrivesSection, QString(QChar('d' + i)), folder));
        }
        const QString medium = dir.filePath(QStringLiteral("media/SDCARD01"));
        QVERIFY(QDir().mkpath(medium));
        // Two mounts in the format of Linux's mountinfo: the root, and a card mounted on a folder
        // of the test. The label does not come from here but from the link below, whose name is
        // the label and whose target is the card's device.
        writeFile(dir.filePath(QStringLiteral("mountinfo")),
                  "28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                  "90 28 179:1 / " +
                      QFile::encodeName(medium) + " rw - vfat /dev/mmcblk0p1 rw\n");
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("disk/by-label"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/mmcblk0p1"),
                            dir.filePath(QStringLiteral("disk/by-label/SDCARD01"))));
        test::ScriptedPrompter prompter;
        Shell shell(state, prompter);
        LinuxDriveSystem::Sources sources;
        sources.mountInfo = dir.filePath(QStringLiteral("mountinfo"));
        sources.sysRoot = dir.filePath(QStringLiteral("sys"));
        sources.diskById = dir.filePath(QStringLiteral("disk"));
        LinuxDriveSystem drives(shell.settingsPath(), sources);
        test::MainWindow main(shell, drives);
        QVERIFY(main.startUp());
        main.showCatalogWindow();
        CatalogWindow& w = *kadrix::catalogWindow(main);
        w.driveWait = std::chrono::milliseconds(200);
        // c:, 23 letters and "Other folder...".
        QCOMPARE(w.drive1().count(), 25);
        int found = -1;
        for (int i = 0; i < w.drive1().count(); ++i) {
            if (w.drive1().itemText(i).contains(medium))
                found = i;
        }
        QVERIFY2(found >= 0, "the medium is not listed");
        const QString text = w.drive1().itemText(found);
        // Skips the first character, the drive's letter: which one the medium gets is not part of
        // what is tested, so it was found by its path as well.
        QVERIFY2(text.mid(1).startsWith(QStringLiteral(": [%1, SDCARD01]  ").arg(medium)) &&
                     text.contains(QStringLiteral(" free of ")),
                 qPrintable(text));
        w.drive1().setCurrentIndex(found);
        // An empty name ends the run right after the prompt. What is wanted here is the name
        // proposed, which the prompter has recorded by then.
        prompter.inputAnswers.push_back(QString());
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(prompter.count(QStringLiteral("input")), 1);
        QCOMPARE(prompter.shown.front().defaultText, QStringLiteral("SDCARD01"));
    }

    // The end of a run says what it catalogued, in the window's status line.
    void successWordCountsWhatWasCatalogued() {
        Run run;
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        QVERIFY2(run.prompter.messages().isEmpty(), qPrintable(run.prompter.messages().join('|')));
        verifyIdle(w, run.state);
        // The root, pictures, empty and deeper; 40 pictures, readme and keep (not the marker).
        QVERIFY(run.indexDate().endsWith(QStringLiteral("/4/42")));
        // The time taken differs from run to run, so its form is matched: digits, a point, one
        // digit and s. The anchors at both ends rule out any further note behind it.
        const QRegularExpression done(
            QStringLiteral("^Catalogued \"Archive\": 4 folders, 42 files in \\d+\\.\\d s$"));
        QVERIFY2(done.match(w.label2().toolTip()).hasMatch(), qPrintable(w.label2().toolTip()));
        QCOMPARE(w.label2().text(), w.label2().toolTip());  // short enough to show whole
        QVERIFY(w.label2().isVisible());
        // The next run starts with an empty line and ends with its own word.
        writeFile(run.medium.filePath(QStringLiteral("one more.txt")), "1");
        // A value the window would not set, so the check for an empty line also fails if the
        // action was not called. It is called at the first caption of a run, when the last run's
        // word must already be gone.
        QString atStart = QStringLiteral("unset");
        run.actAt = QStringLiteral("Waiting for drive ready...");
        run.action = [&] { atStart = w.label2().text(); };
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(atStart, QString());
        QVERIFY(w.label2().toolTip().startsWith(
            QStringLiteral("Catalogued \"Archive\": 4 folders, 43 files in ")));
    }

    // A re-catalogue that leaves descriptions waiting says how many in the
    // status line, whole however narrow the line; one that leaves none says nothing of them.
    void statusLineCountsTheDescriptionsLeftWaiting_data() {
        QTest::addColumn<QStringList>("vanished");  // described files removed before the run
        QTest::addColumn<QString>("note");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one") << QStringList{"readme.txt"}
                             << ", 1 description left waiting (kadrix-cli orphans)";
        QTest::newRow("two") << QStringList{"readme.txt", "pictures/p3.jpg"}
                             << ", 2 descriptions left waiting (kadrix-cli orphans)";
    }
    void statusLineCountsTheDescriptionsLeftWaiting() {
        QFETCH(QStringList, vanished);
        QFETCH(QString, note);
        Run run;
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        run.catalogue();
        const QString table = run.state.VolumeTables.at(0);
        {
            Database db = Database::open(run.state.DatabasePath);
            // Three files are described, and p4 stays on the medium in every row. Its description
            // finds its file again, so those left waiting are exactly the files removed: none, one
            // or two.
            db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = 'mine' WHERE NAME IN "
                                      "('readme', 'p3', 'p4')")
                           .arg(quoteIdentifier(table)));
        }
        for (const QString& name : vanished)
            QVERIFY(QFile::remove(run.medium.filePath(name)));
        CatalogWindow& w = *kadrix::catalogWindow(*run.window);
        // Ticked, so the descriptions are carried over without a question; no answer is queued for
        // one.
        w.check1().setChecked(true);
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QVERIFY2(run.prompter.messages().isEmpty(), qPrintable(run.prompter.messages().join('|')));
        const QString text = w.label2().text();
        QVERIFY2(text.startsWith(QStringLiteral("Catalogued \"Archive\"")), qPrintable(text));
        if (note.isEmpty()) {
            QVERIFY2(!text.contains(QStringLiteral("waiting")), qPrintable(text));
        } else {
            // Label and tool tip must both end with the note, while the label must also fit its
            // width. If the line has to be shortened, it must therefore lose something between its
            // beginning and the note.
            QVERIFY2(text.endsWith(note), qPrintable(text));
            QVERIFY2(w.label2().toolTip().endsWith(note), qPrintable(w.label2().toolTip()));
            // The line shown fits the label.
            QVERIFY(w.label2().fontMetrics().horizontalAdvance(text) <= w.label2().width());
        }
    }

    // A first catalogue of a folder on a disk whose used bytes dwarf it: the
    // bar measures the folder's own entries, so it moves.
    void progressOfAFolderOnABigDisk() {
        Run run;
        // Total and free, so 3000000000000000 bytes are in use, against less than a thousand in
        // the tree's files. A bar measured against the used bytes would stand at 0 throughout.
        run.drives.table[QLatin1Char('e')].space = {4000000000000000, 1000000000000000};
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        int value = -1;
        int maximum = -1;
        QString found;
        CatalogWindow& w = run.catalogWindow();
        // Takes the place of the hook that run.catalogWindow() installed, so it has to record the
        // captions itself; actAt and action do nothing in this test.
        w.onCaption = [&](const QString& caption) {
            run.captions << caption;
            // The rows are in; the indexes and the commit follow.
            if (caption == QStringLiteral("Creating database...") &&
                run.captions.count(QStringLiteral("Recursing drive tree...")) == 2) {
                // The values are read during the run, because the bar is back at 0 when it ends.
                // They start at -1, so a run that does not reach this point fails the comparison
                // of the maximum.
                value = w.progressBar1().value();
                maximum = w.progressBar1().maximum();
                found = w.label2().toolTip();
            }
        };
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QVERIFY2(run.prompter.messages().isEmpty(), qPrintable(run.prompter.messages().join('|')));
        // The quick count of the folder counts the marker on the disk; the rows do not.
        QVERIFY2(maximum == 4 + 43 - 1 || maximum == 4 + 42 - 1,
                 qPrintable(QString::number(maximum)));
        QCOMPARE(value, maximum);
        // What the walk found, and where it was.
        QVERIFY2(found.startsWith(QStringLiteral("4 folders, 42 files: e:\\")), qPrintable(found));
        verifyIdle(w, run.state);
    }

    // "Aborted by user..." and a failed import's message come over the window
    // restored: "C&lose", the bar at 0, "Catalog disk", no longer busy.
    void endMessagesComeOverARestoredWindow_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("abort") << "abort" << kAborted;
        QTest::newRow("failed import") << "failure"
                                       << "Can't read the listing file";
    }
    void endMessagesComeOverARestoredWindow() {
        QFETCH(QString, end);
        QFETCH(QString, message);
        Run run;
        run.prompter.inputAnswers.push_back(QStringLiteral("Archive"));
        CatalogWindow& w = run.catalogWindow();
        // Caption, Command2, bar, Command1 enabled, BusyFlag, hourglass: as each
        // message is shown.
        QStringList states;
        // Called while a message is being shown, which is the moment in question: after the run
        // the window would look idle in any case. Other kinds of prompt, such as the one for the
        // name, are passed over.
        run.prompter.onShow = [&](const test::ScriptedPrompter::Shown& shown) {
            if (shown.kind != QLatin1String("message"))
                return;
            states << QStringLiteral("%1|%2|%3|%4|%5|%6")
                          .arg(w.windowTitle(), w.command2().text())
                          .arg(w.progressBar1().value())
                          .arg(w.command1().isEnabled())
                          .arg(run.state.BusyFlag)
                          .arg(w.cursor().shape() == Qt::WaitCursor);
        };
        run.actAt = QStringLiteral("Recursing drive tree...");
        run.action = [&] {
            if (end == QLatin1String("abort"))
                QTest::mouseClick(&w.command2(), Qt::LeftButton);
            else {
                // When the walk is announced the run has made its one listing. Removing it here
                // leaves the walk undisturbed but gives the import no file to read.
                QCOMPARE(run.listings().size(), 1);
                QVERIFY(QFile::remove(run.listings().front()));
            }
        };
        QTest::mouseClick(&w.command1(), Qt::LeftButton);
        QCOMPARE(run.prompter.messages().size(), 1);
        // Only the beginning is compared, so a failure's message may go on with details.
        QVERIFY2(run.prompter.messages().front().startsWith(message),
                 qPrintable(run.prompter.messages().front()));
        // Read by position: the plain caption, C&lose, the bar at 0, the start button enabled (1),
        // not busy (0), no hourglass (0). One entry also means that one message was shown.
        QCOMPARE(states, QStringList{QStringLiteral("Catalog disk|C&lose|0|1|0|0")});
        QCOMPARE(run.indexRows(), 0);
        QVERIFY(!run.listingExists());
        QCOMPARE(w.label2().text(), QString());
        verifyIdle(w, run.state);
    }

    void closeWhileIdleClosesAndShowsTheMainWindow() {
        Run run;
        CatalogWindow& w = run.catalogWindow();
        // A QPointer turns null when its object is destroyed, which makes the end of the window
        // visible; the plain reference must not be used after that.
        QPointer<CatalogWindow> guard(&w);
        // Hidden first, so that finding it visible afterwards is the work of the closing.
        run.window->hide();
        QTest::mouseClick(&w.command2(), Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());  // destroyed when closed
        QVERIFY(run.window->isVisible());
        QVERIFY(run.shell->windows().fCatalog.isNull());
        // Opening it again preselects the drive anew.
        run.state.settings.Drive = QStringLiteral("c:");
        CatalogWindow& again = run.catalogWindow();
        QCOMPARE(again.drive1().currentIndex(), 0);
    }

    void busyWindowRefusesToClose() {
        Run run;
        CatalogWindow& w = run.catalogWindow();
        // Raised by hand, with no run going on, to test the refusal by itself. A close request
        // while busy is turned into a request to abort: close() returns false, the window stays,
        // and AbortFlag is up for the run to see.
        run.state.BusyFlag = true;
        QVERIFY(!w.close());
        QVERIFY(run.state.AbortFlag);
        QVERIFY(w.isVisible());
        // Both flags go down again, as they would at the end of a run, so that the window is idle
        // when Run is taken apart.
        run.state.BusyFlag = false;
        run.state.AbortFlag = false;
    }
};

// Supplies main() with a QApplication and runs the slots of the class. The class is declared in a
// source file, so the code that moc generates for it has to be included below it.
QTEST_MAIN(TestCatalogWindow)
#include "test_catalog_window.moc"
