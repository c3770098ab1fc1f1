/*
 * Runs the verification of a volume inside a call to run() and shows first its progress, then its
 * result, in the same window. run() hides the result widgets, hands VolumeVerify::run a
 * VerifyProgress that writes to the label and bar, and passes the stored m_result to showResult().
 * The Abort button and a close during the run do no more than set m_stop, which the core learns of
 * through abortRequested(). m_running tells closeEvent() whether a run is still on the stack.
 */
#include "catalog/ui/VerifyWindow.h"

#include "catalog/VerifyReport.h"
#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace kadrix {

namespace {

// Units are decimal and chosen before rounding: 2500000 gives "2.5 MB", 999999 gives "1000 kB",
// and 400 gives "0 kB".
QString byteText(std::int64_t bytes) {
    if (bytes >= 1000000000)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 1);
    if (bytes >= 1000000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 kB").arg(double(bytes) / 1e3, 0, 'f', 0);
}

// The run's progress in the window's own label and bar: the walk's phase as
// the core names it, then the bytes read of all to read, the rate and the
// time left, measured from the start of the reading.
//
// Its abort is the window's own stop, not AbortFlag: that flag also ends the
// statement running, and the run's records of what it checked must still be
// written when the reading stops.
class VerifyProgress : public WindowProgress {
public:
    // Keeps references to the label and the stop flag, so both must outlive this object; run()
    // makes one for each run, on the stack.
    VerifyProgress(AppState& state, QProgressBar& bar, QLabel& text, std::atomic<bool>& stop)
        : WindowProgress(state, nullptr, &bar), m_text(text), m_stop(stop) {}

    // Either source stops the run: the window's flag or the abort the base class knows of.
    [[nodiscard]] bool abortRequested() const override {
        return m_stop || WindowProgress::abortRequested();
    }
    // Both sources are cleared, because one left set would keep abortRequested() true.
    void clearAbort() override {
        m_stop = false;
        WindowProgress::clearAbort();
    }

    void setCaption(const QString& caption) override {
        // Once reading has begun the label belongs to show(), and a later caption would overwrite
        // the figures.
        if (!m_reading)
            m_text.setText(caption);
    }
    // The call that starts the reading phase. The total and the clock must be set before show(0),
    // which uses both; another call would restart the measurement with the new total.
    void setRange(std::int64_t minimum, std::int64_t maximum) override {
        WindowProgress::setRange(minimum, maximum);
        m_total = maximum;
        m_reading = true;
        m_clock.start();
        show(0);
    }
    void setValue(std::int64_t value) override {
        WindowProgress::setValue(value);
        show(value);
    }

private:
    // The rate is the average since the reading began. With 250000000 of 1000000000 bytes done
    // after 5000 ms it is 50000000 a second, leaving 15 seconds: "250.0 MB of 1.0 GB read, 50.0
    // MB/s, 15 s left".
    void show(std::int64_t done) {
        QString text = QStringLiteral("%1 of %2 read").arg(byteText(done), byteText(m_total));
        const qint64 ms = m_clock.elapsed();
        // In the first second the average would jump about, and with nothing done the rate would
        // be zero and the division below meaningless.
        if (ms >= 1000 && done > 0) {
            const double rate = double(done) / (double(ms) / 1000.0);
            text += QStringLiteral(", %1/s").arg(byteText(std::int64_t(rate)));
            // If more is read than was announced, the time left stays at 0 instead of going
            // negative. Fractions of a second are cut off.
            const auto left = qint64(double(std::max<std::int64_t>(0, m_total - done)) / rate);
            text += QStringLiteral(", %1 s left").arg(left);
        }
        m_text.setText(text);
    }

