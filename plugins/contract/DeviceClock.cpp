/*
 * Converts device clock fields to and from platform::TDateTime, with the second as the finest unit
 * and milliseconds always 0. EncodeClock throws platform::ConvertError naming the date or the time
 * part that is invalid, while TryEncodeClock returns empty instead.
 */
#include "plugins/contract/DeviceClock.h"

#include "platform/Errors.h"

namespace contract {

namespace {

platform::DateFields dateOf(const ClockFields& f) {
    return {f.year, f.month, f.day};
}

platform::TimeFields timeOf(const ClockFields& f) {
    return {f.hour, f.minute, f.second, 0};
}

}  // namespace

platform::TDateTime EncodeClock(const ClockFields& fields) {
    // The date is checked before the time, so fields that are bad in both report the date.
    if (!platform::isValidDate(dateOf(fields))) {
        throw platform::ConvertError(QStringLiteral("Argumento inválido para codificar data"));
    }
    if (!platform::isValidTime(timeOf(fields))) {
        throw platform::ConvertError(QStringLiteral("Argumento inválido para codificar hora"));
    }
    return *platform::tryEncodeDateTime(dateOf(fields), timeOf(fields));
}

std::optional<platform::TDateTime> TryEncodeClock(const ClockFields& fields) {
    return platform::tryEncodeDateTime(dateOf(fields), timeOf(fields));
}

ClockFields DecodeClock(platform::TDateTime value) {
    const platform::DateFields d = platform::decodeDate(value);
    const platform::TimeFields t = platform::decodeTime(value);
    // The milliseconds from decodeTime are dropped, matching the 0 that timeOf encodes.
    return {d.year, d.month, d.day, t.hour, t.minute, t.second};
}

}  // namespace contract
