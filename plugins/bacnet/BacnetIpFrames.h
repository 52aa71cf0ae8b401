#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/bacnet/BacnetAddress.h"

// BACnet/IP framing (BVLC, NPDU and APDU headers) over byte spans: no sockets, no threads, no
// allocation. A parser takes the octets it was given and nothing beyond; a builder writes at
// the start of out and returns the octets written, or 0 (nothing written) without room.

inline constexpr std::uint8_t kBvlcTypeBip = 0x81;
inline constexpr std::uint8_t kBvlcForwardedNpdu = 0x04;
inline constexpr std::uint8_t kBvlcOriginalUnicast = 0x0A;
inline constexpr std::uint8_t kBvlcOriginalBroadcast = 0x0B;
inline constexpr std::size_t kBvlcHeaderSize = 4;
inline constexpr std::size_t kBvlcForwardedHeaderSize = 10;

inline constexpr std::uint8_t kNpduVersion = 0x01;
inline constexpr std::uint8_t kNpduNetworkMessage = 0x80;
inline constexpr std::uint8_t kNpduHasDestination = 0x20;
inline constexpr std::uint8_t kNpduHasSource = 0x08;
inline constexpr std::uint8_t kNpduExpectingReply = 0x04;
// Version, control, DNET/DLEN/DADR with the longest MAC, hop count.
inline constexpr std::size_t kNpduMaxHeaderSize = 2 + BacnetAddress::kMaxEncodedSize + 1;

inline constexpr std::uint8_t kNetWhoIsRouterToNetwork = 0x00;
inline constexpr std::uint8_t kNetIAmRouterToNetwork = 0x01;

// PDU types, the high four bits of an APDU's first octet.
inline constexpr std::uint8_t kPduConfirmedRequest = 0;
inline constexpr std::uint8_t kPduUnconfirmedRequest = 1;
inline constexpr std::uint8_t kPduSimpleAck = 2;
inline constexpr std::uint8_t kPduComplexAck = 3;
inline constexpr std::uint8_t kPduSegmentAck = 4;
inline constexpr std::uint8_t kPduError = 5;
inline constexpr std::uint8_t kPduReject = 6;
inline constexpr std::uint8_t kPduAbort = 7;

inline constexpr std::uint8_t kServiceIAm = 0;
inline constexpr std::uint8_t kServiceWhoIs = 8;

// No segmentation; a reply of at most 480 octets is accepted (code 3).
inline constexpr std::uint8_t kConfirmedMaxApdu480 = 0x03;
inline constexpr std::size_t kConfirmedHeaderSize = 4;
inline constexpr std::size_t kUnconfirmedHeaderSize = 2;

constexpr std::uint8_t PduType(std::uint8_t first) {
    return static_cast<std::uint8_t>(first >> 4);
}

// A datagram's BVLC header taken off.
struct BvlcView {
    std::uint32_t sourceIp = 0;  // the B/IP node that sent the NPDU
    std::uint16_t sourcePort = 0;
    bool broadcast = false;
    // A Forwarded-NPDU: any host can send one and name any originator.
    bool forwarded = false;
    std::span<const std::uint8_t> npdu;
};

// False (out unchanged) unless the type is B/IP, the length field equals the datagram's length
// and the function is one that carries an NPDU to us: Original-Unicast and Original-Broadcast
// come from the UDP peer, a Forwarded-NPDU from the originating node it names.
bool ParseBvlc(std::span<const std::uint8_t> datagram, std::uint32_t peerIp, std::uint16_t peerPort,
               BvlcView& out);

// An NPDU's header taken off.
struct NpduView {
    bool networkMessage = false;
    // Who sent it: SNET/SADR heard through the B/IP node when present (viaIp and viaPort are that
    // node), else the B/IP node itself on the local network.
    BacnetAddress source;
    // The APDU, or the network-layer message starting with its message type.
    std::span<const std::uint8_t> payload;
};

// False (out unchanged) when the version is not 1, a field that the control octet announces
// does not fit, SLEN is 0 or above 18, the destination is a network other than the global
// broadcast, or nothing follows the header.
bool ParseNpdu(std::span<const std::uint8_t> npdu, std::uint32_t bipIp, std::uint16_t bipPort, NpduView& out);

std::size_t EncodeBvlcHeader(std::span<std::uint8_t> out, bool broadcast, std::size_t npduLength);
// Version and control, and DNET/DLEN/DADR with the hop count when the destination is not on the
// local network.
std::size_t EncodeNpduHeader(std::span<std::uint8_t> out, const BacnetAddress& destination,
                             bool expectingReply);
// The whole NPDU of a Who-Is-Router-To-Network for one network.
std::size_t EncodeWhoIsRouter(std::span<std::uint8_t> out, std::uint16_t network);
std::size_t EncodeConfirmedHeader(std::span<std::uint8_t> out, std::uint8_t invokeId, std::uint8_t service);
std::size_t EncodeUnconfirmedHeader(std::span<std::uint8_t> out, std::uint8_t service);

// Whether a reply APDU answers the confirmed request with that service: acknowledgements and
// errors name the service and must name this one; a reject or an abort names none. A segmented
// acknowledgement cannot be taken, since the requests accept no segmentation.
bool ReplyFitsService(std::span<const std::uint8_t> apdu, std::uint8_t service);

// What an I-Am says, as far as it could be read.
struct IAmView {
    std::uint32_t objectId = 0;
    // The three fields after the identifier; complete is false when any failed to decode.
    bool complete = false;
    std::uint32_t maxApdu = 0;
    std::uint32_t segmentation = 0;
    std::uint32_t vendorId = 0;
};

// False when the service data does not start with an application object identifier.
bool ParseIAm(std::span<const std::uint8_t> serviceData, IAmView& out);

// Whether a reply with that source comes from where a request to destination went through the
// B/IP node sentIp:sentPort: the same network and MAC and, on a remote network, the same router.
bool ReplyFromDestination(const BacnetAddress& source, const BacnetAddress& destination, std::uint32_t sentIp,
                          std::uint16_t sentPort);
