#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The simulators' own reading and writing of BACnet/IP frames, written from the standard's byte
// layouts and never through the plug-in's codec, so that a fault shared by both cannot hide.
namespace sim::bacnet_wire {

using Octets = std::vector<std::uint8_t>;

inline void put16(Octets& o, unsigned v) {
    o.push_back(static_cast<std::uint8_t>(v >> 8));
    o.push_back(static_cast<std::uint8_t>(v));
}

inline void put32(Octets& o, std::uint32_t v) {
    put16(o, v >> 16);
    put16(o, v & 0xFFFF);
}

inline unsigned get16(std::span<const std::uint8_t> s, std::size_t at) {
    return (unsigned{s[at]} << 8) | s[at + 1];
}

// BVLC: type 0x81, function, length of the whole datagram.
inline Octets bvlc(std::uint8_t function, const Octets& npdu) {
    // Reserved whole first: GCC 12's -O3 otherwise warns of a copy from the empty growth.
    Octets o;
    o.reserve(npdu.size() + 4);
    o.push_back(0x81);
    o.push_back(function);
    put16(o, static_cast<unsigned>(npdu.size() + 4));
    o.insert(o.end(), npdu.begin(), npdu.end());
    return o;
}

// Forwarded-NPDU: the originating node's address after the header.
inline Octets forwarded(std::uint32_t originIp, std::uint16_t originPort, const Octets& npdu) {
    Octets o = {0x81, 0x04};
    put16(o, static_cast<unsigned>(npdu.size() + 10));
    put32(o, originIp);
    put16(o, originPort);
    o.insert(o.end(), npdu.begin(), npdu.end());
    return o;
}

// An NPDU to the local network, optionally naming where it comes from (SNET, SLEN, SADR).
inline Octets npdu(const Octets& apdu, std::optional<std::uint16_t> snet = std::nullopt,
                   const Octets& sadr = {}) {
    Octets o = {0x01, static_cast<std::uint8_t>(snet ? 0x08 : 0x00)};
    if (snet) {
        put16(o, *snet);
        o.push_back(static_cast<std::uint8_t>(sadr.size()));
        o.insert(o.end(), sadr.begin(), sadr.end());
    }
    o.insert(o.end(), apdu.begin(), apdu.end());
    return o;
}

// Application Unsigned in the fewest octets (tag 2).
inline void appUnsigned(Octets& o, std::uint32_t v) {
    const int n = v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
    o.push_back(static_cast<std::uint8_t>(0x20 + n));
    for (int i = n - 1; i >= 0; --i)
        o.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A tag with its length, for lengths that may need the extended form.
inline void tagWithLength(Octets& o, std::uint8_t tagOctet, std::size_t length) {
    if (length < 5) {
        o.push_back(static_cast<std::uint8_t>(tagOctet + length));
    } else if (length < 254) {
        o.push_back(static_cast<std::uint8_t>(tagOctet + 5));
        o.push_back(static_cast<std::uint8_t>(length));
    } else {
        o.push_back(static_cast<std::uint8_t>(tagOctet + 5));
        o.push_back(254);
        put16(o, static_cast<unsigned>(length));
    }
}

// Character string, character set 0.
inline void appText(Octets& o, const std::string& text) {
    tagWithLength(o, 0x70, text.size() + 1);
    o.push_back(0);
    o.insert(o.end(), text.begin(), text.end());
}

// A signed number in the fewest octets after the given first octet (its length added to it).
inline void signedWithTag(Octets& o, std::uint8_t tagOctet, std::int32_t v) {
    const int n = (v >= -128 && v < 128)           ? 1
                  : (v >= -32768 && v < 32768)     ? 2
                  : (v >= -8388608 && v < 8388608) ? 3
                                                   : 4;
    o.push_back(static_cast<std::uint8_t>(tagOctet + n));
    for (int i = n - 1; i >= 0; --i)
        o.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// Reads an unsigned or signed number of n octets.
inline std::uint32_t number(std::span<const std::uint8_t> s, std::size_t at, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | s[at + i];
    return v;
}

}  // namespace sim::bacnet_wire
