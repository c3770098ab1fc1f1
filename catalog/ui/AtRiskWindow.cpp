/*
 * Shows the files held on too few volumes and lets the user recount, limit the count to one
 * volume, or open a file on its medium. run is the centre: it copies the inputs into a job, lets a
 * worker thread load and count, and keeps a nested event loop going until the thread is done, then
 * hands the result to the tree model. The loaded contents are kept, so a changed copy count or
 * volume needs no new reading unless m_stale is set. Since events arrive during a run, m_running
 * guards against a second one, and closing or rereading is put off until it ends.
 */
#include "catalog/ui/AtRiskWindow.h"

#include "settings/ui/WindowLayout.h"
#include "shell/TextHelpers.h"
#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/OpenOnMediumActions.h"
#include "shell/ui/Shell.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "store/ReadTransaction.h"
#include "store/StatementStop.h"
#include "volumes/VolumeList.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <thread>

namespace kadrix {

namespace {

// One run's inputs and what the worker thread made of them. The window
// waits for the thread before it reads the outputs.
struct RiskJob {
    QString databasePath;
    bool autoCap = false;
    std::shared_ptr<const CatalogContents> contents;  // none: read the catalogue
    std::vector<QString> names;
    // A file on fewer volumes than this is at risk: with 2, a file held on one volume only.
    int wanted = 2;
    QString volumeTable;  // empty: every volume

    // Set as the last step of a count, so it stays null when loading or counting throws.
    std::shared_ptr<AtRiskShown> shown;
    QString error;
    bool aborted = false;

    // Runs on the worker thread and must touch no widget. Exceptions derived from std::exception
    // end here as text, because one that left the thread's function would terminate the program.
    void work(const std::atomic<bool>& abort) {
        try {
            if (!contents) {
                Database db = Database::openForReading(databasePath);
                std::vector<QString> tables;
                names.clear();
                for (const VolumeListEntry& v : loadVolumeList(db, autoCap)) {
                    // Both lists grow together, so one position gives a volume's table and its
                    // name.
                    tables.push_back(v.tableName);
                    names.push_back(v.displayName);
                }
                // One snapshot: hashes and verifications of the same moment.
                const ReadTransaction snapshot(db);
                contents = std::make_shared<const CatalogContents>(
                    loadCatalogContents(db, tables, &abort));
            }
            // The report wants the volume's position, not its table name. If the chosen volume has
            // left the catalog, this stays unset and every volume is counted, which agrees with
            // fillVolumeChoice falling back to "All volumes".
            std::optional<std::uint32_t> only;
            for (std::uint32_t v = 0; v < contents->tables.size(); ++v) {
                if (contents->tables[v] == volumeTable)
                    only = v;
            }
            if (!abort.load()) {
                auto result = std::make_shared<AtRiskShown>();
                result->report = atRisk(*contents, wanted, only, &abort);
                result->groups = riskGroups(*contents, result->report);
                result->contents = contents;
                result->volumeNames = names;
                shown = std::move(result);
            }
        } catch (const DbError& e) {
            // A statement stopped by the abort surfaces as a DbError too; that is no failure to
            // report, and the aborted flag tells run about it.
            if (!stoppedOnRequest(e))
                error = plainMessage(e);
        } catch (const std::exception& e) {
            error = plainMessage(e);
        }
        // Read last, so an abort that arrives at any point of the work marks the whole job, even
        // if a result was already made.
        aborted = abort.load();
    }
};

// The at-risk figures are summed over the volumes of the report, while the unknown count is the
// length of its list.
QString summaryText(const RiskReport& r) {
    std::int64_t files = 0, bytes = 0;
    for (const RiskTotal& t : r.volumes) {
        files += t.files;
        bytes += t.bytes;
    }
    return QStringLiteral("%1, %2 at risk (on fewer than %3 volumes); %4 unknown (never hashed).")
        .arg(filesText(files), FormatSize(bytes))
        .arg(r.wanted)
        .arg(filesText(std::int64_t(r.unknown.size())));
}

}  // namespace

AtRiskWindow::AtRiskWindow(Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window), m_shell(shell) {
    setObjectName(QStringLiteral("fAtRisk"));
    // The window deletes itself once a close is accepted, which is why closeEvent refuses one
    // while run is still on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kIdleCaption);
    setWindowIcon(shell.artwork().windowIcon());
    const double dpi = logicalDpi(this);

    m_copies = new QSpinBox(this);
    m_copies->setObjectName(QStringLiteral("copies"));
    m_copies->setRange(1, 1000);
    m_copies->setValue(2);
    auto* copiesLabel = new QLabel(QStringLiteral("&Copies wanted:"), this);
    copiesLabel->setBuddy(m_copies);
    m_volume = new QComboBox(this);
    m_volume->setObjectName(QStringLiteral("volume"));
    // The item's data is the volume's table name, which run passes to the job; this entry carries
    // an empty one for all volumes.
    m_volume->addItem(QStringLiteral("All volumes"), QString());
    m_volume->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* volumeLabel = new QLabel(QStringLiteral("&Volume:"), this);
    volumeLabel->setBuddy(m_volume);
    m_refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_abort = new QPushButton(QStringLiteral("&Abort"), this);
    m_abort->setObjectName(QStringLiteral("abort"));
    m_abort->setEnabled(false);

    m_model = new AtRiskModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("files"));
    m_tree->setModel(m_model);
    // Rows of one height let the view skip the millions it does not show.
    m_tree->setUniformRowHeights(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The path column takes the spare width instead of the last one.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(AtRiskModel::PathColumn, QHeaderView::Stretch);
    m_tree->setColumnWidth(AtRiskModel::SizeColumn, twipsToPixels(1300, dpi));
    m_tree->setColumnWidth(AtRiskModel::CopiesColumn, twipsToPixels(900, dpi));
    m_tree->setColumnWidth(AtRiskModel::BasisColumn, twipsToPixels(1900, dpi));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);

