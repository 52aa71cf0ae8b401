#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "plugins/bacnet/BacnetIpLayer.h"

// The settings block of a BACnet/IP network, 136 octets, little-endian fields, stored by the
// program as hexadecimal text:
//   0 timeoutMs (int32), 4 udpPort (uint16), 6 retries (uint8), 7 reserved,
//   8 localInterface (64 UTF-16 units, the dotted IPv4 text of the interface ended by a 0 unit;
//     empty = every interface).
// Blocks built here hold 0 in the reserved octet and in the units after the text's end.
struct VelnorConfig {
    static constexpr int kSize = 136;
    static constexpr int kInterfaceUnits = 64;
    // The longest interface text that still leaves room for its ending 0 unit.
    static constexpr int kMaxInterfaceLength = kInterfaceUnits - 1;
    // What the settings dialog offers; the port may be any.
    static constexpr int kMinTimeoutMs = 300;
    static constexpr int kMaxTimeoutMs = 5000;
    static constexpr int kMaxRetries = 5;

    std::int32_t timeoutMs = 3000;
    std::uint16_t udpPort = 47808;
    std::uint8_t retries = 3;
    std::array<char16_t, kInterfaceUnits> localInterface{};

    // The units up to the first 0, or all 64 when a stored block has none.
    QString InterfaceText() const;
    // Keeps at most kMaxInterfaceLength units, never half of a surrogate pair.
    void SetInterfaceText(const QString& text);

    std::array<std::uint8_t, kSize> toBytes() const;
    // Empty unless bytes holds exactly kSize octets.
    static std::optional<VelnorConfig> fromBytes(std::span<const std::uint8_t> bytes);
    // The settings the layer runs with. A block from a project or an ini file may hold anything,
    // such as a time-out of 24 days that no Cancel could end, or of 0, which would send every
    // attempt without waiting for the device to carry out the one before: a time-out or a number
    // of attempts beyond what the settings dialog offers counts as the dialog's longest, a time-out
    // below it as its shortest.
    BacnetIpSettings IpSettings() const;

    friend bool operator==(const VelnorConfig&, const VelnorConfig&) = default;
};
