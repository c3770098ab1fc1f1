/*
 * Lists the recorded verifications of one volume and, below them, the problems of the current run.
 * showVolume() stores which volume is meant and reload() reads its runs into m_runs and fills the
 * upper list in the same order, so a row's index is also the run's index in m_runs. A change of
 * the current row leads to showProblems(), which reads that run's problems from the database. The
 * reminder controls at the bottom are independent of the volume and write to the settings file on
 * each change.
 */
#include "catalog/ui/VerificationHistoryWindow.h"

#include "catalog/VerifyReport.h"
#include "settings/VerifyReminder.h"
#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/Shell.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace kadrix {

namespace {

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A row's columns as kadrix-cli history lists them.
QStringList runTexts(const VerificationRecord& r) {
    // The order must match the Column enum and the header labels, as the texts are placed by
    // position. Bytes are shown in decimal megabytes and the duration in seconds: 2500000 bytes
    // give "2.5" and 1500 ms give "1.5".
    return {verifyTimeText(r.started),
            runEndText(r),
            QString::number(r.files),
            QString::number(double(r.bytes) / 1e6, 'f', 1),
            QString::number(double(r.durationMs) / 1000.0, 'f', 1),
            QString::number(r.damaged),
            QString::number(r.modified),
            QString::number(r.missing),
            QString::number(r.added),
            QString::number(r.unreadable),
            QString::number(r.moved)};
}

}  // namespace

VerificationHistoryWindow::VerificationHistoryWindow(Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window), m_shell(shell) {
    setObjectName(QStringLiteral("fVerifyHistory"));
    // Closing destroys the window, so it must be created with new, and a pointer kept elsewhere is
    // invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Verification History"));

    m_info = plainLabel(this, "InfoLabel");
    m_runList = new QTreeWidget(this);
    m_runList->setObjectName(QStringLiteral("Runs"));
    m_runList->setAccessibleName(QStringLiteral("Verifications"));
    m_runList->setRootIsDecorated(false);
    m_runList->setUniformRowHeights(true);
    m_runList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_runList->setHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Ended"), QStringLiteral("Files"),
         QStringLiteral("MB read"), QStringLiteral("Seconds"), QStringLiteral("Damaged"),
         QStringLiteral("Modified"), QStringLiteral("Missing"), QStringLiteral("New"),
         QStringLiteral("Unreadable"), QStringLiteral("Moved")});
    m_runList->header()->setStretchLastSection(false);
    m_runList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // showProblems() uses m_problems, which is created only further down. That works because the
    // run list has no rows, and so no current item, before reload().
    connect(m_runList, &QTreeWidget::currentItemChanged, this,
            &VerificationHistoryWindow::showProblems);

    m_problemsLabel = plainLabel(this, "ProblemsLabel");
    m_problems = new QTreeWidget(this);
    m_problems->setObjectName(QStringLiteral("Problems"));
    m_problems->setAccessibleName(QStringLiteral("Problems"));
    m_problems->setRootIsDecorated(false);
    m_problems->setUniformRowHeights(true);
    m_problems->setHeaderLabels(
        {QStringLiteral("Status"), QStringLiteral("Path"), QStringLiteral("Detail")});
    m_problems->setColumnWidth(0, 90);
    m_problems->setColumnWidth(1, 300);

    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(m_problemsLabel);
    lowerLayout->addWidget(m_problems, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(m_runList);
    split->addWidget(lower);

    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("Close"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    const VerifyReminder stored = readVerifyReminder(shell.settingsPath());
    m_reminder = new QCheckBox(QStringLiteral("At start, list the volumes not verified for"), this);
    m_reminder->setObjectName(QStringLiteral("VerifyReminder"));
    m_reminder->setChecked(stored.atStart);
    m_reminderDays = new QSpinBox(this);
    m_reminderDays->setObjectName(QStringLiteral("VerifyReminderDays"));
    m_reminderDays->setAccessibleName(QStringLiteral("Days"));
    // The range has to come before the value: setValue() clamps to the range in force, and a spin
    // box starts with a maximum of 99.
    m_reminderDays->setRange(VerifyReminder::kMinimumDays, VerifyReminder::kMaximumDays);
    m_reminderDays->setSuffix(QStringLiteral(" days"));
    m_reminderDays->setValue(stored.days);
    // The spin box's inner edit field is a widget of its own and takes the name separately.
    if (auto* edit = m_reminderDays->findChild<QWidget*>())
        edit->setAccessibleName(QStringLiteral("Days"));
    // Both settings are written together, whichever changed. The result is dropped, so a failed
    // write is not reported here.
    const auto save = [this] {
        (void)saveVerifyReminder(m_shell.settingsPath(),
                                 {m_reminder->isChecked(), m_reminderDays->value()});
    };
    // Connected only after the stored values are set, so that opening the window does not write
    // the settings back. The spin box also emits valueChanged while a number is being typed, and
    // each of those steps is saved.
    connect(m_reminder, &QCheckBox::toggled, this, save);
    connect(m_reminderDays, &QSpinBox::valueChanged, this, save);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reminder);
    buttons->addWidget(m_reminderDays);
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_info);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    m_animation = new AnimatedIcon(*this, shell, 30, AnimatedIcon::Role::Follows);
    resize(840, 460);
}