    QLabel& m_text;
    std::atomic<bool>& m_stop;
    QElapsedTimer m_clock;
    std::int64_t m_total = 0;
    bool m_reading = false;
};

QLabel* plainLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Folders and names come from the medium: shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Lets the user select paths and messages with the mouse to copy them.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

VerifyWindow::VerifyWindow(Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window), m_shell(shell) {
    setObjectName(QStringLiteral("fVerify"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Verify Volume"));

    m_volume = plainLabel(this, "VolumeLabel");
    m_progressText = plainLabel(this, "ProgressLabel");
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setTextVisible(false);
    m_abort = new QPushButton(QStringLiteral("&Abort"), this);
    m_abort->setObjectName(QStringLiteral("Abort"));
    // Only asks for the stop: the run goes on until the core next checks abortRequested(), and
    // run() then shows the result as usual.
    connect(m_abort, &QPushButton::clicked, this, [this] { m_stop = true; });
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_bar, 1);
    progressRow->addWidget(m_abort);

    m_summary = plainLabel(this, "SummaryLabel");
    m_counts = plainLabel(this, "CountsLabel");
    QFont bold = m_counts->font();
    bold.setBold(true);
    m_counts->setFont(bold);
    m_problemsCaption = plainLabel(this, "ProblemsLabel");

    m_problems = new QTreeWidget(this);
    m_problems->setObjectName(QStringLiteral("Problems"));
    m_problems->setAccessibleName(QStringLiteral("Problems"));
    m_problems->setRootIsDecorated(false);
    m_problems->setUniformRowHeights(true);
    m_problems->setHeaderLabels(
        {QStringLiteral("Status"), QStringLiteral("Path"), QStringLiteral("Detail")});
    m_problems->header()->setStretchLastSection(true);
    m_problems->setColumnWidth(StatusColumn, 90);
    m_problems->setColumnWidth(PathColumn, 260);

    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("Close"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_volume);
    layout->addWidget(m_progressText);
    layout->addLayout(progressRow);
    layout->addWidget(m_summary);
    layout->addWidget(m_counts);
    layout->addWidget(m_problemsCaption);
    layout->addWidget(m_problems, 1);
    // While the list is hidden (during a run), the room below the texts.
    layout->addStretch(0);
    layout->addLayout(buttons);

    m_animation = new AnimatedIcon(*this, shell, 30, AnimatedIcon::Role::Follows);
    resize(640, 440);
}

// Returns only when the verification has ended. The reference is to m_result, which the next run
// overwrites and which goes away with the window, so a caller that needs it longer must copy it.
const VerifyResult& VerifyWindow::run(const VerifyRequest& request, const QString& volumeName) {
    m_tableName = request.tableName;
    const QString folder = QDir::toNativeSeparators(request.folder);
    setWindowTitle(QStringLiteral("Verifying \"%1\"...").arg(volumeName));
    m_volume->setText(QStringLiteral("\"%1\" in %2").arg(volumeName, folder));
    m_progressText->setText(QStringLiteral("Verifying..."));
    m_progressText->show();
    // A range of 0 to 0 makes QProgressBar show a busy indicator, as the amount to read is not
    // known yet.
    m_bar->setRange(0, 0);
    m_bar->show();
    m_abort->show();
    m_abort->setEnabled(true);
    // Escape and the title bar can still ask to close; closeEvent() deals with those.
    m_close->setEnabled(false);
    m_summary->hide();
    m_counts->hide();
    m_problemsCaption->hide();
    m_problems->clear();
    m_problems->hide();

    m_running = true;
    {
        // Reset before each run, or an abort of the previous one would stop this one at once. The
        // block ends the busy state and the progress object before the result is shown.
        m_stop = false;
        VerifyProgress progress(m_shell.state(), *m_bar, *m_progressText, m_stop);
        BusyScope busy(m_shell);
        // The core never throws; a failure comes back in the result.
        m_result = VolumeVerify::run(request, progress);
    }
    // Must be false before the close() below, or closeEvent() would put the closing off again and
    // the window would stay open.
    m_running = false;
    showResult(volumeName, folder);
    // Carries out a close asked for during the run. WA_DeleteOnClose deletes through
    // deleteLater(), so m_result still exists for the return, but only until control is back in
    // the event loop.
    if (m_closeAfterRun)
        close();
    return m_result;
}

void VerifyWindow::showResult(const QString& volumeName, const QString& folder) {
    setWindowTitle(QStringLiteral("Verify Volume - %1").arg(volumeName));
    m_progressText->hide();
    m_bar->hide();
    m_abort->hide();
    m_close->setEnabled(true);
    // A failed run has only a message. The counts, the caption and the list stay hidden, as run()
    // left them.
    if (m_result.end == VerifyResult::End::Failed) {
        m_summary->setText(QStringLiteral("The volume was not verified: %1").arg(m_result.message));
        m_summary->show();
        return;
    }
    m_summary->setText(
        verifySummaryLines(m_result, volumeName, folder, QDateTime::currentSecsSinceEpoch())
            .join(QLatin1Char('\n')));
    m_summary->show();
    m_counts->setText(verifyCountsText(m_result));
    m_counts->show();
    m_problemsCaption->setText(m_result.problems.empty()
                                   ? QStringLiteral("No problems: every file checked is as "
                                                    "catalogued.")
                                   : QStringLiteral("Problems: %1").arg(m_result.problems.size()));
    m_problemsCaption->show();
    QList<QTreeWidgetItem*> rows;
    for (const VerificationProblem& p : storedProblems(m_result)) {
        rows << new QTreeWidgetItem(
            QStringList{p.status, shownMediumPath(p.path), problemDetailText(p)});
    }
    m_problems->addTopLevelItems(rows);
    // Without rows the list stays hidden, and the stretch in the layout takes up its room.
    m_problems->setVisible(!rows.isEmpty());
}

void VerifyWindow::closeEvent(QCloseEvent* event) {
    // The run is on the stack: it is stopped, and the window closes once
    // it has stored what it checked.
    if (m_running) {
        m_stop = true;
        m_closeAfterRun = true;
        // Ignoring the event keeps the window alive. Were it destroyed now, run() and its
        // VerifyProgress would go on using the label, the bar and m_stop after they are gone.
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace kadrix
