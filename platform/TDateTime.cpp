/*
 * Converts between TDateTime values and calendar fields by integer civil-date arithmetic on days
 * since 1970-01-01, moved to the 1899-12-30 base by a fixed day offset. Encoding checks the fields
 * first and gives nothing for an invalid one. Decoding first splits a value into whole days and
 * the milliseconds of the day, rounded, then reads the date from the days and the time from the
 * milliseconds.
 */
#include "platform/TDateTime.h"

#include <cmath>
#include <cstdint>

namespace platform {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Days from 1970-01-01 back to 1899-12-30.
constexpr std::int64_t kEpochOffset = 25'569;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day ends the year and January and February belong
    // to the year before.
    y -= m <= 2;
    // Floor division into 400-year eras of 146,097 days; the subtraction makes negative years
    // round down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from March 1: (153 * month + 2) / 5 is 0 for March and 31 for April.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The sum counts days from 0000-03-01; 1970-01-01 gives 584,388 + 135,080 = 719,468, so
    // subtracting it yields 0.
    return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

DateFields civilFromDays(std::int64_t z) {
    z += 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(z - era * 146'097);
    // Year of the era, corrected for the leap days of the 4-, 100- and 400-year cycles.
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 go back to the next year, undoing the March start.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// The whole days and the milliseconds of the day. Before 1899-12-30 the integral part is
// negative while the fraction still counts forward from midnight.
void split(TDateTime value, std::int64_t& days, std::int64_t& ms) {
    // Non-finite values and magnitudes above 3,000,000 days decode as 0, midnight of 1899-12-30.
    if (!std::isfinite(value) || std::fabs(value) > 3'000'000.0) value = 0;
    const double whole = std::trunc(value);
    days = static_cast<std::int64_t>(whole);
    // The fraction is taken by magnitude: -1.25 gives days -1 and 21,600,000 ms, 06:00.
    ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
    // Rounding can reach a whole day: 0.9999999999 gives 86,400,000 ms, which becomes 0 ms of the
    // next day, away from zero for negative values.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

}  // namespace

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(const DateFields& d) {
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysInMonth(d.year, d.month);
}

bool isValidTime(const TimeFields& t) {
    return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60 &&
           t.msec >= 0 && t.msec < 1000;
}

std::optional<TDateTime> tryEncodeDate(const DateFields& d) {
    if (!isValidDate(d)) return std::nullopt;
    return static_cast<double>(
        daysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) + kEpochOffset);
}

std::optional<TDateTime> tryEncodeTime(const TimeFields& t) {
    if (!isValidTime(t)) return std::nullopt;
    const std::int64_t ms = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.msec;
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

std::optional<TDateTime> tryEncodeDateTime(const DateFields& d, const TimeFields& t) {
    const auto date = tryEncodeDate(d);
    const auto time = tryEncodeTime(t);
    if (!date || !time) return std::nullopt;
    // Before the base date the days are negative while the time counts forward, so 1899-12-29
    // 06:00 is -1 - 0.25 = -1.25.
    return *date < 0 ? *date - *time : *date + *time;
}

DateFields decodeDate(TDateTime value) {
    std::int64_t days = 0, ms = 0;
    split(value, days, ms);
    // The days count from 1899-12-30; the offset moves them to the 1970 base civilFromDays
    // expects.
    return civilFromDays(days - kEpochOffset);
}

TimeFields decodeTime(TDateTime value) {
    std::int64_t days = 0, ms = 0;
    split(value, days, ms);
    TimeFields t;
    t.msec = static_cast<int>(ms % 1000);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.minute = static_cast<int>(ms / 60'000 % 60);
    // split keeps ms below 86,400,000, so the hour stays within 0 to 23.
    t.hour = static_cast<int>(ms / 3'600'000);
    return t;
}

}  // namespace platform
