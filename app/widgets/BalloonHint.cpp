/*
 * Draws a tooltip-like balloon with an icon, optional bold header and wrapped text, pointing at a
 * screen spot with a small stem. ActivateHint fills the labels, Place measures the balloon and
 * picks the side of the stem to keep it on screen, then a QVariantAnimation rolls the window open
 * by calling Reveal with growing widths. A single-shot timer and CancelHint hide it again.
 */
#include "app/widgets/BalloonHint.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

constexpr int kStem = 12;   // the stem's height beyond the body
constexpr int kInset = 14;  // the stem's tip from the body's side
constexpr int kRadius = 6;
constexpr int kPadding = 8;

}  // namespace

// The balloon drawn at its full size. The window around it grows over it while rolling in, so
// the text is laid out once and never reflows.
class BalloonHint::Body : public QWidget {
public:
    using QWidget::QWidget;

    bool stemRight = true;  // the stem on the right (the balloon left of the spot)
    bool stemDown = true;   // the stem below the body (the balloon above the spot)

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The body rectangle leaves a band of kStem on the stem's side; the half-pixel insets keep
        // the one-pixel antialiased outline sharp.
        const QRectF body =
            QRectF(rect()).adjusted(0.5, stemDown ? 0.5 : kStem + 0.5, -0.5, stemDown ? -kStem - 0.5 : -0.5);
        const qreal tipX = stemRight ? width() - kInset : kInset;
        const qreal tipY = stemDown ? height() - 0.5 : 0.5;
        const qreal baseY = stemDown ? body.bottom() - 1 : body.top() + 1;
        QPainterPath stem;
        stem.moveTo(tipX, tipY);
        // The stem's base runs from 10 to 2 pixels off the tip toward the body's middle, so its
        // opening at the body is 8 pixels wide.
        stem.lineTo(stemRight ? tipX - 10 : tipX + 10, baseY);
        stem.lineTo(stemRight ? tipX - 2 : tipX + 2, baseY);
        stem.closeSubpath();
        QPainterPath outline;
        outline.addRoundedRect(body, kRadius, kRadius);
        painter.setPen(palette().color(QPalette::ToolTipText));
        painter.setBrush(palette().color(QPalette::ToolTipBase));
        // Uniting the two paths draws a single outline, with no line between the stem and the
        // body.
        painter.drawPath(outline.united(stem));
    }
};

BalloonHint::BalloonHint(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);

    body_ = new Body(this);
    auto* icon = new QLabel(body_);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    header_ = new QLabel(body_);
    header_->setTextFormat(Qt::PlainText);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    text_ = new QLabel(body_);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    for (QLabel* label : {header_, text_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
        label->setPalette(palette);
    }

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(header_);
    texts->addWidget(text_);
    auto* row = new QHBoxLayout(body_);
    row->setSpacing(6);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);

    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &BalloonHint::CancelHint);
    roll_ = new QVariantAnimation(this);
    roll_->setDuration(kRollMs);
    connect(roll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { Reveal(v.toInt()); });
}

BalloonHint::~BalloonHint() = default;

void BalloonHint::ActivateHint(const QPoint& anchor, const QString& text, const QString& header,
                               int displayMs) {
    // Stops any roll or hide still pending from a previous hint before the labels change.
    CancelHint();
    anchor_ = anchor;
    header_->setText(header);
    header_->setVisible(!header.isEmpty());
    text_->setText(text);
    // Place must come before Reveal, which clips to the full_ rectangle Place computes.
    Place();
    Reveal(1);
    show();
    roll_->setStartValue(1);
    roll_->setEndValue(full_.width());
    roll_->start();
    // The timer counts from the start of the roll, so displayMs includes the kRollMs of rolling
    // in.
    hideTimer_->start(displayMs);
}

void BalloonHint::CancelHint() {
    roll_->stop();
    hideTimer_->stop();
    hide();
}

QString BalloonHint::Text() const {
    return text_->text();
}

QString BalloonHint::Header() const {
    return header_->text();
}

void BalloonHint::Place() {
    QLayout* layout = body_->layout();
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // Measured with plain padding first; a hint wider than kMaxWidth is wrapped to that width and
    // its height taken for it.
    const int width = std::min(layout->sizeHint().width(), kMaxWidth);
    const int bodyHeight =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    const int height = bodyHeight + kStem;

    const QScreen* screen = QGuiApplication::screenAt(anchor_);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(anchor_, QSize(1, 1));
    // Each side is chosen by whether the balloon fits that way: with width 200, anchor x 100 and a
    // screen starting at 0, 100 − 200 + 14 is below 0, so the stem goes left and the balloon right
    // of the spot, at x 86.
    body_->stemRight = anchor_.x() - width + kInset >= area.left();
    body_->stemDown = anchor_.y() - height >= area.top();

    // The stem's band is added to the margin on its side, so the labels stay out of it.
    layout->setContentsMargins(kPadding, body_->stemDown ? kPadding : kPadding + kStem, kPadding,
                               body_->stemDown ? kPadding + kStem : kPadding);
    body_->resize(width, height);
    // Right at a screen edge the stem stands a little off the spot rather than the balloon off the screen.
    const int x = std::clamp(body_->stemRight ? anchor_.x() - width + kInset : anchor_.x() - kInset,
                             area.left(), std::max(area.left(), area.right() + 1 - width));
    const int y = std::clamp(body_->stemDown ? anchor_.y() - height : anchor_.y(), area.top(),
                             std::max(area.top(), area.bottom() + 1 - height));
    full_ = QRect(x, y, width, height);
}

void BalloonHint::Reveal(int width) {
    // The roll starts at the stem's side, so the balloon grows out of the spot it points at.
    const int w = std::clamp(width, 1, full_.width());
    if (body_->stemRight) {
        // With the stem on the right the window's right edge stays put and the body moves left:
        // for a full width of 200 and w of 50 the body sits at −150, showing its 50 pixels on the
        // stem side.
        setGeometry(full_.right() + 1 - w, full_.top(), w, full_.height());
        body_->move(w - full_.width(), 0);
    } else {
        setGeometry(full_.left(), full_.top(), w, full_.height());
        body_->move(0, 0);
    }
}
