// The at-risk window on a catalog whose hashes the core took from media of
// the test's own: its tree against the core's report, the count of copies
// and the volume chosen, the files never hashed apart, the abort, and the
// files opened on their media.
#include "app/AtRiskWiring.h"
#include "catalog/CatalogCommand.h"
#include "catalog/ContentIdentity.h"
#include "catalog/FolderDrive.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/ui/AtRiskWindow.h"
#include "shell/Paths.h"
#include "shell/TextHelpers.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "store/Progress.h"
#include "store/ReadTransaction.h"
#include "tests/support/DriveFixture.h"
#include "tests/support/FakeDriveSystem.h"
#include "tests/support/GuiFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "volumes/VolumeList.h"
#include "volumes/ui/VolumesWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace kadrix;

namespace {

QByteArray mountLine(int id, const QString& folder) {
    QByteArray point = QFile::encodeName(folder);
    point.replace(' ', "\\040");
    return QByteArray::number(id) + " 28 8:17 / " + point + " rw,relatime - ext4 /dev/sdb1 rw\n";
}

// Two media catalogued with hashes: a photo on both (renamed on the second),
// a file on each alone, and on the first a file catalogued later without
// hashing, so never hashed.
struct Run {
    QTemporaryDir dir;
    AppState state;
    test::ScriptedPrompter prompter;
    test::FakeDriveSystem drives;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<VolumesWindow> window;
    int shown = 0;  // runs ended and shown

    Run() {
        test::prepareState(state, dir);
        QVERIFY(test::copyTemplate(databasePath()));
        QVERIFY(test::useDriveFixture(path("system")));
        put("media/disk one/photos/IMG_1.JPG", QByteArray(6000, 'p'));
        put("media/disk one/only here.txt", "on the first disk alone");
        put("media/disk two/copy of IMG_1.JPG", QByteArray(6000, 'p'));
        put("media/disk two/second.txt", "on the second disk alone");
        QVERIFY(catalogue("media/disk one", "Disk One", CatalogRequest::Hashing::Hash));
        QVERIFY(catalogue("media/disk two", "Disk Two", CatalogRequest::Hashing::Hash));
        put("media/disk one/later.doc", "catalogued, never hashed");
        QVERIFY(catalogue("media/disk one", "Disk One", CatalogRequest::Hashing::None));
        shell = std::make_unique<Shell>(state, prompter);
    }
    [[nodiscard]] QString path(const QString& name) const { return dir.filePath(name); }
    [[nodiscard]] QString databasePath() const { return path(kDatabaseFile); }
    void put(const QString& rel, const QByteArray& bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(path(rel)).path()));
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    bool catalogue(const QString& folder, const QString& name, CatalogRequest::Hashing hashing) {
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
        request.hashing = hashing;
        test::ScriptedPrompter quiet;
        NullProgress progress;
        return CatalogCommand::run(request, system, quiet, progress).end ==
               CatalogOutcome::End::Completed;
    }
    void mount(const QString& folder) {
        QVERIFY(test::useDriveFixture(
            path("system"), folder.isEmpty() ? QByteArray() : mountLine(40, path(folder))));
    }
    // The window as the main window's "atrisk" command opens it, once its
    // first run is shown.
    AtRiskWindow* open() {
        window = std::make_unique<test::MainWindow>(*shell, drives);
        if (!window->startUp())
            return nullptr;
        window->show();
        window->buttonClick(QStringLiteral("atrisk"));
        AtRiskWindow* w = atRiskWindow(*window);
        if (w == nullptr)
            return nullptr;
        w->onShown = [this] { ++shown; };
        if (!QTest::qWaitFor([&] { return shown > 0; }, 5000))
            return nullptr;
        return w;
    }

