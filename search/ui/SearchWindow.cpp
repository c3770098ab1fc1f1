#include "search/ui/SearchWindow.h"

#include "contents/EntryPaths.h"
#include "search/SearchRun.h"
#include "search/ui/SummaryLabel.h"
#include "search/ui/WrappingRadioButton.h"
#include "settings/IniFile.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/Startup.h"
#include "shell/TextHelpers.h"
#include "shell/ui/OpenOnMediumActions.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <limits>

namespace kadrix {

namespace {

const QString kLabel4 = QStringLiteral(
    "Found files/folders...  (Select text with your mouse and use Control^C to copy to "
    "clipboard.  Paste into another application using Control^V.  Formatting is retained for "
    "programs that support it, like Word.  Otherwise, ASCII text is pasted.)");

// A frame around one criterion holds its controls about as closely as the
// window's fixed arrangement does: with the style's wider margins the
// criteria alone would fill the window at its minimum size.
void tightFrame(QLayout& layout, double dpi) {
    const int side = twipsToPixels(105, dpi);
    layout.setContentsMargins(side, twipsToPixels(15, dpi), side, twipsToPixels(60, dpi));
    layout.setSpacing(twipsToPixels(30, dpi));
}

// The section of the settings file that remembers the more criteria.
const QString kSearchSection = QStringLiteral("Search");

// A volume's place among the volumes searched, on its row of the list.
constexpr int kSearchOrder = Qt::UserRole + 1;
// A hit's volume table and INDEXKEY, on its row of the list.
constexpr int kHitTable = Qt::UserRole + 2;
constexpr int kHitKey = Qt::UserRole + 3;

// A hit of the sortable list: numbers (size, time) sort by their value kept
// beside the text, other columns by their text in any case.
class HitItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const QTreeWidget* tree = treeWidget();
        // The volumes stay in the order searched, whichever way their hits go.
        if (parent() == nullptr && tree != nullptr) {
            const bool earlier =
                data(0, kSearchOrder).toLongLong() < other.data(0, kSearchOrder).toLongLong();
            return tree->header()->sortIndicatorOrder() == Qt::AscendingOrder ? earlier : !earlier;
        }
        const int column = tree != nullptr ? tree->sortColumn() : 0;
        const QVariant mine = data(column, Qt::UserRole);
        const QVariant theirs = other.data(column, Qt::UserRole);
        if (mine.isValid() || theirs.isValid())
            return mine.toLongLong() < theirs.toLongLong();
        const int folded = text(column).compare(other.text(column), Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : text(column) < other.text(column);
    }
};

enum HitColumn { NameColumn, SizeColumn, ModifiedColumn, PathColumn, DescriptionColumn };

}  // namespace

