// The What Changed window from the main window's "changes" key: the selected
// volume and the folder of its connected medium found, the changes since its
// catalogue as a tree with their counts, a catalogue again that keeps the
// descriptions, a folder chosen for a medium not connected, and an abort.
#include "app/WhatChangedWiring.h"
#include "catalog/CatalogCommand.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/ui/WhatChangedWindow.h"
#include "shell/Startup.h"
#include "shell/ui/Shell.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/Progress.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

// Missing parent folders are made first, and WriteOnly empties a file that is already there, so a
// second call replaces its content. A QVERIFY that fails in here leaves only this helper: the test
// is marked as failed, but its next line still runs.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// One line in the format of /proc/self/mountinfo, with the folder as the mount point and ext4 on
// /dev/sdb1 as its source. That format writes a blank in a path as \040 and nothing is escaped
// here, so the folder must have no blanks in its path.
QByteArray mountLine(int id, const QString& folder) {
    return QByteArray::number(id) + " 28 8:17 / " + QFile::encodeName(folder) +
           " rw,relatime - ext4 /dev/sdb1 rw\n";
}

// "path: change | catalogued | now" of every row of the tree, parents first;
// a folder row that did not change itself has its path alone.
void rowsOf(const QTreeWidgetItem* item, const QString& parent, QStringList& out) {
    using W = WhatChangedWindow;
    // Top-level rows come with an empty parent, so each path starts with one slash: "/trip", then
    // "/trip/day2".
    const QString path = parent + QLatin1Char('/') + item->text(W::NameColumn);
    if (item->text(W::ChangeColumn).isEmpty()) {
        out << path;
    } else {
        out << QStringLiteral("%1: %2 | %3 | %4")
                   .arg(path, item->text(W::ChangeColumn), item->text(W::CataloguedColumn),
                        item->text(W::NowColumn));
    }
    for (int i = 0; i < item->childCount(); ++i)
        rowsOf(item->child(i), path, out);
}

// The rows keep the order of the tree, so a comparison with a list checks the sorting as well as
// the texts.
QStringList treeRows(QTreeWidget& tree) {
    QStringList out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        rowsOf(tree.topLevelItem(i), QString(), out);
    return out;
}

// Drops the dates: "5 bytes, 12/21/26 7:30 AM" -> "5 bytes".
QStringList withoutDates(QStringList rows) {
    // A match starts at a comma and a blank, must contain a digit, and cannot cross a "|", so each
    // column loses its own date. The lookahead leaves the separator in place: "5 bytes, 1/1/20 |
    // 12 bytes, 3/4/26" becomes "5 bytes | 12 bytes". A file name with a comma and a digit would
    // be cut too, so the tests use none.
    static const QRegularExpression date(QStringLiteral(", [^|]*\\d[^|]*?(?= \\||$)"));
    for (QString& r : rows)
        r.replace(date, QString());
    return rows;
}

// Noon reads 12:00:00 on a 12-hour and on a 24-hour clock, which the check of the Catalogued
// column relies on.
const QDateTime kKeptTime(QDate(2020, 1, 1), QTime(12, 0));

}  // namespace