    // The report as the core makes it, in the rows the window shows.
    [[nodiscard]] QStringList coreRows(int wanted, const QString& onlyTable = {}) const {
        Database db = Database::openForReading(databasePath());
        std::vector<QString> tables, names;
        for (const VolumeListEntry& v : loadVolumeList(db, false)) {
            tables.push_back(v.tableName);
            names.push_back(v.displayName);
        }
        CatalogContents c;
        {
            const ReadTransaction snapshot(db);
            c = loadCatalogContents(db, tables);
        }
        std::optional<std::uint32_t> only;
        for (std::uint32_t v = 0; v < tables.size(); ++v) {
            if (tables[v] == onlyTable)
                only = v;
        }
        const RiskReport r = atRisk(c, wanted, only);
        QStringList rows;
        const auto fileRow = [&](const QString& indent, const RiskFile& f) {
            const IdentifiedFile& file = c.files[f.file];
            return indent + QString::fromUtf8(file.path) + '|' + FormatSize(file.size) + '|' +
                   QString::number(f.copies) + '|' +
                   (f.basis == CopyBasis::Content ? "by content" : "by name and size");
        };
        for (const RiskGroup& g : riskGroups(c, r)) {
            rows << volumeRowText(names[g.total.volume], g.total);
            for (std::size_t i = g.atRiskBegin; i < g.atRiskEnd; ++i)
                rows << fileRow("  ", r.atRisk[i]);
            if (g.unknownCount() > 0)
                rows << "  " + unknownRowText(g.total);
            for (std::size_t i = g.unknownBegin; i < g.unknownEnd; ++i)
                rows << fileRow("    ", r.unknown[i]);
        }
        return rows;
    }
};

// The window's rows as it shows them, indented by depth.
QStringList shownRows(const AtRiskWindow& w) {
    const AtRiskModel& m = w.model();
    QStringList rows;
    std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent,
                                                                       const QString& indent) {
        for (int r = 0; r < m.rowCount(parent); ++r) {
            const QModelIndex at = m.index(r, 0, parent);
            QString row = indent + m.data(at, Qt::DisplayRole).toString();
            if (m.riskFileAt(at) != nullptr) {
                for (int c = 1; c < AtRiskModel::ColumnCount; ++c)
                    row += '|' + m.data(m.index(r, c, parent), Qt::DisplayRole).toString();
            }
            rows << row;
            walk(at, indent + "  ");
        }
    };
    walk({}, QString());
    return rows;
}

// The index of the file row whose path ends so.
QModelIndex fileRow(const AtRiskWindow& w, const QString& tail) {
    const AtRiskModel& m = w.model();
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) {
        for (int r = 0; r < m.rowCount(parent); ++r) {
            const QModelIndex at = m.index(r, 0, parent);
            if (m.riskFileAt(at) != nullptr &&
                m.data(at, Qt::DisplayRole).toString().endsWith(tail))
                return at;
            if (const QModelIndex below = find(at); below.isValid())
                return below;
        }
        return QModelIndex();
    };
    return find({});
}

// Stands in for the desktop: records the files it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

}  // namespace

class TestAtRiskWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The tree is the core's report, volume by volume; the count of copies
    // and the volume chosen count again.
    void showsTheCoresReport_data() {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<QString>("volume");  // a volume name; empty: all
        QTest::addColumn<QStringList>("atRisk");
        QTest::newRow("two copies")
            << 2 << QString() << QStringList{"/only here.txt", "/second.txt"};
        QTest::newRow("three copies") << 3 << QString()
                                      << QStringList{"/only here.txt", "/photos/IMG_1.JPG",
                                                     "/copy of IMG_1.JPG", "/second.txt"};
        QTest::newRow("the second disk, three copies")
            << 3 << QStringLiteral("Disk Two") << QStringList{"/copy of IMG_1.JPG", "/second.txt"};
        QTest::newRow("one copy") << 1 << QString() << QStringList{};
    }
    void showsTheCoresReport() {
        QFETCH(int, wanted);
        QFETCH(QString, volume);
        QFETCH(QStringList, atRisk);
        Run run;
        AtRiskWindow* w = run.open();
        QVERIFY(w != nullptr);
        QCOMPARE(w->windowTitle(), AtRiskWindow::kIdleCaption);
        QCOMPARE(w->copies().value(), 2);
        QCOMPARE(w->volume().count(), 3);  // every volume, and each
        QString table;
        if (!volume.isEmpty()) {
            const int at = w->volume().findText(volume);
            QVERIFY(at > 0);
            table = w->volume().itemData(at).toString();
            w->volume().setCurrentIndex(at);
        }
        w->copies().setValue(wanted);
        QCOMPARE(w->model().shown()->report.wanted, wanted);
        const QStringList rows = shownRows(*w);
        QCOMPARE(rows, run.coreRows(wanted, table));

        // What is at risk, by the media the test made: the files listed as
        // at risk and nothing else, the never hashed file apart.
        QStringList listed;
        QStringList unknown;
        for (const QString& row : rows) {
            if (row.startsWith("    "))
                unknown << row.trimmed().section('|', 0, 0);
            else if (row.startsWith("  /"))
                listed << row.trimmed().section('|', 0, 0);
        }
        QCOMPARE(listed, atRisk);
        const bool diskOneShown = volume.isEmpty();
        QCOMPARE(unknown, diskOneShown ? QStringList{"/later.doc"} : QStringList{});
        if (diskOneShown) {
            QVERIFY(rows.contains("  Unknown, never hashed: 1 file, " + FormatSize(24)));
            QVERIFY(rows.contains("    /later.doc|" + FormatSize(24) + "|1|by name and size"));
        }
        if (wanted == 2 && volume.isEmpty()) {
            QCOMPARE(rows.first(), "Disk One: 1 file, " + FormatSize(23) + " at risk");
            QCOMPARE(w->summary().text(), "2 files, " + FormatSize(47) +
                                              " at risk (on fewer than 2 volumes); 1 file unknown "
                                              "(never hashed).");
        }
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(run.prompter.messages().isEmpty());
    }

    // The abort button stops a run: nothing is listed, the busy state ends,
    // and the next run counts again.
    void abortListsNothing() {
        Run run;
        AtRiskWindow* w = run.open();
        QVERIFY(w != nullptr);
        QVERIFY(w->model().rowCount() > 0);
        QVERIFY(!w->abortButton().isEnabled());
        bool busyDuringRun = false;
        bool controlsOff = false;
        QTimer::singleShot(0, w, [&] {
            busyDuringRun = run.state.BusyFlag;
            controlsOff = !w->copies().isEnabled() && !w->volume().isEnabled() &&
                          !w->refreshButton().isEnabled() && w->abortButton().isEnabled() &&
                          w->windowTitle() == AtRiskWindow::kBusyCaption;
            w->abortButton().click();
        });
        w->refresh();
        QVERIFY(busyDuringRun);
        QVERIFY(controlsOff);
        QCOMPARE(w->model().rowCount(), 0);
        QCOMPARE(w->summary().text(), "Aborted: nothing is listed.  Refresh to count again.");
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(!run.state.AbortFlag);
        QVERIFY(w->copies().isEnabled() && !w->abortButton().isEnabled());
        QCOMPARE(w->windowTitle(), AtRiskWindow::kIdleCaption);
        w->refreshButton().click();
        QCOMPARE(shownRows(*w), run.coreRows(2));
        // Nothing starts while another command is busy.
        run.state.BusyFlag = true;
        const int before = run.shown;
        w->copies().setValue(3);
        QCOMPARE(run.shown, before);
        run.state.BusyFlag = false;
    }

    // Closing during a run stops it; the window goes once the run has
    // ended. A change told during a run is read after it.
    void closeAndChangeDuringARun() {
        Run run;
        AtRiskWindow* w = run.open();
        QVERIFY(w != nullptr);
        run.put("media/disk two/new.txt", "new on the second disk");
        QVERIFY(run.catalogue("media/disk two", "Disk Two", CatalogRequest::Hashing::Hash));
        int before = run.shown;
        QTimer::singleShot(0, w, [&] { Q_EMIT run.shell->volumeListChanged(); });
        w->copies().setValue(3);  // a count again, from the files read before
        QCOMPARE(run.shown, before + 1);
        QVERIFY(!shownRows(*w).join('\n').contains("/new.txt"));
        // The change is read once the run has ended.
        QVERIFY(QTest::qWaitFor([&] { return run.shown == before + 2; }, 5000));
        QCOMPARE(shownRows(*w), run.coreRows(3));
        QVERIFY(shownRows(*w).join('\n').contains("/new.txt"));

        const QPointer<AtRiskWindow> window(w);
        before = run.shown;
        QTimer::singleShot(0, w, [&] { w->close(); });
        w->refresh();
        QCOMPARE(run.shown, before + 1);
        QCOMPARE(w->summary().text(), "Aborted: nothing is listed.  Refresh to count again.");
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
        QVERIFY(!run.state.BusyFlag);
        QVERIFY(!run.state.AbortFlag);
        QCOMPARE(atRiskWindow(*run.window), nullptr);
    }

    // A catalogue run makes the window count again; a new file on its own
    // is at risk.
    void countsAgainWhenCatalogued() {
        Run run;
        AtRiskWindow* w = run.open();
        QVERIFY(w != nullptr);
        run.put("media/disk two/new.txt", "new on the second disk");
        QVERIFY(run.catalogue("media/disk two", "Disk Two", CatalogRequest::Hashing::Hash));
        const int before = run.shown;
        Q_EMIT run.shell->volumeListChanged();
        QCOMPARE(run.shown, before + 1);
        QVERIFY(shownRows(*w).contains("  /new.txt|" + FormatSize(22) + "|1|by content"));
        QCOMPARE(shownRows(*w), run.coreRows(2));
    }

    // Open File and Open Containing Folder: through the desktop when the
    // medium is connected, else the medium to insert is named.
    void openFileOnItsMedium() {
        Run run;
        run.mount("media/disk one");
        AtRiskWindow* w = run.open();
        QVERIFY(w != nullptr);
        UrlRecorder desktop;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        QVERIFY(w->tree().actions().contains(&w->openFileAction()));
        QVERIFY(w->tree().actions().contains(&w->openFolderAction()));
        QCOMPARE(w->tree().contextMenuPolicy(), Qt::ActionsContextMenu);
        QCOMPARE(w->openFileAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        QCOMPARE(w->openFolderAction().shortcut(),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
        QCOMPARE(w->openFolderAction().text(), "Open &Containing Folder");

        // A volume's heading is no file: nothing to open.
        w->tree().setCurrentIndex(w->model().index(0, 0));
        QVERIFY(!w->openFileAction().isEnabled());

        const QModelIndex only = fileRow(*w, "/only here.txt");
        QVERIFY(only.isValid());
        w->tree().setCurrentIndex(only);
        QVERIFY(w->openFileAction().isEnabled());
        w->openFileAction().trigger();
        w->openFolderAction().trigger();
        // The file never hashed opens as well: it is catalogued all the same.
        w->tree().setCurrentIndex(fileRow(*w, "/later.doc"));
        w->openFileAction().trigger();
        const QString disk = run.path("media/disk one");
        QCOMPARE(desktop.opened, (QStringList{disk + "/only here.txt", disk, disk + "/later.doc"}));
        QVERIFY(run.prompter.messages().isEmpty());

        // The second disk is not connected.
        w->tree().setCurrentIndex(fileRow(*w, "/second.txt"));
        w->openFileAction().trigger();
        QCOMPARE(run.prompter.messages(),
                 QStringList{"Insert the medium \"Disk Two\" to open its files."});
        QCOMPARE(desktop.opened.size(), 3);
    }
};

QTEST_MAIN(TestAtRiskWindow)
#include "test_at_risk_window.moc"
