// "Verify Volume" and "Verification History" from the main window, on media
// catalogued with content hashes in folders of the test's own: bit rot found
// and listed, the history newest first, the last verification shown in the
// volume list, a run without hashes, an aborted run kept as partial, and the
// list of volumes due at start when the options ask for it.
#include "app/VerifyWiring.h"
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/VerifyReport.h"
#include "catalog/ui/VerificationHistoryWindow.h"
#include "catalog/ui/VerifyWindow.h"
#include "settings/VerifyReminder.h"
#include "shell/Paths.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "store/Progress.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/VolumeList.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kadrix;

namespace {

// Flips one byte in place and puts the file's times back: what bit rot does.
bool flipByte(const QString& path, qint64 at) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at))
        return false;
    char c = 0;
    if (!f.getChar(&c) || !f.seek(at) || !f.putChar(char(c ^ 0x01)))
        return false;
    f.close();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

QByteArray mountLine(int id, const QString& folder) {
    return QByteArray::number(id) + " 28 8:17 / " + QFile::encodeName(folder) +
           " rw,relatime - ext4 /dev/sdb1 rw\n";
}

// A program run over a data folder of the test's own; its media are folders
// below "media", catalogued before the main window starts.
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;

    Run() {
        test::prepareState(state, dir);
        QVERIFY(test::copyTemplate(databasePath()));
        QVERIFY(test::useDriveFixture(path("system")));
        shell = std::make_unique<Shell>(state, prompter);
    }
    ~Run() {
        // The windows go before the shell they refer to.
        window.reset();
    }
    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    void put(const QString& rel, const QByteArray& bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(path(rel)).path()));
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    bool catalogue(const QString& folder, const QString& name, bool hash) {
        LinuxDriveSystem system(path(kSettingsFile));
        const FolderDrive mapped = mapFolderToDrive(system, path(kSettingsFile), path(folder));
        if (!mapped.ok)
            return false;
        CatalogRequest request;
        request.databasePath = databasePath();
        request.dataFolder = dir.path();
        request.settingsPath = path(kSettingsFile);
        request.drive = QString(mapped.letter) + QLatin1Char(':');
        request.folder = path(folder);
        request.volumeName = name;
        request.hashing = hash ? CatalogRequest::Hashing::Hash : CatalogRequest::Hashing::None;
        test::ScriptedPrompter quiet;
        NullProgress progress;
        return CatalogCommand::run(request, system, quiet, progress).end ==
               CatalogOutcome::End::Completed;
    }
    [[nodiscard]] QString tableOf(const QString& name) const {
        Database db = Database::openForReading(databasePath());
        for (const VolumeListEntry& e : loadVolumeList(db, false)) {
            if (e.name == name)
                return e.tableName;
        }
        return {};
    }
    void mount(const QString& folder) {
        QVERIFY(test::useDriveFixture(path("system"), mountLine(40, path(folder))));
    }
    void start() {
        window = std::make_unique<test::MainWindow>(*shell, drives);
        QVERIFY(window->startUp());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Clicks the volume's node, as the user selects it.
    [[nodiscard]] int select(const QString& name) const {
        VolumeTree& tree = window->volumeTree();
        for (int i = 2; i <= tree.nodeCount(); ++i) {
            if (tree.node(i)->text(0) == name) {
                tree.setCurrentItem(tree.node(i));
                tree.node(i)->setSelected(true);
                tree.nodeClick(tree.node(i));
                return i;
            }
        }
        return 0;
    }
    [[nodiscard]] QLabel& panel3() const {
        auto* label = window->findChild<QLabel*>(QStringLiteral("Panel3"));
        Q_ASSERT(label != nullptr);
        return *label;
    }
    // The rows of a list, "column 0|column 1|...".
    static QStringList rows(const QTreeWidget& list) {
        QStringList out;
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list.columnCount(); ++c)
                cells << list.topLevelItem(i)->text(c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // "Verify Volume" on the selected volume, its folder given where asked.
    VerifyWindow* verify(const QString& folder = {}) {
        if (!folder.isEmpty())
            prompter.fileAnswers.push_back(path(folder));
        window->buttonClick(QStringLiteral("verify"));
        return verifyWindow(*window);
    }
};

}  // namespace

class TestVerifyWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A flipped byte with its date put back is listed as damaged; the history
    // shows each run, the newest first, and the list when it was.
    void bitRotIsListedWithItsHistory() {
        Run run;
        run.put("media/disk/Photos/a.jpg", QByteArray(5000, 'a'));
        run.put("media/disk/b.txt", "bravo");
        run.put("media/disk/c.txt", "charlie");
        run.put("media/disk/Photos/e.txt", "echo, renamed");
        QVERIFY(run.catalogue("media/disk", "Disk", true));
        QVERIFY(
            QFile::rename(run.path("media/disk/Photos/e.txt"), run.path("media/disk/e-moved.txt")));
        QVERIFY(flipByte(run.path("media/disk/Photos/a.jpg"), 1234));
        QVERIFY(QFile::remove(run.path("media/disk/c.txt")));
        run.put("media/disk/d.txt", "delta");
        run.start();
        const int node = run.select(QStringLiteral("Disk"));
        QVERIFY(node >= 2);
        // Never verified: no note, and the two status panels alone.
        QCOMPARE(run.window->volumeTree().noteAt(node), QString());
        QVERIFY(run.panel3().isHidden());

        VerifyWindow* verify = run.verify(QStringLiteral("media/disk"));
        QVERIFY(verify != nullptr);
        // Not connected: the folder was asked for, naming the volume.
        QCOMPARE(run.prompter.count(QStringLiteral("chooseFolder")), 1);
        QVERIFY(run.prompter.shown.back().title.contains(QStringLiteral("\"Disk\"")));
        QCOMPARE(verify->result().end, VerifyResult::End::Verified);
        QCOMPARE(Run::rows(verify->problemList()),
                 (QStringList{QStringLiteral("damaged|/Photos/a.jpg|"),
                              QStringLiteral("moved|/Photos/e.txt|-> /e-moved.txt"),
                              QStringLiteral("missing|/c.txt|"), QStringLiteral("new|/d.txt|")}));
        QCOMPARE(verify->countsLabel().text(),
                 QStringLiteral("1 damaged, 0 modified, 1 missing, 1 new, 0 unreadable, 1 moved"));
        const QString summary = verify->summaryLabel().text();
        QVERIFY2(summary.contains(QStringLiteral("4 of 4 files checked")), qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("Contents last checked: oldest ")),
                 qPrintable(summary));
        QVERIFY(!summary.contains(QStringLiteral("Contents were not checked")));
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(verify->closeButton().isEnabled());
        QVERIFY(!verify->abortButton().isVisible());

        // The list says when, and a third status panel.
        const std::int64_t first = verify->result().started;
        QCOMPARE(run.window->volumeTree().noteAt(node),
                 QStringLiteral("last verified ") + verifyTimeText(first));
        QCOMPARE(run.window->volumeTree().node(node)->toolTip(0),
                 QStringLiteral("last verified ") + verifyTimeText(first));
        QVERIFY(!run.panel3().isHidden());
        QCOMPARE(run.panel3().text(), QStringLiteral("verified ") + verifyTimeText(first).left(10));
        // The root's empty status hides it; a click on the volume shows it again.
        run.window->volumeTree().nodeClick(run.window->volumeTree().node(1));
        QVERIFY(run.panel3().isHidden());
        QCOMPARE(run.select(QStringLiteral("Disk")), node);
        QVERIFY(!run.panel3().isHidden());

        // A second run, with the file mended: the history lists it first.
        QVERIFY(flipByte(run.path("media/disk/Photos/a.jpg"), 1234));
        verify = run.verify(QStringLiteral("media/disk"));
        QVERIFY(verify != nullptr);
        QCOMPARE(verify->result().count(VerifyStatus::Damaged), 0);
        run.window->buttonClick(QStringLiteral("history"));
        VerificationHistoryWindow* history = verificationHistoryWindow(*run.window);
        QVERIFY(history != nullptr);
        QCOMPARE(history->windowTitle(), QStringLiteral("Verification History - Disk"));
        QCOMPARE(history->runs().size(), std::size_t(2));
        QVERIFY(history->runs()[0].id > history->runs()[1].id);
        QCOMPARE(history->runs()[0].id, verify->result().historyId);
        const QStringList runs = Run::rows(history->runList());
        QCOMPARE(runs.size(), 2);
        // Date|Ended|Files|MB read|Seconds|Damaged|Modified|Missing|New|Unreadable|Moved
        QVERIFY2(runs[1].startsWith(verifyTimeText(first) + QStringLiteral("|complete|4|")),
                 qPrintable(runs[1]));
        QVERIFY2(runs[1].endsWith(QStringLiteral("|1|0|1|1|0|1")), qPrintable(runs[1]));
        QVERIFY2(runs[0].endsWith(QStringLiteral("|0|0|1|1|0|1")), qPrintable(runs[0]));
        // The newest is selected; another shows its own problems.
        QCOMPARE(Run::rows(history->problemList()),
                 (QStringList{QStringLiteral("moved|/Photos/e.txt|-> /e-moved.txt"),
                              QStringLiteral("missing|/c.txt|"), QStringLiteral("new|/d.txt|")}));
        history->runList().setCurrentItem(history->runList().topLevelItem(1));
        QCOMPARE(Run::rows(history->problemList()),
                 (QStringList{QStringLiteral("damaged|/Photos/a.jpg|"),
                              QStringLiteral("moved|/Photos/e.txt|-> /e-moved.txt"),
                              QStringLiteral("missing|/c.txt|"), QStringLiteral("new|/d.txt|")}));
    }

    // A connected medium is found without asking; without stored hashes the
    // run says that the contents were not checked (and bit rot goes unseen).
    void withoutHashesContentsAreNotChecked() {
        Run run;
        run.put("media/plain2/a.txt", "alpha");
        QVERIFY(run.catalogue("media/plain2", "Unhashed", false));
        QVERIFY(flipByte(run.path("media/plain2/a.txt"), 2));
        run.mount(QStringLiteral("media/plain2"));
        run.start();
        QVERIFY(run.select(QStringLiteral("Unhashed")) >= 2);
        VerifyWindow* verify = run.verify();
        QVERIFY(verify != nullptr);
        QCOMPARE(run.prompter.count(QStringLiteral("chooseFolder")), 0);
        QVERIFY(verify->volumeLabel().text().contains(run.path("media/plain2")));
        QCOMPARE(verify->result().end, VerifyResult::End::Verified);
        QVERIFY(!verify->result().contentsChecked);
        QCOMPARE(verify->problemList().topLevelItemCount(), 0);
        const QString summary = verify->summaryLabel().text();
        QVERIFY2(summary.contains(QStringLiteral("Contents were not checked: the volume has no "
                                                 "stored hashes")),
                 qPrintable(summary));
        QVERIFY2(summary.contains(QStringLiteral("1 files never checked.")), qPrintable(summary));
        run.window->buttonClick(QStringLiteral("history"));
        VerificationHistoryWindow* history = verificationHistoryWindow(*run.window);
        QVERIFY(history != nullptr);
        QCOMPARE(history->runList().topLevelItem(0)->text(VerificationHistoryWindow::EndedColumn),
                 QStringLiteral("complete, contents not checked"));
    }

    // Abort while the contents are read: the run stops, its checks so far
    // are stored as a partial run, and the busy state is left.
    void abortLeavesAPartialRun() {
        Run run;
        // More files than a run reads before it looks at the abort again.
        for (int i = 0; i < 2300; ++i)
            run.put(QStringLiteral("media/big/f%1.bin").arg(i, 4, 10, QLatin1Char('0')),
                    QByteArray(64, char('a' + i % 26)));
        QVERIFY(run.catalogue("media/big", "Big", true));
        run.start();
        QVERIFY(run.select(QStringLiteral("Big")) >= 2);
        bool clicked = false;
        bool busyMeanwhile = false;
        // The verify window is made by the command: its bar is found when it moves.
        QMetaObject::Connection hook;
        run.prompter.onShow = [&](const test::ScriptedPrompter::Shown&) {
            QTimer::singleShot(0, [&] {
                VerifyWindow* w = verifyWindow(*run.window);
                if (w == nullptr)
                    return;
                hook = connect(&w->progressBar(), &QProgressBar::valueChanged, w, [&, w](int v) {
                    if (clicked || v <= 0 || !w->running())
                        return;
                    clicked = true;
                    busyMeanwhile = run.state.BusyFlag;
                    // The main window's commands wait meanwhile.
                    run.window->buttonClick(QStringLiteral("history"));
                    w->abortButton().click();
                });
            });
        };
        VerifyWindow* verify = run.verify(QStringLiteral("media/big"));
        QVERIFY(verify != nullptr);
        QVERIFY(clicked);
        QVERIFY(busyMeanwhile);
        QVERIFY(verificationHistoryWindow(*run.window) == nullptr);
        QVERIFY2(verify->result().end == VerifyResult::End::Interrupted,
                 qPrintable(verify->result().message));
        QVERIFY(verify->result().contentsLeft > 0);
        QVERIFY(verify->result().verified < 2300);
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(!run.state.AbortFlag);
        QVERIFY2(verify->summaryLabel().text().contains(QStringLiteral("Stopped by the user")),
                 qPrintable(verify->summaryLabel().text()));
        // An interrupted run is no verification for the list.
        QVERIFY(run.panel3().isHidden());
        QCOMPARE(run.window->volumeTree().noteAt(2), QString());
        run.window->buttonClick(QStringLiteral("history"));
        VerificationHistoryWindow* history = verificationHistoryWindow(*run.window);
        QVERIFY(history != nullptr);
        QCOMPARE(history->runs().size(), std::size_t(1));
        QCOMPARE(history->runs()[0].ended, QStringLiteral("interrupted"));
        QCOMPARE(history->runList().topLevelItem(0)->text(VerificationHistoryWindow::EndedColumn),
                 QStringLiteral("interrupted, partial"));
        QVERIFY(history->runList().topLevelItem(0)->font(0).italic());
    }

    // Closing the verify window during a run stops the run; the window goes
    // once the run has stored what it checked.
    void closingDuringARunStopsIt() {
        Run run;
        for (int i = 0; i < 2300; ++i)
            run.put(QStringLiteral("media/big/f%1.bin").arg(i, 4, 10, QLatin1Char('0')),
                    QByteArray(64, 'x'));
        QVERIFY(run.catalogue("media/big", "Big", true));
        run.start();
        QVERIFY(run.select(QStringLiteral("Big")) >= 2);
        QPointer<VerifyWindow> seen;
        run.prompter.onShow = [&](const test::ScriptedPrompter::Shown&) {
            QTimer::singleShot(0, [&] {
                seen = verifyWindow(*run.window);
                if (seen == nullptr)
                    return;
                connect(&seen->progressBar(), &QProgressBar::valueChanged, seen, [&](int v) {
                    if (v > 0 && seen && seen->running())
                        seen->close();
                });
            });
        };
        run.prompter.fileAnswers.push_back(run.path("media/big"));
        run.window->buttonClick(QStringLiteral("verify"));
        QVERIFY(!run.state.BusyFlag);
        QTRY_VERIFY(seen.isNull());
        run.window->buttonClick(QStringLiteral("history"));
        VerificationHistoryWindow* history = verificationHistoryWindow(*run.window);
        QVERIFY(history != nullptr);
        QCOMPARE(history->runs().size(), std::size_t(1));
        QCOMPARE(history->runs()[0].ended, QStringLiteral("interrupted"));
    }

    // Without a selected volume the commands say what they need.
    void commandsNeedASelectedVolume() {
        Run run;
        run.put("media/disk/a.txt", "alpha");
        QVERIFY(run.catalogue("media/disk", "Disk", true));
        run.start();
        run.window->buttonClick(QStringLiteral("verify"));
        run.window->buttonClick(QStringLiteral("history"));
        QCOMPARE(
            run.prompter.messages(),
            (QStringList{QStringLiteral("Select the volume to verify in the list first."),
                         QStringLiteral("Select the volume whose verifications to show in the list "
                                        "first.")}));
        QVERIFY(verifyWindow(*run.window) == nullptr);
        // A folder dialog cancelled verifies nothing.
        QVERIFY(run.select(QStringLiteral("Disk")) >= 2);
        run.window->buttonClick(QStringLiteral("verify"));
        QCOMPARE(run.prompter.count(QStringLiteral("chooseFolder")), 1);
        QVERIFY(verifyWindow(*run.window) == nullptr);
    }

    // The history window keeps the reminder in the settings file.
    void historyWindowKeepsTheReminder() {
        Run run;
        run.put("media/disk/a.txt", "alpha");
        QVERIFY(run.catalogue("media/disk", "Disk", true));
        run.start();
        QCOMPARE(readVerifyReminder(run.path(kSettingsFile)).atStart, false);
        QVERIFY(run.select(QStringLiteral("Disk")) >= 2);
        run.window->buttonClick(QStringLiteral("history"));
        VerificationHistoryWindow* history = verificationHistoryWindow(*run.window);
        QVERIFY(history != nullptr);
        QCOMPARE(history->infoLabel().text(), QStringLiteral("\"Disk\" was never verified."));
        QVERIFY(!history->reminder().isChecked());
        history->reminder().setChecked(true);
        history->reminderDays().setValue(7);
        const VerifyReminder stored = readVerifyReminder(run.path(kSettingsFile));
        QCOMPARE(stored.atStart, true);
        QCOMPARE(stored.days, 7);
        history->close();
        QTRY_VERIFY(verificationHistoryWindow(*run.window) == nullptr);
        run.window->buttonClick(QStringLiteral("history"));
        QVERIFY(verificationHistoryWindow(*run.window)->reminder().isChecked());
        QCOMPARE(verificationHistoryWindow(*run.window)->reminderDays().value(), 7);
    }

    // At start the volumes due are listed when the option is on, by the rule
    // of verify --due: never verified or last verified before the days.
    void dueVolumesAtStart_data() {
        QTest::addColumn<int>("option");  // -1: not in the settings file
        QTest::addColumn<bool>("listed");
        QTest::newRow("off by default") << -1 << false;
        QTest::newRow("off") << 0 << false;
        QTest::newRow("on") << 1 << true;
    }
    void dueVolumesAtStart() {
        QFETCH(int, option);
        QFETCH(bool, listed);
        Run run;
        run.put("media/disk/a.txt", "alpha");
        run.put("media/away/b.txt", "bravo");
        QVERIFY(run.catalogue("media/disk", "Disk", true));
        QVERIFY(run.catalogue("media/away", "Away", true));
        {
            // Disk was verified just now, by the command line's function.
            VerifyRequest request;
            request.databasePath = run.databasePath();
            request.tableName = run.tableOf(QStringLiteral("Disk"));
            request.folder = run.path("media/disk");
            NullProgress progress;
            QCOMPARE(VolumeVerify::run(request, progress).end, VerifyResult::End::Verified);
        }
        if (option >= 0)
            QVERIFY(saveVerifyReminder(run.path(kSettingsFile), {option == 1, 30}));
        run.start();
        QTest::qWait(50);
        QStringList due;
        for (const auto& shown : run.prompter.shown) {
            if (shown.title == QStringLiteral("Verification due"))
                due << shown.text;
        }
        if (!listed) {
            QVERIFY(due.isEmpty());
            return;
        }
        QCOMPARE(due,
                 QStringList{QStringLiteral("Volumes not verified for 30 days or never:\n\n"
                                            "Away: never verified\n\n"
                                            "Verify Volume checks the selected volume's medium.")});
    }
};

QTEST_MAIN(TestVerifyWindows)
#include "test_verify_windows.moc"
