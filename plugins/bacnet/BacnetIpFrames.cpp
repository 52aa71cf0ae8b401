/*
 * Reads and writes the BACnet/IP framing layers over caller-owned spans. An incoming datagram goes
 * through ParseBvlc, which strips the BVLC header and names the originating B/IP node. ParseNpdu
 * then strips the network header and yields the sender address and either the APDU or a network
 * message. ReplyFitsService and ReplyFromDestination judge whether a reply matches a request that
 * went out. Outgoing frames are built layer by layer, each Encode function writing one header that
 * the caller chains in front of the next layer.
 */
#include "plugins/bacnet/BacnetIpFrames.h"

#include "plugins/bacnet/BacnetEncoding.h"
#include "plugins/bacnet/BacnetUtils.h"

bool ParseBvlc(std::span<const std::uint8_t> datagram, std::uint32_t peerIp, std::uint16_t peerPort,
               BvlcView& out) {
    // Octets 0 to 3 are type, function and a big-endian total length that must match exactly: a
    // 20-octet datagram needs 0x00 0x14 there, and any extra or missing octets reject it.
    if (datagram.size() < kBvlcHeaderSize || datagram[0] != kBvlcTypeBip) return false;
    if (ReadUInt16BE(datagram.data() + 2) != datagram.size()) return false;
    switch (datagram[1]) {
        case kBvlcForwardedNpdu:
            if (datagram.size() < kBvlcForwardedHeaderSize) return false;
            // A Forwarded-NPDU names its originator's IPv4 address in octets 4 to 7 and port in 8
            // and 9, and its NPDU starts at octet 10; the forwarding UDP peer is not used.
            out.sourceIp = ReadUInt32BE(datagram.data() + 4);
            out.sourcePort = ReadUInt16BE(datagram.data() + 8);
            // A BBMD forwards what was broadcast on another subnet.
            out.broadcast = true;
            out.forwarded = true;
            out.npdu = datagram.subspan(kBvlcForwardedHeaderSize);
            return true;
        case kBvlcOriginalUnicast:
        case kBvlcOriginalBroadcast:
            // Original messages come straight from their sender, so the UDP peer is the source.
            out.sourceIp = peerIp;
            out.sourcePort = peerPort;
            out.broadcast = datagram[1] == kBvlcOriginalBroadcast;
            out.forwarded = false;
            out.npdu = datagram.subspan(kBvlcHeaderSize);
            return true;
        default:
            return false;
    }
}

bool ParseNpdu(std::span<const std::uint8_t> npdu, std::uint32_t bipIp, std::uint16_t bipPort,
               NpduView& out) {
    // Version and control must both be present before any control flag is read.
    if (npdu.size() < 2 || npdu[0] != kNpduVersion) return false;
    const std::uint8_t control = npdu[1];
    std::size_t at = 2;
    if (control & kNpduHasDestination) {
        // DNET, DLEN, DADR: only a global broadcast is for us, since we route nothing.
        if (npdu.size() < at + 3 || ReadUInt16BE(npdu.data() + at) != BacnetAddress::kGlobalBroadcast)
            return false;
        // Skips DNET (2), DLEN (1) and DLEN address octets: with DLEN 0, at moves from 2 to 5, and
        // the hop count later moves it to 6.
        at += 3 + npdu[at + 2];
        if (at > npdu.size()) return false;
    }
    BacnetAddress source;
    source.Clear();
    if (control & kNpduHasSource) {
        // SLEN 0 would be a broadcast source, which no node is.
        if (npdu.size() < at + 3 || npdu[at + 2] == 0) return false;
        // Decode reads SNET, SLEN and SADR and returns the octets used, 0 when they do not fit.
        const std::size_t used = source.Decode(npdu.subspan(at));
        if (used == 0) return false;
        // The sender sits behind the B/IP node that delivered the frame, so replies to it go
        // through that node.
        source.viaIp = bipIp;
        source.viaPort = bipPort;
        at += used;
    } else {
        source.SetBip(BacnetAddress::kLocalNetwork, bipIp, bipPort);
    }
    // The hop count follows the source fields and exists only when a destination is present.
    if (control & kNpduHasDestination) ++at;  // hop count
    // Requiring an octet after the header leaves payload non-empty, so callers can read its first
    // octet without a size check.
    if (at >= npdu.size()) return false;
    out.networkMessage = (control & kNpduNetworkMessage) != 0;
    out.source = source;
    out.payload = npdu.subspan(at);
    return true;
}