// Each test works on a fresh temporary folder that holds the catalog, the mount table and the
// media. init() starts the main window on an empty catalog, catalogue() adds volumes behind its
// back, select() picks one, and open() presses the key and hands over the window whose buttons the
// test then clicks.
class TestWhatChangedWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The shell is built from the state and the prompter, and the main window from the shell and
    // the drives. Members are destroyed in reverse order, so this order of declaration takes the
    // users down before what they were given.
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<test::ScriptedPrompter> m_prompter;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<test::FakeDriveSystem> m_drives;
    std::unique_ptr<test::MainWindow> m_main;
    QString m_medium;

    QString at(const QString& rel) const { return m_dir->filePath(rel); }

    // The folder catalogued as a new volume, as `kadrix-cli catalog` does it.
    QString catalogue(const QString& folder, const QString& name) {
        const QString ini = settingsPathOf(*m_state);
        LinuxDriveSystem drives(ini);
        // The mapping comes before the request because the request names the drive by the mapped
        // letter, written as "X:".
        const FolderDrive mapped = mapFolderToDrive(drives, ini, folder);
        CatalogRequest r;
        r.databasePath = m_state->DatabasePath;
        r.dataFolder = m_state->dataFolder;
        r.settingsPath = ini;
        r.drive = QString(mapped.letter) + QLatin1Char(':');
        r.folder = folder;
        r.volumeName = name;
        NullProgress progress;
        const CatalogOutcome o = CatalogCommand::run(r, drives, *m_prompter, progress);
        // run() is not given the shell, so the test itself has to announce that the list of
        // volumes has changed.
        Q_EMIT m_shell->volumeListChanged();
        // An empty name stands for a run that did not complete, which is why the tests check the
        // result for emptiness.
        return o.end == CatalogOutcome::End::Completed ? o.tableName : QString();
    }
    // Reads the database file through a connection of its own, not what a window holds. "(no row)"
    // keeps a missing entry apart from one with an empty description. The table name cannot be a
    // bound value and is quoted instead; the entry name is bound.
    QString description(const QString& table, const QString& name) {
        Database db = Database::open(m_state->DatabasePath);
        Statement s = db.query(
            QStringLiteral("SELECT DESCRIPTION FROM %1 WHERE NAME = ?").arg(quoteIdentifier(table)),
            {name});
        return s.atEnd() ? QStringLiteral("(no row)") : s.toString(0);
    }
    // Selects the volume in the main window's list, as a click does.
    void select(const QString& table) {
        // The place in VolumeTables gives the node number: the first volume is node 2, the second
        // node 3. A change in how the tree numbers its nodes must be followed here.
        const auto& tables = m_state->VolumeTables;
        const auto found = std::find(tables.begin(), tables.end(), table);
        QVERIFY(found != tables.end());
        VolumeTree& tree = m_main->volumeTree();
        QTreeWidgetItem* node = tree.node(int(found - tables.begin()) + 2);
        // Making the item current moves the selection but is no click, so the click handler is
        // called as well.
        tree.setCurrentItem(node);
        tree.nodeClick(node);
    }
    // Pressing the key while the window is open gives the same window again, and the pointer is
    // null once it has closed.
    WhatChangedWindow* open() {
        m_main->buttonClick(QStringLiteral("changes"));
        return whatChangedWindow(*m_main);
    }

