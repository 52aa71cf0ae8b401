#pragma once

#include <QProxyStyle>

// Fusion with the classic tree look: dotted lines joining each node to its parent and siblings,
// and a boxed plus or minus on nodes that have children.
class TreeLinesStyle : public QProxyStyle {
    Q_OBJECT
public:
    TreeLinesStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
