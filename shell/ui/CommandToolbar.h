#pragma once

#include <QAction>
#include <QIcon>
#include <QKeyCombination>
#include <QString>
#include <QToolBar>

#include <functional>
#include <map>
#include <span>

namespace kadrix {

class Shell;

// A toolbar of picture buttons told apart by lower-case keys, with the
// command table behind them: a click runs its key's command, and nothing at
// all while BusyFlag is set. Commands are installed by key, also later by the
// program for windows that come later. Tab reaches every button.
class CommandToolbar : public QToolBar {
    Q_OBJECT
public:
    struct Button {
        const char* key;  // nullptr: a separator
        const char* toolTip;
        // The key desktop users expect; the tool tip stays the text above.
        QKeyCombination shortcut = Qt::Key_unknown;
    };

    CommandToolbar(Shell& shell, std::span<const Button> buttons,
                   const std::function<QIcon(const QString& key)>& picture, QWidget* parent);

    void setCommand(const QString& key, std::function<void()> command);
    // Names a toolbar's overflow button, which a screen reader finds even
    // while it is hidden.
    static void nameOverflowButton(QToolBar& toolbar);
    // The click of a button: its command, unless a long operation runs. A
    // failure the command did not handle is reported, never thrown on.
    void buttonClick(const QString& key);
    [[nodiscard]] QAction* button(const QString& key) const;

private:
    Shell& m_shell;
    std::map<QString, std::function<void()>> m_commands;
};

}  // namespace kadrix
