/*
 * Converts between integer text and the same number shown with implied decimal places. Apply
 * inserts the separator into integer text. ReadScaled and StripSeparator both parse through split,
 * which breaks the scaled form into a sign, integer digits and fraction digits padded to `places`.
 * ReadScaled then reads the joined digits as a 64-bit integer, while StripSeparator returns them
 * as text and refuses a sign.
 */
#include "model/DecimalText.h"

#include "platform/NumberText.h"

namespace decimal_text {

namespace {

struct Parts {
    bool negative = false;
    QString integer;
    QString fraction;
};

// Fails when places is 0, when no separator follows the integer digits, when anything trails the
// fraction, when both digit runs are empty, or when the fraction has more than `places` digits.
// For " -3,5" with two places it gives negative, "3" and "50"; for ".5" it gives "0" and "50".
std::optional<Parts> split(const QString& text, std::uint32_t places) {
    if (places == 0) return std::nullopt;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    Parts p;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) p.negative = text[i++] == u'-';
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    while (i < n && isDigit(text[i]))
        p.integer += text[i++];
    // A separator is required, so plain "12" is not the scaled form, and a lone "." fails at the
    // emptiness check below.
    if (i == n || (text[i] != u'.' && text[i] != u',')) return std::nullopt;
    ++i;
    while (i < n && isDigit(text[i]))
        p.fraction += text[i++];
    if (i != n || (p.integer.isEmpty() && p.fraction.isEmpty())) return std::nullopt;
    if (static_cast<std::uint32_t>(p.fraction.size()) > places) return std::nullopt;
    p.fraction = p.fraction.leftJustified(static_cast<qsizetype>(places), u'0');
    if (p.integer.isEmpty()) p.integer = QStringLiteral("0");
    return p;
}

}  // namespace

QString Apply(const QString& integerText, std::uint32_t places) {
    if (places == 0) return integerText;
    const bool negative = integerText.startsWith(u'-');
    QString digits = negative ? integerText.mid(1) : integerText;
    const auto width = static_cast<qsizetype>(places) + 1;
    // With "5" and two places, width 3 gives "005" and then "0.05". With "-1234" the digits "1234"
    // are already wide enough, giving "12.34" and then "-12.34".
    if (digits.size() < width) digits = digits.rightJustified(width, u'0');
    digits.insert(digits.size() - static_cast<qsizetype>(places), u'.');
    return negative ? u'-' + digits : digits;
}

bool HasSeparator(const QString& text) {
    return text.contains(u'.') || text.contains(u',');
}

std::optional<std::int64_t> ReadScaled(const QString& text, std::uint32_t places) {
    const auto p = split(text, places);
    if (!p) return std::nullopt;
    return platform::tryParseInt64((p->negative ? QStringLiteral("-") : QString()) + p->integer +
                                   p->fraction);
}

QString StripSeparator(const QString& text, std::uint32_t places) {
    const auto p = split(text, places);
    if (!p || p->negative) return {};
    return p->integer + p->fraction;
}

}  // namespace decimal_text
