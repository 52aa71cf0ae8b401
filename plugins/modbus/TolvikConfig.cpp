/*
 * Converts the gateway settings to and from their 16-octet block and bounds the stored time-out.
 * toBytes writes each field little-endian at its fixed offset into a zero-filled block, so the
 * reserved octets stay 0. fromBytes reads the same offsets back, so a block written by toBytes
 * reads back as equal settings.
 */
#include "plugins/modbus/TolvikConfig.h"

#include <algorithm>

namespace modbus {

namespace {

using Block = std::array<std::uint8_t, TolvikConfig::kSize>;

void putLE(Block& out, std::size_t at, std::uint32_t v, int octets) {
    // Shifting and truncating to one octet puts the least significant octet first: port 5000
    // (0x1388) becomes 0x88 at offset 4 and 0x13 at offset 5.
    for (int i = 0; i < octets; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getLE(std::span<const std::uint8_t> in, std::size_t at, int octets) {
    std::uint32_t v = 0;
    for (int i = 0; i < octets; ++i)
        v |= std::uint32_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

}  // namespace

std::array<std::uint8_t, TolvikConfig::kSize> TolvikConfig::toBytes() const {
    Block out{};
    // A negative time-out is stored in two's complement, and the cast in fromBytes turns it back
    // into the same negative value.
    putLE(out, 0, static_cast<std::uint32_t>(timeoutMs), 4);
    putLE(out, 4, tcpPort, 2);
    putLE(out, 8, gatewayIp, 4);
    out[12] = keepConnection;
    return out;
}

std::optional<TolvikConfig> TolvikConfig::fromBytes(std::span<const std::uint8_t> bytes) {
    // A block of any other length, including an empty one, gives no settings rather than a partial
    // read.
    if (bytes.size() != kSize) return std::nullopt;
    TolvikConfig c;
    c.timeoutMs = static_cast<std::int32_t>(getLE(bytes, 0, 4));
    c.tcpPort = static_cast<std::uint16_t>(getLE(bytes, 4, 2));
    c.gatewayIp = getLE(bytes, 8, 4);
    c.keepConnection = bytes[12];
    return c;
}

int TolvikConfig::effectiveTimeoutMs() const {
    // Examples: 0 or -5 gives 100, 50000 gives 30000, and 3000 stays 3000. Values from 1 to 99
    // pass through unchanged, because only the upper bound goes through min.
    if (timeoutMs <= 0) return kMinTimeoutMs;
    return std::min<int>(timeoutMs, kMaxTimeoutMs);
}

}  // namespace modbus
