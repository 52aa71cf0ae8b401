/*
 * Converts the BACnet/IP settings block between its struct and its 136 octets, and derives the
 * settings the layer runs with. toBytes writes each field little-endian at its fixed offset and
 * leaves the reserved octet zero; fromBytes reads them back from a span of exactly that size;
 * IpSettings clamps the time-out and retries into the dialog's ranges.
 */
#include "plugins/bacnet/VelnorConfig.h"

#include <QtEndian>
#include <algorithm>

namespace {

constexpr std::size_t kInterfaceAt = 8;

}  // namespace

QString VelnorConfig::InterfaceText() const {
    const auto end = std::find(localInterface.begin(), localInterface.end(), u'\0');
    return QString::fromUtf16(localInterface.data(), end - localInterface.begin());
}

void VelnorConfig::SetInterfaceText(const QString& text) {
    qsizetype length = std::min<qsizetype>(text.size(), kMaxInterfaceLength);
    // Example: 64 units whose 63rd is a high surrogate keep only 62, so the pair is dropped whole
    // rather than split.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) --length;
    // Clearing first zeroes the units after a shorter text, so equal settings give equal bytes and
    // operator== results.
    localInterface.fill(u'\0');
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), length, localInterface.begin());
}

std::array<std::uint8_t, VelnorConfig::kSize> VelnorConfig::toBytes() const {
    std::array<std::uint8_t, kSize> out{};
    qToLittleEndian(timeoutMs, out.data());
    qToLittleEndian(udpPort, out.data() + 4);
    out[6] = retries;
    qToLittleEndian<char16_t>(localInterface.data(), localInterface.size(), out.data() + kInterfaceAt);
    return out;
}

std::optional<VelnorConfig> VelnorConfig::fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kSize) return std::nullopt;
    VelnorConfig c;
    c.timeoutMs = qFromLittleEndian<std::int32_t>(bytes.data());
    c.udpPort = qFromLittleEndian<std::uint16_t>(bytes.data() + 4);
    c.retries = bytes[6];
    qFromLittleEndian<char16_t>(bytes.data() + kInterfaceAt, c.localInterface.size(),
                                c.localInterface.data());
    return c;
}

BacnetIpSettings VelnorConfig::IpSettings() const {
    BacnetIpSettings s;
    s.timeoutMs = std::clamp<std::int32_t>(timeoutMs, kMinTimeoutMs, kMaxTimeoutMs);
    s.udpPort = udpPort;
    s.retries = std::min<std::uint8_t>(retries, kMaxRetries);
    s.localInterface = InterfaceText();
    return s;
}
