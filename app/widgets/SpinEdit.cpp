#include "app/widgets/SpinEdit.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>

#include "platform/NumberText.h"

namespace {

// Enough digits to type one beyond any 32-bit limit; the number is read in 64 bits.
constexpr int kMaxDigits = 10;

bool isDigits(const QString& text, qsizetype from) {
    if (text.size() - from < 1 || text.size() - from > kMaxDigits) return false;
    return std::all_of(text.begin() + from, text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    // The value is kept here, not in the base class: its own text handling stays idle.
    setKeyboardTracking(false);
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::TextChanged);
    lineEdit()->setText(QString::number(value_));
}

void SpinEdit::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

void SpinEdit::setValue(int value) {
    value_ = std::clamp(value, minimum_, maximum_);
    const QString text = QString::number(value_);
    if (lineEdit()->text() != text) lineEdit()->setText(text);
    Report();
    update();
}

void SpinEdit::stepBy(int steps) {
    const std::int64_t from = CroppedText().value_or(value_);
    setValue(static_cast<int>(std::clamp<std::int64_t>(from + steps, minimum_, maximum_)));
}

QValidator::State SpinEdit::validate(QString& input, int&) const {
    if (input.isEmpty() || (minimum_ < 0 && input == u"-")) return QValidator::Intermediate;
    if (!isDigits(input, minimum_ < 0 && input.startsWith(u'-') ? 1 : 0)) return QValidator::Invalid;
    const std::int64_t v = platform::tryParseInt64(input).value_or(0);
    return v >= minimum_ && v <= maximum_ ? QValidator::Acceptable : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    const int v = CroppedText().value_or(value_);
    StepEnabled enabled = StepNone;
    if (v < maximum_) enabled |= StepUpEnabled;
    if (v > minimum_) enabled |= StepDownEnabled;
    return enabled;
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    // The edit's own menu or another window taking over is no exit from it.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) CropText();
    QAbstractSpinBox::focusOutEvent(event);
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) CropText();
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::mousePressEvent(QMouseEvent* event) {
    const unsigned ended = holdsEnded_;
    QAbstractSpinBox::mousePressEvent(event);
    // The base class arms the repeat after the step, so a hold ended by the step is ended again.
    if (holdsEnded_ != ended) ReleaseHold();
}

void SpinEdit::timerEvent(QTimerEvent* event) {
    const unsigned ended = holdsEnded_;
    QAbstractSpinBox::timerEvent(event);
    if (holdsEnded_ != ended) ReleaseHold();
}

void SpinEdit::EndHold() {
    ++holdsEnded_;
    ReleaseHold();
}

void SpinEdit::ReleaseHold() {
    // The base class ends a hold on hiding, whatever it believes is held. A release would not do:
    // the base class arms its repeat after the step, and a hold the step ended is no longer a
    // mouse's, so the armed repeat would run on unseen and keep the arrow keys from stepping.
    QHideEvent hidden;
    QAbstractSpinBox::hideEvent(&hidden);
}

void SpinEdit::TextChanged(const QString& text) {
    const auto v = platform::tryParseInt64(text);
    // A number beyond a limit is only text until the edit is left.
    if (v && *v >= minimum_ && *v <= maximum_) {
        value_ = static_cast<int>(*v);
        Report();
    }
    update();
}

std::optional<int> SpinEdit::CroppedText() const {
    const auto v = platform::tryParseInt64(lineEdit()->text());
    if (!v) return std::nullopt;
    return static_cast<int>(std::clamp<std::int64_t>(*v, minimum_, maximum_));
}

void SpinEdit::CropText() {
    // An emptied edit shows its value again rather than inventing one.
    setValue(CroppedText().value_or(value_));
}

void SpinEdit::Report() {
    if (value_ == reported_) return;
    reported_ = value_;
    emit valueChanged(value_);
}
