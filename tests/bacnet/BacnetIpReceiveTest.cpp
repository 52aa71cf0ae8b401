// The receiving side of the BACnet/IP layer, fed datagrams directly: which are taken and what they
// leave in the binding and routing tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "plugins/bacnet/BacnetIpFrames.h"
#include "plugins/bacnet/BacnetIpLayer.h"
#include "plugins/contract/LockedText.h"
#include "tests/bacnet/HexBytes.h"

namespace {

using Octets = std::vector<std::uint8_t>;

constexpr std::uint32_t kPeerIp = 0xC0A80014;  // 192.168.0.20, the node the datagram came from
// The port the datagram came from. The bound addresses below carry it, so a binding that kept the
// wrong port fails the comparison.
constexpr std::uint16_t kPeerPort = 47808;

// The I-Am of Device 1234 from the maker.
const std::string kIAm = "10 00 C4 02 00 04 D2 22 01 E0 91 03 22 01 04";

// The datagram with its BVLC length set to its real length plus delta.
Octets datagram(const std::string& hex, int delta = 0) {
    // The input needs at least four octets, because octets 2 and 3 are overwritten; the "three
    // octets" case therefore uses hexBytes directly. The length is written big-endian: a 21-octet
    // datagram gets 00 15 with delta 0, 00 16 with delta 1 and 00 14 with delta -1.
    Octets d = hexBytes(hex);
    const std::size_t length = d.size() + static_cast<std::size_t>(delta);
    d[2] = static_cast<std::uint8_t>(length >> 8);
    d[3] = static_cast<std::uint8_t>(length);
    return d;
}

// An address on the local network (network 0) given only by IP and port.
BacnetAddress local(std::uint32_t ip, std::uint16_t port) {
    BacnetAddress a;
    a.SetBip(0, ip, port);
    return a;
}

// An address behind a router: its network number and MAC, plus the IP and port of the router it is
// reached through.
BacnetAddress routed(std::uint16_t network, const Octets& mac, std::uint32_t routerIp,
                     std::uint16_t routerPort) {
    BacnetAddress a;
    a.network = network;
    a.macLen = static_cast<std::uint8_t>(mac.size());
    std::copy(mac.begin(), mac.end(), a.mac.begin());
    a.viaIp = routerIp;
    a.viaPort = routerPort;
    return a;
}

// One datagram, and the address that device 1234's binding entry should hold after it is read.
struct ReceiveCase {
    const char* name;
    Octets datagram;
    std::optional<BacnetAddress> bound;  // nothing: dropped
};

std::vector<ReceiveCase> receiveCases() {
    // A 20-octet source address for the "SLEN 20" case, which, like "SLEN 0", the layer must
    // refuse, while a one-octet SADR is taken.
    const Octets slen20(20, 0x11);
    return {
        {"unicast I-Am", datagram("81 0A 00 00 01 00 " + kIAm), local(kPeerIp, kPeerPort)},
        {"broadcast I-Am", datagram("81 0B 00 00 01 00 " + kIAm), local(kPeerIp, kPeerPort)},
        {"length one more", datagram("81 0A 00 00 01 00 " + kIAm, 1), std::nullopt},
        {"length one less", datagram("81 0A 00 00 01 00 " + kIAm, -1), std::nullopt},
        {"BVLC type 0x82", datagram("82 0A 00 00 01 00 " + kIAm), std::nullopt},
        {"BVLC function 0x09", datagram("81 09 00 00 01 00 " + kIAm), std::nullopt},
        {"BVLC header only", datagram("81 0A 00 00"), std::nullopt},
        {"three octets", hexBytes("81 0A 00"), std::nullopt},
        {"NPDU version 2", datagram("81 0A 00 00 02 00 " + kIAm), std::nullopt},
        {"DNET 3", datagram("81 0A 00 00 01 20 00 03 00 FF " + kIAm), std::nullopt},
        {"DNET global, hop count skipped", datagram("81 0B 00 00 01 20 FF FF 00 FF " + kIAm),
         local(kPeerIp, kPeerPort)},
        {"DNET cut short", datagram("81 0A 00 00 01 20 FF"), std::nullopt},
        {"DADR past the end", datagram("81 0A 00 00 01 20 FF FF 09 01 02"), std::nullopt},
        {"hop count missing", datagram("81 0A 00 00 01 20 FF FF 00"), std::nullopt},
        {"SNET cut short", datagram("81 0A 00 00 01 08 00"), std::nullopt},
        {"SADR past the end", datagram("81 0A 00 00 01 08 00 05 02 0A"), std::nullopt},
        {"SLEN 0", datagram("81 0A 00 00 01 08 00 05 00 " + kIAm), std::nullopt},
        {"SLEN 20", datagram("81 0A 00 00 01 08 00 05 14 " + hexText(slen20) + " " + kIAm), std::nullopt},
        {"no APDU", datagram("81 0A 00 00 01 00"), std::nullopt},
        {"forwarded I-Am binds the originating node", datagram("81 04 00 00 C0 A8 00 63 BA C1 01 00 " + kIAm),
         local(0xC0A80063, 0xBAC1)},
        {"forwarded header cut short", datagram("81 04 00 00 C0 A8 00 63 BA"), std::nullopt},
        {"routed I-Am binds behind the router", datagram("81 0A 00 00 01 08 00 05 01 0A " + kIAm),
         routed(5, {0x0A}, kPeerIp, kPeerPort)},
        {"routed I-Am with a global DNET", datagram("81 0B 00 00 01 28 FF FF 00 00 05 01 0A FF " + kIAm),
         routed(5, {0x0A}, kPeerIp, kPeerPort)},
        {"forwarded routed I-Am names the originating router",
         datagram("81 04 00 00 C0 A8 00 0A BA C0 01 08 00 05 01 0A " + kIAm),
         routed(5, {0x0A}, 0xC0A8000A, 47808)},
        {"I-Am without an object identifier", datagram("81 0A 00 00 01 00 10 00 21 05"), std::nullopt},
        {"I-Am cut inside the identifier", datagram("81 0A 00 00 01 00 10 00 C4 02 00"), std::nullopt},
        {"I-Am with nothing after the identifier", datagram("81 0A 00 00 01 00 10 00 C4 02 00 04 D2"),
         local(kPeerIp, kPeerPort)},
        {"unconfirmed cut to its type", datagram("81 0A 00 00 01 00 10"), std::nullopt},
        {"another unconfirmed service", datagram("81 0A 00 00 01 00 10 08 C4 02 00 04 D2"), std::nullopt},
        {"confirmed request", datagram("81 0A 00 00 01 00 00 03 01 00 C4 02 00 04 D2"), std::nullopt},
        {"segment acknowledgement", datagram("81 0A 00 00 01 00 40 01 00 01"), std::nullopt},
        {"PDU type 8", datagram("81 0A 00 00 01 00 80 00 C4 02 00 04 D2"), std::nullopt},
    };
}

// The layer is never opened; the tests hand datagrams straight to HandleUDPRead, so no socket is
// involved.
class BacnetIpReceive : public ::testing::Test {
protected:
    LockedText lastError;
    BacnetIpLayer layer{lastError};
};

TEST_F(BacnetIpReceive, DatagramsTakenOrDropped) {
    // An entry for 1234 is added before each read because an I-Am only fills an entry already
    // asked for (see the flood test). It is removed after each case so the next case starts
    // unbound.
    for (const ReceiveCase& c : receiveCases()) {
        SCOPED_TRACE(c.name);
        BacnetBindingEntry* entry = layer.BindingTable().FindOrAdd(1234);
        layer.HandleUDPRead(c.datagram, kPeerIp, kPeerPort);
        BacnetAddress got;
        const bool bound = layer.BindingTable().CopyAddress(entry, got);
        EXPECT_EQ(bound, c.bound.has_value());
        // Wait(0) polls without blocking, so this checks that the entry's event is set exactly
        // when an address was stored, and left unset on every drop.
        EXPECT_EQ(entry->boundEvent.Wait(0), c.bound.has_value());
        if (bound && c.bound) {
            EXPECT_TRUE(got.SameNode(*c.bound));
            // The router fields are compared as well. That way the forwarded routed case proves
            // the router named in the forwarded header is kept, not the node that sent the
            // datagram.
            EXPECT_EQ(got.viaIp, c.bound->viaIp);
            EXPECT_EQ(got.viaPort, c.bound->viaPort);
        }
        layer.BindingTable().Remove(1234);
    }
    // Dropping a datagram is silent: no case may leave error text behind.
    EXPECT_TRUE(lastError.get().isEmpty());
}

TEST_F(BacnetIpReceive, PrefixesBindOnlyOnceTheIdentifierIsWhole) {
    // The length field is kept at each prefix's own length, so only the cut decides. An I-Am is
    // taken as soon as its device identifier is complete; the fields after it are the search's.
    const Octets identifier = hexBytes("C4 02 00 04 D2");
    for (const ReceiveCase& c : receiveCases()) {
        if (!c.bound) continue;
        SCOPED_TRACE(c.name);
        const auto at =
            std::search(c.datagram.begin(), c.datagram.end(), identifier.begin(), identifier.end());
        // The offset just past the identifier. For the unicast I-Am, 4 BVLC octets, 2 NPDU octets
        // and 10 00 put C4 at offset 8, so whole is 13: cuts of 13 or more octets bind, and
        // shorter ones do not.
        const std::size_t whole = static_cast<std::size_t>(at - c.datagram.begin()) + identifier.size();
        // The full datagram is left out, since DatagramsTakenOrDropped already reads it whole.
        for (std::size_t n = 0; n < c.datagram.size(); ++n) {
            Octets cut(c.datagram.begin(), c.datagram.begin() + static_cast<std::ptrdiff_t>(n));
            // The length field is rewritten to the cut's own length, so a refusal comes from the
            // missing octets and not from a length mismatch. Cuts under four octets have no length
            // field to rewrite.
            if (n >= 4) cut = datagram(hexText(cut));
            BacnetBindingEntry* entry = layer.BindingTable().FindOrAdd(1234);
            layer.HandleUDPRead(cut, kPeerIp, kPeerPort);
            BacnetAddress got;
            EXPECT_EQ(layer.BindingTable().CopyAddress(entry, got), n >= whole) << n;
            layer.BindingTable().Remove(1234);
        }
    }
}

TEST_F(BacnetIpReceive, IAmNobodyAskedForAndFloodsAddNoEntries) {
    // No FindOrAdd runs here, so 2000 unsolicited I-Ams and 2000 I-Am-Router messages must add
    // nothing to either table.
    for (std::uint32_t instance = 0; instance < 2000; ++instance) {
        Octets iAm = datagram("81 0A 00 00 01 00 10 00 C4 02 00 00 00 22 01 E0 91 03 22 01 04");
        // The counter's low three octets are written big-endian at offsets 9 to 11, so each
        // datagram differs from the one before.
        iAm[9] = static_cast<std::uint8_t>(instance >> 16);
        iAm[10] = static_cast<std::uint8_t>(instance >> 8);
        iAm[11] = static_cast<std::uint8_t>(instance);
        layer.HandleUDPRead(iAm, kPeerIp, kPeerPort);
        // An I-Am-Router-To-Network (message type 01, as in the next test) naming one network,
        // taken from the same two octets as the I-Am.
        layer.HandleUDPRead(datagram("81 0B 00 00 01 80 01 " + hexText(Octets{iAm[10], iAm[11]})), kPeerIp,
                            kPeerPort);
    }
    EXPECT_EQ(layer.BindingTable().Count(), 0u);
    EXPECT_EQ(layer.RoutingTable().Count(), 0u);
}

TEST_F(BacnetIpReceive, IAmRouterUpdatesTheNetworksAskedFor) {
    struct Case {
        const char* name;
        std::string message;
        bool knows3, knows7;
    };
    // A trailing single octet is not a network number, so only network 3 is learned. A message
    // addressed to network 3 is not for this node and teaches nothing, and a global DNET is
    // accepted.
    const Case cases[] = {
        {"two networks", "01 80 01 00 03 00 07", true, true},
        {"a half pair is left out", "01 80 01 00 03 00", true, false},
        {"another message type", "01 80 02 00 03 00 07", false, false},
        {"with a global DNET", "01 A0 FF FF 00 FF 01 00 03 00 07", true, true},
        {"with DNET 3", "01 A0 00 03 00 FF 01 00 03 00 07", false, false},
        {"message type only", "01 80 01", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BacnetRoutingEntry* e3 = layer.RoutingTable().FindOrAdd(3);
        BacnetRoutingEntry* e7 = layer.RoutingTable().FindOrAdd(7);
        layer.HandleUDPRead(datagram("81 0B 00 00 " + c.message), kPeerIp, kPeerPort);
        BipNode router;
        // Both calls write into the same router, so its fields are checked only when network 7 was
        // learned. In every such case network 3 was learned too.
        EXPECT_EQ(layer.RoutingTable().CopyRouter(e3, router.ip, router.port), c.knows3);
        EXPECT_EQ(layer.RoutingTable().CopyRouter(e7, router.ip, router.port), c.knows7);
        if (c.knows7) {
            EXPECT_EQ(router.ip, kPeerIp);
            EXPECT_EQ(router.port, kPeerPort);
        }
        EXPECT_EQ(e3->knownEvent.Wait(0), c.knows3);
        // Both entries are removed so each case starts from networks that are asked for but still
        // unknown.
        layer.RoutingTable().Remove(3);
        layer.RoutingTable().Remove(7);
    }
}

TEST(BacnetIpFrames, ReplyFitsTheServiceItAnswers) {
    struct Case {
        std::string apdu;
        bool fits;
    };
    const Case cases[] = {
        {"20 05 0E", true},
        {"20 05 06", false},
        {"20 05", false},
        {"30 05 0E 0C", true},
        {"30 05 07 0C", false},
        {"38 05 00 01 0E", false},  // segmented
        {"50 05 0E 91 02", true},
        {"50 05 06 91 02", false},
        {"60 05 09", true},
        {"70 05 04", true},
        {"05", false},
        {"40 05 00 01", false},
        {"10 05 0E", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyFitsService(hexBytes(c.apdu), 14), c.fits) << c.apdu;
}

TEST(BacnetIpFrames, ReplyComesFromWhereTheRequestWent) {
    const BacnetAddress device = local(0x7F000002, 47808);
    // A local device matches only when the IP and the port both agree; a neighbouring IP or port
    // 47809 in the first address fails.
    EXPECT_TRUE(ReplyFromDestination(device, device, 0x7F000002, 47808));
    EXPECT_FALSE(ReplyFromDestination(local(0x7F000003, 47808), device, 0x7F000002, 47808));
    EXPECT_FALSE(ReplyFromDestination(local(0x7F000002, 47809), device, 0x7F000002, 47808));

    const BacnetAddress behind = routed(5, {0x0A}, 0xC0A8000A, 47808);
    EXPECT_TRUE(ReplyFromDestination(behind, behind, 0xC0A8000A, 47808));
    // Another router, or another node behind the same router, is not the device.
    EXPECT_FALSE(ReplyFromDestination(routed(5, {0x0A}, 0xC0A8000B, 47808), behind, 0xC0A8000A, 47808));
    EXPECT_FALSE(ReplyFromDestination(routed(5, {0x0B}, 0xC0A8000A, 47808), behind, 0xC0A8000A, 47808));
    EXPECT_FALSE(ReplyFromDestination(routed(6, {0x0A}, 0xC0A8000A, 47808), behind, 0xC0A8000A, 47808));
    // A local node at the router's own IP and port is still not the device on network 5 behind it.
    EXPECT_FALSE(ReplyFromDestination(local(0xC0A8000A, 47808), behind, 0xC0A8000A, 47808));
}

TEST(BacnetIpFrames, SendHeaders) {
    BacnetAddress everyone;
    everyone.SetGlobalBroadcast();
    std::uint8_t out[kNpduMaxHeaderSize];
    // A global broadcast carries DNET FFFF, DLEN 0 and hop count 255 and expects no reply. A local
    // destination needs only version and control, 0x04 marking that a reply is expected.
    EXPECT_EQ(hexText(std::span(out, EncodeNpduHeader(out, everyone, false))), "01 20 FF FF 00 FF");
    EXPECT_EQ(hexText(std::span(out, EncodeNpduHeader(out, local(0x7F000002, 47808), true))), "01 04");
    EXPECT_EQ(hexText(std::span(out, EncodeNpduHeader(out, routed(5, {0x0A}, 1, 2), true))),
              "01 24 00 05 01 0A FF");
    const Octets longest(18, 0xAB);
    // An 18-octet DADR fills the header exactly: 2 + 2 DNET + 1 DLEN + 18 + 1 hop count = 24
    // octets.
    EXPECT_EQ(EncodeNpduHeader(out, routed(9, longest, 1, 2), true), kNpduMaxHeaderSize);
    // One octet short of room yields 0, not a truncated header.
    EXPECT_EQ(EncodeNpduHeader(std::span(out, kNpduMaxHeaderSize - 1), routed(9, longest, 1, 2), true), 0u);
    // The length argument is the payload's; the four header octets are added to it, so 14 becomes
    // 0x12.
    EXPECT_EQ(hexText(std::span(out, EncodeBvlcHeader(out, true, 14))), "81 0B 00 12");
    // 0xFFFF - 3 plus the 4 header octets is 0x10000, one more than 16 bits can hold.
    EXPECT_EQ(EncodeBvlcHeader(out, false, 0xFFFF - 3), 0u);  // the length field cannot hold it
    EXPECT_EQ(hexText(std::span(out, EncodeWhoIsRouter(out, 7))), "01 80 00 00 07");
    // The invoke ID (255) and the service choice (6) land in the third and fourth octets.
    EXPECT_EQ(hexText(std::span(out, EncodeConfirmedHeader(out, 255, 6))), "00 03 FF 06");
}

}  // namespace
