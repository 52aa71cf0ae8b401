/*
 * Advances a device clock reading by elapsed time through std::chrono calendar types. dateOf
 * checks and converts the date, and IsoWeekday reuses it. ClockAfter adds the time of day and
 * elapsed hundredths, then splits the sum back into fields.
 */
#include "tests/sim/SimClock.h"

namespace sim {

namespace {

using Hundredths = std::chrono::duration<std::int64_t, std::centi>;

// Range checks come first, so a negative month or day is never cast to unsigned. ok() then rejects
// dates such as 30 February.
std::optional<std::chrono::sys_days> dateOf(const SimDateTime& t) {
    using namespace std::chrono;
    if (t.year < -32767 || t.year > 32767 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return std::nullopt;
    const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)},
                              day{static_cast<unsigned>(t.day)}};
    if (!date.ok()) return std::nullopt;
    return sys_days{date};
}

}  // namespace

std::optional<SimDateTime> ClockAfter(const SimDateTime& from, SimClockSource::duration elapsed) {
    using namespace std::chrono;
    const auto date = dateOf(from);
    if (!date || from.hour < 0 || from.hour > 23 || from.minute < 0 || from.minute > 59 || from.second < 0 ||
        from.second > 59 || from.hundredths < 0 || from.hundredths > 99)
        return std::nullopt;
    // elapsed is floored to whole hundredths, so 9 ms adds nothing. 23:59:59.90 on 2024-02-28 plus
    // 200 ms gives 2024-02-29 00:00:00.10.
    const auto at = time_point_cast<Hundredths>(*date) + hours{from.hour} + minutes{from.minute} +
                    seconds{from.second} + Hundredths{from.hundredths} + floor<Hundredths>(elapsed);
    const auto midnight = floor<days>(at);
    const year_month_day d{midnight};
    // Rejects a sum past the year range, such as the last day of year 32767 plus a day.
    if (!d.ok()) return std::nullopt;
    const hh_mm_ss<Hundredths> time{at - midnight};
    return SimDateTime{static_cast<int>(d.year()),
                       static_cast<int>(static_cast<unsigned>(d.month())),
                       static_cast<int>(static_cast<unsigned>(d.day())),
                       static_cast<int>(time.hours().count()),
                       static_cast<int>(time.minutes().count()),
                       static_cast<int>(time.seconds().count()),
                       static_cast<int>(time.subseconds().count())};
}

int IsoWeekday(const SimDateTime& date) {
    const auto day = dateOf(date);
    // Gives 0 for a date dateOf rejects.
    return day ? static_cast<int>(std::chrono::weekday{*day}.iso_encoding()) : 0;
}

}  // namespace sim
