/*
 * Builds and checks Modbus RTU frames: ComputeCrc runs CrcUpdate over the octets starting from
 * 0xFFFF, buildRtuFrame appends that CRC, and rtuFrameIntact accepts a frame whose CRC over all of
 * it comes to 0.
 */
#include "plugins/modbus/RtuFrame.h"

#include <algorithm>

#include "platform/Crc16Table.h"

namespace modbus {

std::uint16_t CrcUpdate(std::uint16_t crc, std::uint8_t value) {
    return platform::crc16ReflectedStep(crc, value);
}

std::uint16_t ComputeCrc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes)
        crc = CrcUpdate(crc, b);
    return crc;
}

std::size_t buildRtuFrame(std::span<const std::uint8_t> message, std::span<std::uint8_t> out) {
    const std::size_t n = message.size() + kCrcSize;
    if (out.size() < n) return 0;
    std::copy(message.begin(), message.end(), out.begin());
    const std::uint16_t crc = ComputeCrc(message);
    // Low octet first: a receiver's CRC over the message and these two octets together then
    // reaches 0, which is what rtuFrameIntact tests.
    out[message.size()] = static_cast<std::uint8_t>(crc);
    out[message.size() + 1] = static_cast<std::uint8_t>(crc >> 8);
    return n;
}

bool rtuFrameIntact(std::span<const std::uint8_t> frame) {
    return frame.size() >= kCrcSize && ComputeCrc(frame) == 0;
}

}  // namespace modbus
