/*
 * Compares a catalogued volume's medium with its catalogue, shows the differences as a tree, and
 * can catalogue the volume anew. Picking a volume clears the old result and looks up its mount
 * point, and the folder field then feeds both kinds of run. A run sets m_running, enters the
 * shell's busy state and reports through StatusProgress, while the Close button serves as Abort by
 * raising the shared AbortFlag. m_result is filled only by a comparison that ended well and
 * belongs to the chosen volume; choosing another volume or folder empties it. Cataloguing again
 * finishes by running the comparison itself.
 */
#include "catalog/ui/WhatChangedWindow.h"

#include "catalog/CatalogCommand.h"
#include "catalog/ConnectedVolumes.h"
#include "catalog/FolderExclusion.h"
#include "catalog/LinuxDriveSystem.h"
#include "catalog/StoredVolume.h"
#include "catalog/VolumeRecatalogue.h"
#include "shell/TextHelpers.h"
#include "shell/ui/AnimatedIcon.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"
#include "store/CatalogSchema.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "volumes/VolumeList.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLocale>
#include <QPointer>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <map>

namespace kadrix {

namespace {

const QString kCaption = QStringLiteral("What Changed");
const QString kClose = QStringLiteral("C&lose");
const QString kAbort = QStringLiteral("&Abort");
// A tree of more entries than this opens its first level alone.
constexpr int kExpandAllLimit = 5000;

// A negative size stands for an unknown one. Zero reads "0 bytes" and only 1 takes the singular,
// "1 byte".
QString sizeText(std::int64_t size, const QLocale& locale) {
    if (size < 0)
        return QStringLiteral("size unknown");
    return groupedNumber(size, locale) +
           (size == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

// The locale's short date and its time with seconds (a date that changed
// by seconds must not read the same), without the time zone.
QString timeText(std::int64_t seconds, const QLocale& locale) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In a Qt time format "t" is the time zone, so "HH:mm:ss t" becomes "HH:mm:ss " here and the
    // trimming below drops the blank left at the end.
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeFormat.trimmed());
}

// One side of an entry: a file's size and date; a folder only is.
QString sideText(bool isDir, std::int64_t size, const std::optional<std::int64_t>& time) {
    if (isDir)
        return QStringLiteral("folder");
    const QLocale locale;
    QString text = sizeText(size, locale);
    // An entry without a stored time shows its size alone, with no comma after it.
    if (time)
        text += QStringLiteral(", ") + timeText(*time, locale);
    return text;
}

QString changeText(const VolumeChange& c) {
    switch (c.kind) {
        case VolumeChange::Kind::Added:
            return QStringLiteral("added");
        case VolumeChange::Kind::Removed:
            return QStringLiteral("removed");
        case VolumeChange::Kind::Changed:
            break;
    }
    // Only a changed entry gets this far. Both parts give "size and date"; a changed date alone
    // gives "date", and otherwise the text is "size".
    const VolumeDiff::ChangedParts parts = VolumeDiff::changedParts(c);
    if (parts.size && parts.date)
        return QStringLiteral("size and date");
    return parts.date ? QStringLiteral("date") : QStringLiteral("size");
}

// The run's progress in this window: the entries walked so far in the
// status line, the event pump and the abort flag; captions in the title.
class StatusProgress : public WindowProgress {
public:
    StatusProgress(AppState& state, QWidget* window, QLabel* status)
        : WindowProgress(state, window, nullptr), m_status(status) {}
    void pumpEvents(int count) override {
        // Until the first entry is counted the label keeps the text the run started with, such as
        // "Comparing...". The text is set before the base class pumps, so that the pumped events
        // can paint it.
        if (m_status && entriesWalked() > 0) {
            m_status->setText(QStringLiteral("Comparing: %1 entries walked")
                                  .arg(groupedNumber(entriesWalked(), QLocale())));
        }
        WindowProgress::pumpEvents(count);
    }
    void found(std::int64_t folders, std::int64_t files, const QString& folder) override {
        if (m_status)
            m_status->setText(catalogFoundText(folders, files, folder, QLocale()));
    }

private:
    // Becomes null by itself if the label is destroyed while events are pumped during a run, which
    // is why both overrides test it before use.
    QPointer<QLabel> m_status;
};

}  // namespace

WhatChangedWindow::WhatChangedWindow(Shell& shell, LinuxDriveSystem& media, QWidget* parent)
    : QWidget(parent, Qt::Window), m_shell(shell), m_media(media) {
    setObjectName(QStringLiteral("fWhatChanged"));
    // Closing deletes the object, so the window must not close while one of its own run methods is
    // still on the stack; closeClick and closeEvent see to that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kCaption);

    m_volume = new QComboBox(this);
    m_volume->setObjectName(QStringLiteral("Volume"));
    // Together with the minimum length below, this takes the box's width from 24 characters
    // instead of from the longest volume name, which could otherwise stretch the window.
    m_volume->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_volume->setMinimumContentsLength(24);
    auto* volumeLabel = new QLabel(QStringLiteral("&Volume:"), this);
    volumeLabel->setBuddy(m_volume);
    m_folder = new QLineEdit(this);
    m_folder->setObjectName(QStringLiteral("Folder"));
    m_folder->setPlaceholderText(QStringLiteral("The folder where the medium is mounted"));
    auto* folderLabel = new QLabel(QStringLiteral("&Mounted at:"), this);
    folderLabel->setBuddy(m_folder);
    m_browse = new QPushButton(QStringLiteral("&Browse..."), this);
    m_browse->setObjectName(QStringLiteral("Browse"));
    m_where = new QLabel(this);
    m_where->setObjectName(QStringLiteral("Where"));
    // Plain text keeps Qt from reading a name that contains something like "<b>" as markup. The
    // other labels that show names or messages are set the same way.
    m_where->setTextFormat(Qt::PlainText);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("Changes"));
    m_tree->setAccessibleName(QStringLiteral("Changes"));
    m_tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Change"),
                             QStringLiteral("Catalogued"), QStringLiteral("Now")});
    // Lets the view measure one row and use its height for all, which matters for trees of
    // thousands of entries. It holds only as long as no row is made taller than the others.
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(ChangeColumn, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(CataloguedColumn, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(NowColumn, QHeaderView::ResizeToContents);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("Counts"));
    m_counts->setTextFormat(Qt::PlainText);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->setTextFormat(Qt::PlainText);
    // Texts of any length must not widen the window.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setWordWrap(true);

    m_compare = new QPushButton(QStringLiteral("Com&pare"), this);
    m_compare->setObjectName(QStringLiteral("Compare"));
    m_again = new QPushButton(QStringLiteral("&Catalogue Again"), this);
    m_again->setObjectName(QStringLiteral("CatalogueAgain"));
    m_again->setToolTip(
        QStringLiteral("Catalogue the volume from this folder now, keeping its descriptions"));
    m_close = new QPushButton(kClose, this);
    m_close->setObjectName(QStringLiteral("Close"));
    // The abort button keeps the arrow while the window shows the hourglass.
    m_close->setCursor(Qt::ArrowCursor);

    auto* grid = new QGridLayout;
    grid->addWidget(volumeLabel, 0, 0);
    grid->addWidget(m_volume, 0, 1, 1, 2);
    grid->addWidget(folderLabel, 1, 0);
    grid->addWidget(m_folder, 1, 1);
    grid->addWidget(m_browse, 1, 2);
    grid->addWidget(m_where, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_counts, 1);
    buttons->addWidget(m_compare);
    buttons->addWidget(m_again);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    // The activated signal comes from the user's choice only. Refilling the box or setting its
    // index in code does not raise it, so reloadVolumes can keep the result and chooseVolume has
    // to call volumeActivated itself.
    connect(m_volume, &QComboBox::activated, this, &WhatChangedWindow::volumeActivated);
    // textEdited is likewise raised by typing only, not by setText. Code that sets the folder, as
    // browseClick and volumeActivated do, must therefore clear the old result itself.
    connect(m_folder, &QLineEdit::textEdited, this, [this] {
        // A result stands for the folder it was made from.
        clearResult();
        m_where->clear();
        updateButtons();
    });
    // Enter reaches compareClick even while the Compare button is disabled, so that method repeats
    // the button's conditions.
    connect(m_folder, &QLineEdit::returnPressed, this, &WhatChangedWindow::compareClick);
    connect(m_browse, &QPushButton::clicked, this, &WhatChangedWindow::browseClick);
    connect(m_compare, &QPushButton::clicked, this, &WhatChangedWindow::compareClick);
    connect(m_again, &QPushButton::clicked, this, &WhatChangedWindow::catalogueAgainClick);
    connect(m_close, &QPushButton::clicked, this, &WhatChangedWindow::closeClick);
    // The program's busy picture, as every window shows it.
    new AnimatedIcon(*this, shell, 40, AnimatedIcon::Role::Follows);
    // Escape takes the same way as the button: it aborts a busy run and closes an idle window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &WhatChangedWindow::closeClick);

    resize(720, 480);
    reloadVolumes();
    updateButtons();
}

