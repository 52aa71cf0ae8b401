/*
 * Places and paints the cells of an operations row so that each element keeps its fixed pixel
 * position whatever the column sections are. A column's section starts at ColumnLeft, and the
 * element is drawn shifted inside it. Texts are drawn in the model's colour and alignment and
 * clipped to their box. The progress cell is filled by hand as a grey border, a white inside and a
 * green part, with its percentage centred over them.
 */
#include "app/operations/OperationsRowDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "app/operations/OperationsRowModel.h"

namespace {

constexpr OperationsRowDelegate::Element kElements[OperationsRowModel::ColumnCount] = {
    {22, 175}, {197, 96}, {308, 121}, {440, 140}, {587, 270}};

const QColor kBarBorder(128, 128, 128);
const QColor kBarFill(0, 128, 0);

}  // namespace

OperationsRowDelegate::OperationsRowDelegate(const QFont& barFont, QObject* parent)
    : QStyledItemDelegate(parent), barFont_(barFont) {}

OperationsRowDelegate::Element OperationsRowDelegate::ElementOf(int column) {
    // A column outside the table takes the nearest end's element instead of indexing past the
    // array.
    return kElements[std::clamp(column, 0, OperationsRowModel::ColumnCount - 1)];
}

int OperationsRowDelegate::ColumnLeft(int column) {
    if (column <= 0) return 0;
    const Element previous = ElementOf(column - 1);
    // Worked: column 2 gets min(308, 197+96) = 293 and column 4 gets min(587, 440+140) = 580. The
    // sections are then 197, 96, 136, 151 and, in an 864-pixel row, 284 wide.
    return std::min(ElementOf(column).left, previous.left + previous.width);
}

int OperationsRowDelegate::ColumnWidth(int column, int rowWidth) {
    const int right = column + 1 < OperationsRowModel::ColumnCount ? ColumnLeft(column + 1) : rowWidth;
    return std::max(0, right - ColumnLeft(column));
}

void OperationsRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const int column = index.column();
    const Element element = ElementOf(column);
    // The section begins at ColumnLeft, so the element sits left minus that inside it: 308 - 293 =
    // 15 pixels in for the location.
    const QRect box(option.rect.left() + element.left - ColumnLeft(column), option.rect.top(), element.width,
                    kElementHeight);
    painter->save();
    if (column == OperationsRowModel::Progress) {
        painter->setFont(barFont_);
        const int percent = std::clamp(index.data().toInt(), 0, 100);
        painter->fillRect(box, kBarBorder);
        const QRect inner = box.adjusted(1, 1, -1, -1);
        painter->fillRect(inner, Qt::white);
        // An integer share of the inner width: 138 pixels fill 69 at 50% and 136 at 99%.
        painter->fillRect(QRect(inner.topLeft(), QSize(inner.width() * percent / 100, inner.height())),
                          kBarFill);
        painter->setPen(Qt::black);
        // Centred on whole pixels, over the inside and the right border, where a bar puts its label.
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawItemText(painter, inner.adjusted(0, 0, 1, 0), Qt::AlignCenter, option.palette, true,
                            QStringLiteral("%1%").arg(percent));
    } else {
        painter->setFont(option.font);
        // Text wider than its box is cut at the box, as a label of fixed size cuts it.
        painter->setClipRect(box);
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(box, index.data(Qt::TextAlignmentRole).toInt(), index.data().toString());
    }
    painter->restore();
}
