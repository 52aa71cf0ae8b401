/*
 * Converts the 20-octet settings block to and from its five fields, four octets each, and maps
 * stored values onto what the port is opened with.
 */
#include "plugins/modbus/SarpenSerialConfig.h"

#include <algorithm>

namespace modbus {

namespace {

// Little-endian two's complement: 19200 (0x4B00) is stored as 00 4B 00 00, and -1 as FF FF FF FF.
void put(std::array<std::uint8_t, SarpenSerialConfig::kSize>& out, int at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Reverses put, so fromBytes(toBytes()) returns the same fields, negative values included.
std::int32_t get(std::span<const std::uint8_t> in, int at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t{in[static_cast<std::size_t>(at + i)]} << (8 * i);
    return static_cast<std::int32_t>(u);
}

}  // namespace

std::array<std::uint8_t, SarpenSerialConfig::kSize> SarpenSerialConfig::toBytes() const {
    std::array<std::uint8_t, kSize> out{};
    put(out, 0, comPort);
    put(out, 4, baudRate);
    put(out, 8, parity);
    put(out, 12, stopBits);
    put(out, 16, timeoutMs);
    return out;
}

std::optional<SarpenSerialConfig> SarpenSerialConfig::fromBytes(std::span<const std::uint8_t> bytes) {
    // A block of any other length gives nothing, rather than a partly filled config.
    if (bytes.size() != kSize) return std::nullopt;
    SarpenSerialConfig c;
    c.comPort = get(bytes, 0);
    c.baudRate = get(bytes, 4);
    c.parity = get(bytes, 8);
    c.stopBits = get(bytes, 12);
    c.timeoutMs = get(bytes, 16);
    return c;
}

int SarpenSerialConfig::effectiveBaudRate() const {
    switch (baudRate) {
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
            return baudRate;
        default:
            return 9600;
    }
}

Parity SarpenSerialConfig::effectiveParity() const {
    if (parity == 1) return Parity::Odd;
    if (parity == 2) return Parity::Even;
    return Parity::None;
}

int SarpenSerialConfig::effectiveStopBits() const {
    // Any value but 1, such as 0 or 3, opens with 2 stop bits.
    return stopBits == 1 ? 1 : 2;
}

int SarpenSerialConfig::effectiveTimeoutMs() const {
    // For example -5 becomes 0 and 9000 becomes 5000; 50 stays 50, even though the dialog offers
    // nothing below 100.
    return std::clamp(timeoutMs, 0, kMaxTimeoutMs);
}

}  // namespace modbus
