#pragma once

#include <QHeaderView>

// The network tree's header, drawn by hand: the dark shadow colour with face-coloured frames
// around the columns and the titles near the top left of each.
class RedesHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit RedesHeader(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};
