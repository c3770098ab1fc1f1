/*
 * Shows files that occur more than once as a tree, one row per group with its files beneath, and
 * opens a chosen file in the catalog's contents or on its medium. A run happens inside the click
 * handler on the window's own thread: findClick reads the volume tables, listDuplicates does the
 * comparing, and showListing turns the result into rows. Rows keep only a volume position and a
 * key, so m_tables must always be the list of the run that filled the tree; fileOf joins the two
 * again. While m_running is set, catalog notices are ignored and a close is put off.
 */
#include "duplicates/ui/DuplicatesWindow.h"

#include "catalog/FileHash.h"
#include "contents/EntryPaths.h"
#include "settings/IniFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Startup.h"
#include "shell/TextHelpers.h"
#include "shell/ui/OpenOnMediumActions.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"
#include "store/Database.h"
#include "store/DbError.h"
#include "volumes/VolumeList.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace kadrix {

namespace {

// Where a file's row keeps its volume's position and INDEXKEY.
constexpr int kVolumeRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;
// A group's place in the order found, so that the groups can go back to it.
constexpr int kOrderRole = Qt::UserRole + 3;

// The section of the settings file that remembers the window's rectangle.
const QString kSection = QStringLiteral("Duplicates");

// Used twice: as the standing label while no volume has hashes, and as the message when a run by
// content finds that they are gone.
const QString kHashNote = QStringLiteral(
    "No volume of this catalog has content hashes: catalogue a volume with \"Hash file "
    "contents\" to compare by content.");

// A row that sorts numbers (size, waste) by the value kept beside the text
// and other columns by their text in any case; unsorted, in the order found.
class GroupItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Must stay a strict ordering, as the tree sorts with it: equal numbers give false both ways.
    // With no sort column (-1) no value is valid and both texts are empty, so the order found
    // decides.
    bool operator<(const QTreeWidgetItem& other) const override {
        const QTreeWidget* tree = treeWidget();
        const int column = tree != nullptr ? tree->sortColumn() : 0;
        const QVariant mine = data(column, Qt::UserRole);
        const QVariant theirs = other.data(column, Qt::UserRole);
        // Numbers first, since texts would mislead: 900 comes before 10240, though the text "10"
        // sorts before "9". One valid side is enough; a missing value then counts as 0.
        if (mine.isValid() || theirs.isValid())
            return mine.toLongLong() < theirs.toLongLong();
        const int folded = text(column).compare(other.text(column), Qt::CaseInsensitive);
        if (folded != 0)
            return folded < 0;
        // Texts that differ only in case still get a fixed order: "A.txt" goes before "a.txt", by
        // character code.
        if (text(column) != other.text(column))
            return text(column) < other.text(column);
        // Same text in the column, such as two groups with one name or the empty waste cells of
        // file rows: the place in the order found settles it.
        return data(0, kOrderRole).toLongLong() < other.data(0, kOrderRole).toLongLong();
    }
};

QString filesText(std::size_t n) {
    return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n);
}

}  // namespace

