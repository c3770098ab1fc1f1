#pragma once

#include <QTreeWidget>

namespace kadrix {

// The common controls' tree as our windows use it: one column without a
// header, lines from the root, 16-pixel pictures, rows of one height (large
// folders lay out without measuring each), and no folding on a double-click:
// the window gives the double-click its own meaning.
inline void setUpTreeControl(QTreeWidget& tree) {
    tree.setHeaderHidden(true);
    tree.setColumnCount(1);
    tree.setRootIsDecorated(true);
    tree.setUniformRowHeights(true);
    tree.setExpandsOnDoubleClick(false);
    tree.setIconSize(QSize(16, 16));
}

}  // namespace kadrix
