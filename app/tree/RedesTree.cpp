/*
 * Draws the network tree with the tree-line style and lets a drag go ahead only when the mouse
 * press that began it landed on a drag-enabled cell.
 */
#include "app/tree/RedesTree.h"

#include <QMouseEvent>

#include "app/tree/TreeLinesStyle.h"

RedesTree::RedesTree(QWidget* parent) : QTreeView(parent) {
    auto* style = new TreeLinesStyle;
    // QWidget::setStyle does not take ownership, so the view is made the style's parent and
    // deletes it.
    style->setParent(this);
    setStyle(style);
}

void RedesTree::mousePressEvent(QMouseEvent* event) {
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // The flag is set before the base handler runs, which may start a drag; startDrag reads it
    // later.
    pressOnDraggable_ = pressed.isValid() && (pressed.flags() & Qt::ItemIsDragEnabled);
    QTreeView::mousePressEvent(event);
}

void RedesTree::startDrag(Qt::DropActions supportedActions) {
    // The view drags the selected row's draggable cells, wherever the press was.
    if (!pressOnDraggable_) return;
    QTreeView::startDrag(supportedActions);
}