// The order of the calls matters: the controls must exist before they are laid out or have their
// state set, and restoreRemembered comes last, when the layout is in place. With WA_DeleteOnClose
// an accepted close destroys the window, so nobody may keep using a pointer to it after that.
DuplicatesWindow::DuplicatesWindow(Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_shell(shell) {
    setObjectName(QStringLiteral("fDuplicates"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kIdleCaption);
    setWindowIcon(shell.artwork().windowIcon());
    const double dpi = logicalDpi(this);
    createControls();
    arrangeControls(dpi);
    m_animation = new AnimatedIcon(*this, shell, 30, AnimatedIcon::Role::Follows);
    updateHashChoice();
    updateOpenActions();
    restoreRemembered();
}

DuplicatesWindow::~DuplicatesWindow() = default;

// Creates the widgets and actions and wires their signals, leaving positions to arrangeControls.
// The window owns what is made here, so nothing is deleted by hand.
void DuplicatesWindow::createControls() {
    m_byName = new QRadioButton(QStringLiteral("By &name and size"), this);
    m_byName->setObjectName(QStringLiteral("ByName"));
    m_byName->setChecked(true);
    m_byContent = new QRadioButton(QStringLiteral("By &content"), this);
    m_byContent->setObjectName(QStringLiteral("ByContent"));
    // The group is exclusive: one button is unchecked by checking the other, which is how
    // updateHashChoice moves the choice back to names.
    auto* basis = new QButtonGroup(this);
    basis->addButton(m_byName);
    basis->addButton(m_byContent);

    m_hashNote = new QLabel(kHashNote, this);
    m_hashNote->setObjectName(QStringLiteral("HashNote"));
    m_hashNote->setWordWrap(true);

    m_find = new QPushButton(QStringLiteral("&Find Duplicates"), this);
    m_find->setObjectName(QStringLiteral("Find"));
    m_find->setDefault(true);
    m_abort = new QPushButton(QStringLiteral("&Abort"), this);
    m_abort->setObjectName(QStringLiteral("Abort"));
    m_abort->setEnabled(false);
    // The abort button keeps the arrow while the window shows the hourglass.
    m_abort->setCursor(Qt::ArrowCursor);
    connect(m_find, &QPushButton::clicked, this, &DuplicatesWindow::findClick);
    connect(m_abort, &QPushButton::clicked, this, &DuplicatesWindow::abortClick);

    m_groups = new QTreeWidget(this);
    m_groups->setObjectName(QStringLiteral("Groups"));
    m_groups->setAccessibleName(QStringLiteral("Duplicate groups"));
    m_groups->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                               QStringLiteral("Waste / count"), QStringLiteral("Volume"),
                               QStringLiteral("Path")});
    m_groups->setRootIsDecorated(true);
    m_groups->setUniformRowHeights(true);
    m_groups->setSortingEnabled(true);
    m_groups->header()->setSortIndicatorShown(true);
    // Largest waste first, as found, until a heading is clicked.
    m_groups->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_groups->header()->setStretchLastSection(true);
    // A double-click, or Enter, as the desktop activates an item.
    connect(m_groups, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { openInContents(item); });
    // The open actions need a file row, so they are judged again whenever the current row changes.
    connect(m_groups, &QTreeWidget::currentItemChanged, this, &DuplicatesWindow::updateOpenActions);

    // The entry on its medium, when the medium is at hand.
    const OpenOnMediumActions open =
        addOpenOnMediumActions(*m_groups, *this, [this](bool folder) { openSelected(folder); });
    // Kept so that updateOpenActions can enable and disable them; the callback above looks up the
    // current row only when an action is triggered.
    m_openFile = open.file;
    m_openFolder = open.folder;

    m_searchAction = new QAction(QStringLiteral("Search"), this);
    m_searchAction->setObjectName(QStringLiteral("search"));
    m_searchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Works wherever the focus is within the window. The action has no button here, so it must be
    // added to the window for the shortcut to be heard.
    m_searchAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_searchAction);
    connect(m_searchAction, &QAction::triggered, this, [this] {
        // No command may have been set yet, and a search must not start while the program is busy.
        if (m_search && !m_shell.state().BusyFlag)
            m_search();
    });

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("Summary"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setTextVisible(false);
    m_progress->hide();
}

