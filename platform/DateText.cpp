/*
 * Both parsers split the trimmed text into unsigned numeric fields, place them as day/month/year
 * or hour/minute/second, and let isValidDate or isValidTime reject impossible values. The throwing
 * forms wrap them with the shared ConvertError builders, and the formatters zero-pad each field.
 */
#include "platform/DateText.h"

#include <vector>

#include "platform/Clock.h"
#include "platform/Errors.h"

namespace platform {

namespace {

// Splits "a<sep>b<sep>c" into numbers of at most nine digits; blanks only around the whole text.
std::optional<std::vector<std::pair<int, int>>> splitNumbers(const QString& text, QChar separator) {
    const QString t = text.trimmed();
    std::vector<std::pair<int, int>> fields;  // value, digit count
    int value = 0, digits = 0;
    // The loop runs one past the end so that the last field closes. An empty field rejects the
    // whole text, so "1//2", "/5" and "" all fail.
    for (qsizetype i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == separator) {
            if (digits == 0) return std::nullopt;
            fields.emplace_back(value, digits);
            value = digits = 0;
            continue;
        }
        const QChar c = t[i];
        // Nine digits keep the value below 10^9, inside int; signs and inner blanks fail.
        if (c < u'0' || c > u'9' || digits == 9) return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        ++digits;
    }
    return fields;
}

}  // namespace

std::optional<DateFields> tryParseDate(const QString& text, int currentYear) {
    const auto fields = splitNumbers(text, u'/');
    if (!fields || fields->size() < 2 || fields->size() > 3) return std::nullopt;
    DateFields d{currentYear, (*fields)[1].first, (*fields)[0].first};
    if (fields->size() == 3) {
        d.year = (*fields)[2].first;
        // With currentYear 2024 the pivot is 1974. "05" gives 1905, which is below the pivot, so
        // it becomes 2005; "80" gives 1980. Years of three or more digits are taken as written.
        if ((*fields)[2].second <= 2) {
            const int pivot = currentYear - 50;
            d.year += pivot / 100 * 100;
            if (d.year < pivot) d.year += 100;
        }
    }
    if (!isValidDate(d)) return std::nullopt;
    return d;
}

std::optional<TimeFields> tryParseTime(const QString& text) {
    const auto fields = splitNumbers(text, u':');
    if (!fields || fields->size() < 2 || fields->size() > 3) return std::nullopt;
    // Seconds default to 0, and milliseconds are always 0.
    TimeFields t{(*fields)[0].first, (*fields)[1].first, fields->size() == 3 ? (*fields)[2].first : 0, 0};
    if (!isValidTime(t)) return std::nullopt;
    return t;
}

ConvertError notADate(const QString& text) {
    return ConvertError(QStringLiteral("'%1' não é uma data válida").arg(text));
}

ConvertError notATime(const QString& text) {
    return ConvertError(QStringLiteral("'%1' não é uma hora válida").arg(text));
}

DateFields parseDate(const QString& text) {
    const auto d = tryParseDate(text, currentYear());
    if (!d) throw notADate(text);
    return *d;
}

TimeFields parseTime(const QString& text) {
    const auto t = tryParseTime(text);
    if (!t) throw notATime(text);
    return *t;
}

// Widths are minimums: year 5 prints as 0005, and year 12345 keeps all its digits.
QString formatDate(const DateFields& d) {
    return QStringLiteral("%1/%2/%3")
        .arg(d.day, 2, 10, QChar(u'0'))
        .arg(d.month, 2, 10, QChar(u'0'))
        .arg(d.year, 4, 10, QChar(u'0'));
}

QString formatTime(const TimeFields& t) {
    return QStringLiteral("%1:%2:%3")
        .arg(t.hour, 2, 10, QChar(u'0'))
        .arg(t.minute, 2, 10, QChar(u'0'))
        .arg(t.second, 2, 10, QChar(u'0'));
}

}  // namespace platform
