/*
 * Edits a list of folder patterns in a dialog with OK and Cancel. Every entry carries two texts:
 * the one displayed and, under kAcceptedRole, the last one that was accepted, which is what
 * patterns() hands out. Adding through the pattern line and editing in place both go through
 * accepts(), which also writes or clears the message line. Changes the code makes to entries run
 * with the list's signals blocked, so itemEdited() answers to the user's edits alone.
 */
#include "catalog/ui/ExclusionsDialog.h"

#include "catalog/FolderExclusion.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kadrix {

namespace {

// The text an entry had before an edit, to put back a refused one.
constexpr int kAcceptedRole = Qt::UserRole + 1;

}  // namespace

ExclusionsDialog::ExclusionsDialog(const QStringList& patterns, const QString& heading,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("fExclusions"));
    setWindowTitle(QStringLiteral("Excluded Folders"));
    auto* intro = new QLabel(heading, this);
    intro->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ExcludeList"));
    m_list->setAccessibleName(QStringLiteral("Excluded folders"));
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    auto* label = new QLabel(QStringLiteral("&Pattern:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("ExcludePattern"));
    m_edit->setPlaceholderText(QStringLiteral("node_modules, .cache, home/*/Downloads"));
    label->setBuddy(m_edit);
    m_add = new QPushButton(QStringLiteral("&Add"), this);
    m_add->setObjectName(QStringLiteral("ExcludeAdd"));
    // Push buttons in a QDialog are auto-default, so without this Enter could press Add or Remove
    // instead of OK.
    m_add->setAutoDefault(false);
    m_remove = new QPushButton(QStringLiteral("&Remove"), this);
    m_remove->setObjectName(QStringLiteral("ExcludeRemove"));
    m_remove->setAutoDefault(false);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("ExcludeMessage"));
    m_message->setWordWrap(true);
    // The message quotes what the user typed, so markup in it must appear as typed.
    m_message->setTextFormat(Qt::PlainText);
    auto* hint =
        new QLabel(QStringLiteral("A name (cache) leaves out folders of that name anywhere; a path "
                                  "(A/B/cache) that folder alone. * ? [...] as in the shell."),
                   this);
    hint->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(intro, 0, 0, 1, 3);
    // The list spans rows 1 and 2 while Remove sits in row 1. Row 2 has the stretch, so extra
    // height goes to the list and the button stays at the top.
    grid->addWidget(m_list, 1, 0, 2, 2);
    grid->addWidget(m_remove, 1, 2, Qt::AlignTop);
    grid->addWidget(label, 3, 0);
    grid->addWidget(m_edit, 3, 1);
    grid->addWidget(m_add, 3, 2);
    grid->addWidget(m_message, 4, 0, 1, 3);
    grid->addWidget(hint, 5, 0, 1, 3);
    grid->addWidget(buttons, 6, 0, 1, 3);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1);

    // The patterns passed in are entered without a check and count as accepted.
    for (const QString& pattern : patterns)
        addItem(pattern);
    m_remove->setEnabled(false);

    connect(m_add, &QPushButton::clicked, this, [this] { (void)addPattern(); });
    // Enter in the pattern line adds it rather than closing the box.
    m_edit->installEventFilter(this);
    connect(m_remove, &QPushButton::clicked, this, &ExclusionsDialog::removeSelected);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!m_list->selectedItems().isEmpty()); });
    connect(m_list, &QListWidget::itemChanged, this, &ExclusionsDialog::itemEdited);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(sizeHint().expandedTo(QSize(420, 320)));
}

bool ExclusionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            (void)addPattern();
            // The key is used up here; passed on, it would reach the dialog and press its default
            // button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Reads the accepted text rather than the displayed one, so an edit that has not passed accepts()
// cannot get out.
QStringList ExclusionsDialog::patterns() const {
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->data(kAcceptedRole).toString();
    return out;
}

QString ExclusionsDialog::summary(const QStringList& patterns) {
    return patterns.isEmpty() ? QStringLiteral("none") : patterns.join(QStringLiteral(", "));
}

void ExclusionsDialog::addItem(const QString& pattern) {
    // Setting flags and data on an item already in the list emits itemChanged, which would run
    // itemEdited() before the accepted text is stored.
    const QSignalBlocker quiet(m_list);
    auto* item = new QListWidgetItem(pattern, m_list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(kAcceptedRole, pattern);
}

// An entry being edited is not compared with itself; editing is null for a new pattern. The
// comparison is trimmed and case-sensitive: beside "cache", " cache " is a duplicate, but "Cache"
// is not.
bool ExclusionsDialog::accepts(const QString& pattern, const QListWidgetItem* editing) {
    QString why = FolderExclusion::problem(pattern);
    if (why.isEmpty()) {
        for (int i = 0; i < m_list->count(); ++i) {
            const QListWidgetItem* item = m_list->item(i);
            if (item != editing && item->data(kAcceptedRole).toString() == pattern.trimmed()) {
                why = QStringLiteral("it is in the list already");
                break;
            }
        }
    }
    if (why.isEmpty()) {
        m_message->clear();
        return true;
    }
    // Both values go into one arg() call, so a "%2" typed in the pattern is not taken for a
    // placeholder.
    m_message->setText(QStringLiteral("The pattern \"%1\" is refused: %2.").arg(pattern, why));
    return false;
}

// A refused text stays in the line to be corrected; an accepted one is stored trimmed and the line
// is emptied.
bool ExclusionsDialog::addPattern() {
    const QString pattern = m_edit->text();
    if (!accepts(pattern, nullptr))
        return false;
    addItem(pattern.trimmed());
    m_list->setCurrentRow(m_list->count() - 1);
    m_edit->clear();
    return true;
}

void ExclusionsDialog::removeSelected() {
    // selectedItems() returns a list of its own, so the loop is not disturbed when deleting an
    // item also takes it out of the widget.
    for (QListWidgetItem* item : m_list->selectedItems())
        delete item;
    m_message->clear();
}

void ExclusionsDialog::itemEdited(QListWidgetItem* item) {
    // setText() and setData() below would emit itemChanged again and re-enter this method.
    const QSignalBlocker quiet(m_list);
    const QString text = item->text();
    if (accepts(text, item)) {
        item->setText(text.trimmed());
        item->setData(kAcceptedRole, text.trimmed());
    } else {
        item->setText(item->data(kAcceptedRole).toString());
    }
}

}  // namespace kadrix
