/*
 * Paints each section of the network tree's header by hand at a fixed height of 19 pixels, with a
 * dark fill, a light one-pixel frame and the model's title. Clicking and highlighting of sections
 * are turned off, so the header never changes with the selection.
 */
#include "app/tree/RedesHeader.h"

#include <QPainter>

namespace {

const QColor kDarkShadow(0x69, 0x69, 0x69);
const QColor kButtonFace(0xF0, 0xF0, 0xF0);
constexpr int kHeight = 19;

}  // namespace

RedesHeader::RedesHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    QFont font(QStringLiteral("Carlito"));
    font.setPixelSize(13);
    setFont(font);
    setFixedHeight(kHeight);
}

QSize RedesHeader::sizeHint() const {
    // The base width is kept, but the height is forced so that layouts agree with setFixedHeight.
    return {QHeaderView::sizeHint().width(), kHeight};
}

void RedesHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->fillRect(rect, kDarkShadow);
    painter->setPen(kButtonFace);
    // The first column's frame starts at the header's own corner.
    const QRect frame = logicalIndex == 0 ? QRect(0, 0, rect.right() + 1, height()) : rect;
    // A one-pixel pen draws the right and bottom edges just outside the rectangle, so shrinking it
    // by one keeps the frame inside the section.
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    painter->setFont(font());
    // The title box starts 5 pixels in and 1 pixel down and is 14 pixels high, so the text sits in
    // the upper part of the 19-pixel header.
    painter->drawText(QRect(rect.left() + 5, rect.top() + 1, rect.width() - 5, 14),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter->restore();
}
