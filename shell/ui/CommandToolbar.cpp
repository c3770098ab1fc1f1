/*
 * Builds a toolbar from a table of buttons and sends each click through buttonClick(), which looks
 * its key up in m_commands at that moment. Only the key joins a button to its command, so
 * setCommand() may be called after construction and may replace an earlier command. Until a key
 * has a command, clicking its button does nothing.
 */
#include "shell/ui/CommandToolbar.h"

#include "shell/ui/Shell.h"
#include "store/DbError.h"

#include <QKeySequence>
#include <QToolButton>

namespace kadrix {

CommandToolbar::CommandToolbar(Shell& shell, std::span<const Button> buttons,
                               const std::function<QIcon(const QString& key)>& picture,
                               QWidget* parent)
    : QToolBar(parent), m_shell(shell) {
    setObjectName(QStringLiteral("cToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(20, 20));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAccessibleName(QStringLiteral("Commands"));
    nameOverflowButton(*this);
    for (const Button& design : buttons) {
        if (design.key == nullptr) {
            addSeparator();
            continue;
        }
        const QString key = QString::fromLatin1(design.key);
        const QString tip = QString::fromLatin1(design.toolTip);
        QAction* action = addAction(picture(key), tip);
        action->setObjectName(key);
        action->setData(key);
        action->setToolTip(tip);
        // Key_unknown marks a button without a shortcut, so no key sequence is made from it.
        if (design.shortcut.key() != Qt::Key_unknown) {
            action->setShortcut(QKeySequence(design.shortcut));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // The key is captured by value because the loop's variable is gone by the time a click
        // arrives.
        connect(action, &QAction::triggered, this, [this, key] { buttonClick(key); });
        // Qt's toolbar makes its buttons mouse-only.
        if (QWidget* button = widgetForAction(action))
            button->setFocusPolicy(Qt::TabFocus);
    }
}

void CommandToolbar::nameOverflowButton(QToolBar& toolbar) {
    // The toolbar's own button for the buttons that do not fit; Qt names
    // the object, not the control.
    for (QToolButton* button : toolbar.findChildren<QToolButton*>(
             QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly)) {
        button->setAccessibleName(QStringLiteral("More commands"));
    }
}

void CommandToolbar::setCommand(const QString& key, std::function<void()> command) {
    m_commands[key] = std::move(command);
}

void CommandToolbar::buttonClick(const QString& key) {
    // A click that comes during a long operation is dropped, not kept for later.
    if (m_shell.state().BusyFlag)
        return;
    const auto it = m_commands.find(key);
    // An empty function counts as no command; calling it would throw std::bad_function_call and
    // bring up the failure message below.
    if (it == m_commands.end() || !it->second)
        return;
    // Clicks arrive through Qt's signal delivery, which does not support exceptions passing
    // through it, so a command's failure has to end here as a message.
    try {
        it->second();
    } catch (const std::exception& error) {
        m_shell.prompter().message(
            QStringLiteral("The command \"%1\" failed: %2").arg(key, plainMessage(error)));
    }
}

QAction* CommandToolbar::button(const QString& key) const {
    for (QAction* action : actions()) {
        if (action->data().toString() == key)
            return action;
    }
    return nullptr;
}

}  // namespace kadrix