// Lays out the choice and buttons on top, the tree in the middle with all spare height, and the
// summary and progress bar below. Measures are in twips, 1440 to the inch, so they follow the
// screen's resolution: the margin of 120 is 8 pixels at 96 dpi.
void DuplicatesWindow::arrangeControls(double dpi) {
    auto* layout = new QVBoxLayout(this);
    const int margin = twipsToPixels(120, dpi);
    layout->setContentsMargins(margin, margin, margin, margin);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Compare files:"), this));
    top->addWidget(m_byName);
    top->addWidget(m_byContent);
    top->addStretch(1);
    top->addWidget(m_find);
    top->addWidget(m_abort);
    layout->addLayout(top);
    layout->addWidget(m_hashNote);
    layout->addWidget(m_groups, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(m_progress);
    layout->addLayout(bottom);
    m_groups->header()->resizeSection(NameColumn, twipsToPixels(2800, dpi));
    m_groups->header()->resizeSection(SizeColumn, twipsToPixels(1100, dpi));
    m_groups->header()->resizeSection(WasteColumn, twipsToPixels(1600, dpi));
    // The path column gets no width of its own: it is the last section and stretches over what is
    // left.
    m_groups->header()->resizeSection(VolumeColumn, twipsToPixels(1500, dpi));
}

// The callback receives the table name, the INDEXKEY and whether to open the containing folder
// instead of the file. Until it is set, openSelected does nothing.
void DuplicatesWindow::setOpenOnMedium(
    std::function<void(const QString&, std::int64_t, bool)> open) {
    m_openOnMedium = std::move(open);
}

void DuplicatesWindow::setSearchCommand(std::function<void()> search) {
    m_search = std::move(search);
}

// Offers comparison by content only if some volume in the catalog holds hashes. It opens the
// database anew on each call, so the answer is that of the moment; findClick checks again before
// it relies on it.
void DuplicatesWindow::updateHashChoice() {
    bool hashes = false;
    try {
        Database db = Database::openForReading(m_shell.state().DatabasePath);
        std::vector<QString> tables;
        for (const VolumeListEntry& v : loadVolumeList(db, false))
            tables.push_back(v.tableName);
        hashes = holdsContentHashes(db, tables);
    } catch (const std::exception&) {
        // A catalog that cannot be read has no hashes to offer; the run says why.
    }
    m_byContent->setEnabled(hashes);
    m_hashNote->setVisible(!hashes);
    // A disabled radio button can stay checked, and findClick would then still read the basis as
    // content.
    if (!hashes)
        m_byName->setChecked(true);
}

// Only the choice of basis is refreshed here; the groups shown stay until volumeChanged or
// databaseChanged clears them.
void DuplicatesWindow::catalogChanged() {
    if (!m_running)
        updateHashChoice();
}

// Rows and m_tables go together, because the rows hold positions in that list. The actions are
// updated last, when no current row remains, which disables them.
void DuplicatesWindow::clearGroups(const QString& summary) {
    m_groups->clear();
    m_tables.clear();
    m_summary->setText(summary);
    m_hasResult = false;
    updateOpenActions();
}

void DuplicatesWindow::databaseChanged() {
    if (m_running)
        return;
    clearGroups(QString());
    updateHashChoice();
}

// m_tables holds all volumes the last run was given, not just those with duplicates, so a change
// to any of them clears the groups. A table that was not in that run, or any table before the
// first run, changes nothing.
void DuplicatesWindow::volumeChanged(const QString& tableName) {
    if (m_running)
        return;
    const bool named = std::any_of(m_tables.begin(), m_tables.end(), [&](const QString& t) {
        return t.compare(tableName, Qt::CaseInsensitive) == 0;
    });
    if (named)
        clearGroups(QStringLiteral("The catalog has changed: find the duplicates again."));
}

// Only raises the flag. The run is still on the stack below this click, which was delivered by its
// event pump, and ends when it notices.
void DuplicatesWindow::abortClick() {
    m_shell.state().AbortFlag = true;
}

// Runs the whole search before returning, while progress lets events through. Buttons, menus and
// closing therefore stay live during it, and the guards here and in the other handlers keep them
// from disturbing the run.
void DuplicatesWindow::findClick() {
    AppState& state = m_shell.state();
    if (state.BusyFlag || m_running)
        return;
    // Read once, before any event can run: a click on the other radio button during the run has no
    // effect on it.
    const DuplicateBasis basis =
        m_byContent->isChecked() ? DuplicateBasis::Content : DuplicateBasis::NameAndSize;
    // Holds until the function returns, message boxes included. That is why the close at the end
    // is queued: called directly it would meet closeEvent with m_running still set and be put off
    // again.
    const QScopedValueRollback running(m_running, true);
    DuplicateListing listing;
    QString refusal;
    std::vector<QString> names;
    DuplicateListingRequest request;
    request.basis = basis;
    {
        // The abort button is there before the first events run.
        setCursor(Qt::WaitCursor);
        m_find->setEnabled(false);
        m_abort->setEnabled(true);
        m_progress->setValue(0);
        m_progress->show();
        setWindowTitle(QStringLiteral("Finding duplicates..."));
        // Lives to the end of this inner block, so it is gone before a message is shown or the
        // rows are built.
        BusyScope busy(m_shell);
        try {
            Database db = Database::openForReading(state.DatabasePath);
            // Both lists grow in step, so one position gives a volume's table and its display
            // name. The files in the listing refer to their volumes by that position.
            for (const VolumeListEntry& v : loadVolumeList(db, state.settings.AutoCap)) {
                request.tables.push_back(v.tableName);
                names.push_back(v.displayName);
            }
            if (basis == DuplicateBasis::Content && !holdsContentHashes(db, request.tables)) {
                refusal = kHashNote;
            } else {
                WindowProgress progress(state, this, m_progress);
                listing = listDuplicates(db, request, &progress);
            }
        } catch (const std::exception& error) {
            // Nothing may leave a click handler.
            listing = DuplicateListing();
            listing.status = DuplicateListing::Status::Failed;
            listing.error = plainMessage(error);
        }
        // Placed after the catch, so that the controls come back after a failed run as well as a
        // completed one.
        m_progress->hide();
        m_abort->setEnabled(false);
        m_find->setEnabled(true);
        unsetCursor();
        setWindowTitle(kIdleCaption);
    }
    // A refused or failed run leaves the former rows and their m_tables untouched, so the old
    // result remains usable.
    if (!refusal.isEmpty()) {
        // The hashes went since the choice was offered: it is offered no more.
        m_shell.prompter().message(refusal);
        updateHashChoice();
    } else if (listing.status == DuplicateListing::Status::Failed) {
        m_shell.prompter().message(QStringLiteral("Cannot find duplicates: ") + listing.error);
    } else {
        // Set before showListing, which ends by updating the open actions, and these look up
        // tables here. An aborted run comes this way too and replaces the earlier result.
        m_tables = request.tables;
        showListing(listing, names, basis);
        m_hasResult = true;
    }
    // A close asked for during the run waited for the run to end.
    if (m_closeAfterRun)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Rebuilds the tree from a listing. Each group becomes a top-level row, its files child rows;
// beside the formatted texts go the raw numbers for sorting and the position and key that fileOf
// reads.
void DuplicatesWindow::showListing(const DuplicateListing& listing,
                                   const std::vector<QString>& volumeNames, DuplicateBasis basis) {
    // Off while filling, or rows could be sorted again as they arrive.
    m_groups->setSortingEnabled(false);
    m_groups->clear();
    const QLocale locale;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(listing.groups.size()));
    for (const ListedGroup& g : listing.groups) {
        auto* group = new GroupItem;
        // The count before appending is the group's place in the listing: 0 for the first, 1 for
        // the next.
        group->setData(0, kOrderRole, qlonglong(rows.size()));
        // The first file's name stands for the group. When compared by content, the other files
        // may be named differently; their own rows show it.
        const QByteArray name = g.files.empty() ? QByteArray() : g.files.front().name();
        group->setText(NameColumn, nameForDisplay(name));
        group->setText(SizeColumn, FormatSize(g.size, locale));
        group->setData(SizeColumn, Qt::UserRole, qlonglong(g.size));
        group->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        group->setText(WasteColumn, QStringLiteral("%1 (%2)").arg(FormatSize(g.waste, locale),
                                                                  filesText(g.files.size())));
        group->setData(WasteColumn, Qt::UserRole, qlonglong(g.waste));
        group->setTextAlignment(WasteColumn, Qt::AlignRight | Qt::AlignVCenter);
        // A set, so that a volume counts once: files on volumes 0, 0 and 2 give "2 volumes".
        QSet<std::size_t> volumes;
        for (const ListedDuplicate& f : g.files)
            volumes.insert(f.volume);
        group->setText(VolumeColumn, volumes.size() == 1
                                         ? QStringLiteral("1 volume")
                                         : QStringLiteral("%1 volumes").arg(volumes.size()));
        if (!g.hash.isEmpty())
            group->setToolTip(NameColumn, QStringLiteral("Content %1").arg(digestHex(g.hash)));
        for (std::size_t i = 0; i < g.files.size(); ++i) {
            const ListedDuplicate& f = g.files[i];
            // Giving the group as parent attaches the row and hands over its ownership; the waste
            // cell stays empty for files.
            auto* file = new GroupItem(group);
            file->setData(0, kOrderRole, qlonglong(i));
            file->setData(0, kVolumeRole, qlonglong(f.volume));
            file->setData(0, kKeyRole, qlonglong(f.indexKey));
            file->setText(NameColumn, nameForDisplay(f.name()));
            file->setText(SizeColumn, FormatSize(g.size, locale));
            file->setData(SizeColumn, Qt::UserRole, qlonglong(g.size));
            file->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            file->setText(VolumeColumn,
                          f.volume < volumeNames.size() ? volumeNames[f.volume] : QString());
            file->setText(PathColumn, nameForDisplay(f.path));
        }
        rows.append(group);
    }
    // Added in one go; from here the tree owns the rows.
    m_groups->addTopLevelItems(rows);
    // Sorts at once by the heading the user last chose; with none chosen the groups stay as found.
    m_groups->setSortingEnabled(true);
    // The figures and the volumes' names whole (the files' rows are closed
    // yet, so the names are measured); the name and path take the rest.
    QHeaderView& header = *m_groups->header();
    // These columns only ever grow here: one 100 pixels wide whose contents need 80 is put back to
    // 100, while one that needs 150 stays at 150.
    for (const int column : {SizeColumn, WasteColumn}) {
        const int before = header.sectionSize(column);
        m_groups->resizeColumnToContents(column);
        if (header.sectionSize(column) < before)
            header.resizeSection(column, before);
    }
    int volumeWidth = header.sectionSize(VolumeColumn);
    for (const QString& name : volumeNames)
        volumeWidth = std::max(volumeWidth, m_groups->fontMetrics().horizontalAdvance(name) +
                                                2 * m_groups->fontMetrics().averageCharWidth());
    // At most a quarter of the tree, so a long volume name cannot crowd out the path: with a tree
    // of 800 pixels, a name needing 260 gets 200.
    header.resizeSection(VolumeColumn, std::min(volumeWidth, m_groups->width() / 4));
    showSummary(listing, basis);
    updateOpenActions();
}

// Builds the line below the tree, for instance "2 groups, ... wasted (by content, 5 files
// hashed)." The part in brackets appears only for a run by content, also when nothing was found.
void DuplicatesWindow::showSummary(const DuplicateListing& listing, DuplicateBasis basis) {
    if (listing.status == DuplicateListing::Status::Aborted) {
        m_summary->setText(QStringLiteral("Aborted: no duplicates shown."));
        return;
    }
    const std::size_t n = listing.groups.size();
    QString text = n == 0 ? QStringLiteral("No duplicates found")
                          : QStringLiteral("%1 %2, %3 wasted")
                                .arg(QString::number(n),
                                     n == 1 ? QStringLiteral("group") : QStringLiteral("groups"),
                                     FormatSize(listing.totalWaste()));
    if (basis == DuplicateBasis::Content)
        text += QStringLiteral(" (by content, %1 hashed)")
                    .arg(filesText(std::size_t(listing.filesCompared)));
    m_summary->setText(text + QLatin1Char('.'));
}

// Turns a row back into a table and key. Gives nothing for no row, for a group's row, or for a
// position beyond m_tables, so callers need only test the result.
std::optional<DuplicatesWindow::RowFile> DuplicatesWindow::fileOf(
    const QTreeWidgetItem* item) const {
    if (item == nullptr || item->parent() == nullptr)
        return std::nullopt;
    const auto volume = std::size_t(item->data(0, kVolumeRole).toLongLong());
    const std::int64_t key = item->data(0, kKeyRole).toLongLong();
    if (volume >= m_tables.size())
        return std::nullopt;
    return RowFile{m_tables[volume], key};
}

void DuplicatesWindow::openInContents(const QTreeWidgetItem* item) {
    const std::optional<RowFile> file = fileOf(item);
    if (!file || m_shell.state().BusyFlag)
        return;
    // A key that is not positive names no entry to open, so the user is told. openSelected passes
    // over such a row silently.
    if (file->indexKey <= 0) {
        m_shell.prompter().message(
            QStringLiteral("The file is no longer in the catalog: find the duplicates again."));
        return;
    }
    Q_EMIT m_shell.openEntryRequested(file->tableName, qint64(file->indexKey));
}

void DuplicatesWindow::updateOpenActions() {
    const bool file = fileOf(m_groups->currentItem()).has_value();
    m_openFile->setEnabled(file);
    m_openFolder->setEnabled(file);
}

// Acts on the current row for both actions; containingFolder tells them apart. The checks are
// repeated here because an enabled action says nothing about the program being busy or the key
// being usable.
void DuplicatesWindow::openSelected(bool containingFolder) {
    if (m_shell.state().BusyFlag || !m_openOnMedium)
        return;
    const std::optional<RowFile> file = fileOf(m_groups->currentItem());
    if (file && file->indexKey > 0)
        m_openOnMedium(file->tableName, file->indexKey, containingFolder);
}

// Remembers the corrected rectangle as well as applying it, since showEvent needs it once more.
void DuplicatesWindow::placeAt(const QRect& outer) {
    m_placement = keepOnScreen(outer);
    setOuterRect(*this, *m_placement);
}

// Uses the saved rectangle only if all four numbers are there and the size is positive; otherwise
// the window gets its default size in the middle of the screen. Left and top may be negative, as
// on a screen left of the main one.
void DuplicatesWindow::restoreRemembered() {
    const double dpi = logicalDpi(this);
    const IniFile ini(settingsPathOf(m_shell.state()));
    // A missing key and text that is not a whole number both give nothing, which keeps them apart
    // from a real 0.
    auto number = [&](const char* key) -> std::optional<int> {
        const std::optional<QString> text = ini.read(kSection, QLatin1String(key));
        bool ok = false;
        const int value = text ? text->toInt(&ok) : 0;
        return ok ? std::optional<int>(value) : std::nullopt;
    };
    const auto left = number("dLeft"), top = number("dTop");
    const auto width = number("dWidth"), height = number("dHeight");
    if (left && top && width && height && *width > 0 && *height > 0) {
        placeAt(QRect(twipsToPixels(*left, dpi), twipsToPixels(*top, dpi),
                      twipsToPixels(*width, dpi), twipsToPixels(*height, dpi)));
        return;
    }
    // First start: centred on the screen.
    const QSize size(twipsToPixels(kWidthTwips, dpi), twipsToPixels(kHeightTwips, dpi));
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect area = on != nullptr ? on->availableGeometry() : QRect(QPoint(0, 0), size);
    // A screen smaller than the default size limits the window: 900 by 700 on an area of 800 by
    // 600 becomes 800 by 600.
    QRect outer(QPoint(0, 0), size.boundedTo(area.size()));
    outer.moveCenter(area.center());
    placeAt(outer);
}

void DuplicatesWindow::saveRemembered() const {
    // Positions outlive the run only when the options say so, as for the
    // program's other windows.
    if (m_shell.state().settings.Startup != 2)
        return;
    const double dpi = logicalDpi(this);
    const QRect outer = outerNormalRect(*this);
    // Stored in twips, as restoreRemembered reads them, so the size holds at another resolution.
    // At 96 dpi a pixel is 15 twips, so rounding to whole twips loses nothing.
    auto twips = [dpi](int pixels) { return QString::number(qRound(pixelsToTwips(pixels, dpi))); };
    IniFile ini(settingsPathOf(m_shell.state()));
    // Not remembering it is no reason to keep the window open.
    static_cast<void>(ini.write(kSection, {{QStringLiteral("dLeft"), twips(outer.left())},
                                           {QStringLiteral("dTop"), twips(outer.top())},
                                           {QStringLiteral("dWidth"), twips(outer.width())},
                                           {QStringLiteral("dHeight"), twips(outer.height())}}));
}

void DuplicatesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame is known once the window is shown: the outer rectangle is
    // applied again with it, the first time only.
    if (!m_shownOnce && m_placement) {
        // Later shows leave the window where the user has put it.
        m_shownOnce = true;
        setOuterRect(*this, *m_placement);
    }
}

void DuplicatesWindow::closeEvent(QCloseEvent* event) {
    // Closing during a run aborts it; the window goes once the run has ended.
    if (m_running) {
        // The same flag that the abort button raises; findClick sees m_closeAfterRun when the run
        // is over and asks for the close again.
        m_shell.state().AbortFlag = true;
        m_closeAfterRun = true;
        // Accepting would let WA_DeleteOnClose destroy the window while findClick is still running
        // in it.
        event->ignore();
        return;
    }
    Q_EMIT closing();
    saveRemembered();
    event->accept();
}

}  // namespace kadrix