WhatChangedWindow::~WhatChangedWindow() = default;

// The table name is kept as each item's user data. With no volume in the box the data is invalid
// and this returns an empty string, which the callers take as "nothing chosen".
QString WhatChangedWindow::chosenTable() const {
    return m_volume->currentData().toString();
}

QString WhatChangedWindow::chosenName() const {
    return m_volume->currentText();
}

void WhatChangedWindow::reloadVolumes() {
    // Must be read before the box is cleared below, since clearing it loses the current item and
    // its data.
    const QString kept = chosenTable();
    std::vector<VolumeListEntry> entries;
    try {
        Database db = Database::openForReading(m_shell.state().DatabasePath);
        entries = loadVolumeList(db, m_shell.state().settings.AutoCap);
    } catch (const std::exception& error) {
        // The failure leaves the entries empty, so the box ends up empty too and updateButtons
        // disables both runs.
        m_status->setText(QStringLiteral("Can't read the catalog: %1").arg(plainMessage(error)));
    }
    m_volume->clear();
    for (const VolumeListEntry& e : entries)
        m_volume->addItem(e.displayName, e.tableName);
    // MatchFixedString ignores case, as the other table name comparisons here do. An empty kept
    // name is not searched for but counts as not found.
    const int index =
        kept.isEmpty() ? -1 : m_volume->findData(kept, Qt::UserRole, Qt::MatchFixedString);
    if (index >= 0) {
        // The volume is still there, so its folder and result stay untouched, even if its row or
        // its display name has changed.
        m_volume->setCurrentIndex(index);
    } else {
        // The chosen volume is gone (or none was chosen yet): the first one.
        clearResult();
        // findMount empties the folder field. During a run that field must stay as it is, because
        // failureText and the comparison that follows a new catalogue read it afterwards.
        if (!m_running)
            findMount();
    }
    updateButtons();
}

