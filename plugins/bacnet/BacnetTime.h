#pragma once

#include <cstdint>

// A BACnet time of day; 255 in any field means unspecified.
struct BacnetTime {
    std::uint8_t hour = 255;
    std::uint8_t minute = 255;
    std::uint8_t second = 255;
    std::uint8_t hundredths = 255;

    friend bool operator==(const BacnetTime&, const BacnetTime&) = default;
};

inline void InitTimeUnspecified(BacnetTime& time) {
    time.hour = 255;
    time.minute = 255;
    time.second = 255;
    time.hundredths = 255;
}
