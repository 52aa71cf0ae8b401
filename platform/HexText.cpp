/*
 * One templated digit writer serves both the QString output and the char output, writing two
 * characters per byte into storage the caller has sized. fromHexText reads the pairs back and
 * stops at the first pair that is not two digits.
 */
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

// Digits by arithmetic, so that the loops below vectorise: projects hold megabytes of them.
template <class Char>
Char* writeDigits(Char* out, std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t high = bytes[i] >> 4;
        const std::uint8_t low = bytes[i] & 0x0F;
        // Digits past 9 skip the seven characters between '9' and 'A'. For 0xA7, the high nibble
        // 10 gives 48 + 10 + 7 = 65, which is 'A', and the low nibble gives '7'.
        out[2 * i] = static_cast<Char>(high + '0' + (high > 9) * ('A' - '9' - 1));
        out[2 * i + 1] = static_cast<Char>(low + '0' + (low > 9) * ('A' - '9' - 1));
    }
    return out + 2 * n;
}

}  // namespace

QString toHexText(std::span<const std::uint8_t> bytes) {
    // Uninitialized skips the fill, since every one of the 2n units is written next.
    QString text(static_cast<qsizetype>(bytes.size()) * 2, Qt::Uninitialized);
    writeDigits(reinterpret_cast<char16_t*>(text.data()), bytes);
    return text;
}

char* writeHexText(char* out, std::span<const std::uint8_t> bytes) {
    return writeDigits(out, bytes);
}

std::size_t fromHexText(QStringView text, std::span<std::uint8_t> out) {
    // An odd last character and any pairs beyond out are ignored; "1G" fills nothing and returns
    // 0.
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
