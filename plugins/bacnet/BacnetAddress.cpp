/*
 * Converts a node's network and MAC to and from the NPDU address form, and builds or reads the
 * 6-octet B/IP MAC as IPv4 then port. SameNode compares only network and MAC, so the router fields
 * viaIp and viaPort take no part in encoding, decoding or comparing.
 */
#include "plugins/bacnet/BacnetAddress.h"

#include <algorithm>

#include "plugins/bacnet/BacnetUtils.h"

void BacnetAddress::Clear() {
    viaIp = 0;
    viaPort = 0;
    network = 0;
    macLen = 0;
}

std::size_t BacnetAddress::Encode(std::span<std::uint8_t> out) const {
    // A length set by hand beyond the array never reads past it.
    const std::size_t len = std::min<std::size_t>(macLen, kMaxMac);
    // For example, a 6-octet B/IP MAC needs 9 octets: two for the network, one for the length and
    // six for the MAC.
    if (out.size() < 3 + len) return 0;
    WriteUInt16BE(out.data(), network);
    out[2] = static_cast<std::uint8_t>(len);
    std::copy_n(mac.begin(), len, out.begin() + 3);
    return 3 + len;
}

std::size_t BacnetAddress::Decode(std::span<const std::uint8_t> in) {
    if (in.size() < 3) return 0;
    const std::size_t len = in[2];
    // A longer MAC cannot be held, and cutting it would give another node's address.
    if (len > kMaxMac || in.size() < 3 + len) return 0;
    network = ReadUInt16BE(in.data());
    macLen = static_cast<std::uint8_t>(len);
    std::copy_n(in.begin() + 3, len, mac.begin());
    return 3 + len;
}

void BacnetAddress::SetGlobalBroadcast() {
    // A global broadcast has network 0xFFFF and an empty MAC, so Encode then writes the 3 octets
    // FF FF 00.
    network = kGlobalBroadcast;
    macLen = 0;
}

void BacnetAddress::SetBip(std::uint16_t net, std::uint32_t ipv4, std::uint16_t port) {
    network = net;
    macLen = 6;
    WriteUInt32BE(mac.data(), ipv4);
    WriteUInt16BE(mac.data() + 4, port);
}

void BacnetAddress::GetBip(std::uint32_t& ipv4, std::uint16_t& port) const {
    ipv4 = ReadUInt32BE(mac.data());
    port = ReadUInt16BE(mac.data() + 4);
}

bool BacnetAddress::SameNode(const BacnetAddress& other) const {
    if (network != other.network || macLen != other.macLen) return false;
    // This is clamped as in Encode, so a hand-set macLen above 18 still compares only the array.
    const std::size_t len = std::min<std::size_t>(macLen, kMaxMac);
    return std::equal(mac.begin(), mac.begin() + len, other.mac.begin());
}
