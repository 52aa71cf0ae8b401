#pragma once

#include <QWidget>

class QTimer;

// A small spinning wheel that tells the user work is going on; it turns only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    bool IsAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kSpokes = 8;
    QTimer* timer_ = nullptr;
    int step_ = 0;
};