SearchWindow::SearchWindow(Shell& shell, QWidget* parent)
    // Sizable, without a minimise button.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_shell(shell) {
    setObjectName(QStringLiteral("fSearch"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kIdleCaption);
    setWindowIcon(shell.artwork().windowIcon());
    shell.windows().fSearch = this;
    const double dpi = logicalDpi(this);

    createControls(dpi);
    arrangeControls(dpi);

    m_animation = new AnimatedIcon(*this, shell, 30, AnimatedIcon::Role::Follows);

    connect(m_command1, &QPushButton::clicked, this, &SearchWindow::findClick);
    connect(m_command2, &QPushButton::clicked, this, &SearchWindow::clearClick);
    connect(m_command3, &QPushButton::clicked, this, &SearchWindow::abortClick);
    loadRemembered();

    // Ctrl+F, as in the other windows: to the file name to look for.
    auto* find = new QAction(this);
    find->setObjectName(QStringLiteral("findName"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    find->setShortcutContext(Qt::WindowShortcut);
    addAction(find);
    connect(find, &QAction::triggered, this, [this] {
        if (m_shell.state().BusyFlag)
            return;
        if (!m_check[0]->isChecked())
            m_check[0]->click();
        m_text[0]->setFocus(Qt::ShortcutFocusReason);
        m_text[0]->selectAll();
    });

    // The load: the database's name in the caption, the remembered rectangle.
    setWindowTitle(QStringLiteral("Searching ") + DatabaseBaseName(shell.state().DatabasePath));
    RestoreWindow(shell, WindowId::Search);
    applyMinimumSize();
}

SearchWindow::~SearchWindow() = default;

void SearchWindow::createControls(double dpi) {
    const char* const checkCaptions[] = {"Filename", "Extension", "Description", "File Size"};
    for (int i = 0; i < 4; ++i) {
        m_check[i] = new QCheckBox(QString::fromLatin1(checkCaptions[i]), this);
        m_check[i]->setObjectName(QStringLiteral("Check%1").arg(i + 1));
        // A program step that changes a box counts as its click too.
        connect(m_check[i], &QCheckBox::toggled, this, &SearchWindow::UpdateCriteriaControls);
    }
    for (int i = 0; i < 5; ++i) {
        m_text[i] = new QLineEdit(this);
        m_text[i]->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        // Each box is named by the criterion it belongs to; Text5 is the
        // size's unit.
        m_text[i]->setAccessibleName(i < 4 ? QString::fromLatin1(checkCaptions[i])
                                           : QStringLiteral("File Size unit"));
        m_text[i]->setEnabled(false);
    }
    const char* const optionCaptions[] = {"Files are less than or equal to...",
                                          "Files are greater than or equal to..."};
    auto* options = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        // The captions are longer than half the window is wide: they wrap
        // onto a second line rather than widen the window.
        m_option2[i] = new WrappingRadioButton(QString::fromLatin1(optionCaptions[i]), this);
        m_option2[i]->setObjectName(QStringLiteral("Option2(%1)").arg(i));
        m_option2[i]->setEnabled(false);
        options->addButton(m_option2[i], i);
    }
    QLineEdit* unit = m_text[4];
    unit->setText(QStringLiteral("mb"));
    unit->setReadOnly(true);
    unit->setFrame(false);
    unit->setFocusPolicy(Qt::NoFocus);
    // Dark text on the light grey, also while the size criterion is off.
    unit->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(192, 192, 192); color: black; }"
                       "QLineEdit:disabled { color: rgb(64, 64, 64); }"));
    unit->setFixedWidth(std::max(twipsToPixels(285, dpi),
                                 unit->fontMetrics().horizontalAdvance(QStringLiteral("mbm"))));
    // The three criterion texts share the width as their frames do (below);
    // no minimum of their own, so the window can keep its minimum size.
    m_text[3]->setFixedWidth(twipsToPixels(690, dpi));

    m_command2 = new QPushButton(QStringLiteral("&Clear"), this);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command1 = new QPushButton(QStringLiteral("&Find Matching Files..."), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setDefault(true);
    m_command3 = new QPushButton(QStringLiteral("&Abort"), this);
    m_command3->setObjectName(QStringLiteral("Command3"));
    // The abort button keeps the arrow while its window shows the hourglass.
    m_command3->setCursor(Qt::ArrowCursor);
    m_command1->setEnabled(false);
    m_command2->setEnabled(false);
    m_command3->setEnabled(false);

    m_label4 = new QLabel(kLabel4, this);
    m_label4->setObjectName(QStringLiteral("Label4"));
    m_label4->setWordWrap(true);

    m_list1 = new ResultBox(this);
    m_list1->setAccessibleName(QStringLiteral("Results"));
    m_list1->setEnabled(false);

    m_hitList = new QTreeWidget(this);
    m_hitList->setObjectName(QStringLiteral("HitList"));
    m_hitList->setAccessibleName(QStringLiteral("Hits by volume"));
    m_hitList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                QStringLiteral("Modified"), QStringLiteral("Path"),
                                QStringLiteral("Description")});
    m_hitList->setRootIsDecorated(true);
    m_hitList->setUniformRowHeights(true);
    m_hitList->setSortingEnabled(true);
    m_hitList->header()->setSortIndicatorShown(true);
    // Listing order until a heading is clicked.
    m_hitList->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // The hit on its medium, when the medium is at hand.
    const OpenOnMediumActions open =
        addOpenOnMediumActions(*m_hitList, *this, [this](bool folder) { openSelectedHit(folder); });
    m_openFile = open.file;
    m_openFolder = open.folder;

    m_views = new QStackedWidget(this);
    m_views->setObjectName(QStringLiteral("ResultViews"));
    m_views->addWidget(m_list1);
    m_views->addWidget(m_hitList);
    m_views->addWidget(createMoreCriteria(dpi));
    const char* const viewCaptions[] = {"Te&xt", "&List", "&More criteria"};
    const char* const viewNames[] = {"TextView", "ListView", "MoreView"};
    auto* viewGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_viewButton[i] = new QToolButton(this);
        m_viewButton[i]->setText(QString::fromLatin1(viewCaptions[i]));
        m_viewButton[i]->setObjectName(QString::fromLatin1(viewNames[i]));
        m_viewButton[i]->setCheckable(true);
        m_viewButton[i]->setAutoRaise(true);
        // No taller than the File Size box beside them: the frame keeps its height.
        m_viewButton[i]->setFixedHeight(m_check[3]->sizeHint().height());
        viewGroup->addButton(m_viewButton[i], i);
    }
    m_viewButton[TextView]->setChecked(true);
    connect(viewGroup, &QButtonGroup::idClicked, this, [this](int id) { showView(View(id)); });
    m_summary = new SummaryLabel(this);
    m_summary->setObjectName(QStringLiteral("Summary"));
    m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QWidget* SearchWindow::createMoreCriteria(double dpi) {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("MoreCriteria"));
    const auto box = [&](const char* caption, const char* name) {
        auto* b = new QCheckBox(QString::fromLatin1(caption), page);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QCheckBox::toggled, this, &SearchWindow::UpdateCriteriaControls);
        return b;
    };
    const auto dateEdit = [&](const char* name, QCheckBox* buddy) {
        auto* d = new QDateEdit(QDate::currentDate(), page);
        d->setObjectName(QString::fromLatin1(name));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        d->setAccessibleName(buddy->text().remove(QLatin1Char('&')));
        return d;
    };
    m_afterCheck = box("Modified af&ter", "ModifiedAfterCheck");
    m_after = dateEdit("ModifiedAfter", m_afterCheck);
    m_beforeCheck = box("Modified &before", "ModifiedBeforeCheck");
    m_before = dateEdit("ModifiedBefore", m_beforeCheck);
    m_after->setToolTip(QStringLiteral("Modified on this day or later"));
    m_before->setToolTip(QStringLiteral("Modified before this day"));
    m_wholeNameCheck = box("Whole &name", "WholeNameCheck");
    m_wholeName = new QLineEdit(page);
    m_wholeName->setObjectName(QStringLiteral("WholeName"));
    m_wholeName->setAccessibleName(QStringLiteral("Whole name"));
    m_wholeName->setToolTip(
        QStringLiteral("The name with its extension: wildcards * ? # [ ] match the whole name, "
                       "a regular expression anywhere in it"));
    m_wildcards = new QRadioButton(QStringLiteral("&Wildcards"), page);
    m_wildcards->setObjectName(QStringLiteral("Wildcards"));
    m_regex = new QRadioButton(QStringLiteral("&Regular expression"), page);
    m_regex->setObjectName(QStringLiteral("RegularExpression"));
    m_wildcards->setChecked(true);
    m_foldersOnly = box("Folders &only", "FoldersOnly");
    m_sizeCheck = box("Si&ze from", "SizeCheck");
    m_sizeFrom = new QLineEdit(page);
    m_sizeFrom->setObjectName(QStringLiteral("SizeFrom"));
    m_sizeFrom->setAccessibleName(QStringLiteral("Size from"));
    auto* toLabel = new QLabel(QStringLiteral("u&p to"), page);
    m_sizeTo = new QLineEdit(page);
    m_sizeTo->setObjectName(QStringLiteral("SizeTo"));
    m_sizeTo->setAccessibleName(QStringLiteral("Size up to"));
    toLabel->setBuddy(m_sizeTo);
    auto* unitLabel = new QLabel(QStringLiteral("&Unit"), page);
    m_sizeUnit = new QComboBox(page);
    m_sizeUnit->setObjectName(QStringLiteral("SizeUnit"));
    m_sizeUnit->setAccessibleName(QStringLiteral("Size unit"));
    for (SizeUnit u : {SizeUnit::Bytes, SizeUnit::KB, SizeUnit::MB, SizeUnit::GB})
        m_sizeUnit->addItem(sizeUnitName(u));
    m_sizeUnit->setToolTip(QStringLiteral("1 KB = 1024 bytes, 1 MB = 1024 KB, 1 GB = 1024 MB"));
    unitLabel->setBuddy(m_sizeUnit);
    m_detailsCheck = box("&Details", "DetailsCheck");
    m_details = new QLineEdit(page);
    m_details->setObjectName(QStringLiteral("Details"));
    m_details->setAccessibleName(QStringLiteral("Details"));
    m_details->setToolTip(
        QStringLiteral("Photos and songs whose details hold this text: camera, title, artist, "
                       "album, year (volumes catalogued with \"Read photo and music details\")"));
    auto* volumeLabel = new QLabel(QStringLiteral("&Volume"), page);
    m_volume = new QComboBox(page);
    m_volume->setObjectName(QStringLiteral("Volume"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Short enough to leave the Details field beside it room at the smallest size.
    m_volume->setMinimumContentsLength(8);
    volumeLabel->setBuddy(m_volume);
    connect(m_volume, &QComboBox::activated, this, [this](int index) {
        m_volumeTable = m_volume->itemData(index).toString();
        UpdateCriteriaControls();
    });
    for (QLineEdit* e : {m_sizeFrom, m_sizeTo})
        e->setFixedWidth(twipsToPixels(900, dpi));
    // The rows are as high as the criteria's text boxes above (300 twips), so
    // that all four fit the area at the window's smallest size.
    for (QWidget* c : std::initializer_list<QWidget*>{m_after, m_before, m_wholeName, m_sizeFrom,
                                                      m_sizeTo, m_sizeUnit, m_details, m_volume})
        c->setFixedHeight(std::max(twipsToPixels(300, dpi), m_afterCheck->sizeHint().height()));

    auto* grid = new QGridLayout(page);
    // Rows as close as the criteria frames above: at the window's smallest
    // size the four rows fill the tab exactly.
    grid->setContentsMargins(twipsToPixels(60, dpi), 0, twipsToPixels(60, dpi), 0);
    grid->setHorizontalSpacing(twipsToPixels(90, dpi));
    grid->setVerticalSpacing(0);
    grid->addWidget(m_afterCheck, 0, 0);
    grid->addWidget(m_after, 0, 1);
    auto* before = new QHBoxLayout;
    before->addWidget(m_beforeCheck);
    before->addWidget(m_before);
    before->addStretch(1);
    grid->addLayout(before, 0, 2);
    grid->addWidget(m_wholeNameCheck, 1, 0);
    grid->addWidget(m_wholeName, 1, 1);
    auto* kind = new QHBoxLayout;
    kind->addWidget(m_wildcards);
    kind->addWidget(m_regex);
    kind->addStretch(1);
    grid->addLayout(kind, 1, 2);
    grid->addWidget(m_sizeCheck, 2, 0);
    grid->addWidget(m_sizeFrom, 2, 1, Qt::AlignLeft);
    auto* size = new QHBoxLayout;
    size->setSpacing(twipsToPixels(60, dpi));
    size->addWidget(toLabel);
    size->addWidget(m_sizeTo);
    size->addSpacing(twipsToPixels(60, dpi));
    size->addWidget(unitLabel);
    size->addWidget(m_sizeUnit);
    size->addStretch(1);
    grid->addLayout(size, 2, 2);
    grid->addWidget(m_foldersOnly, 3, 0);
    grid->addWidget(m_detailsCheck, 3, 1);
    auto* last = new QHBoxLayout;
    last->setSpacing(twipsToPixels(60, dpi));
    last->addWidget(m_details, 1);
    last->addSpacing(twipsToPixels(60, dpi));
    last->addWidget(volumeLabel);
    last->addWidget(m_volume);
    grid->addLayout(last, 3, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    return page;
}

void SearchWindow::showView(View view) {
    m_viewButton[view]->setChecked(true);
    m_views->setCurrentIndex(view);
}

MoreCriteria SearchWindow::moreCriteria() const {
    MoreCriteria m;
    m.modifiedAfterChecked = m_afterCheck->isChecked();
    m.modifiedAfter = m_after->date();
    m.modifiedBeforeChecked = m_beforeCheck->isChecked();
    m.modifiedBefore = m_before->date();
    m.wholeNameChecked = m_wholeNameCheck->isChecked();
    m.wholeName = m_wholeName->text();
    m.regularExpression = m_regex->isChecked();
    m.foldersOnly = m_foldersOnly->isChecked();
    m.sizeChecked = m_sizeCheck->isChecked();
    m.sizeFrom = m_sizeFrom->text();
    m.sizeTo = m_sizeTo->text();
    m.sizeUnit = SizeUnit(std::clamp(m_sizeUnit->currentIndex(), 0, 3));
    m.detailsChecked = m_detailsCheck->isChecked();
    m.details = m_details->text();
    m.volumeTable = m_volumeTable;
    return m;
}

void SearchWindow::setMoreCriteria(const MoreCriteria& m) {
    m_afterCheck->setChecked(m.modifiedAfterChecked);
    if (m.modifiedAfter.isValid())
        m_after->setDate(m.modifiedAfter);
    m_beforeCheck->setChecked(m.modifiedBeforeChecked);
    if (m.modifiedBefore.isValid())
        m_before->setDate(m.modifiedBefore);
    m_wholeNameCheck->setChecked(m.wholeNameChecked);
    m_wholeName->setText(m.wholeName);
    (m.regularExpression ? m_regex : m_wildcards)->setChecked(true);
    m_foldersOnly->setChecked(m.foldersOnly);
    m_sizeCheck->setChecked(m.sizeChecked);
    m_sizeFrom->setText(m.sizeFrom);
    m_sizeTo->setText(m.sizeTo);
    m_sizeUnit->setCurrentIndex(int(m.sizeUnit));
    m_detailsCheck->setChecked(m.detailsChecked);
    m_details->setText(m.details);
    m_volumeTable = m.volumeTable;
    fillVolumeChoice();
    UpdateCriteriaControls();
}

void SearchWindow::fillVolumeChoice() {
    const AppState& state = m_shell.state();
    std::vector<VolumeChoice> choices;
    try {
        choices = volumeChoices(state.DatabasePath, state.VolumeTables, state.settings.AutoCap);
    } catch (const std::exception&) {
        // No catalog to read names from: only the volumes as opened are offered.
    }
    QString opened = QStringLiteral("All volumes");
    if (state.SearchScope >= 0) {
        const int position = scopeForRun();
        QString name;
        if (position >= 0 && std::size_t(position) < state.VolumeTables.size()) {
            for (const VolumeChoice& c : choices) {
                if (c.tableName == state.VolumeTables[std::size_t(position)])
                    name = c.displayName;
            }
        }
        opened = QStringLiteral("As opened: %1").arg(name);
    }
    const QSignalBlocker quiet(m_volume);
    m_volume->clear();
    m_volume->addItem(opened, QString());
    for (const VolumeChoice& c : choices)
        m_volume->addItem(c.displayName, c.tableName);
    // A remembered volume that is no longer catalogued stays chosen, so the
    // run says it is gone instead of searching every volume.
    if (!m_volumeTable.isEmpty() && m_volume->findData(m_volumeTable) < 0)
        m_volume->addItem(QStringLiteral("%1 (not in the list)").arg(m_volumeTable), m_volumeTable);
    m_volume->setCurrentIndex(std::max(0, m_volume->findData(m_volumeTable)));
}

void SearchWindow::loadRemembered() {
    const IniFile ini(settingsPathOf(m_shell.state()));
    setMoreCriteria(
        moreCriteriaFrom([&](const QString& key) { return ini.readWhole(kSearchSection, key); }));
}

void SearchWindow::saveRemembered() const {
    IniFile ini(settingsPathOf(m_shell.state()));
    // Not remembering them is no reason to stop a search or a close.
    static_cast<void>(ini.write(kSearchSection, moreCriteriaEntries(moreCriteria())));
}

void SearchWindow::showHits(const SearchResult& result) {
    m_hitList->setSortingEnabled(false);
    m_hitList->clear();
    const QLocale locale;
    QList<QTreeWidgetItem*> volumes;
    for (const VolumeHits& v : result.volumes) {
        auto* volume = new HitItem;
        volume->setText(NameColumn, QStringLiteral("%1 (%2 found)").arg(v.volumeName).arg(v.count));
        volume->setData(0, kSearchOrder, qlonglong(volumes.size()));
        for (const SearchHit& h : v.hits) {
            auto* item = new HitItem(volume);
            item->setData(NameColumn, kHitTable, v.tableName);
            item->setData(NameColumn, kHitKey, qlonglong(h.indexKey));
            QByteArray whole = h.name;
            if (h.hasExtension && !h.extension.isEmpty())
                whole += '.' + h.extension;
            item->setText(NameColumn, nameForDisplay(whole));
            item->setText(SizeColumn, locale.toString(qlonglong(h.fileSize)));
            item->setData(SizeColumn, Qt::UserRole, qlonglong(h.fileSize));
            item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            if (h.mtime) {
                item->setText(
                    ModifiedColumn,
                    locale.toString(QDateTime::fromSecsSinceEpoch(*h.mtime), QLocale::ShortFormat));
                item->setData(ModifiedColumn, Qt::UserRole, qlonglong(*h.mtime));
            } else {
                // Unknown times sort before every known one.
                item->setData(ModifiedColumn, Qt::UserRole,
                              qlonglong(std::numeric_limits<qint64>::min()));
            }
            item->setText(PathColumn, pathForDisplay(h.path));
            item->setText(DescriptionColumn, QString::fromUtf8(h.description));
        }
        volumes.push_back(volume);
    }
    m_hitList->addTopLevelItems(volumes);
    m_hitList->expandAll();
    m_hitList->setSortingEnabled(true);
    // The order the user chose last, or the listing order.
    const int column = m_hitList->header()->sortIndicatorSection();
    if (column >= 0 && column < m_hitList->columnCount())
        m_hitList->sortItems(column, m_hitList->header()->sortIndicatorOrder());
    m_hitList->resizeColumnToContents(NameColumn);

    const QString line = searchSummary(result);
    m_summary->setSummary(line, result.status == SearchResult::Status::Aborted);
    m_summary->setToolTip(line + QLatin1Char('\n') + volumeCounts(result));
    m_summary->setAccessibleName(line);
}

void SearchWindow::arrangeControls(double dpi) {
    QLineEdit* unit = m_text[4];
    // The criteria across the top, the size below them, then the buttons,
    // the label and the result box, which takes what the window grows by.
    auto* names = new QHBoxLayout;
    names->setSpacing(twipsToPixels(120, dpi));
    names->addWidget(criterionBox(QStringLiteral("Frame3"), m_check[0], m_text[0]), 2550);
    names->addWidget(criterionBox(QStringLiteral("Frame4"), m_check[1], m_text[1]), 1275);
    names->addWidget(criterionBox(QStringLiteral("Frame5"), m_check[2], m_text[2]), 2730);

    auto* frame1 = new QGroupBox(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    auto* size = new QGridLayout(frame1);
    tightFrame(*size, dpi);
    // The first row's free room holds the last run's summary and the buttons
    // that choose what the area below shows.
    auto* first = new QHBoxLayout;
    first->setSpacing(twipsToPixels(60, dpi));
    first->addWidget(m_check[3]);
    first->addWidget(m_summary, 1);
    for (QToolButton* b : m_viewButton)
        first->addWidget(b);
    size->addLayout(first, 0, 0, 1, 3);
    size->addWidget(m_option2[0], 1, 0);
    size->addWidget(m_option2[1], 1, 1);
    auto* amount = new QHBoxLayout;
    amount->setSpacing(0);
    amount->addWidget(m_text[3]);
    amount->addWidget(unit);
    size->addLayout(amount, 1, 2, Qt::AlignVCenter);
    size->setColumnStretch(0, 2520);
    size->setColumnStretch(1, 2850);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(twipsToPixels(60, dpi));
    buttons->addWidget(m_command2, 2355);
    buttons->addWidget(m_command1, 3480);
    buttons->addWidget(m_command3, 990);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(twipsToPixels(120, dpi), twipsToPixels(90, dpi),
                               twipsToPixels(120, dpi), twipsToPixels(120, dpi));
    layout->setSpacing(twipsToPixels(90, dpi));
    layout->addLayout(names);
    layout->addWidget(frame1);
    layout->addLayout(buttons);
    layout->addWidget(m_label4);
    layout->addWidget(m_views, 1);
}

QGroupBox* SearchWindow::criterionBox(const QString& name, QCheckBox* check, QLineEdit* text) {
    auto* box = new QGroupBox(this);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    tightFrame(*layout, logicalDpi(this));
    layout->addWidget(check);
    layout->addWidget(text);
    return box;
}

QCheckBox& SearchWindow::check(int n) const {
    return *m_check[std::clamp(n, 1, 4) - 1];
}

QLineEdit& SearchWindow::text(int n) const {
    return *m_text[std::clamp(n, 1, 5) - 1];
}

QRadioButton& SearchWindow::option2(int i) const {
    return *m_option2[std::clamp(i, 0, 1)];
}

SearchCriteria SearchWindow::criteria() const {
    SearchCriteria c;
    c.fileNameChecked = m_check[0]->isChecked();
    c.fileName = m_text[0]->text();
    c.extensionChecked = m_check[1]->isChecked();
    c.extension = m_text[1]->text();
    c.descriptionChecked = m_check[2]->isChecked();
    c.description = m_text[2]->text();
    c.fileSizeChecked = m_check[3]->isChecked();
    c.fileSize = m_text[3]->text();
    c.sizeDirection = m_option2[0]->isChecked()   ? SizeDirection::AtMost
                      : m_option2[1]->isChecked() ? SizeDirection::AtLeast
                                                  : SizeDirection::NotSelected;
    return c;
}

bool SearchWindow::UpdateCriteriaControls() {
    const SearchCriteria c = criteria();
    // The constructor's boxes fire before the more criteria exist.
    if (m_sizeCheck == nullptr)
        return c.anyChecked();
    const MoreCriteria more = moreCriteria();
    const bool any = c.anyChecked() || more.anyChecked();
    m_command1->setEnabled(any);
    m_command2->setEnabled(any);
    m_list1->setEnabled(any);
    m_text[0]->setEnabled(c.fileNameChecked);
    m_text[1]->setEnabled(c.extensionChecked);
    m_text[2]->setEnabled(c.descriptionChecked);
    for (QWidget* w : {static_cast<QWidget*>(m_text[3]), static_cast<QWidget*>(m_text[4]),
                       static_cast<QWidget*>(m_option2[0]), static_cast<QWidget*>(m_option2[1])})
        w->setEnabled(c.fileSizeChecked);
    m_after->setEnabled(more.modifiedAfterChecked);
    m_before->setEnabled(more.modifiedBeforeChecked);
    for (QWidget* w : {static_cast<QWidget*>(m_wholeName), static_cast<QWidget*>(m_wildcards),
                       static_cast<QWidget*>(m_regex)})
        w->setEnabled(more.wholeNameChecked);
    for (QWidget* w : {static_cast<QWidget*>(m_sizeFrom), static_cast<QWidget*>(m_sizeTo),
                       static_cast<QWidget*>(m_sizeUnit)})
        w->setEnabled(more.sizeChecked);
    m_details->setEnabled(more.detailsChecked);
    // The tab says how many of its criteria narrow the search while unseen.
    const int on = more.countOn();
    m_viewButton[MoreView]->setText(on == 0 ? QStringLiteral("&More criteria")
                                            : QStringLiteral("&More criteria (%1)").arg(on));
    return any;
}

void SearchWindow::clearClick() {
    if (m_shell.state().BusyFlag)
        return;
    for (QCheckBox* box : m_check)
        box->setChecked(false);
    for (QCheckBox* box : {m_afterCheck, m_beforeCheck, m_wholeNameCheck, m_foldersOnly,
                           m_sizeCheck, m_detailsCheck})
        box->setChecked(false);
}

void SearchWindow::abortClick() {
    m_shell.state().AbortFlag = true;
}

void SearchWindow::scopeChosen() {
    const AppState& state = m_shell.state();
    m_scopeLost = false;
    m_scopeTable.clear();
    if (state.SearchScope >= 0 && std::size_t(state.SearchScope) < state.VolumeTables.size())
        m_scopeTable = state.VolumeTables[std::size_t(state.SearchScope)];
    fillVolumeChoice();
}

void SearchWindow::volumeListChanged() {
    // The run finds the remembered table again by name (scopeForRun); the
    // position in SearchScope follows it so other readers see the same.
    AppState& state = m_shell.state();
    if (state.SearchScope < 0 || m_scopeTable.isEmpty() || m_scopeLost)
        return;
    const auto& tables = state.VolumeTables;
    const auto it = std::find(tables.begin(), tables.end(), m_scopeTable);
    if (it != tables.end())
        state.SearchScope = int(it - tables.begin());
    fillVolumeChoice();
}

void SearchWindow::databaseChanged() {
    // A volume of the other catalog is no volume of this one, even if a
    // table there has the same name.
    if (m_shell.state().SearchScope >= 0)
        m_scopeLost = true;
    if (!m_running)
        setWindowTitle(QStringLiteral("Searching ") +
                       DatabaseBaseName(m_shell.state().DatabasePath));
    fillVolumeChoice();
}

int SearchWindow::scopeForRun() const {
    const AppState& state = m_shell.state();
    const int outside = int(state.VolumeTables.size());
    if (state.SearchScope < 0)
        return -1;
    if (m_scopeLost)
        return outside;
    if (m_scopeTable.isEmpty())
        return state.SearchScope;
    const auto it = std::find(state.VolumeTables.begin(), state.VolumeTables.end(), m_scopeTable);
    return it == state.VolumeTables.end() ? outside : int(it - state.VolumeTables.begin());
}

void SearchWindow::findClick() {
    AppState& state = m_shell.state();
    if (state.BusyFlag || m_running)
        return;
    const QScopedValueRollback<bool> running(m_running, true);
    m_list1->clear();
    BusyScope busy(m_shell);
    SearchRequest request;
    request.databasePath = state.DatabasePath;
    request.criteria = criteria();
    request.volumeTables = state.VolumeTables;
    request.scope = scopeForRun();
    request.options.resultFile = inFolder(state.dataFolder, kSearchResultFile);
    request.options.headerFile = inFolder(state.programFolder, kHeaderFile);
    // A volume chosen among the more criteria is searched alone; one that is
    // gone is searched as a scope that names no volume.
    if (!m_volumeTable.isEmpty()) {
        const auto& tables = state.VolumeTables;
        const auto it = std::find(tables.begin(), tables.end(), m_volumeTable);
        request.scope = int(it - tables.begin());
    }
    saveRemembered();
    if (const QString problem = applyMoreCriteria(moreCriteria(), request); !problem.isEmpty()) {
        m_shell.prompter().message(problem);
        return;
    }
    if (checkSearchRequest(request, m_shell.prompter()) != SearchRefusal::None)
        return;
    m_command1->setEnabled(false);
    m_command2->setEnabled(false);
    m_command3->setEnabled(true);

    WindowProgress progress(state, this, nullptr);
    SearchResult result;
    try {
        result = searchCatalog(request, m_shell.prompter(), progress);
    } catch (const std::exception& error) {
        // Nothing may leave a click handler.
        result.status = SearchResult::Status::Failed;
        result.error = plainMessage(error);
    }

    m_command3->setEnabled(false);
    m_command1->setEnabled(true);
    m_command2->setEnabled(true);
    showHits(result);
    // The results are shown, not the criteria the run was asked with.
    if (m_views->currentIndex() == MoreView)
        showView(TextView);
    if (result.failed()) {
        m_summary->setSummary(QString(), false);
        m_shell.prompter().message(result.error);
    } else if (!m_list1->loadFile(request.options.resultFile)) {
        m_shell.prompter().message(
            QStringLiteral("Cannot read the result file %1.").arg(request.options.resultFile));
    }
    repaint();
    setWindowTitle(kIdleCaption);
    busy.end();
    // A close asked for during the run waited for the run to end.
    if (m_closeAfterRun)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void SearchWindow::closeEvent(QCloseEvent* event) {
    // Closing during a run aborts it; the window goes once the run has ended.
    if (m_running) {
        m_shell.state().AbortFlag = true;
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    if (m_shell.state().StartupDone)
        CaptureWindow(m_shell, WindowId::Search);
    saveRemembered();
    event->accept();
    if (QWidget* main = m_shell.windows().fVolumes) {
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
        main->show();
    }
}

void SearchWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && onCaption)
        onCaption(windowTitle());
}

void SearchWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyMinimumSize();
}

void SearchWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager's frame arrives with a move: the minimum follows it
    // before the remembered outer rectangle is applied again (RestoreWindow),
    // so a window remembered at its minimum is not held a frame larger.
    applyMinimumSize();
}

void SearchWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame's size is known once the window is shown: the remembered
    // outer rectangle is applied again with it, the first time only.
    if (!m_shownOnce) {
        m_shownOnce = true;
        RestoreWindow(m_shell, WindowId::Search);
    }
    applyMinimumSize();
}

