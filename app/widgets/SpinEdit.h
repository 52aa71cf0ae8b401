#pragma once

#include <QAbstractSpinBox>
#include <optional>

// An integer spin edit whose limits are enforced when the edit is left for another control of its
// window (or Enter is pressed), not while typing: a number beyond a limit can be typed, is not taken
// as the value, and is replaced by that limit on exit. valueChanged is emitted whenever the value
// differs from the one last reported, whether set by the program, the arrows, the wheel or typing.
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    // Crops the value into the new limits.
    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    // The last number typed or set within the limits.
    int value() const { return value_; }
    // Shows the value cropped into the limits.
    void setValue(int value);

    void stepBy(int steps) override;

    // Ends a press held on an arrow, also when called from a step of that press. The base class
    // ends a hold only on the button's release, and a message box opened by a step takes that
    // release: the arrow would go on stepping behind the box, and after it, for good.
    void EndHold();

signals:
    void valueChanged(int value);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void TextChanged(const QString& text);
    // The typed number, cropped into the limits; none while the text holds no number.
    std::optional<int> CroppedText() const;
    void CropText();
    void Report();
    void ReleaseHold();

    int minimum_ = 0;
    int maximum_ = 99;
    int value_ = 0;
    int reported_ = 0;
    // Counts EndHold calls, so a press or a repeat tick can tell one came from its own step.
    unsigned holdsEnded_ = 0;
};
