#include "search/ui/SearchWindow.h"

#include "search/SearchRun.h"
#include "search/ui/WrappingRadioButton.h"
#include "settings/ui/WindowLayout.h"
#include "shell/Paths.h"
#include "shell/TextHelpers.h"
#include "shell/ui/Shell.h"
#include "shell/ui/WindowProgress.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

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
    unit->setStyleSheet(QStringLiteral("background: rgb(192, 192, 192);"));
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
    size->addWidget(m_check[3], 0, 0, 1, 3);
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
    layout->addWidget(m_list1, 1);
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
    const bool any = c.anyChecked();
    m_command1->setEnabled(any);
    m_command2->setEnabled(any);
    m_list1->setEnabled(any);
    m_text[0]->setEnabled(c.fileNameChecked);
    m_text[1]->setEnabled(c.extensionChecked);
    m_text[2]->setEnabled(c.descriptionChecked);
    for (QWidget* w : {static_cast<QWidget*>(m_text[3]), static_cast<QWidget*>(m_text[4]),
                       static_cast<QWidget*>(m_option2[0]), static_cast<QWidget*>(m_option2[1])})
        w->setEnabled(c.fileSizeChecked);
    return any;
}

void SearchWindow::clearClick() {
    if (m_shell.state().BusyFlag)
        return;
    for (QCheckBox* box : m_check)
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
}

void SearchWindow::databaseChanged() {
    // A volume of the other catalog is no volume of this one, even if a
    // table there has the same name.
    if (m_shell.state().SearchScope >= 0)
        m_scopeLost = true;
    if (!m_running)
        setWindowTitle(QStringLiteral("Searching ") +
                       DatabaseBaseName(m_shell.state().DatabasePath));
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
    // The window shows the file; it needs no copy of the hits.
    request.options.collectHits = false;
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
    if (result.failed()) {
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
