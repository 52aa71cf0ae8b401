#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One simulated Modbus device: what it answers and what it was told.
struct ModbusSimUnit {
    std::uint32_t equipId = 0;
    std::uint32_t dataVersion = 0;
    std::uint32_t extra = 0;
    // Octets as they travel (Windows-1252), each sent with a terminating zero.
    std::string model;
    std::string firmware;
    std::string location;
    std::vector<std::uint8_t> block;
    // Holding registers 500..505: day, month, year, hour, minute, second.
    std::array<std::uint16_t, 6> clock{1, 1, 2024, 0, 0, 0};
    // On, the clock runs from the moment it was set, as a device's does; off, it reads as it was
    // set, for scripts that expect a fixed reading. Registers that form no date and time stand
    // still either way. The device reports and takes `clock` as it reads at that moment.
    bool clockRuns = false;
    // When `clock` was set; kept by the device.
    std::chrono::steady_clock::time_point clockSetAt{};
    // Registers 600..606 of the last accepted clock setting.
    std::array<std::uint16_t, 7> clockWritten{};
    int resets = 0;
};

}  // namespace sim
