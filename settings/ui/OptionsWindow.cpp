#include "settings/ui/OptionsWindow.h"

#include "catalog/ui/ExclusionsDialog.h"
#include "settings/DriveChoice.h"
#include "settings/SettingsFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Busy.h"
#include "shell/Paths.h"
#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/PlainText.h"
#include "shell/ui/Shell.h"
#include "store/DatabaseFiles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace kadrix {

namespace {

const QString kCaption = QStringLiteral("Options");

Qt::CheckState checkStateOf(int stored) {
    // 2 is the box's third, grey state; any value but 1 and 2 leaves it clear.
    switch (stored) {
        case 1:
            return Qt::Checked;
        case 2:
            return Qt::PartiallyChecked;
        default:
            return Qt::Unchecked;
    }
}

// The sort modes 6 and 7 of the contents window (by date), beyond the list's six.
bool isDateSortMode(int mode) {
    return mode == 6 || mode == 7;
}

QGroupBox* frame(const QString& caption, const char* name, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

}  // namespace

const QStringList& OptionsWindow::sortEntries() {
    static const QStringList entries{QStringLiteral("Sort by Filename (Ascending)"),
                                     QStringLiteral("Sort by Filename (Descending)"),
                                     QStringLiteral("Sort by File Size (Ascending)"),
                                     QStringLiteral("Sort by File Size (Descending)"),
                                     QStringLiteral("Sort by File Extension (Ascending)"),
                                     QStringLiteral("Sort by File Extension (Descending)")};
    return entries;
}

OptionsWindow::OptionsWindow(Shell& shell, const QStringList& driveEntries, QWidget* parent)
    // Fixed dialog border with a close box only; owned by the main window, so
    // not in the task bar.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_shell(shell) {
    setObjectName(QStringLiteral("fOptions"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kCaption);
    shell.windows().fOptions = this;
    const double dpi = logicalDpi(this);
    // The 8.25 point of the Windows dialog font, so that the controls fit
    // the window's outer size.
    QFont small = font();
    small.setPointSizeF(8.25);
    setFont(small);
    // The frames' own margins: tight, as the controls stand close in them.
    const int inner = twipsToPixels(60, dpi);

    QGroupBox* frame1 = frame(QStringLiteral("Run Style"), "Frame1", this);
    const QString runStyles[] = {QStringLiteral("Run Normally"), QStringLiteral("Run minimized"),
                                 QStringLiteral("Remember Window Positions")};
    m_runStyle = new QButtonGroup(this);
    auto* runLayout = new QVBoxLayout(frame1);
    runLayout->setContentsMargins(inner * 2, inner, inner, inner);
    runLayout->setSpacing(0);
    for (int n = 0; n < 3; ++n) {
        auto* option = new QRadioButton(runStyles[n], frame1);
        option->setObjectName(QStringLiteral("Option1(%1)").arg(n));
        m_runStyle->addButton(option, n);
        runLayout->addWidget(option);
        m_option1[std::size_t(n)] = option;
    }
    m_option1[0]->setChecked(true);

    m_check2 = new QCheckBox(QStringLiteral("Initial-cap volume names"), this);
    m_check2->setObjectName(QStringLiteral("Check2"));
    m_check2->setTristate(true);
    m_check2->setCheckState(Qt::Checked);
    m_check3 = new QCheckBox(QStringLiteral("Animated Icon"), this);
    m_check3->setObjectName(QStringLiteral("Check3"));
    m_check3->setTristate(true);
    m_check3->setCheckState(Qt::Checked);

    QGroupBox* frame3 = frame(QStringLiteral("Sort Mode for Volume Contents"), "Frame3", this);
    m_combo1 = new QComboBox(frame3);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->addItems(sortEntries());
    auto* sortLayout = new QVBoxLayout(frame3);
    sortLayout->setContentsMargins(inner, inner, inner, inner);
    sortLayout->addWidget(m_combo1);

    QGroupBox* frame2 = frame(QStringLiteral("Startup Volume to Catalog"), "Frame2", this);
    m_drive1 = new QComboBox(frame2);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    // A long folder is cut in the box and shown whole in the open list and
    // the tool tip.
    m_drive1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_drive1->setMinimumContentsLength(20);
    connect(m_drive1, &QComboBox::currentTextChanged, m_drive1,
            [this](const QString& text) { m_drive1->setToolTip(plainToolTip(text)); });
    connect(m_drive1, &QComboBox::activated, this, [this] { m_driveChosen = true; });
    auto* driveLayout = new QVBoxLayout(frame2);
    driveLayout->setContentsMargins(inner, inner, inner, inner);
    driveLayout->addWidget(m_drive1);

    m_command4 = new QPushButton(QStringLiteral("&Compact current database"), this);
    m_command4->setObjectName(QStringLiteral("Command4"));
    m_command1 = new QPushButton(QStringLiteral("&Save Options"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setDefault(true);
    m_command5 = new QPushButton(QStringLiteral("E&xclusions..."), this);
    m_command5->setObjectName(QStringLiteral("Command5"));
    connect(m_command5, &QPushButton::clicked, this, [this] { (void)exclusionsClick(); });
    connect(m_command4, &QPushButton::clicked, this, [this] { (void)compactClick(); });
    connect(m_command1, &QPushButton::clicked, this, &OptionsWindow::saveClick);
    // Enter presses the default button; Esc closes without saving.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, &OptionsWindow::saveClick);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* layout = new QVBoxLayout(this);
    const int margin = twipsToPixels(60, dpi);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(twipsToPixels(30, dpi));
    layout->addWidget(frame1);
    // The list's button beside the two boxes, across both rows: the window
    // keeps its height.
    auto* boxes = new QGridLayout;
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setVerticalSpacing(twipsToPixels(30, dpi));
    // The box's text and the button share the window's narrow width.
    boxes->setHorizontalSpacing(0);
    boxes->addWidget(m_check2, 0, 0);
    boxes->addWidget(m_check3, 1, 0);
    boxes->addWidget(m_command5, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    boxes->setColumnStretch(0, 1);
    layout->addLayout(boxes);
    layout->addWidget(frame3);
    layout->addWidget(frame2);
    layout->addStretch(1);
    layout->addWidget(m_command4);
    layout->addWidget(m_command1);

    m_animation = new AnimatedIcon(*this, shell, 30, AnimatedIcon::Role::Follows);

    load(driveEntries);
}

void OptionsWindow::load(const QStringList& driveEntries) {
    AppState& state = m_shell.state();
    // The outer size, frame included, or larger where the platform's fonts
    // need it; centred by that outer rectangle.
    const double dpi = logicalDpi(this);
    const QSize outer = outerTwips();
    centerFixedWindow(*this,
                      QSize(twipsToPixels(outer.width(), dpi), twipsToPixels(outer.height(), dpi)));
    // The five values come from the file, not from memory; only Drive goes
    // back into memory.
    const Preferences stored = readPreferences(m_shell.settingsPath());
    // A run style or sort mode out of range keeps the first choice.
    if (stored.Startup >= 0 && stored.Startup <= 2)
        m_option1[std::size_t(stored.Startup)]->setChecked(true);
    state.settings.Drive = stored.Drive;
    // The contents window's sorts by date are none of the list's: no entry is
    // shown for them, and Save keeps them unless the user picks one.
    m_storedSortMode = stored.SortMode;
    m_combo1->setCurrentIndex(stored.SortMode >= 0 && stored.SortMode < m_combo1->count()
                                  ? stored.SortMode
                                  : (isDateSortMode(stored.SortMode) ? -1 : 0));
    m_check2->setCheckState(checkStateOf(stored.AutoCap));
    m_check3->setCheckState(checkStateOf(stored.AnimatedIcon));

    m_drive1->clear();
    m_drive1->addItems(driveEntries);
    const int found = storedDriveEntry(driveEntries, state.settings.Drive);
    if (found >= 0) {
        m_drive1->setCurrentIndex(found);
    } else {
        m_drive1->addItem(state.settings.Drive + QLatin1String(kDisconnectedSuffix));
        m_drive1->setCurrentIndex(m_drive1->count() - 1);
    }
    m_driveStored = stored.DriveStored;
    m_loadedDrive = m_drive1->currentIndex();
    m_driveChosen = false;
    m_exclusions.reset();
    m_command5->setToolTip(plainToolTip(
        QStringLiteral("Left out of every catalogue unless a volume has its own list: ") +
        ExclusionsDialog::summary(readExcludePatterns(m_shell.settingsPath()))));
}

ExclusionsDialog* OptionsWindow::exclusionsClick() {
    auto* dialog = new ExclusionsDialog(
        m_exclusions.value_or(readExcludePatterns(m_shell.settingsPath())),
        QStringLiteral("Folders every catalogue leaves out, unless the volume was catalogued "
                       "with a list of its own. Saved with the options."),
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_exclusions = dialog->patterns();
        m_command5->setToolTip(plainToolTip(
            QStringLiteral("Left out of every catalogue unless a volume has its own list: ") +
            ExclusionsDialog::summary(*m_exclusions)));
    });
    dialog->open();
    return dialog;
}

void OptionsWindow::saveClick() {
    AppState& state = m_shell.state();
    Settings& settings = state.settings;
    settings.SortMode =
        m_combo1->currentIndex() < 0 ? m_storedSortMode : std::int16_t(m_combo1->currentIndex());
    settings.AutoCap = m_check2->checkState() == Qt::Checked;
    settings.AnimatedIcon = m_check3->checkState() == Qt::Checked;
    if (!settings.AnimatedIcon) {
        // The icons stand still at frame 1; the About picture keeps moving.
        const Shell::Windows& w = m_shell.windows();
        for (QWidget* window : {w.fVolumes.data(), w.fContents.data(), w.fSearch.data(),
                                w.fOptions.data(), w.fCatalog.data()}) {
            if (window != nullptr)
                window->setWindowIcon(m_shell.artwork().frame(1));
        }
    }
    settings.Startup = std::int16_t(std::max(0, m_runStyle->checkedId()));
    // A drive is stored only when one was stored or the user picked one: the
    // default "c:" shown at a first start is no choice, and storing it would
    // offer the whole system from then on.
    const bool withDrive =
        m_driveStored || m_driveChosen || m_drive1->currentIndex() != m_loadedDrive;
    if (withDrive) {
        // In memory at once, so the catalog window offers it now.
        settings.Drive = driveOfEntry(m_drive1->currentText());
        settings.DriveStored = true;
    }
    // Write failures are not reported.
    (void)savePreferences(m_shell.settingsPath(), settings, withDrive);
    // Written only when edited: a hand-made section stays as it was.
    if (m_exclusions)
        (void)saveExcludePatterns(m_shell.settingsPath(), *m_exclusions);
    // The contents window reloads when the sort mode it shows changed.
    Q_EMIT m_shell.optionsChanged();
    Q_EMIT m_shell.volumeListChanged();
    close();
}

bool OptionsWindow::compactClick() {
    AppState& state = m_shell.state();
    setCursor(Qt::WaitCursor);
    setWindowTitle(QStringLiteral("Compacting database..."));
    PumpEvents(10);
    const CompactResult result = compactCatalog(state.DatabasePath);
    setWindowTitle(kCaption);
    unsetCursor();
    if (!result) {
        m_shell.prompter().message(
            QStringLiteral("The database was not compacted and stays as it was.\n\n%1")
                .arg(result.error));
    }
    return bool(result);
}

}  // namespace kadrix
