#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Where a BACnet node is reached: its network, its MAC on that network and, for a node behind a
// router, the B/IP address of the router it was heard through. IPv4 addresses are numbers with
// the first octet in the high byte.
struct BacnetAddress {
    static constexpr std::size_t kMaxMac = 18;
    // DNET/DLEN/DADR (or SNET/SLEN/SADR) with the longest MAC.
    static constexpr std::size_t kMaxEncodedSize = 3 + kMaxMac;
    static constexpr std::uint16_t kLocalNetwork = 0;
    static constexpr std::uint16_t kGlobalBroadcast = 0xFFFF;

    std::uint32_t viaIp = 0;  // 0 = heard directly
    std::uint16_t viaPort = 0;
    std::uint16_t network = kLocalNetwork;
    std::uint8_t macLen = 0;
    std::array<std::uint8_t, kMaxMac> mac{};  // on B/IP: IPv4 then port, both high octet first

    // Leaves the MAC octets as they are.
    void Clear();

    // Writes network, MAC length and MAC, the NPDU form; returns the octets written, or 0 (nothing
    // written) when out has no room for them.
    std::size_t Encode(std::span<std::uint8_t> out) const;

    // Reads the NPDU form from the start of in; returns the octets consumed, or 0 with nothing
    // changed when they run past in or the MAC is longer than any BACnet MAC (18 octets).
    // viaIp and viaPort are left as they are.
    std::size_t Decode(std::span<const std::uint8_t> in);

    void SetGlobalBroadcast();
    void SetBip(std::uint16_t network, std::uint32_t ipv4, std::uint16_t port);
    // Reads the B/IP MAC: IPv4 from octets 0..3, port from octets 4..5.
    void GetBip(std::uint32_t& ipv4, std::uint16_t& port) const;

    // The same node: same network and the same MAC. The router a node was heard through does not
    // matter, since a reply may come back through another one.
    bool SameNode(const BacnetAddress& other) const;
};
