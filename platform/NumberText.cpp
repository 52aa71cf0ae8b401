/*
 * Parses and formats numbers by hand, without the locale. Integers are read digit by digit into an
 * unsigned magnitude that is checked for overflow before each step. Reals are rewritten as an
 * ASCII string with a period and handed to std::from_chars. Output goes through a Decimal:
 * toDecimal fills it from std::to_chars, roundDigits cuts it to a digit count, and digitAt reads
 * the digit at any power of ten, giving '0' outside the stored digits.
 */
#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Errors.h"

namespace platform {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= u'0' && u <= u'9')
        v = u - u'0';
    else if (u >= u'a' && u <= u'f')
        v = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        v = u - u'A' + 10;
    // A digit outside the base, such as 'a' in base 10, also gives -1.
    return v < base ? v : -1;
}

// A decimal representation: digits without leading zeros (empty for zero) and the power of ten
// of the first digit.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

Decimal toDecimal(double value, int precision) {
    Decimal d;
    // Negative zero counts as not negative, so it never prints as "-0".
    d.negative = std::signbit(value) && value != 0.0;
    char buf[64];
    // precision - 1 digits after the point give precision significant digits: 1234.5 with
    // precision 3 gives "1.23e+03", so digits "123" and exponent 3.
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision - 1);
    const std::string s(buf, res.ptr);
    const auto e = s.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] != '.') d.digits.push_back(s[i]);
    }
    d.exponent = std::stoi(s.substr(e + 1));
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) d.exponent = 0;
    return d;
}

// Keeps `count` digits, rounding half away from zero; a carry may add a digit in front.
void roundDigits(Decimal& d, int count) {
    // Below zero the first digit lies more than one place under the last kept one, so the value
    // rounds to zero: 0.0004 to 2 decimals has exponent -4 and count -1.
    if (count < 0) {
        d.digits.clear();
        return;
    }
    if (static_cast<int>(d.digits.size()) <= count) return;
    // Only the first dropped digit decides: 0.125 to 2 decimals has digits "125", and its '5'
    // rounds up to 0,13.
    const bool up = d.digits[count] >= '5';
    d.digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            // The carry ran through every digit: 9.96 to 1 decimal turns "99" into "100" with
            // exponent 1, stored as "1" and printed 10,0.
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) d.exponent = 0;
}

char digitAt(const Decimal& d, int power) {
    // With digits "123" and exponent 1 (12.3), power 0 maps to index 1, the '2'.
    const int index = d.exponent - power;
    if (index < 0 || index >= static_cast<int>(d.digits.size())) return '0';
    return d.digits[index];
}

}  // namespace

std::optional<std::int64_t> tryParseInt64(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int base = 10;
    // A lone "$", "x" or "X", or "0x" or "0X", selects hex; any other leading 0 stays decimal.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, blanks only, a lone sign or a bare prefix has no digits.
    if (i == n) return std::nullopt;
    // Accumulate the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (; i < n; ++i) {
        const int v = digitValue(text[i], base);
        if (v < 0) return std::nullopt;
        // Tests magnitude * base + v > limit without overflowing; trailing blanks fail at the
        // digit test above.
        if (magnitude > (limit - static_cast<std::uint64_t>(v)) / static_cast<std::uint64_t>(base)) {
            return std::nullopt;
        }
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(v);
    }
    // Unsigned negation wraps, so a magnitude of 2^63 converts to the most negative value.
    if (negative) return static_cast<std::int64_t>(0 - magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int32_t> tryParseInt32(const QString& text) {
    const auto v = tryParseInt64(text);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}

ConvertError notAnInteger(const QString& text) {
    return ConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(text));
}

std::int32_t parseInt32(const QString& text) {
    const auto v = tryParseInt32(text);
    if (!v) throw notAnInteger(text);
    return *v;
}

std::optional<double> tryParseReal(const QString& text) {
    // trimmed drops all whitespace at both ends, unlike the blanks and tabs that integers skip.
    const QString t = text.trimmed();
    std::string s;
    s.reserve(t.size());
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto take = [&](auto pred) {
        const qsizetype start = i;
        while (i < n && pred(t[i]))
            s.push_back(static_cast<char>(t[i++].unicode()));
        return i - start;
    };
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (i < n && (t[i] == u'-' || t[i] == u'+')) {
        if (t[i] == u'-') s.push_back('-');
        ++i;
    }
    qsizetype mantissaDigits = take(isDigit);
    if (i < n && (t[i] == u',' || t[i] == u'.')) {
        s.push_back('.');
        ++i;
        mantissaDigits += take(isDigit);
    }
    // Digits may sit on either side of the separator, so ".5" and "5," read, but "," alone does
    // not.
    if (mantissaDigits == 0) return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        s.push_back('e');
        ++i;
        if (i < n && (t[i] == u'-' || t[i] == u'+')) s.push_back(static_cast<char>(t[i++].unicode()));
        if (take(isDigit) == 0) return std::nullopt;
    }
    if (i != n) return std::nullopt;
    double value = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    // A magnitude beyond the double range, such as "1e999", is refused.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

ConvertError notAReal(const QString& text) {
    return ConvertError(QStringLiteral("'%1' não é um valor de ponto flutuante válido").arg(text));
}

double parseReal(const QString& text) {
    const auto v = tryParseReal(text);
    if (!v) throw notAReal(text);
    return *v;
}

QString formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return formatGeneral(value);
    if (decimals < 0) decimals = 0;
    Decimal d = toDecimal(value, 15);
    // exponent + 1 digits lie at or above the units place; the decimals follow them.
    roundDigits(d, d.exponent + 1 + decimals);
    QString out;
    if (d.negative && !d.digits.empty()) out += u'-';
    // Starts at units for values below one, so at least one integer digit is written.
    for (int p = std::max(d.exponent, 0); p >= 0; --p)
        out += QChar(digitAt(d, p));
    if (decimals > 0) {
        out += u',';
        for (int p = -1; p >= -decimals; --p)
            out += QChar(digitAt(d, p));
    }
    return out;
}

QString formatGeneral(double value, int precision) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    const Decimal d = toDecimal(value, precision);
    if (d.digits.empty()) return QStringLiteral("0");
    QString out;
    if (d.negative) out += u'-';
    const int count = static_cast<int>(d.digits.size());
    // Exponent form when the integer part needs more digits than precision or the value is below
    // 1e-5: 1.5e20 gives "1,5E20".
    if (d.exponent >= precision || d.exponent < -5) {
        out += QChar(d.digits[0]);
        if (count > 1) {
            out += u',';
            for (int i = 1; i < count; ++i)
                out += QChar(d.digits[i]);
        }
        out += u'E';
        out += QString::number(d.exponent);
        return out;
    }
    for (int p = std::max(d.exponent, 0); p >= 0; --p)
        out += QChar(digitAt(d, p));
    // The power of ten of the last significant digit: 12.5 gives 1 - 3 + 1 = -1, so one decimal is
    // written.
    const int lowest = d.exponent - count + 1;
    if (lowest < 0) {
        out += u',';
        for (int p = -1; p >= lowest; --p)
            out += QChar(digitAt(d, p));
    }
    return out;
}

}  // namespace platform