private Q_SLOTS:
    // A catalog with the volume "Photos" of a medium that is mounted.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_medium = at(QStringLiteral("PHOTOS"));
        writeFile(m_medium + QStringLiteral("/kept.txt"), "12345");
        // A date of its own, so that its change is seen whenever the test runs.
        QFile kept(m_medium + QStringLiteral("/kept.txt"));
        // ReadWrite keeps the five bytes already written, where WriteOnly would empty the file.
        // The file has to be open for its time to be set.
        QVERIFY(kept.open(QIODevice::ReadWrite));
        QVERIFY(kept.setFileTime(kKeptTime, QFileDevice::FileModificationTime));
        writeFile(m_medium + QStringLiteral("/old.txt"), "old");
        writeFile(m_medium + QStringLiteral("/trip/beach.jpg"), "sand");
        // The mount line is what makes this folder count as a connected medium. The folder
        // "elsewhere" of a later test gets no such line and is therefore shown as not connected.
        QVERIFY(test::useDriveFixture(at(QStringLiteral("system")), mountLine(40, m_medium)));
        m_state = std::make_unique<AppState>();
        test::prepareState(*m_state, *m_dir);
        m_prompter = std::make_unique<test::ScriptedPrompter>();
        m_shell = std::make_unique<Shell>(*m_state, *m_prompter);
        m_drives = std::make_unique<test::FakeDriveSystem>();
        m_drives->add('c', at(QStringLiteral("system")));
        m_main = std::make_unique<test::MainWindow>(*m_shell, *m_drives);
        QVERIFY(m_main->startUp());
        m_main->show();
    }
    // The window goes before the shell it was built on, and the folder last. The state, the
    // prompter and the drives stay until the next init() replaces them, when nothing uses them any
    // more.
    void cleanup() {
        m_main.reset();
        m_shell.reset();
        m_dir.reset();
    }

    void showsTheChangesAndCataloguesAgain() {
        const QString table = catalogue(m_medium, QStringLiteral("Photos"));
        QVERIFY(!table.isEmpty());
        // The second volume is needed at the end of the test, to see the open window follow a new
        // selection.
        QVERIFY(!catalogue(at(QStringLiteral("system")), QStringLiteral("Another")).isEmpty());
        {
            // The block closes this connection before the window reads the file. The entry is
            // stored as 'beach', without its extension.
            Database db = Database::open(m_state->DatabasePath);
            db.execute(QStringLiteral("UPDATE %1 SET DESCRIPTION = 'the first one' WHERE NAME = "
                                      "'beach'")
                           .arg(quoteIdentifier(table)));
        }
        writeFile(m_medium + QStringLiteral("/kept.txt"), "1234567890ab");
        QVERIFY(QFile::remove(m_medium + QStringLiteral("/old.txt")));
        writeFile(m_medium + QStringLiteral("/new.txt"), "new");
        writeFile(m_medium + QStringLiteral("/trip/day2/sea.jpg"), "water");
        select(table);

        WhatChangedWindow* w = open();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->volumeList().currentText(), QStringLiteral("Photos"));
        QCOMPARE(w->folderField().text(), m_medium);
        QCOMPARE(w->whereLabel().text(), QStringLiteral("Connected at ") + m_medium);
        QVERIFY(w->compareButton().isEnabled());

        w->compareButton().click();
        QVERIFY(w->lastResult().has_value());
        // Added are new.txt, the folder day2 and sea.jpg in it, so a new folder counts as an entry
        // of its own. The folder trip is not counted, although something beneath it changed.
        QCOMPARE(w->countsLabel().text(), QStringLiteral("3 added, 1 removed, 1 changed"));
        // The dates in the Now column depend on when the test runs, so they are cut off before
        // comparing. An added entry has an empty Catalogued cell, a removed one an empty Now cell.
        QCOMPARE(withoutDates(treeRows(w->changeTree())),
                 (QStringList{"/kept.txt: size and date | 5 bytes | 12 bytes",
                              "/new.txt: added |  | 3 bytes", "/old.txt: removed | 3 bytes | ",
                              "/trip", "/trip/day2: added |  | folder",
                              "/trip/day2/sea.jpg: added |  | 5 bytes"}));
        // The dates as the locale writes them.
        const QTreeWidgetItem* kept = w->changeTree().topLevelItem(0);
        // The item belongs to the tree and is gone once cataloguing again empties it, so its texts
        // are read before that.
        const QString before = kept->text(WhatChangedWindow::CataloguedColumn);
        QVERIFY2(before.startsWith(QStringLiteral("5 bytes, ") +
                                   QLocale().toString(kKeptTime.date(), QLocale::ShortFormat)),
                 qPrintable(before));
        QVERIFY2(before.contains(QStringLiteral("12:00:00")), qPrintable(before));
        QVERIFY(kept->text(WhatChangedWindow::NowColumn).startsWith(QStringLiteral("12 bytes, ")));
        QVERIFY(m_prompter->messages().isEmpty());

        QString catalogued;
        connect(m_shell.get(), &Shell::volumeCatalogued, this,
                [&](const QString& t) { catalogued = t; });
        // The click returns when the cataloguing is over, so the checks can follow at once. The
        // signal must carry the old table name: the volume is renewed in place, not added a second
        // time.
        w->againButton().click();
        QCOMPARE(catalogued, table);
        QCOMPARE(description(table, QStringLiteral("beach")), QStringLiteral("the first one"));
        QCOMPARE(w->countsLabel().text(), QStringLiteral("0 added, 0 removed, 0 changed"));
        QCOMPARE(w->changeTree().topLevelItemCount(), 0);
        QVERIFY2(w->statusLabel().text().startsWith(QStringLiteral("Catalogued \"Photos\"")),
                 qPrintable(w->statusLabel().text()));
        QVERIFY2(
            w->statusLabel().text().endsWith(QStringLiteral("The medium matches its catalogue.")),
            qPrintable(w->statusLabel().text()));
        QCOMPARE(w->volumeList().currentText(), QStringLiteral("Photos"));
        QCOMPARE(w->closeButton().text(), QStringLiteral("C&lose"));
        QVERIFY(!m_state->BusyFlag);
        QVERIFY(m_prompter->messages().isEmpty());

        // Asked for again with another volume selected: that one is chosen.
        select(m_state->VolumeTables[0] == table ? m_state->VolumeTables[1]
                                                 : m_state->VolumeTables[0]);
        // The window is reused, but the result of the volume shown before must not stay beside the
        // new name.
        QCOMPARE(open(), w);
        QCOMPARE(w->volumeList().currentText(), QStringLiteral("Another"));
        QVERIFY(!w->lastResult().has_value());
        QCOMPARE(w->changeTree().topLevelItemCount(), 0);
    }

    // A medium not connected: its folder is chosen; a folder of another
    // volume is said to be that volume, not compared.
    void aFolderChosenForAMediumNotConnected() {
        const QString copy = at(QStringLiteral("elsewhere"));
        writeFile(copy + QStringLiteral("/x.txt"), "x");
        const QString other = catalogue(copy, QStringLiteral("Elsewhere"));
        const QString table = catalogue(m_medium, QStringLiteral("Photos"));
        QVERIFY(!other.isEmpty() && !table.isEmpty());
        select(other);
        WhatChangedWindow* w = open();
        QVERIFY(w);
        QCOMPARE(w->volumeList().currentText(), QStringLiteral("Elsewhere"));
        QVERIFY(w->folderField().text().isEmpty());
        QCOMPARE(w->whereLabel().text(),
                 QStringLiteral("Not connected: choose the folder where its medium is mounted."));
        QVERIFY(!w->compareButton().isEnabled());
        QVERIFY(!w->againButton().isEnabled());

        // The answer is queued before the click, because the prompter is asked while the click is
        // being handled.
        m_prompter->fileAnswers.push_back(m_medium);
        w->browseButton().click();
        QCOMPARE(w->folderField().text(), m_medium);
        w->compareButton().click();
        QCOMPARE(m_prompter->messages(),
                 QStringList{QStringLiteral("The medium in %1 is the volume \"Photos\", not "
                                            "\"Elsewhere\".")
                                 .arg(m_medium)});
        QVERIFY(!w->lastResult().has_value());

        m_prompter->fileAnswers.push_back(copy);
        w->browseButton().click();
        // Written after the cataloguing, so it is the one entry the catalogue lacks, while x.txt
        // is unchanged and gets no row.
        writeFile(copy + QStringLiteral("/y.txt"), "y");
        w->compareButton().click();
        QCOMPARE(w->countsLabel().text(), QStringLiteral("1 added, 0 removed, 0 changed"));
        QCOMPARE(withoutDates(treeRows(w->changeTree())), QStringList{"/y.txt: added |  | 1 byte"});
    }

    // Busy while it compares: the main window's commands wait, the buttons
    // are off, and Abort ends the comparison without a result.
    void anAbortEndsTheComparison() {
        QVERIFY(!catalogue(m_medium, QStringLiteral("Photos")).isEmpty());
        WhatChangedWindow* w = open();
        QVERIFY(w);
        bool busy = false, buttonsOff = false;
        QString abortText;
        // The timer fires when events are next processed, which is inside the click on Compare
        // below. If the comparison handled no events, the lambda would run too late and busy would
        // still be false. The values are stored and checked afterwards, because a failed QVERIFY
        // in the lambda would leave only the lambda.
        QTimer::singleShot(0, w, [&] {
            busy = m_state->BusyFlag;
            buttonsOff = !w->compareButton().isEnabled() && !w->againButton().isEnabled() &&
                         !w->volumeList().isEnabled();
            abortText = w->closeButton().text();
            // Close and Abort are one button, and its text tells which of the two it does at the
            // moment.
            w->closeButton().click();
        });
        w->compareButton().click();
        QVERIFY(busy);
        QVERIFY(buttonsOff);
        QCOMPARE(abortText, QStringLiteral("&Abort"));
        QVERIFY(!w->lastResult().has_value());
        QCOMPARE(w->statusLabel().text(), QStringLiteral("Aborted by user..."));
        // Both flags have to be down again, or the next command would find the program busy or
        // already aborted.
        QVERIFY(!m_state->BusyFlag);
        QVERIFY(!m_state->AbortFlag);
        QVERIFY(w->isVisible());
        QVERIFY(w->compareButton().isEnabled());
        // Idle again: Close closes.
        w->closeButton().click();
        // The check is repeated while events are processed, so the window may also go some time
        // after the click.
        QTRY_VERIFY(whatChangedWindow(*m_main) == nullptr);
    }
};

// Widgets need a full QApplication, which this main function makes. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestWhatChangedWindow)
#include "test_what_changed_window.moc"