    auto* controls = new QHBoxLayout;
    controls->addWidget(copiesLabel);
    controls->addWidget(m_copies);
    controls->addSpacing(twipsToPixels(240, dpi));
    controls->addWidget(volumeLabel);
    controls->addWidget(m_volume, 1);
    controls->addSpacing(twipsToPixels(240, dpi));
    controls->addWidget(m_refresh);
    controls->addWidget(m_abort);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_summary);

    // The file on its medium, when the medium is at hand.
    const OpenOnMediumActions open =
        addOpenOnMediumActions(*m_tree, *this, [this](bool folder) { openSelected(folder); });
    m_openFile = open.file;
    m_openFolder = open.folder;
    m_openFile->setEnabled(false);
    m_openFolder->setEnabled(false);
    // The selection model exists only once setModel has been called, so this must come after it.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &AtRiskWindow::updateOpenActions);
    // A reset clears the current row without a currentChanged signal, so the actions need this
    // second trigger.
    connect(m_model, &QAbstractItemModel::modelReset, this, &AtRiskWindow::updateOpenActions);

    m_animation = new AnimatedIcon(*this, shell, 30, AnimatedIcon::Role::Follows);

    connect(m_refresh, &QPushButton::clicked, this, &AtRiskWindow::refresh);
    connect(m_abort, &QPushButton::clicked, this, &AtRiskWindow::abortClick);
    // Connected after the starting values are set, so that building the window starts no count.
    connect(m_copies, &QSpinBox::valueChanged, this, &AtRiskWindow::recount);
    connect(m_volume, &QComboBox::currentIndexChanged, this, &AtRiskWindow::recount);

    resize(twipsToPixels(9600, dpi), twipsToPixels(6600, dpi));
}

AtRiskWindow::~AtRiskWindow() = default;

// An empty function is allowed and keeps the two open actions disabled.
void AtRiskWindow::setOpenOnMedium(
    std::function<void(const QString& tableName, std::int64_t indexKey, bool folder)> open) {
    m_openOnMedium = std::move(open);
    updateOpenActions();
}

void AtRiskWindow::refresh() {
    // Set before run, which may return at once when the program is busy; the next recount then
    // still reads the catalog.
    m_stale = true;
    run(true);
}

// With m_stale false, going from 2 to 3 copies only counts again over the contents in memory.
void AtRiskWindow::recount() {
    run(m_stale);
}

