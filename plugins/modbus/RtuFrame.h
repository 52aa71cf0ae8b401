#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The Modbus RTU frame: unit identifier, PDU, then the CRC-16/MODBUS of both, low octet first.
namespace modbus {

inline constexpr std::size_t kCrcSize = 2;
// The most a reply frame may hold, its CRC included.
inline constexpr std::size_t kMaxRtuFrame = 256;

// One step of CRC-16/MODBUS through the low and high tables of the reflected polynomial 0xA001.
std::uint16_t CrcUpdate(std::uint16_t crc, std::uint8_t value);

// CRC-16/MODBUS (initial value 0xFFFF, no final XOR) of bytes.
std::uint16_t ComputeCrc(std::span<const std::uint8_t> bytes);

// Writes message + CRC into out; returns the frame's length, 0 when out is too small.
std::size_t buildRtuFrame(std::span<const std::uint8_t> message, std::span<std::uint8_t> out);

// A received frame is intact when it holds at least its CRC and the CRC over all of it, its own
// included, is 0; its message is then the frame without the last two octets.
bool rtuFrameIntact(std::span<const std::uint8_t> frame);

}  // namespace modbus
