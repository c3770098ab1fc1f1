#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

namespace kadrix {

// The list of excluded folder patterns (docs/excluded-folders.md), edited
// for the catalog window or for the options window's default: entries are
// added, edited in place and removed; a pattern the glob check refuses is
// not taken, and the line under the list says why.
class ExclusionsDialog : public QDialog {
    Q_OBJECT
public:
    // heading: what the list is for, above it.
    ExclusionsDialog(const QStringList& patterns, const QString& heading, QWidget* parent);

    [[nodiscard]] QStringList patterns() const;

    // Adds the pattern line's text; false (with the reason shown) when it is refused.
    bool addPattern();
    void removeSelected();

    [[nodiscard]] QListWidget& list() { return *m_list; }
    [[nodiscard]] QLineEdit& patternEdit() { return *m_edit; }
    [[nodiscard]] QPushButton& addButton() { return *m_add; }
    [[nodiscard]] QPushButton& removeButton() { return *m_remove; }
    // Why the last pattern was refused; empty when none was.
    [[nodiscard]] QString refusal() const { return m_message->text(); }

    // "node_modules, .cache" or "none": a list in one line.
    [[nodiscard]] static QString summary(const QStringList& patterns);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addItem(const QString& pattern);
    // An entry edited in place: kept when the check takes it, else put back.
    void itemEdited(QListWidgetItem* item);
    // The reason a pattern is refused, shown; true when it is taken.
    bool accepts(const QString& pattern, const QListWidgetItem* editing);

    QListWidget* m_list = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QLabel* m_message = nullptr;
};

}  // namespace kadrix
