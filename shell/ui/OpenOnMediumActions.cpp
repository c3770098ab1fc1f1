/*
 * Makes two actions that share one open function, called with false for the file and true for its
 * folder, and attaches them to a view.
 */
#include "shell/ui/OpenOnMediumActions.h"

#include <QKeySequence>

namespace kadrix {

OpenOnMediumActions addOpenOnMediumActions(QWidget& view, QObject& owner,
                                           std::function<void(bool)> open) {
    OpenOnMediumActions actions;
    actions.file = new QAction(QStringLiteral("&Open File"), &owner);
    actions.file->setObjectName(QStringLiteral("openFile"));
    actions.file->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    actions.folder = new QAction(QStringLiteral("Open &Containing Folder"), &owner);
    actions.folder->setObjectName(QStringLiteral("openFolder"));
    actions.folder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    for (QAction* action : {actions.file, actions.folder}) {
        // With WindowShortcut the keys work wherever the focus is in the view's window; adding the
        // action to the view ties it to that window.
        action->setShortcutContext(Qt::WindowShortcut);
        view.addAction(action);
    }
    // The menu is built from the view's own action list.
    view.setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(actions.file, &QAction::triggered, &owner, [open] { open(false); });
    QObject::connect(actions.folder, &QAction::triggered, &owner, [open] { open(true); });
    return actions;
}

}  // namespace kadrix
