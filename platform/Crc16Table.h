#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The 256-entry table of the reflected polynomial 0xA001 (CRC-16/ARC and CRC-16/MODBUS share it),
// split into its low and high bytes.
struct Crc16Table {
    std::array<std::uint8_t, 256> low{};
    std::array<std::uint8_t, 256> high{};
};

constexpr Crc16Table makeCrc16Table() {
    Crc16Table t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1u) ? (v >> 1) ^ 0xA001u : v >> 1;
        t.low[i] = static_cast<std::uint8_t>(v & 0xFFu);
        t.high[i] = static_cast<std::uint8_t>(v >> 8);
    }
    return t;
}

inline constexpr Crc16Table kCrc16Table = makeCrc16Table();

// One byte of the reflected CRC: no loop over bits.
constexpr std::uint16_t crc16ReflectedStep(std::uint16_t crc, std::uint8_t value) {
    const std::uint8_t index = static_cast<std::uint8_t>((crc ^ value) & 0xFFu);
    return static_cast<std::uint16_t>(((kCrc16Table.high[index]) << 8) |
                                      ((crc >> 8) ^ kCrc16Table.low[index]));
}

}  // namespace platform
