#pragma once

#include <cstdint>

// A BACnet date; 255 in any field means unspecified. The year is the full year (2024), or 255.
struct BacnetDate {
    std::uint8_t day = 255;
    std::uint8_t month = 255;
    std::uint16_t year = 255;
    std::uint8_t weekday = 255;  // 1 = Monday .. 7 = Sunday

    friend bool operator==(const BacnetDate&, const BacnetDate&) = default;
};

inline void InitDateUnspecified(BacnetDate& date) {
    date.day = 255;
    date.month = 255;
    date.year = 255;
    date.weekday = 255;
}
