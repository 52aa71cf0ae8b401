#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace modbus {

// The settings block of a Modbus/TCP gateway network, 16 octets, little-endian fields, stored by
// the program as hexadecimal text:
//   0 timeoutMs (int32), 4 tcpPort (uint16), 6 reserved (2), 8 gatewayIp (uint32, the first
//   number of the dotted form in the most significant octet), 12 keepConnection (uint8),
//   13 reserved (3).
// Reserved octets are written as 0 and ignored when read.
struct TolvikConfig {
    static constexpr int kSize = 16;
    // The time-outs the settings dialog offers.
    static constexpr int kMinTimeoutMs = 100;
    static constexpr int kMaxTimeoutMs = 30000;

    std::int32_t timeoutMs = 3000;  // every connect, read and write
    std::uint16_t tcpPort = 5000;
    std::uint32_t gatewayIp = 0;
    std::uint8_t keepConnection = 0;  // 0: a connection per exchange; other: keep it open

    std::array<std::uint8_t, kSize> toBytes() const;
    // Empty unless bytes holds exactly kSize octets.
    static std::optional<TolvikConfig> fromBytes(std::span<const std::uint8_t> bytes);

    // The time-out the line waits; 0 or less (which would otherwise mean no wait or an endless
    // one) counts as the smallest the dialog offers, and one beyond the longest as that longest,
    // so no stored block makes a wait that a user's Cancel has to sit out.
    int effectiveTimeoutMs() const;
    bool keepsConnection() const { return keepConnection != 0; }

    friend bool operator==(const TolvikConfig&, const TolvikConfig&) = default;
};

}  // namespace modbus
