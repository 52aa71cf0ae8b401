/*
 * Draws tree branch indicators over a Fusion base style: every other primitive goes to Fusion
 * unchanged, while branches get dotted connectors and a plus or minus box worked out only from the
 * option's rectangle and its state flags.
 */
#include "app/tree/TreeLinesStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

const QColor kLine(0xA0, 0xA0, 0xA0);
const QColor kBoxFrame(0x91, 0x91, 0x91);
const QColor kSign(0x20, 0x20, 0x20);
constexpr int kBox = 9;

// Every other pixel, counted from the viewport's origin, so the dots of one row meet those of the
// next.
void dottedVertical(QPainter* painter, int x, int top, int bottom) {
    // Starts at the first y where x+y is even: x=10, top=5 gives (15&1)=1, so dots fall on 6, 8,
    // 10 and so on.
    for (int y = top + ((top + x) & 1); y <= bottom; y += 2)
        painter->drawPoint(x, y);
}

// Same parity rule as the vertical line, so where the two lines meet their dots line up.
void dottedHorizontal(QPainter* painter, int y, int left, int right) {
    for (int x = left + ((left + y) & 1); x <= right; x += 2)
        painter->drawPoint(x, y);
}

}  // namespace

TreeLinesStyle::TreeLinesStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void TreeLinesStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    if (element != PE_IndicatorBranch) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QRect r = option->rect;
    const int cx = r.left() + r.width() / 2;
    const int cy = r.top() + r.height() / 2;
    const bool item = option->state & State_Item;
    const bool sibling = option->state & State_Sibling;
    const bool children = option->state & State_Children;

    // Saved and restored so the pens set here do not carry over to the caller's painter.
    painter->save();
    painter->setPen(kLine);
    // A sibling below continues the line through this row; the last child ends it here.
    if (sibling) {
        dottedVertical(painter, cx, r.top(), r.bottom());
    } else if (item) {
        dottedVertical(painter, cx, r.top(), cy);
    }
    if (item) dottedHorizontal(painter, cy, cx, r.right());

    if (children) {
        // With kBox odd the centre pixel is in the middle: cx=20 gives columns 16 to 24, four on
        // each side.
        const QRect box(cx - kBox / 2, cy - kBox / 2, kBox, kBox);
        painter->fillRect(box, Qt::white);
        painter->setPen(kBoxFrame);
        // A one-pixel pen draws one pixel past the rectangle's width, so shrinking by one keeps
        // the frame inside the white fill.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->setPen(kSign);
        painter->drawLine(box.left() + 2, cy, box.right() - 2, cy);
        // The bar is inset two pixels from the frame, and it is drawn only on closed nodes, which
        // turns the minus into a plus.
        if (!(option->state & State_Open)) painter->drawLine(cx, box.top() + 2, cx, box.bottom() - 2);
    }
    painter->restore();
}
