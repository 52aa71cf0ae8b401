#pragma once

#include <functional>

#include "platform/TDateTime.h"

// The PC's local date and time. Tests replace the source to get a fixed "now".
namespace platform {

TDateTime now();
int currentYear();

// Replaces the source of now() until the returned guard is destroyed.
class ClockOverride {
public:
    explicit ClockOverride(std::function<TDateTime()> source);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    std::function<TDateTime()> previous_;
};

}  // namespace platform