void WhatChangedWindow::chooseVolume(const QString& tableName) {
    if (m_running)
        return;
    const int index = m_volume->findData(tableName, Qt::UserRole, Qt::MatchFixedString);
    if (index < 0)
        return;
    // The volume is already chosen and has a folder, perhaps one typed by hand: looking for the
    // medium again would throw away that folder and the result.
    if (index == m_volume->currentIndex() && !m_folder->text().isEmpty())
        return;
    m_volume->setCurrentIndex(index);
    volumeActivated();
}

void WhatChangedWindow::volumeActivated() {
    clearResult();
    m_status->clear();
    findMount();
    updateButtons();
}

// Fills the folder field from the connected volumes, or leaves it empty with a hint beside it.
// Both fields are cleared first, so no failure can leave the previous volume's folder standing
// next to the new volume. It leaves the result and the buttons to its callers.
void WhatChangedWindow::findMount() {
    m_folder->clear();
    m_where->clear();
    const QString table = chosenTable();
    if (table.isEmpty())
        return;
    std::optional<ConnectedVolume> found;
    try {
        Database db = Database::openForReading(m_shell.state().DatabasePath);
        for (const auto& [name, volume] : ConnectedVolumes::find(db, m_media)) {
            // There is no early exit: if more than one entry matched the table, the last one would
            // be taken.
            if (name.compare(table, Qt::CaseInsensitive) == 0)
                found = volume;
        }
    } catch (const std::exception&) {
        // An unreadable catalog finds no medium; choosing the folder still works.
    }
    if (!found) {
        m_where->setText(
            QStringLiteral("Not connected: choose the folder where its medium is mounted."));
        return;
    }
    m_folder->setText(found->mountPoint);
    QString text = ConnectedVolumes::connectedText(*found);
    // The text starts the line here, so its first letter is raised. Indexing an empty string is
    // not allowed, hence the test.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    m_where->setText(text);
}

void WhatChangedWindow::browseClick() {
    if (m_running)
        return;
    const QString start = m_folder->text().isEmpty() ? QDir::homePath() : m_folder->text();
    const QString chosen = m_shell.prompter().chooseFolder(
        QStringLiteral("Choose where the volume is mounted"), start);
    // An empty answer means that nothing was chosen; the old folder and its result stay.
    if (chosen.isEmpty())
        return;
    clearResult();
    m_folder->setText(QDir::cleanPath(chosen));
    m_where->clear();
    updateButtons();
}

