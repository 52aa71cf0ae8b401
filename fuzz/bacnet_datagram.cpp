// BACnet/IP datagrams: what the receiving thread of the datagram layer does with one (BVLC, NPDU,
// I-Am and I-Am-Router-To-Network, replies to requests), and what the interface object reads from
// a reply it was given: the check that it answers the request, then the acknowledgement's decoder.
// A choice bit sets the BVLC length field to the datagram's own, which a random one seldom has.
// Input: one octet of choices, one for the request answered, two of its arguments (offset and
// count of a file access), then the datagram (or the service data).
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzQt.h"
#include "plugins/bacnet/BacnetEncoding.h"
#include "plugins/bacnet/BacnetIpFrames.h"
#include "plugins/bacnet/BacnetIpLayer.h"
#include "plugins/bacnet/BacnetPacket.h"
#include "plugins/bacnet/BacnetServices.h"
#include "plugins/bacnet/BacnetVendor.h"
#include "plugins/contract/LockedText.h"

namespace {

constexpr std::uint32_t kPeerIp = 0xC0A80014;
constexpr std::uint16_t kPeerPort = 47808;

// The acknowledgements the interface object reads, each with the service of its request.
enum class Ack { Info, ReadFile, WriteFile, Clock, Properties, Reset };
struct Request {
    std::uint8_t service;
    Ack ack;
};
constexpr Request kRequests[] = {
    {kServiceReadPropertyMultiple, Ack::Info},       {kServiceAtomicReadFile, Ack::ReadFile},
    {kServiceAtomicWriteFile, Ack::WriteFile},       {kServiceReadPropertyMultiple, Ack::Clock},
    {kServiceReadPropertyMultiple, Ack::Properties}, {kServiceReinitializeDevice, Ack::Reset},
};

LockedText* lastError;
BacnetIpLayer* layer;

std::vector<std::uint8_t> withOwnLength(std::span<const std::uint8_t> datagram) {
    std::vector<std::uint8_t> d(datagram.begin(), datagram.end());
    if (d.size() >= kBvlcHeaderSize) {
        d[2] = static_cast<std::uint8_t>(d.size() >> 8);
        d[3] = static_cast<std::uint8_t>(d.size());
    }
    return d;
}

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// The acknowledgement's service data through the decoder of its request.
void decodeAck(std::span<std::uint8_t> serviceData, Ack ack, std::int32_t offset, int count) {
    switch (ack) {
        case Ack::Info: {
            EQUIPINFO info;
            DecodeInfoAck(serviceData, info, kMakerVendorId);
            break;
        }
        case Ack::ReadFile: {
            const auto octets = DecodeReadFileAck(serviceData, offset, count);
            if (octets &&
                (octets->size() != static_cast<std::size_t>(count) || !inside(*octets, serviceData)))
                std::abort();
            break;
        }
        case Ack::WriteFile:
            DecodeWriteFileAck(serviceData, offset);
            break;
        case Ack::Clock:
            DecodeClockAck(serviceData);
            break;
        case Ack::Properties: {
            // Results one after another, as the acknowledgements hold them.
            BacnetPropertyValue value;
            std::size_t at = 0;
            while (at < serviceData.size()) {
                const std::size_t used = DecodeProperty(serviceData.subspan(at), value);
                if (used == 0) break;
                if (used > serviceData.size() - at) std::abort();
                at += used;
            }
            break;
        }
        case Ack::Reset:
            // A reset looks for no data.
            break;
    }
}

// The reply path of a confirmed request: the APDU the layer hands over, as the interface object
// takes it apart.
void readReply(std::span<const std::uint8_t> apdu, const Request& request, std::int32_t offset, int count) {
    if (apdu.empty() || !ReplyFitsService(apdu, request.service)) return;
    const auto reply = BacnetPacket::CopyOf(apdu);
    if (PduType(reply->data[0]) != kPduComplexAck) return;
    const auto octets = reply->Octets();
    decodeAck(octets.subspan(std::min<std::size_t>(3, octets.size())), request.ack, offset, count);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartQt(argc, argv);
    lastError = new LockedText;
    layer = new BacnetIpLayer(*lastError);
    // Entries that requests in flight would have, so that I-Am and I-Am-Router-To-Network reach
    // the tables.
    layer->BindingTable().FindOrAdd(1234);
    layer->RoutingTable().FindOrAdd(5);
    layer->SetSearchIAmHandler([](std::int32_t, bool) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const Request& request = kRequests[in.Byte() % std::size(kRequests)];
    const std::uint8_t argument = in.Byte();
    const int count = 1 + in.Byte() % kMaxFileChunk;
    const auto rest = in.Rest();
    const auto datagram =
        (choice & 0x10) ? withOwnLength(rest) : std::vector<std::uint8_t>(rest.begin(), rest.end());
    // Offsets of either sign, counts of every size a request may ask for.
    const std::int32_t offset = (argument & 0x80) ? -(argument & 0x7F) * 128 : (argument & 0x7F) * 128;

    switch (choice % 3) {
        case 0: {
            layer->SetSearching((choice & 0x20) != 0);
            layer->HandleUDPRead(datagram, kPeerIp, kPeerPort);
            // The search's reports are queued for the GUI thread: serve them.
            QCoreApplication::sendPostedEvents();
            // The tables keep what the datagram taught them; later inputs start afresh.
            layer->BindingTable().Remove(1234);
            layer->BindingTable().FindOrAdd(1234);
            layer->RoutingTable().Remove(5);
            layer->RoutingTable().FindOrAdd(5);
            break;
        }
        case 1: {
            BvlcView bvlc;
            if (!ParseBvlc(datagram, kPeerIp, kPeerPort, bvlc)) break;
            if (!inside(bvlc.npdu, datagram)) std::abort();
            NpduView npdu;
            if (!ParseNpdu(bvlc.npdu, bvlc.sourceIp, bvlc.sourcePort, npdu)) break;
            if (npdu.payload.empty() || !inside(npdu.payload, bvlc.npdu)) std::abort();
            if (npdu.networkMessage) break;
            if (PduType(npdu.payload[0]) == kPduUnconfirmedRequest &&
                npdu.payload.size() >= kUnconfirmedHeaderSize) {
                IAmView iAm;
                ParseIAm(npdu.payload.subspan(kUnconfirmedHeaderSize), iAm);
                break;
            }
            readReply(npdu.payload, request, offset, count);
            break;
        }
        default: {
            // The service data alone, so the decoders are reached without a frame around them.
            std::vector<std::uint8_t> serviceData(rest.begin(), rest.end());
            decodeAck(serviceData, request.ack, offset, count);
            IAmView iAm;
            ParseIAm(rest, iAm);
            break;
        }
    }
    return 0;
}
