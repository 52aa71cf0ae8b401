#pragma once

#include <QTreeView>

// The network tree's view: drawn with tree lines, and a drag starts only where the model allows
// one (an equipment's first column), whichever cells of the row the selection holds.
class RedesTree : public QTreeView {
    Q_OBJECT
public:
    explicit RedesTree(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool pressOnDraggable_ = false;
};
