/*
 * Builds a row of four 0..255 spin boxes separated by dot labels, packs their values into one
 * 32-bit address and spreads one back over them, and filters their key presses so that a dot or
 * comma jumps to the next box.
 */
#include "plugins/modbus/Ipv4AddressEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) row->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QSpinBox(this);
        field->setObjectName(QStringLiteral("octet%1").arg(i + 1));
        field->setRange(0, 255);
        field->setButtonSymbols(QAbstractSpinBox::NoButtons);
        field->setAlignment(Qt::AlignCenter);
        // The widget watches its own boxes, so eventFilter sees each key before the box does.
        field->installEventFilter(this);
        row->addWidget(field);
        fields_[i] = field;
    }
    // Focus given to the widget lands on the first octet.
    setFocusProxy(fields_[0]);
}

std::uint32_t Ipv4AddressEdit::address() const {
    std::uint32_t a = 0;
    for (const QSpinBox* field : fields_)
        a = (a << 8) | static_cast<std::uint32_t>(field->value());
    return a;
}

void Ipv4AddressEdit::setAddress(std::uint32_t address) {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        fields_[i]->setValue(static_cast<int>((address >> (8 * (3 - i))) & 0xFF));
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event) {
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
            // The dot or comma is consumed in every box, the last included, so it never reaches a
            // spin box as text; in the last box it moves nothing.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