std::size_t EncodeBvlcHeader(std::span<std::uint8_t> out, bool broadcast, std::size_t npduLength) {
    const std::size_t total = npduLength + kBvlcHeaderSize;
    // The BVLC length field is 16 bits and includes its own 4 octets, so an NPDU above 65531
    // octets cannot be framed.
    if (out.size() < kBvlcHeaderSize || total > 0xFFFF) return 0;
    out[0] = kBvlcTypeBip;
    out[1] = broadcast ? kBvlcOriginalBroadcast : kBvlcOriginalUnicast;
    WriteUInt16BE(out.data() + 2, static_cast<std::uint16_t>(total));
    return kBvlcHeaderSize;
}

std::size_t EncodeNpduHeader(std::span<std::uint8_t> out, const BacnetAddress& destination,
                             bool expectingReply) {
    if (out.size() < 2) return 0;
    std::uint8_t control = expectingReply ? kNpduExpectingReply : 0;
    if (destination.network == BacnetAddress::kLocalNetwork) {
        out[0] = kNpduVersion;
        out[1] = control;
        return 2;
    }
    control |= kNpduHasDestination;
    const std::size_t used = destination.Encode(out.subspan(2));
    // Room for the hop count can only be checked once Encode has reported how many octets the
    // address took.
    if (used == 0 || out.size() < 2 + used + 1) return 0;
    out[0] = kNpduVersion;
    out[1] = control;
    out[2 + used] = 0xFF;  // hop count
    return 2 + used + 1;
}

std::size_t EncodeWhoIsRouter(std::span<std::uint8_t> out, std::uint16_t network) {
    if (out.size() < 5) return 0;
    out[0] = kNpduVersion;
    out[1] = kNpduNetworkMessage;
    out[2] = kNetWhoIsRouterToNetwork;
    WriteUInt16BE(out.data() + 3, network);
    return 5;
}

std::size_t EncodeConfirmedHeader(std::span<std::uint8_t> out, std::uint8_t invokeId, std::uint8_t service) {
    if (out.size() < kConfirmedHeaderSize) return 0;
    // The PDU type goes in the high nibble; the low nibble's flags stay 0, so the request is not
    // segmented and accepts no segmented reply.
    out[0] = kPduConfirmedRequest << 4;
    out[1] = kConfirmedMaxApdu480;
    out[2] = invokeId;
    out[3] = service;
    return kConfirmedHeaderSize;
}

std::size_t EncodeUnconfirmedHeader(std::span<std::uint8_t> out, std::uint8_t service) {
    if (out.size() < kUnconfirmedHeaderSize) return 0;
    out[0] = kPduUnconfirmedRequest << 4;
    out[1] = service;
    return kUnconfirmedHeaderSize;
}

bool ReplyFitsService(std::span<const std::uint8_t> apdu, std::uint8_t service) {
    if (apdu.size() < 2) return false;
    switch (PduType(apdu[0])) {
        case kPduComplexAck:
            // Bit 0x08 of the first octet marks a segmented ComplexAck, whose later octets are
            // laid out differently, so it is refused before the service check.
            if (apdu[0] & 0x08) return false;  // segmented
            [[fallthrough]];
        case kPduSimpleAck:
        case kPduError:
            // Octet 1 is the invoke id and octet 2 the service choice, so an Error reply 0x50 0x07
            // 0x0C fits only service 0x0C.
            return apdu.size() >= 3 && apdu[2] == service;
        case kPduReject:
        case kPduAbort:
            // After the invoke id these carry a reason, not a service, so they fit any request.
            return true;
        default:
            return false;
    }
}

bool ParseIAm(std::span<const std::uint8_t> serviceData, IAmView& out) {
    IAmView view;
    // Only the object identifier is required; the later fields are read in order, reading stops at
    // the first that fails, and the rest stay 0.
    std::size_t used = DecodeAppObjectId(serviceData, view.objectId);
    if (used == 0) return false;
    std::span<const std::uint8_t> rest = serviceData.subspan(used);
    if ((used = DecodeAppUnsigned(rest, view.maxApdu)) != 0) {
        rest = rest.subspan(used);
        if ((used = DecodeAppEnumerated(rest, view.segmentation)) != 0) {
            rest = rest.subspan(used);
            view.complete = DecodeAppUnsigned(rest, view.vendorId) != 0;
        }
    }
    // out is written whole here, so even a partial parse replaces every field.
    out = view;
    return true;
}

bool ReplyFromDestination(const BacnetAddress& source, const BacnetAddress& destination, std::uint32_t sentIp,
                          std::uint16_t sentPort) {
    // Network and MAC must match whatever route the request took.
    if (!source.SameNode(destination)) return false;
    // On a remote network the MAC identifies a node only behind its router, so the reply must also
    // have come through the B/IP node the request was sent to.
    return destination.network == BacnetAddress::kLocalNetwork ||
           (source.viaIp == sentIp && source.viaPort == sentPort);
}