// The two members must be set before reload(), which takes the table to read and the name to show
// from them.
void VerificationHistoryWindow::showVolume(const QString& tableName, const QString& volumeName) {
    m_tableName = tableName;
    m_volumeName = volumeName;
    setWindowTitle(QStringLiteral("Verification History - %1").arg(volumeName));
    reload();
}

void VerificationHistoryWindow::reload() {
    const VerificationHistory history =
        readVerificationHistory(m_shell.state().DatabasePath, m_tableName);
    // The runs are replaced before the list is cleared. Clearing can call showProblems() through
    // currentItemChanged, but there is no current item then, so the new runs are not indexed with
    // an old row.
    m_runs = history.runs;
    m_runList->clear();
    // An error is told apart from an empty history, so that a catalog that cannot be read does not
    // pass for a volume never verified.
    if (!history.error.isEmpty()) {
        m_info->setText(QStringLiteral("The history cannot be read: %1").arg(history.error));
    } else if (m_runs.empty()) {
        m_info->setText(QStringLiteral("\"%1\" was never verified.").arg(m_volumeName));
    } else {
        m_info->setText(QStringLiteral("\"%1\": %2 verifications, the newest first.")
                            .arg(m_volumeName)
                            .arg(m_runs.size()));
    }
    QList<QTreeWidgetItem*> rows;
    for (const VerificationRecord& r : m_runs) {
        auto* row = new QTreeWidgetItem(runTexts(r));
        // Numbers are aligned right from Files to Moved; Date and Ended, the two columns before,
        // keep the default alignment.
        for (int c = FilesColumn; c <= MovedColumn; ++c)
            row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (isPartial(r)) {
            // A partial run's counts cover what it reached: set apart.
            QFont italic = m_runList->font();
            italic.setItalic(true);
            for (int c = 0; c <= MovedColumn; ++c)
                row->setFont(c, italic);
        }
        rows << row;
    }
    m_runList->addTopLevelItems(rows);
    // Making the first row current fills the lower list through the signal. With no rows that
    // signal may not come, for instance on the first load, so showProblems() is called directly to
    // empty the lower part. A reload therefore goes back to the first run, whichever was selected
    // before.
    if (!rows.isEmpty())
        m_runList->setCurrentItem(rows.front());
    else
        showProblems();
}

void VerificationHistoryWindow::showProblems() {
    m_problems->clear();
    // The index is -1 when nothing is current. Using it for m_runs relies on the rows keeping the
    // order reload() gave them; sorting the list by a column would show the problems of another
    // run.
    const int i = m_runList->indexOfTopLevelItem(m_runList->currentItem());
    if (i < 0 || i >= int(m_runs.size())) {
        m_problemsLabel->clear();
        return;
    }
    const VerificationRecord& run = m_runs[std::size_t(i)];
    // Problems are read for one run at a time, when its row becomes current, and are not kept. The
    // database path is taken from the shell's state at each read.
    const std::vector<VerificationProblem> problems =
        readVerificationProblems(m_shell.state().DatabasePath, run.id);
    m_problemsLabel->setText(
        problems.empty()
            ? QStringLiteral("The run of %1 found no problems.").arg(verifyTimeText(run.started))
            : QStringLiteral("Problems the run of %1 found: %2")
                  .arg(verifyTimeText(run.started))
                  .arg(problems.size()));
    QList<QTreeWidgetItem*> rows;
    for (const VerificationProblem& p : problems)
        rows << new QTreeWidgetItem(
            QStringList{p.status, shownMediumPath(p.path), problemDetailText(p)});
    m_problems->addTopLevelItems(rows);
}

}  // namespace kadrix
