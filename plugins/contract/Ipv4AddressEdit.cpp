#include "plugins/contract/Ipv4AddressEdit.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStyleOptionFrame>
#include <QTimer>
#include <utility>

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    row->setContentsMargins(frame, frame, frame, frame);
    row->setSpacing(0);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            row->addWidget(dot);
        }
        auto* field = new QSpinBox(this);
        // The four fields share the width alike, however narrow the edit is made.
        field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        field->setObjectName(QStringLiteral("octet%1").arg(i + 1));
        // A number above 255 is refused as it is typed, so no octet is ever cut to its low bits.
        field->setRange(0, 255);
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->installEventFilter(this);
        // Typing reports both; a step by the arrow keys or the wheel changes only the value.
        connect(field, &QSpinBox::valueChanged, this, &Ipv4AddressEdit::FieldChanged);
        connect(field->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, &Ipv4AddressEdit::FieldChanged);
        row->addWidget(field, 1);
        fields_[i] = field;
    }
    setFocusProxy(fields_[0]);
}

std::uint32_t Ipv4AddressEdit::address() const {
    std::uint32_t a = 0;
    for (const QSpinBox* field : fields_)
        a = (a << 8) | static_cast<std::uint32_t>(field->value());
    return a;
}

void Ipv4AddressEdit::setAddress(std::uint32_t address) {
    const bool filling = std::exchange(filling_, true);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        fields_[i]->setValue(static_cast<int>((address >> (8 * (3 - i))) & 0xFF));
    blank_ = false;
    reported_ = Shown();
    filling_ = filling;
}

QString Ipv4AddressEdit::text() const {
    const std::uint32_t a = address();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF);
}

void Ipv4AddressEdit::clear() {
    const bool filling = std::exchange(filling_, true);
    for (QSpinBox* field : fields_) {
        field->setValue(0);
        field->clear();
    }
    blank_ = true;
    reported_ = Shown();
    filling_ = filling;
}

QString Ipv4AddressEdit::Shown() const {
    QStringList texts;
    for (const QSpinBox* field : fields_)
        texts << field->text();
    return texts.join(u'.');
}

void Ipv4AddressEdit::FieldChanged() {
    if (filling_) return;
    if (blank_) {
        // What is counted is shown: the fields not typed in are 0.
        const bool filling = std::exchange(filling_, true);
        for (QSpinBox* field : fields_) {
            if (field->text().isEmpty()) field->setValue(field->value());
        }
        blank_ = false;
        filling_ = filling;
    }
    // One keystroke may come as a new text and a new value: it is one edit.
    QString shown = Shown();
    if (shown == reported_) return;
    reported_ = std::move(shown);
    emit edited();
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
        // A click puts the caret beside the digits already there, so "127" typed after a click
        // on a 0 would make 120. The whole octet is selected instead, once the press has placed
        // the caret, and what is typed replaces it.
        auto* field = static_cast<QSpinBox*>(watched);
        QTimer::singleShot(0, field, [field] { field->selectAll(); });
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma) {
            for (std::size_t i = 0; i + 1 < fields_.size(); ++i) {
                if (watched == fields_[i]) {
                    fields_[i + 1]->setFocus(Qt::TabFocusReason);
                    fields_[i + 1]->selectAll();
                    break;
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize Ipv4AddressEdit::sizeHint() const {
    // Room for 255 in each field, beside the line edit's own margins and cursor.
    const QFontMetrics metrics(font());
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int field = metrics.horizontalAdvance(QStringLiteral("255")) + 8;
    const int dot = metrics.horizontalAdvance(u'.') + 2;
    return {4 * field + 3 * dot + 2 * frame, QWidget::sizeHint().height()};
}

void Ipv4AddressEdit::paintEvent(QPaintEvent*) {
    // One frame around the four fields, drawn as a line edit's.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}
