#include "app/IpAddressEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringList>

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent) {
    // Up to four groups of up to three digits; the range of each octet is checked by Address().
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(R"(\d{0,3}(\.\d{0,3}){0,3})")), this));
    SetAddress(0);
}

void IpAddressEdit::SetAddress(std::uint32_t address) {
    setText(QStringLiteral("%1.%2.%3.%4")
                .arg(address >> 24)
                .arg((address >> 16) & 0xFF)
                .arg((address >> 8) & 0xFF)
                .arg(address & 0xFF));
}

std::optional<std::uint32_t> IpAddressEdit::Address() const {
    const QStringList parts = text().split(u'.');
    if (parts.size() != 4) return std::nullopt;
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok);  // the validator lets only digits through
        if (!ok || part.isEmpty() || octet > 255) return std::nullopt;
        address = (address << 8) | octet;
    }
    return address;
}