void AtRiskWindow::abortClick() {
    // The flag belongs to the shared state, so it is raised only for this window's own run.
    if (m_running)
        m_shell.state().AbortFlag = true;
}

void AtRiskWindow::catalogChanged() {
    m_stale = true;
    ++m_changes;
    // A hidden window keeps just the stale mark, and showEvent starts the reading.
    if (!isVisible())
        return;
    // A change during a run (another program wrote the catalog) is read
    // once the run has ended.
    if (m_running)
        m_rerun = true;
    else
        run(true);
}

// Changes the controls only; m_running itself is held by run.
void AtRiskWindow::setRunning(bool running) {
    m_copies->setEnabled(!running);
    m_volume->setEnabled(!running);
    m_refresh->setEnabled(!running);
    m_abort->setEnabled(running);
    setWindowTitle(running ? kBusyCaption : kIdleCaption);
    if (running) {
        m_openFile->setEnabled(false);
        m_openFolder->setEnabled(false);
    } else {
        updateOpenActions();
    }
}

// A request made while anything is busy is dropped, not queued; callers that need fresh data set
// m_stale first. With reload false the kept contents are used, or the catalog is read if there are
// none yet.
void AtRiskWindow::run(bool reload) {
    AppState& state = m_shell.state();
    if (state.BusyFlag || m_running)
        return;
    const QScopedValueRollback<bool> running(m_running, true);
    // The abort button acts from the first events the busy state lets run.
    setRunning(true);
    m_summary->setText(QString());
    BusyScope busy(m_shell);

    // Remembered to detect a catalogChanged that arrives while the events below are being served.
    const std::uint64_t changes = m_changes;
    RiskJob job;
    job.databasePath = state.DatabasePath;
    job.autoCap = state.settings.AutoCap;
    if (!reload && m_contents) {
        job.contents = m_contents;
        job.names = m_names;
    }
    // Widgets may be read on this thread only, so their values are copied before the worker
    // starts.
    job.wanted = m_copies->value();
    job.volumeTable = m_volume->currentData().toString();

    // The thread reads and counts; this one keeps the windows painted and
    // the abort button working until the thread says it is done.
    QEventLoop wait;
    {
        // The quit is queued to this thread, so a worker that finishes before exec begins does not
        // lose it. The block's end joins the thread, after which the job can be read without a
        // lock, and the loop outlives the thread that refers to it.
        const std::jthread worker([&job, &wait, &abort = state.AbortFlag] {
            job.work(abort);
            QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        wait.exec();
    }

    // After an abort or error the previous contents and stale mark stay, so a half-read catalog is
    // never kept.
    if (job.contents && job.error.isEmpty() && !job.aborted) {
        // Comparing pointers is enough: a recount hands back the same object, a reading makes a
        // new one.
        const bool volumesChanged = job.contents != m_contents;
        m_contents = job.contents;
        m_names = job.names;
        // If the counter was 4 at the start and is 5 now, the contents may predate the change and
        // stay stale.
        m_stale = m_changes != changes;
        if (volumesChanged)
            fillVolumeChoice();
    }
    // Tested before the result, since a stopped count may have left an incomplete report in
    // job.shown.
    if (job.aborted) {
        showResult(nullptr);
        m_summary->setText(QStringLiteral("Aborted: nothing is listed.  Refresh to count again."));
    } else if (!job.error.isEmpty()) {
        showResult(nullptr);
        m_summary->setText(QString());
    } else {
        showResult(job.shown);
    }
    // The controls and the busy state are released before the message below, which may wait for
    // the user.
    setRunning(false);
    busy.end();
    if (!job.error.isEmpty())
        m_shell.prompter().message(
            QStringLiteral("Cannot find the files at risk: %1").arg(job.error));
    if (onShown)
        onShown();
    // A close asked for during the run waited for the run to end.
    if (m_closeAfterRun) {
        // Queued because m_running stays true until this function returns, and closeEvent would
        // refuse a direct call. A pending close also outranks a pending reread.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (m_rerun) {
        m_rerun = false;
        // Queued for the same reason: a direct call would return at the m_running test.
        QMetaObject::invokeMethod(
            this, [this] { run(true); }, Qt::QueuedConnection);
    }
}

void AtRiskWindow::showResult(std::shared_ptr<const AtRiskShown> shown) {
    // Must come first: the reset makes the view forget its spans and expanded rows, which are then
    // set anew below.
    m_model->show(shown);
    if (!shown)
        return;
    // The headings read across the row; the files below them. The unknown
    // stay folded under their heading: in a catalog that never hashed they
    // are every file, and would bury the files at risk.
    for (int g = 0; g < m_model->rowCount(); ++g) {
        const QModelIndex volume = m_model->index(g, 0);
        m_tree->setFirstColumnSpanned(g, QModelIndex(), true);
        // The unknown heading, if there is one, is the last row: 3 files at risk and a heading
        // make 4 rows, with the heading at row 3.
        const int rows = m_model->rowCount(volume);
        if (rows > 0 && m_model->kindOf(m_model->index(rows - 1, 0, volume)) ==
                            AtRiskModel::Kind::UnknownHeading)
            m_tree->setFirstColumnSpanned(rows - 1, volume, true);
    }
    // Depth 0 opens the volume rows and nothing beneath them.
    m_tree->expandToDepth(0);
    if (shown->groups.empty()) {
        m_summary->setText(
            QStringLiteral("No file is held on fewer than %1 volumes, and none is unknown.")
                .arg(shown->report.wanted));
    } else {
        m_summary->setText(summaryText(shown->report));
    }
    if (const QString missing = missingVolumesText(*shown->contents); !missing.isEmpty())
        m_summary->setText(m_summary->text() + QLatin1Char(' ') + missing);
}

// Rebuilds the list and finds the earlier choice by table name, since its position may have moved.
void AtRiskWindow::fillVolumeChoice() {
    const QString chosen = m_volume->currentData().toString();
    // Clearing and filling would signal index changes, each of which calls recount.
    const QSignalBlocker quiet(m_volume);
    m_volume->clear();
    m_volume->addItem(QStringLiteral("All volumes"), QString());
    if (m_contents) {
        for (std::size_t v = 0; v < m_contents->tables.size(); ++v)
            m_volume->addItem(m_names[v], m_contents->tables[v]);
    }
    // A volume no longer catalogued: every volume again.
    m_volume->setCurrentIndex(std::max(0, m_volume->findData(chosen)));
}

// Volume and heading rows give no file, so the actions are off there, as they are during a run or
// without a function to call.
void AtRiskWindow::updateOpenActions() {
    const bool file =
        m_model->riskFileAt(m_tree->currentIndex()) != nullptr && m_openOnMedium && !m_running;
    m_openFile->setEnabled(file);
    m_openFolder->setEnabled(file);
}

void AtRiskWindow::openSelected(bool containingFolder) {
    // Checked again here because updateOpenActions does not look at BusyFlag, which other work can
    // raise while the actions are enabled.
    if (m_shell.state().BusyFlag || m_running || !m_openOnMedium)
        return;
    const RiskFile* risk = m_model->riskFileAt(m_tree->currentIndex());
    const AtRiskShown* shown = m_model->shown();
    if (risk == nullptr || shown == nullptr)
        return;
    // The row leads to the file by its position in contents->files; the callback receives its
    // table and key, not a path.
    const IdentifiedFile& f = shown->contents->files[risk->file];
    m_openOnMedium(shown->contents->tables[f.volume], f.indexKey, containingFolder);
}

void AtRiskWindow::closeEvent(QCloseEvent* event) {
    // Closing during a run stops it; the window goes once the run has ended.
    if (m_running) {
        m_shell.state().AbortFlag = true;
        m_closeAfterRun = true;
        // Keeps the window alive, since run still uses its members after the nested loop ends; run
        // asks for the close again.
        event->ignore();
        return;
    }
    event->accept();
}

void AtRiskWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Queued so that the show event finishes before run starts its nested event loop.
    if (m_stale && !m_running)
        QMetaObject::invokeMethod(
            this, [this] { run(true); }, Qt::QueuedConnection);
}

}  // namespace kadrix
