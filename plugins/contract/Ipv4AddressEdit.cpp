#include "plugins/contract/Ipv4AddressEdit.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStyleOptionFrame>
#include <algorithm>
#include <utility>

#include "plugins/contract/SectionTyping.h"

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
        // The field's own line edit takes the clicks and the keys.
        field->findChild<QLineEdit*>()->installEventFilter(this);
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

QSpinBox* Ipv4AddressEdit::FieldOf(const QObject* watched) const {
    for (QSpinBox* field : fields_) {
        if (watched == field || watched->parent() == field) return field;
    }
    return nullptr;
}

bool Ipv4AddressEdit::Takes(const QSpinBox* field, const QString& typed) {
    const QLineEdit* line = field->findChild<QLineEdit*>();
    const QString text = contract::sectionWithTyped(*line, 0, static_cast<int>(line->text().size()), typed);
    return contract::takesNumber(text, 3, field->minimum(), field->maximum());
}

void Ipv4AddressEdit::Refuse(QSpinBox* field) {
    contract::showRefusal(field, RefusedText());
}

QString Ipv4AddressEdit::RefusedText() {
    return contract::numberRangeText(0, 255);
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event) {
    QSpinBox* field = FieldOf(watched);
    if (field == nullptr) return QWidget::eventFilter(watched, event);
    // A click selects the whole octet, so that what is typed replaces it.
    if (contract::selectsOnClick(field, event, [field](const QPoint&) { field->selectAll(); })) return true;
    switch (event->type()) {
        case QEvent::KeyPress: {
            // Keys reach the field, which hands them to its line edit itself.
            if (watched != field) break;
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma) {
                const auto at = std::find(fields_.begin(), fields_.end(), field);
                if (at + 1 == fields_.end()) {
                    Refuse(field);  // there is no fifth octet
                } else {
                    (*(at + 1))->setFocus(Qt::TabFocusReason);
                    (*(at + 1))->selectAll();
                }
                return true;
            }
            const QString typed = contract::typedText(*key);
            if (!typed.isEmpty() && !Takes(field, typed)) {
                Refuse(field);
                return true;
            }
            break;
        }
        default:
            break;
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
