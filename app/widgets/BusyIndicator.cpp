/*
 * Draws eight dots on a ring, one bright and the rest fading behind it, and moves the bright one
 * on each timer tick; the timer runs only between showEvent and hideEvent, so IsAnimating reports
 * whether the wheel is shown.
 */
#include "app/widgets/BusyIndicator.h"

#include <QPainter>
#include <QTimer>
#include <cmath>

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    // At 100 ms a tick, the eight steps make a full turn every 800 ms.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

bool BusyIndicator::IsAnimating() const {
    return timer_->isActive();
}

void BusyIndicator::showEvent(QShowEvent* event) {
    timer_->start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double radius = std::min(width(), height()) / 2.0;
    const double dot = radius / 4.0;
    for (int i = 0; i < kSpokes; ++i) {
        // The newest spoke is the darkest; the others fade behind it.
        const int age = (step_ - i + kSpokes) % kSpokes;
        QColor colour(Qt::white);
        colour.setAlphaF(1.0 - age / static_cast<double>(kSpokes));
        const double angle = 2 * M_PI * i / kSpokes;
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * (radius - dot);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(at, dot, dot);
    }
}
