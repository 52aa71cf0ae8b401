/*
 * now() calls the installed source when there is one and reads the local system clock otherwise.
 * ClockOverride swaps a source in under the same mutex and puts the previous one back when it is
 * destroyed, so nested guards must end in the reverse order of their creation.
 */
#include "platform/Clock.h"

#include <sys/time.h>
#include <ctime>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex sourceMutex;
std::function<TDateTime()> source;

TDateTime systemNow() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    localtime_r(&tv.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    const DateFields d{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    // A leap second (tm_sec 60) is held at 59.
    const TimeFields t{local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                       static_cast<int>(tv.tv_usec / 1000)};
    // Fields that fail to encode give 0.0.
    return tryEncodeDateTime(d, t).value_or(0.0);
}

}  // namespace

TDateTime now() {
    std::function<TDateTime()> s;
    {
        std::lock_guard lock(sourceMutex);
        s = source;
    }
    // The copy is called after the lock is released, so a source may itself call now() without
    // blocking on the mutex.
    return s ? s() : systemNow();
}

int currentYear() {
    return decodeDate(now()).year;
}

ClockOverride::ClockOverride(std::function<TDateTime()> replacement) {
    std::lock_guard lock(sourceMutex);
    previous_ = std::exchange(source, std::move(replacement));
}

ClockOverride::~ClockOverride() {
    std::lock_guard lock(sourceMutex);
    source = std::move(previous_);
}

}  // namespace platform
