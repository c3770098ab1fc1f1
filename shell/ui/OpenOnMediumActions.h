#pragma once

#include <QAction>
#include <QWidget>

#include <functional>

namespace kadrix {

// "&Open File" (Ctrl+Return) and "Open &Containing Folder" (Ctrl+Shift+Return)
// in a view's context menu and on the window's keys: every window that lists
// catalogued entries offers them alike. open(containingFolder) runs on a
// trigger; the actions belong to owner.
struct OpenOnMediumActions {
    QAction* file = nullptr;
    QAction* folder = nullptr;
};

[[nodiscard]] OpenOnMediumActions addOpenOnMediumActions(QWidget& view, QObject& owner,
                                                         std::function<void(bool)> open);

}  // namespace kadrix
