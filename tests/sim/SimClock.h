#pragma once

#include <chrono>
#include <optional>

namespace sim {

// A device clock's reading, as its registers or properties hold it.
struct SimDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;

    bool operator==(const SimDateTime&) const = default;
};

using SimClockSource = std::chrono::steady_clock;

// What a clock set to `from` reads `elapsed` later, counted in whole hundredths by the calendar (a
// device knows no time zone and no daylight-saving change); none when `from` is no valid date
// and time, which such a clock never leaves.
std::optional<SimDateTime> ClockAfter(const SimDateTime& from, SimClockSource::duration elapsed);

// The day of the week of a valid date, 1 for Monday to 7 for Sunday.
int IsoWeekday(const SimDateTime& date);

}  // namespace sim