// Switches the whole window between idle and running. It does not touch the shell's BusyFlag,
// which BusyScope handles; the two are separate because a new catalogue is already running here
// before it becomes busy.
void WhatChangedWindow::setRunning(bool running) {
    m_running = running;
    m_close->setText(running ? kAbort : kClose);
    // The hourglass over this window too; the abort button keeps the arrow.
    if (running) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
        // The progress writes its captions into the window title during a run, so the plain
        // caption is put back at the end.
        setWindowTitle(kCaption);
    }
    updateButtons();
}

void WhatChangedWindow::updateButtons() {
    const bool ready = !m_running && !chosenTable().isEmpty() && !m_folder->text().isEmpty();
    m_compare->setEnabled(ready);
    m_again->setEnabled(ready);
    m_volume->setEnabled(!m_running);
    m_folder->setEnabled(!m_running);
    m_browse->setEnabled(!m_running);
}

void WhatChangedWindow::clearResult() {
    m_result.reset();
    m_tree->clear();
    m_counts->clear();
}

// An empty return means that the comparison stands and may be shown; compareClick relies on this.
// A medium that was compared without trouble but belongs to another volume than the chosen one
// also counts as a failure.
QString WhatChangedWindow::failureText(const VolumeDiffResult& r) const {
    using End = VolumeDiffResult::End;
    const QString folder = QDir::toNativeSeparators(m_folder->text());
    switch (r.end) {
        case End::NoId:
            // A disc is recognised by its serial number and other media by a marker file, so the
            // same end needs two different messages.
            if (r.driveType == kDriveCdRom) {
                return QStringLiteral("The serial number of the disc in %1 cannot be read.")
                    .arg(folder);
            }
            return QStringLiteral("%1 holds no marker file: its medium has not been catalogued.")
                .arg(folder);
        case End::NotCatalogued:
            return QStringLiteral("The medium in %1 is not in this catalog.").arg(folder);
        case End::Aborted:
            return kAbortedMessage;
        case End::Failed:
            return QStringLiteral("Can't compare %1: %2").arg(folder, r.message);
        case End::Compared:
            break;
    }
    if (r.tableName.compare(chosenTable(), Qt::CaseInsensitive) != 0) {
        return QStringLiteral("The medium in %1 is the volume \"%2\", not \"%3\".")
            .arg(folder, r.volumeName, chosenName());
    }
    return {};
}

