#include "platform/HexText.h"

#include <algorithm>

namespace platform {

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

QString toHexText(std::span<const std::uint8_t> bytes) {
    QString text(static_cast<qsizetype>(bytes.size()) * 2, Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(text.data());
    for (const std::uint8_t byte : bytes) {
        *at++ = static_cast<char16_t>(kDigits[byte >> 4]);
        *at++ = static_cast<char16_t>(kDigits[byte & 0x0F]);
    }
    return text;
}

void appendHexText(QByteArray& out, std::span<const std::uint8_t> bytes) {
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(bytes.size()) * 2);
    char* at = out.data() + start;
    for (const std::uint8_t byte : bytes) {
        *at++ = kDigits[byte >> 4];
        *at++ = kDigits[byte & 0x0F];
    }
}

std::size_t fromHexText(QStringView text, std::span<std::uint8_t> out) {
    const std::size_t pairs = std::min(static_cast<std::size_t>(text.size() / 2), out.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const int high = hexDigit(text[static_cast<qsizetype>(2 * i)]);
        const int low = hexDigit(text[static_cast<qsizetype>(2 * i + 1)]);
        if (high < 0 || low < 0) return i;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return pairs;
}

}  // namespace platform
