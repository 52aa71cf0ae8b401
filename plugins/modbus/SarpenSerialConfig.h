#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace modbus {

enum class Parity { None, Odd, Even };

// The settings block of a Modbus RTU network: five little-endian signed 32-bit fields, 20 octets,
// stored by the program as hexadecimal text. Values the dialog does not offer are kept as they
// are; the effective* accessors say what the port is opened with.
struct SarpenSerialConfig {
    static constexpr int kSize = 20;
    // What the settings dialog offers.
    static constexpr int kPorts = 16;  // COM1 to COM16
    static constexpr std::array<std::int32_t, 5> kBaudRates = {9600, 19200, 38400, 57600, 115200};
    static constexpr int kMinTimeoutMs = 100;
    static constexpr int kMaxTimeoutMs = 5000;

    std::int32_t comPort = 1;
    std::int32_t baudRate = 19200;
    std::int32_t parity = 0;  // 0 none, 1 odd, 2 even
    std::int32_t stopBits = 1;
    std::int32_t timeoutMs = 200;

    std::array<std::uint8_t, kSize> toBytes() const;
    // Empty unless bytes holds exactly kSize octets.
    static std::optional<SarpenSerialConfig> fromBytes(std::span<const std::uint8_t> bytes);

    // 9600, 19200, 38400, 57600 or 115200; any other value opens the port at 9600.
    int effectiveBaudRate() const;
    Parity effectiveParity() const;  // any value but 1 and 2 opens without parity
    int effectiveStopBits() const;   // 1 for 1, else 2
    // The reply time-out; a negative value counts as 0, and one beyond the dialog's longest as
    // that longest, so no stored block makes a wait that a user's Cancel has to sit out.
    int effectiveTimeoutMs() const;

    friend bool operator==(const SarpenSerialConfig&, const SarpenSerialConfig&) = default;
};

}  // namespace modbus
