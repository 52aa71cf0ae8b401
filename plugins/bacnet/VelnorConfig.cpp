#include "plugins/bacnet/VelnorConfig.h"

#include <algorithm>

namespace {

using Block = std::array<std::uint8_t, VelnorConfig::kSize>;
constexpr std::size_t kInterfaceAt = 8;

void putLE(Block& out, std::size_t at, std::uint32_t v, int octets) {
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

QString VelnorConfig::InterfaceText() const {
    const auto end = std::find(localInterface.begin(), localInterface.end(), u'\0');
    return QString::fromUtf16(localInterface.data(), end - localInterface.begin());
}

void VelnorConfig::SetInterfaceText(const QString& text) {
    qsizetype length = std::min<qsizetype>(text.size(), kMaxInterfaceLength);
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) --length;
    localInterface.fill(u'\0');
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), length, localInterface.begin());
}

std::array<std::uint8_t, VelnorConfig::kSize> VelnorConfig::toBytes() const {
    Block out{};
    putLE(out, 0, static_cast<std::uint32_t>(timeoutMs), 4);
    putLE(out, 4, udpPort, 2);
    out[6] = retries;
    for (std::size_t i = 0; i < localInterface.size(); ++i)
        putLE(out, kInterfaceAt + 2 * i, localInterface[i], 2);
    return out;
}

std::optional<VelnorConfig> VelnorConfig::fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kSize) return std::nullopt;
    VelnorConfig c;
    c.timeoutMs = static_cast<std::int32_t>(getLE(bytes, 0, 4));
    c.udpPort = static_cast<std::uint16_t>(getLE(bytes, 4, 2));
    c.retries = bytes[6];
    for (std::size_t i = 0; i < c.localInterface.size(); ++i)
        c.localInterface[i] = static_cast<char16_t>(getLE(bytes, kInterfaceAt + 2 * i, 2));
    return c;
}

BacnetIpSettings VelnorConfig::IpSettings() const {
    BacnetIpSettings s;
    s.timeoutMs = timeoutMs;
    s.udpPort = udpPort;
    s.retries = retries;
    s.localInterface = InterfaceText();
    return s;
}
