#pragma once

#include <optional>

#include "platform/TDateTime.h"

// A device clock as fields, as the devices keep it, and its date-time form.
namespace contract {

struct ClockFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const ClockFields&, const ClockFields&) = default;
};

// Raises platform::ConvertError when the fields form no valid date or time (a month of 13, the
// 31st of a 30-day month, an hour of 24), as the date conversion of the Modbus clock does.
platform::TDateTime EncodeClock(const ClockFields& fields);
std::optional<platform::TDateTime> TryEncodeClock(const ClockFields& fields);

// The fields of a date-time, the milliseconds dropped.
ClockFields DecodeClock(platform::TDateTime value);

}  // namespace contract