void WhatChangedWindow::compareClick() {
    // BusyFlag belongs to the whole shell, so this also refuses to start while some other window
    // is at work.
    if (m_running || m_shell.state().BusyFlag)
        return;
    const QString folder = m_folder->text();
    if (chosenTable().isEmpty() || folder.isEmpty())
        return;
    if (!QFileInfo(folder).isDir()) {
        m_shell.prompter().message(
            QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    clearResult();
    m_status->setText(QStringLiteral("Comparing..."));
    setRunning(true);
    VolumeDiffResult result;
    {
        // The inner block ends the busy state before the window leaves its running state and
        // before any message is shown.
        BusyScope busy(m_shell);
        StatusProgress progress(m_shell.state(), this, m_status);
        VolumeDiffRequest request;
        request.databasePath = m_shell.state().DatabasePath;
        request.folder = folder;
        // If the data folder is not an existing folder, the comparison gets the system's temporary
        // folder instead.
        request.dataFolder = QFileInfo(m_shell.state().dataFolder).isDir()
                                 ? m_shell.state().dataFolder
                                 : QDir::tempPath();
        // The folders the volume's catalogue leaves out are not compared either.
        request.walkOptions.exclude = volumeExclusionsFor(m_shell.state().DatabasePath,
                                                          m_shell.settingsPath(), chosenTable());
        try {
            result = VolumeDiff::run(request, m_media, progress);
        } catch (const std::exception& error) {
            // Nothing may leave a click handler.
            result.end = VolumeDiffResult::End::Failed;
            result.message = plainMessage(error);
        }
    }
    setRunning(false);
    const QString failure = failureText(result);
    if (!failure.isEmpty()) {
        m_status->setText(failure);
        // An abort was the user's own wish, so the status line is enough and no dialog follows.
        if (result.end != VolumeDiffResult::End::Aborted)
            m_shell.prompter().message(failure);
        return;
    }
    showResult(result);
    // Moved only after showResult has read it. On every earlier return m_result stays empty, as
    // clearResult left it.
    m_result = std::move(result);
}

void WhatChangedWindow::showResult(const VolumeDiffResult& r) {
    m_tree->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    // The changes come a folder's contents after the folder: each entry's
    // folders are made once, as plain rows where they did not change.
    std::map<QByteArray, QTreeWidgetItem*> folders;
    // Returns the row an entry belongs under, making missing folder rows on the way. For
    // "/a/b/c.txt" the slash at 2 gives prefix "/a" with the text "a", the slash at 4 gives "/a/b"
    // with the text "b", then no slash is left and the row of "b" is returned. For "/c.txt" the
    // loop never runs, and null means the top level.
    auto parentOf = [&](const QByteArray& path) -> QTreeWidgetItem* {
        QTreeWidgetItem* parent = nullptr;
        qsizetype at = 1;
        for (qsizetype slash = path.indexOf('/', at); slash > 0; slash = path.indexOf('/', at)) {
            const QByteArray prefix = path.left(slash);
            auto it = folders.find(prefix);
            if (it == folders.end()) {
                auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
                item->setText(NameColumn, QString::fromUtf8(path.mid(at, slash - at)));
                item->setIcon(NameColumn, folderIcon);
                it = folders.emplace(prefix, item).first;
            }
            parent = it->second;
            at = slash + 1;
        }
        return parent;
    };
    for (const VolumeChange& c : r.changes) {
        QTreeWidgetItem* parent = parentOf(c.path);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        // Without a slash lastIndexOf gives -1, so the cut starts at 0 and takes the whole path.
        item->setText(NameColumn, QString::fromUtf8(c.path.mid(c.path.lastIndexOf('/') + 1)));
        item->setToolTip(NameColumn, QString::fromUtf8(c.path));
        item->setIcon(NameColumn, c.isDir ? folderIcon : fileIcon);
        item->setText(ChangeColumn, changeText(c));
        // An added entry has no catalogued side and a removed one has no present side; a changed
        // entry fills both columns.
        if (c.kind != VolumeChange::Kind::Added)
            item->setText(CataloguedColumn, sideText(c.isDir, c.oldSize, c.oldTime));
        if (c.kind != VolumeChange::Kind::Removed)
            item->setText(NowColumn, sideText(c.isDir, c.newSize, c.newTime));
        // What an added folder holds comes below it (a removed one's too).
        if (c.isDir)
            folders[c.path] = item;
    }
    // Exactly 5000 changes still open fully, 5001 do not. Changes are counted here, not the plain
    // folder rows made for them.
    if (r.changes.size() <= std::size_t(kExpandAllLimit))
        m_tree->expandAll();
    else
        m_tree->expandToDepth(0);
    m_counts->setText(VolumeDiff::countsText(r));
    QStringList notes;
    if (r.changes.empty())
        notes << QStringLiteral("The medium matches its catalogue.");
    if (!r.unreadable.isEmpty()) {
        notes << unreadableFoldersText(r.unreadable.size()) +
                     QStringLiteral("; what the catalogue holds in them is not compared.");
    }
    if (r.excluded > 0)
        notes << excludedFoldersText(r.excluded) + QLatin1Char('.');
    if (!r.timesCompared && !r.changes.empty())
        notes << QStringLiteral("The catalogue has no dates: sizes alone were compared.");
    // With nothing to note this blanks the line, replacing the last progress text.
    // catalogueAgainClick depends on that when it joins its own text with this one.
    m_status->setText(notes.join(QLatin1Char(' ')));
}

void WhatChangedWindow::catalogueAgainClick() {
    if (m_running || m_shell.state().BusyFlag)
        return;
    const QString table = chosenTable();
    const QString folder = m_folder->text();
    if (table.isEmpty() || folder.isEmpty())
        return;
    if (!QFileInfo(folder).isDir()) {
        m_shell.prompter().message(
            QStringLiteral("%1 is not a folder.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    setRunning(true);
    m_status->clear();
    // Busy once the walk begins, as a catalogue run is.
    BusyScope busy(m_shell, BusyScope::Start::Later);
    StatusProgress progress(m_shell.state(), this, m_status);
    QElapsedTimer clock;
    bool wentBusy = false;
    RecatalogueRequest request;
    request.databasePath = m_shell.state().DatabasePath;
    request.dataFolder = m_shell.state().dataFolder;
    request.settingsPath = m_shell.settingsPath();
    request.tableName = table;
    request.volumeName = m_volume->currentText();
    request.folder = folder;
    request.walkOptions.exclude =
        volumeExclusionsFor(m_shell.state().DatabasePath, m_shell.settingsPath(), table);
    // Both callbacks capture locals of this method by reference, so they are valid only until it
    // returns.
    request.busyStarted = [&] {
        wentBusy = true;
        clock.start();
        busy.begin();
    };
    bool ended = false;
    // Releases the window exactly once. The run may call it through importEnded, and it is called
    // again after the run to cover the ends that never reached that callback, an exception among
    // them; the flag turns the second call into nothing.
    const auto endOnce = [&](const CatalogOutcome& outcome) {
        if (ended)
            return;
        ended = true;
        // A run that went busy may have changed the Index table.
        if (wentBusy) {
            // Sent while m_running is still set, so a reloadVolumes called in answer does not
            // search for the mount and leaves the folder field alone.
            Q_EMIT m_shell.volumeListChanged();
            if (outcome.end == CatalogOutcome::End::Completed)
                Q_EMIT m_shell.volumeCatalogued(outcome.tableName);
        }
        // Both states must be over before the comparison below, since compareClick returns at once
        // while either is on.
        busy.end();
        setRunning(false);
    };
    request.importEnded = endOnce;
    RecatalogueResult result;
    try {
        result = VolumeRecatalogue::run(request, m_media, m_shell.prompter(), progress);
    } catch (const std::exception& error) {
        result.end = RecatalogueResult::End::Failed;
        result.message = plainMessage(error);
    }
    endOnce(result.outcome);
    using End = RecatalogueResult::End;
    switch (result.end) {
        case End::Completed: {
            // The text is built in full before the comparison, which overwrites the status line.
            // The clock is invalid if the run never became busy, and then counts as 0.
            QString done = catalogDoneText(
                result.outcome, std::chrono::milliseconds(clock.isValid() ? clock.elapsed() : 0),
                QLocale());
            if (result.outcome.hashes && result.outcome.hashes->failure.isEmpty())
                done += QStringLiteral("; ") + hashPassText(*result.outcome.hashes);
            const QString waiting =
                descriptionsWaitingText(result.outcome.descriptionsLeft, QLocale());
            if (!waiting.isEmpty())
                done += QStringLiteral(", ") + waiting;
            // What the medium holds now against the new catalogue.
            compareClick();
            const QString compared = m_status->text();
            // The comparison's text is empty when it found changes and had nothing to note; then
            // the catalogue's own text just gets its full stop.
            m_status->setText(compared.isEmpty() ? done + QLatin1Char('.')
                                                 : done + QStringLiteral(". ") + compared);
            return;
        }
        case End::Claimed:
            // The name comes from the conflict where the outcome carries one, else from the chosen
            // volume.
            m_shell.prompter().message(
                QStringLiteral("%1 carries the marker of \"%2\" but does not look like it; it was "
                               "not catalogued (use Catalog Disk to decide).")
                    .arg(QDir::toNativeSeparators(folder), result.outcome.conflict
                                                               ? result.outcome.conflict->storedName
                                                               : chosenName()));
            break;
        case End::OtherVolume:
            m_shell.prompter().message(QStringLiteral("%1 was not catalogued: %2.")
                                           .arg(QDir::toNativeSeparators(folder), result.message));
            break;
        case End::Aborted:
            m_status->setText(kAbortedMessage);
            return;
        case End::Failed:
            break;
    }
    // The catalog command has said what stopped it; the line keeps it in sight.
    m_status->setText(result.message.isEmpty()
                          ? QStringLiteral("The volume was not catalogued.")
                          : QStringLiteral("Not catalogued: %1").arg(result.message));
}

void WhatChangedWindow::closeClick() {
    // While running and busy this only raises the flag; the run has to notice it and return by
    // itself, and the window stays open.
    if (m_shell.state().BusyFlag && m_running) {
        m_shell.state().AbortFlag = true;
        return;
    }
    // Running but not yet busy, as before the walk of a new catalogue begins: there is nothing to
    // abort yet, and closing would delete the window under the run.
    if (m_running)
        return;
    close();
}

void WhatChangedWindow::closeEvent(QCloseEvent* event) {
    // The window system's close request during a run is an abort request.
    if (m_running) {
        if (m_shell.state().BusyFlag)
            m_shell.state().AbortFlag = true;
        // Refusing the event keeps this object alive until the run returns. The request is not
        // remembered, so after the abort the user has to close the window again.
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace kadrix