void SearchWindow::applyMinimumSize() {
    // The rule is on the outer size; the window system keeps the inner one.
    const double dpi = logicalDpi(this);
    const QSize frame = (frameGeometry().size() - size()).expandedTo(QSize(0, 0));
    const QSize rule(twipsToPixels(kMinimumWidthTwips, dpi) - frame.width(),
                     twipsToPixels(kMinimumHeightTwips, dpi) - frame.height());
    const QSize wanted = rule.expandedTo(layout()->minimumSize());
    if (minimumSize() != wanted)
        setMinimumSize(wanted);  // a smaller window grows to it at once
}

void SearchWindow::setOpenOnMedium(
    std::function<void(const QString& tableName, std::int64_t indexKey, bool folder)> open) {
    m_openOnMedium = std::move(open);
}

void SearchWindow::openSelectedHit(bool containingFolder) {
    if (m_shell.state().BusyFlag || m_running || !m_openOnMedium)
        return;
    const QTreeWidgetItem* item = m_hitList->currentItem();
    // A volume's heading is no entry to open.
    if (item == nullptr || item->parent() == nullptr)
        return;
    m_openOnMedium(item->data(NameColumn, kHitTable).toString(),
                   item->data(NameColumn, kHitKey).toLongLong(), containingFolder);
}

void SearchWindow::keyPressEvent(QKeyEvent* event) {
    // Enter presses the default button, as in a dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_command1->isEnabled()) {
        m_command1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kadrix
