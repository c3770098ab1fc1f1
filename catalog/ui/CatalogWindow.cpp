#include "catalog/ui/CatalogWindow.h"

#include "catalog/FolderDrive.h"
#include "catalog/FolderExclusion.h"

#include "catalog/ArchiveSettings.h"
#include "catalog/CatalogCommand.h"
#include "catalog/DriveSystem.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/StoredVolume.h"
#include "catalog/ui/ExclusionsDialog.h"
#include "settings/SettingsFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/ui/PlainText.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"
#include "store/Database.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace kadrix {

namespace {

const QString kIdleCaption = QStringLiteral("Catalog disk");
const QString kClose = QStringLiteral("C&lose");
const QString kAbort = QStringLiteral("&Abort");

// The run's progress in this window: captions, the bar, the event pump and
// the abort flag, with each caption also handed to an observer; what the
// walk has found goes to the status line.
class CaptionProgress : public WindowProgress {
public:
    CaptionProgress(AppState& state, QWidget* window, QProgressBar* bar, QLabel* status,
                    const std::function<void(const QString&)>& observer)
        : WindowProgress(state, window, bar), m_status(status), m_observer(observer) {}
    void setCaption(const QString& caption) override {
        WindowProgress::setCaption(caption);
        if (m_observer)
            m_observer(caption);
    }
    void found(std::int64_t folders, std::int64_t files, const QString& folder) override {
        if (!m_status)
            return;
        const QString text = catalogFoundText(folders, files, folder, QLocale());
        // A deep folder is cut in its middle: the drive and the name stay.
        m_status->setText(
            m_status->fontMetrics().elidedText(text, Qt::ElideMiddle, m_status->width()));
        m_status->setToolTip(text);
    }

private:
    QPointer<QLabel> m_status;
    const std::function<void(const QString&)>& m_observer;
};

}  // namespace

