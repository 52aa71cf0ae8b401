#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Paints one cell of an operations row at the row's fixed layout: the texts clipped to their
// boxes, the progress as a bevelled bar with its green fill and percentage.
class OperationsRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Where each column's element lies, from the left of the rows and 18 pixels high.
    struct Element {
        int left;
        int width;
    };
    static constexpr int kElementHeight = 18;
    static constexpr int kRowStep = 25;
    static Element ElementOf(int column);
    // The left edge of each column: the gaps between the elements belong to the column on their right.
    static int ColumnLeft(int column);
    static int ColumnWidth(int column, int rowWidth);

    // The texts take the view's font, the bar's percentage barFont.
    OperationsRowDelegate(const QFont& barFont, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    QFont barFont_;
};
