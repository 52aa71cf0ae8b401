#pragma once

#include <optional>

// A date-time as the devices and files exchange it: days since 1899-12-30 with the time of day
// as the fraction, in local time. Converted by field arithmetic, never through seconds, so a
// daylight-saving change never shifts a field.
namespace platform {

using TDateTime = double;

struct DateFields {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const DateFields&, const DateFields&) = default;
};

struct TimeFields {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    friend bool operator==(const TimeFields&, const TimeFields&) = default;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);
bool isValidDate(const DateFields& d);  // years 1 to 9999
bool isValidTime(const TimeFields& t);

std::optional<TDateTime> tryEncodeDate(const DateFields& d);
std::optional<TDateTime> tryEncodeTime(const TimeFields& t);
std::optional<TDateTime> tryEncodeDateTime(const DateFields& d, const TimeFields& t);

// Both round the time to the millisecond; a time that rounds to midnight moves to the next day.
DateFields decodeDate(TDateTime value);
TimeFields decodeTime(TDateTime value);

}  // namespace platform
