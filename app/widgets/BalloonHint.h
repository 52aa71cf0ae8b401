#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class QVariantAnimation;

// A balloon with the information icon, an optional header and a word-wrapped text, pointing at a
// spot on the screen. It opens to the left of and above that spot (turned where the screen ends),
// rolls in horizontally and hides itself after a display time. It never takes the focus, so the
// user keeps working in the window beneath.
class BalloonHint : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRollMs = 300;
    static constexpr int kMaxWidth = 180;

    explicit BalloonHint(QWidget* owner);
    ~BalloonHint() override;

    // Shows the balloon pointing at `anchor`, a global position; a balloon already shown is replaced.
    void ActivateHint(const QPoint& anchor, const QString& text, const QString& header, int displayMs);
    void CancelHint();

    QString Text() const;
    QString Header() const;
    // The spot the balloon points at, in global coordinates.
    QPoint Anchor() const { return anchor_; }
    // Where the balloon stands once rolled in.
    QRect FullGeometry() const { return full_; }

private:
    class Body;

    void Place();
    void Reveal(int width);

    Body* body_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* text_ = nullptr;
    QTimer* hideTimer_ = nullptr;
    QVariantAnimation* roll_ = nullptr;
    QPoint anchor_;
    QRect full_;
};
