/*
 * Unit tests for BacnetAddress cover the BACnet/IP form set by SetBip, Clear and global broadcast,
 * decoding and encoding of network number, MAC length and MAC, and SameNode comparison. encoded()
 * turns an address into the exact wire octets as hex text, so expectations read as octet strings.
 * The viaIp and viaPort fields are checked throughout as separate from the address proper: SetBip,
 * Decode and SameNode leave them alone, and Clear resets them.
 */
#include <gtest/gtest.h>

#include "plugins/bacnet/BacnetAddress.h"
#include "tests/bacnet/HexBytes.h"

namespace {

using Octets = std::vector<std::uint8_t>;

// The buffer starts at the largest possible encoding and is then cut to the length Encode returns,
// so a refused encode gives an empty string.
std::string encoded(const BacnetAddress& a) {
    Octets out(BacnetAddress::kMaxEncodedSize);
    out.resize(a.Encode(out));
    return hexText(out);
}

BacnetAddress bip(std::uint16_t network, std::uint32_t ip, std::uint16_t port) {
    BacnetAddress a;
    a.SetBip(network, ip, port);
    return a;
}

// The wire form is a two-octet network number, a length octet, then the MAC. Here the MAC is six
// octets: the four IP octets followed by port 47808, which is 0xBAC0 big-endian, so "BA C0" closes
// the expected string.
TEST(BacnetAddress, BipForm) {
    BacnetAddress a;
    a.viaIp = 0x0A000001;
    a.viaPort = 47809;
    a.SetBip(0, 0xC0A8000A, 47808);  // 192.168.0.10
    EXPECT_EQ(a.macLen, 6);
    EXPECT_EQ(encoded(a), "00 00 06 C0 A8 00 0A BA C0");
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    a.GetBip(ip, port);
    EXPECT_EQ(ip, 0xC0A8000Au);
    EXPECT_EQ(port, 47808);
    // The router it was heard through stays.
    EXPECT_EQ(a.viaIp, 0x0A000001u);
    EXPECT_EQ(a.viaPort, 47809);
}

// Clear zeroes the network, the length and the router fields but not the mac array.
// SetGlobalBroadcast then yields network FFFF with an empty MAC.
TEST(BacnetAddress, GlobalBroadcastAndClear) {
    BacnetAddress a = bip(5, 0x7F000001, 47808);
    a.viaIp = 1;
    a.viaPort = 2;
    a.Clear();
    EXPECT_EQ(a.viaIp, 0u);
    EXPECT_EQ(a.viaPort, 0);
    EXPECT_EQ(a.network, 0);
    EXPECT_EQ(a.macLen, 0);
    EXPECT_EQ(a.mac[0], 0x7F);  // the MAC octets are kept
    a.SetGlobalBroadcast();
    EXPECT_EQ(encoded(a), "FF FF 00");
}

TEST(BacnetAddress, Decode) {
    struct Case {
        const char* input;
        std::size_t consumed;  // 0: no match, the address unchanged
        std::uint16_t network;
        std::string mac;
    };
    const Case cases[] = {
        {"00 05 01 0A", 4, 5, "0A"},
        {"00 05 01 0A 01 02", 4, 5, "0A"},
        {"FF FF 00", 3, 0xFFFF, ""},
        {"00 07 06 C0 A8 00 0A BA C0", 9, 7, "C0 A8 00 0A BA C0"},
        {"12 34 12 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11", 21, 0x1234,
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11"},
        // No BACnet MAC is longer than 18 octets; cutting one would name another node.
        {"00 05 14 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13", 0, 0, ""},
        {"00 05 FF", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Octets input = hexBytes(c.input);
        // Every prefix is tried, from empty up to the whole input. Each case's expected consumed
        // count fixes the shortest prefix that may succeed.
        for (std::size_t len = 0; len <= input.size(); ++len) {
            BacnetAddress a = bip(3, 0x01020304, 0x0506);
            a.viaIp = 0x0A000001;
            const BacnetAddress before = a;
            const Octets prefix(input.begin(), input.begin() + len);
            const std::size_t consumed = a.Decode(prefix);
            // For "00 05 01 0A", prefixes of length 0 to 3 must be refused and leave the address
            // as it was; lengths 4 and up consume exactly 4. A case whose count is 0 must be
            // refused at every length.
            if (len < c.consumed || c.consumed == 0) {
                EXPECT_EQ(consumed, 0u) << len;
                EXPECT_TRUE(a.SameNode(before)) << len;
                continue;
            }
            EXPECT_EQ(consumed, c.consumed);
            EXPECT_EQ(a.network, c.network);
            EXPECT_EQ(hexText(std::span(a.mac).first(a.macLen)), c.mac);
            EXPECT_EQ(a.viaIp, 0x0A000001u);
            // Encoding the decoded address must reproduce exactly the consumed octets, so Decode
            // and Encode invert each other. The trailing "01 02" of the second case is left out.
            EXPECT_EQ(encoded(a), hexText(std::span(input).first(c.consumed)));
        }
    }
}

// This address needs 2 + 1 + 6 = 9 octets, so an 8-octet buffer is refused and left untouched. A
// macLen of 200 is capped at kMaxMac, which fills exactly kMaxEncodedSize octets.
TEST(BacnetAddress, EncodeNeedsRoomAndNeverReadsPastTheMac) {
    const BacnetAddress a = bip(7, 0xC0A8000A, 47808);
    Octets small(8, 0xEE);
    EXPECT_EQ(a.Encode(small), 0u);
    EXPECT_EQ(small, Octets(8, 0xEE));

    BacnetAddress overlong;
    overlong.network = 1;
    overlong.macLen = 200;
    Octets out(BacnetAddress::kMaxEncodedSize);
    EXPECT_EQ(overlong.Encode(out), BacnetAddress::kMaxEncodedSize);
    EXPECT_EQ(out[2], BacnetAddress::kMaxMac);
}

// SameNode compares the network, macLen and only the first macLen MAC octets, ignoring the router
// fields. For BACnet/IP the port is part of the MAC, so 47808 and 47809 are different nodes.
TEST(BacnetAddress, SameNodeIgnoresTheRouter) {
    BacnetAddress a;
    ASSERT_EQ(a.Decode(hexBytes("00 05 01 0A")), 4u);
    BacnetAddress b = a;
    b.viaIp = 0xC0A8000A;
    b.viaPort = 47808;
    EXPECT_TRUE(a.SameNode(b));
    b.mac[0] = 0x0B;
    EXPECT_FALSE(a.SameNode(b));
    b = a;
    b.network = 6;
    EXPECT_FALSE(a.SameNode(b));
    b = a;
    b.mac[1] = 0x99;  // beyond the MAC's length
    EXPECT_TRUE(a.SameNode(b));
    b.macLen = 2;
    EXPECT_FALSE(a.SameNode(b));
    EXPECT_TRUE(bip(0, 0x7F000001, 47808).SameNode(bip(0, 0x7F000001, 47808)));
    EXPECT_FALSE(bip(0, 0x7F000001, 47808).SameNode(bip(0, 0x7F000001, 47809)));
}

}  // namespace