CatalogWindow::CatalogWindow(Shell& shell, DriveSystem& drives, QWidget* parent)
    // A dialog-style window: no maximize, minimize or close box, and, owned by
    // the main window, no entry of its own in the task bar.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_shell(shell),
      m_drives(drives) {
    setObjectName(QStringLiteral("fCatalog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kIdleCaption);
    shell.windows().fCatalog = this;
    const double dpi = logicalDpi(this);

    m_drive1 = new QComboBox(this);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    m_drive1->setMinimumWidth(twipsToPixels(2010, dpi));
    // Wide enough for its entries, up to a limit: a very long folder is cut
    // in the box and shown whole in the open list and the tool tip.
    m_drive1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_drive1->setMaximumWidth(twipsToPixels(6000, dpi));
    m_check1 = new QCheckBox(QStringLiteral("Save Descriptions?"), this);
    m_check1->setObjectName(QStringLiteral("Check1"));
    m_check2 = new QCheckBox(QStringLiteral("Hash file contents"), this);
    m_check2->setObjectName(QStringLiteral("Check2"));
    m_check2->setToolTip(
        QStringLiteral("Also read every file and store its content hash, for "
                       "verifying the medium later"));
    m_check2->setChecked(readHashContents(shell.settingsPath()));
    m_check3 = new QCheckBox(QStringLiteral("Look inside archives"), this);
    m_check3->setObjectName(QStringLiteral("Check3"));
    m_check3->setToolTip(
        QStringLiteral("Also list what zip, 7z, tar, iso, cpio and rar files hold, from "
                       "their headers (nothing is extracted)"));
    m_check3->setChecked(readLookInsideArchives(shell.settingsPath()));
    m_check4 = new QCheckBox(QStringLiteral("Read photo and music details"), this);
    m_check4->setObjectName(QStringLiteral("Check4"));
    m_check4->setToolTip(
        QStringLiteral("Also read when photos were taken and with which camera, and the "
                       "title, artist and album of songs"));
    m_check4->setChecked(readMediaDetailsSetting(shell.settingsPath()));
    m_command1 = new QPushButton(QStringLiteral("&Catalog"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command2 = new QPushButton(kClose, this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    // The abort button keeps the arrow while its window shows the hourglass.
    m_command2->setCursor(Qt::ArrowCursor);
    m_label3 = new QLabel(this);
    m_label3->setObjectName(QStringLiteral("Label3"));
    // A long list must not widen the fixed window: it is cut, and shown whole in the tool tip.
    m_label3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label3->setTextFormat(Qt::PlainText);
    m_command3 = new QPushButton(QStringLiteral("E&xclude..."), this);
    m_command3->setObjectName(QStringLiteral("Command3"));
    m_command3->setToolTip(QStringLiteral("Edit the folders this catalogue leaves out"));
    m_label1 = new QLabel(QStringLiteral("% Complete"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setAccessibleName(QStringLiteral("Progress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setFixedHeight(std::max(twipsToPixels(225, dpi), 14));
    m_label2 = new QLabel(this);
    m_label2->setObjectName(QStringLiteral("Label2"));
    // Texts of any length must not widen the fixed window.
    m_label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_label2->setMinimumHeight(m_label2->fontMetrics().height());

    // The row of controls, then the label and the bar across the window.
    auto* top = new QHBoxLayout;
    top->setSpacing(twipsToPixels(90, dpi));
    top->addWidget(m_drive1, 1);
    top->addWidget(m_check1);
    top->addWidget(m_command1);
    top->addWidget(m_command2);
    auto* layout = new QVBoxLayout(this);
    const int margin = twipsToPixels(60, dpi);
    layout->setContentsMargins(margin, twipsToPixels(120, dpi), margin, margin);
    layout->setSpacing(twipsToPixels(60, dpi));
    layout->addLayout(top);
    auto* options = new QHBoxLayout;
    options->setSpacing(twipsToPixels(240, dpi));
    options->addWidget(m_check2);
    options->addWidget(m_check3);
    options->addWidget(m_check4);
    options->addStretch(1);
    layout->addLayout(options);
    auto* exclusions = new QHBoxLayout;
    exclusions->setSpacing(twipsToPixels(90, dpi));
    exclusions->addWidget(m_label3, 1);
    exclusions->addWidget(m_command3);
    layout->addLayout(exclusions);
    layout->addWidget(m_label1);
    layout->addWidget(m_progress);
    layout->addWidget(m_label2);

    m_animation = new AnimatedIcon(*this, shell, 40, AnimatedIcon::Role::Follows);

    connect(m_command1, &QPushButton::clicked, this, &CatalogWindow::catalogClick);
    // Enter starts the catalogue; Esc closes, or aborts a run, as "C&lose" does.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, &CatalogWindow::catalogClick);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &CatalogWindow::closeClick);
    connect(m_command2, &QPushButton::clicked, this, &CatalogWindow::closeClick);
    // Remembered at once: the next window, or the next start, opens with it.
    connect(m_check2, &QCheckBox::toggled, this,
            [this](bool on) { (void)saveHashContents(m_shell.settingsPath(), on); });
    connect(m_check3, &QCheckBox::toggled, this,
            [this](bool on) { (void)saveLookInsideArchives(m_shell.settingsPath(), on); });
    connect(m_command3, &QPushButton::clicked, this, [this] { (void)exclusionsClick(); });
    connect(m_check4, &QCheckBox::toggled, this,
            [this](bool on) { (void)saveMediaDetailsSetting(m_shell.settingsPath(), on); });
    connect(m_drive1, &QComboBox::activated, this, &CatalogWindow::driveActivated);
    // A long folder may not fit the list's width: its tool tip shows it whole,
    // as plain text (a label is the medium's text, never markup).
    connect(m_drive1, &QComboBox::currentTextChanged, m_drive1,
            [this](const QString& text) { m_drive1->setToolTip(plainToolTip(text)); });
    // A drive saved in the options window is offered at once.
    connect(&shell, &Shell::optionsChanged, this, &CatalogWindow::driveSettingChanged);
    // So is a new default list, unless the list shown is a volume's or the user's.
    connect(&shell, &Shell::optionsChanged, this, [this] {
        if (!m_running && m_exclusionsOf.isEmpty() && !m_exclusionsEdited)
            offerExclusions();
    });

    loadDrives();

    fitSize();
    showExclusions();
    move(keepOnScreen(QRect(QPoint(twipsToPixels(2655, dpi), twipsToPixels(4230, dpi)), size()))
             .topLeft());
}

CatalogWindow::~CatalogWindow() = default;

void CatalogWindow::fitSize() {
    // Fixed border at its standard size, or larger where the fonts and the
    // drive entries need it.
    const double dpi = logicalDpi(this);
    const QSize design(twipsToPixels(5295, dpi), twipsToPixels(1170, dpi));
    const QSize hint = layout()->sizeHint();
    setFixedSize(std::max(design.width(), hint.width()), std::max(design.height(), hint.height()));
}

void CatalogWindow::fillDrives() {
    m_drive1->clear();
    for (const DriveInfo& drive : m_drives.drives())
        m_drive1->addItem(drive.listText(), drive.root());
    m_drive1->addItem(kOtherFolder);
    m_drive1->setCurrentIndex(0);
}

void CatalogWindow::loadDrives() {
    fillDrives();
    const Settings& settings = m_shell.state().settings;
    if (settings.DriveStored)
        selectDrive(settings.Drive);
    else
        preselectFirstStart();
    m_preselected = settings.DriveStored ? settings.Drive : QString();
    m_lastDrive = m_drive1->currentIndex();
    offerExclusions();
}

void CatalogWindow::offerExclusions() {
    m_exclusionsOf.clear();
    m_exclusionsEdited = false;
    const QString drive = m_drive1->currentData().toString();
    std::optional<QStringList> own;
    if (!drive.isEmpty()) {
        try {
            Database db = Database::openForReading(m_shell.state().DatabasePath);
            if (const std::optional<QString> table = cataloguedVolumeAt(db, m_drives, drive)) {
                own = rememberedExclusions(db, *table);
                if (own)
                    m_exclusionsOf = *table;
            }
        } catch (const DbError&) {
            // No catalog yet, or one that cannot be read: the default is offered.
        }
    }
    m_exclusions = own ? *own : readExcludePatterns(m_shell.settingsPath());
    showExclusions();
}

void CatalogWindow::showExclusions() {
    const QString list = ExclusionsDialog::summary(m_exclusions);
    const QString text = QStringLiteral("Excluded folders: ") + list;
    // Cut to the row's room beside the button (the window's width is fixed).
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right() - m_command3->sizeHint().width() -
                     twipsToPixels(90, logicalDpi(this));
    m_label3->setText(m_label3->fontMetrics().elidedText(text, Qt::ElideRight, std::max(room, 0)));
    const QString whose = m_exclusionsEdited ? QStringLiteral("as edited here")
                          : m_exclusionsOf.isEmpty()
                              ? QStringLiteral("the default of the options")
                              : QStringLiteral("as this volume was last catalogued");
    m_label3->setToolTip(plainToolTip(QStringLiteral("Left out (%1): %2").arg(whose, list)));
}

ExclusionsDialog* CatalogWindow::exclusionsClick() {
    if (m_running)
        return nullptr;
    auto* dialog = new ExclusionsDialog(
        m_exclusions,
        QStringLiteral("Folders left out of this catalogue. The list is remembered for the "
                       "volume and offered when it is catalogued again."),
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_exclusions = dialog->patterns();
        m_exclusionsEdited = true;
        showExclusions();
    });
    dialog->open();
    return dialog;
}

void CatalogWindow::driveSettingChanged() {
    const Settings& settings = m_shell.state().settings;
    // The user's own pick in this window stands until the setting changes.
    if (m_running || !settings.DriveStored || settings.Drive == m_preselected)
        return;
    m_preselected = settings.Drive;
    selectDrive(settings.Drive);
    m_lastDrive = m_drive1->currentIndex();
    offerExclusions();
}

void CatalogWindow::preselectFirstStart() {
    // No drive chosen yet: a medium the user just put in, else the home
    // folder, never the whole system by default.
    for (int i = 0; i + 1 < m_drive1->count(); ++i) {
        if (m_drives.driveType(m_drive1->itemData(i).toString()) == kDriveRemovable) {
            m_drive1->setCurrentIndex(i);
            return;
        }
    }
    const FolderDrive home = mapFolderToDrive(m_drives, m_shell.settingsPath(), QDir::homePath());
    if (!home.ok)
        return;
    if (home.added)
        fillDrives();
    const int index = m_drive1->findData(QString(home.letter) + QStringLiteral(":\\"));
    if (index >= 0)
        m_drive1->setCurrentIndex(index);
}

void CatalogWindow::selectDrive(const QString& driveSetting) {
    if (driveSetting.isEmpty())
        return;
    const QChar wanted = driveSetting.at(0).toLower();
    // Every matching entry becomes current in turn; the list keeps its first
    // choice when none matches.
    for (int i = 0; i + 1 < m_drive1->count(); ++i) {
        const QString text = m_drive1->itemText(i);
        if (!text.isEmpty() && text.at(0).toLower() == wanted)
            m_drive1->setCurrentIndex(i);
    }
}

void CatalogWindow::driveActivated(int index) {
    if (index == m_drive1->count() - 1) {
        mapOtherFolder();
        return;
    }
    m_lastDrive = index;
    offerExclusions();
}

void CatalogWindow::mapOtherFolder() {
    const QString chosen = m_shell.prompter().chooseFolder(
        QStringLiteral("Choose a folder to catalog"), QDir::homePath());
    if (chosen.isEmpty()) {
        m_drive1->setCurrentIndex(m_lastDrive);
        return;
    }
    const FolderDrive mapped = mapFolderToDrive(m_drives, m_shell.settingsPath(), chosen);
    if (!mapped.ok) {
        m_shell.prompter().message(mapped.error);
        m_drive1->setCurrentIndex(m_lastDrive);
        return;
    }
    loadDrives();
    fitSize();
    const int index = m_drive1->findData(QString(mapped.letter) + QStringLiteral(":\\"));
    m_drive1->setCurrentIndex(index >= 0 ? index : m_lastDrive);
    m_lastDrive = m_drive1->currentIndex();
    offerExclusions();
}

void CatalogWindow::closeClick() {
    if (m_shell.state().BusyFlag) {
        m_shell.state().AbortFlag = true;
        m_command2->setText(kClose);
        return;
    }
    // Between the busy stretches of a run the window must stay: the command
    // still works on it.
    if (m_running)
        return;
    close();
}

void CatalogWindow::closeEvent(QCloseEvent* event) {
    // The window system's close request during a run is an abort request.
    if (m_shell.state().BusyFlag || m_running) {
        if (m_shell.state().BusyFlag) {
            m_shell.state().AbortFlag = true;
            m_command2->setText(kClose);
        }
        event->ignore();
        return;
    }
    event->accept();
    if (QWidget* main = m_shell.windows().fVolumes) {
        main->show();
        main->activateWindow();
    }
}

void CatalogWindow::restoreIdle() {
    m_command2->setText(kClose);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    setWindowTitle(kIdleCaption);
    m_command1->setEnabled(true);
}

IdentifiedAnswer CatalogWindow::askKeepDescriptions(Database& db, const IdentifiedVolume& found) {
    IdentifiedAnswer answer;
    const std::int64_t count = found.known ? storedDescriptionCount(db, found.tableName) : 0;
    if (count == 0)
        return answer;
    const QString question =
        count == 1 ? QStringLiteral("This volume's catalogue holds 1 description. Keep it?")
                   : QStringLiteral("This volume's catalogue holds %1 descriptions. Keep them?")
                         .arg(count);
    switch (m_shell.prompter().yesNoCancel(question)) {
        case Prompter::Answer::Yes:
            answer.carry = true;
            break;
        case Prompter::Answer::No:
            break;
        case Prompter::Answer::Cancel:
            answer.proceed = false;
            break;
    }
    return answer;
}

CatalogRequest CatalogWindow::catalogRequest(const QString& drive) {
    const AppState& state = m_shell.state();
    CatalogRequest request;
    request.databasePath = state.DatabasePath;
    request.dataFolder = state.dataFolder;
    request.settingsPath = m_shell.settingsPath();
    request.drive = drive;
    request.carry = m_check1->checkState() != Qt::Unchecked;
    // The list shown is the list used: the default was offered in it, and
    // an entry the user took out stays out.
    request.walkOptions.exclude = std::make_shared<const FolderExclusion>(m_exclusions);
    if (m_check2->isChecked())
        request.hashing = CatalogRequest::Hashing::Hash;
    request.walkOptions.archives.enabled = m_check3->isChecked();
    request.walkOptions.archives.limits = archiveLimitsFor(m_shell.settingsPath());
    request.mediaDetails = m_check4->isChecked();
    if (driveWait)
        request.driveWait = *driveWait;
    // A medium that claims a volume it does not look like: the user says what it is.
    request.claimConflict = [this](const VolumeConflict& conflict) {
        switch (m_shell.prompter().yesNoCancel(volumeClaimQuestion(conflict))) {
            case Prompter::Answer::Yes:
                return ClaimAnswer::Replace;
            case Prompter::Answer::No:
                return ClaimAnswer::NewVolume;
            case Prompter::Answer::Cancel:
                break;
        }
        return ClaimAnswer::Cancel;
    };
    // Re-cataloguing with the box unticked would drop the user's descriptions:
    // asked once, before anything is written.
    if (m_check1->checkState() == Qt::Unchecked) {
        request.identified = [this](Database& db, const IdentifiedVolume& found) {
            return askKeepDescriptions(db, found);
        };
    }
    return request;
}

void CatalogWindow::catalogClick() {
    if (m_running)
        return;
    const QString drive = m_drive1->currentData().toString();
    if (drive.isEmpty())
        return;

    // One click must not walk the whole machine and write a marker into "/".
    if (QDir(m_drives.folderOf(drive)).canonicalPath() == QDir::rootPath() &&
        !m_shell.prompter().yesNo(QStringLiteral("Catalogue the whole system drive?")))
        return;

    m_running = true;
    m_command1->setEnabled(false);
    // The run goes busy only once the drive is ready and the name is known.
    BusyScope busy(m_shell, BusyScope::Start::Later);
    CatalogRequest request = catalogRequest(drive);
    bool wentBusy = false;
    QElapsedTimer clock;
    m_label2->clear();
    m_label2->setToolTip(QString());
    request.busyStarted = [&] {
        wentBusy = true;
        clock.start();
        busy.begin();
        // Our walk honours the abort button too, so it says so from here on.
        m_command2->setText(kAbort);
        m_progress->setRange(0, 0);
    };
    bool ended = false;
    const auto endOnce = [&](const CatalogOutcome& outcome) {
        if (ended)
            return;
        ended = true;
        endRun(outcome, wentBusy, std::chrono::milliseconds(clock.isValid() ? clock.elapsed() : 0),
               busy);
    };
    // The window is restored before the import's end is announced.
    request.importEnded = endOnce;
    CaptionProgress progress(m_shell.state(), this, m_progress, m_label2, onCaption);
    CatalogOutcome outcome;
    try {
        outcome = CatalogCommand::run(request, m_drives, m_shell.prompter(), progress);
    } catch (const std::exception& error) {
        // Nothing may leave a click handler; the window is restored first.
        outcome.end = CatalogOutcome::End::Failed;
        endOnce(outcome);
        m_shell.prompter().message(
            QStringLiteral("Can't catalog this volume: %1").arg(plainMessage(error)));
    }
    endOnce(outcome);
    // The list this volume was catalogued with is offered for its next
    // catalogue; written once the run has let go of the catalog.
    if (outcome.end == CatalogOutcome::End::Completed) {
        try {
            rememberExclusions(m_shell.state().DatabasePath, outcome.tableName, m_exclusions);
            m_exclusionsOf = outcome.tableName;
            m_exclusionsEdited = false;
            showExclusions();
        } catch (const DbError& error) {
            m_shell.prompter().message(
                QStringLiteral("The excluded folders could not be remembered for this volume: %1")
                    .arg(plainMessage(error)));
        }
    }
    // Any message came after the restore.
    m_running = false;
    if (onCaption)
        onCaption(windowTitle());
}

void CatalogWindow::endRun(const CatalogOutcome& outcome, bool wentBusy,
                           std::chrono::milliseconds elapsed, BusyScope& busy) {
    // Whatever the end, a run that went busy may have changed the Index table.
    if (wentBusy) {
        Q_EMIT m_shell.volumeListChanged();
        if (outcome.end == CatalogOutcome::End::Completed)
            Q_EMIT m_shell.volumeCatalogued(outcome.tableName);
    }
    busy.end();
    restoreIdle();
    m_label2->clear();
    m_label2->setToolTip(QString());
    // What was done, and what was left out, stay in sight until the next run.
    if (outcome.end == CatalogOutcome::End::Completed) {
        QString done = catalogDoneText(outcome, elapsed, QLocale());
        if (outcome.hashes && outcome.hashes->failure.isEmpty())
            done += QStringLiteral("; ") + hashPassText(*outcome.hashes);
        if (outcome.details && outcome.details->failure.isEmpty())
            done += QStringLiteral("; ") + mediaPassText(*outcome.details);
        const QString waiting = descriptionsWaitingText(outcome.descriptionsLeft, QLocale());
        // The waiting descriptions are what the user must act on: only the
        // rest is shortened to make room for them.
        const QString note = waiting.isEmpty() ? QString() : QStringLiteral(", ") + waiting;
        const QFontMetrics metrics = m_label2->fontMetrics();
        const int room = std::max(0, m_label2->width() - metrics.horizontalAdvance(note));
        m_label2->setText(metrics.elidedText(done, Qt::ElideMiddle, room) + note);
        m_label2->setToolTip(done + note);
        QStringList notes;
        if (!outcome.unreadable.isEmpty())
            notes << unreadableFoldersText(outcome.unreadable.size());
        if (outcome.excluded > 0)
            notes << excludedFoldersText(outcome.excluded);
        if (!notes.isEmpty())
            setWindowTitle(kIdleCaption + QStringLiteral(" - ") + notes.join(QStringLiteral("; ")));
    }
}

}  // namespace kadrix
