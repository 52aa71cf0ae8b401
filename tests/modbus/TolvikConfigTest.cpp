/*
 * Checks that TolvikConfig turns into and out of its 16-octet block. Golden blocks pin the layout
 * for the defaults and for a kept loopback gateway. Reserved octets are read past and written back
 * as zeros, and only a block of exactly kSize parses. The effective time-out is clamped when used,
 * while the stored value survives the round trip unchanged.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "plugins/modbus/TolvikConfig.h"

using namespace modbus;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Turns a golden hex string into an octet vector, so EXPECT_EQ compares it with toBytes output
// element by element.
Bytes fromHex(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

// Copies whatever range toBytes returns into the same vector type as fromHex gives, so the two
// compare directly.
Bytes bytesOf(const TolvikConfig& c) {
    const auto b = c.toBytes();
    return Bytes(b.begin(), b.end());
}

}  // namespace

TEST(TolvikConfig, GoldenBlocks) {
    // Time-out 3000 ms, port 5000, gateway 0.0.0.0, a connection per exchange.
    const Bytes defaults = fromHex("B80B0000881300000000000000000000");
    EXPECT_EQ(bytesOf(TolvikConfig{}), defaults);
    EXPECT_EQ(TolvikConfig::fromBytes(defaults), TolvikConfig{});

    TolvikConfig local;
    local.tcpPort = 502;
    local.gatewayIp = 0x7F000001;  // 127.0.0.1
    local.keepConnection = 1;
    const Bytes kept = fromHex("B80B0000F60100000100007F01000000");
    EXPECT_EQ(bytesOf(local), kept);
    EXPECT_EQ(TolvikConfig::fromBytes(kept), local);
}

TEST(TolvikConfig, ReservedOctetsAreIgnoredAndOnlySixteenOctetsAreABlock) {
    // Octets 6-7 and 13-15 carry junk here. fromBytes must still parse the block, and toBytes must
    // write zeros in their place.
    Bytes block = fromHex("B80B0000F601FFFF0100007F01ABCDEF");
    const auto c = TolvikConfig::fromBytes(block);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->timeoutMs, 3000);
    EXPECT_EQ(c->tcpPort, 502);
    EXPECT_EQ(c->gatewayIp, 0x7F000001u);
    EXPECT_TRUE(c->keepsConnection());
    // Written back with the reserved octets cleared.
    EXPECT_EQ(bytesOf(*c), fromHex("B80B0000F60100000100007F01000000"));

    // Any value but 0 keeps the connection.
    block[12] = 0x80;
    // Octet 12 is the connection mode: 0x80 shows that any nonzero value counts as kept, not just
    // 1.
    EXPECT_TRUE(TolvikConfig::fromBytes(block)->keepsConnection());
    block[12] = 0;
    EXPECT_FALSE(TolvikConfig::fromBytes(block)->keepsConnection());

    // 15, 0, 16+1 and 20 octets all fail, so the size must be exactly kSize; a longer block is
    // refused, not cut down.
    EXPECT_FALSE(TolvikConfig::fromBytes(std::span(block).first(15)));
    EXPECT_FALSE(TolvikConfig::fromBytes({}));
    block.push_back(0);
    EXPECT_FALSE(TolvikConfig::fromBytes(block));
    EXPECT_FALSE(TolvikConfig::fromBytes(Bytes(20, 0)));  // a serial network's block
}

// Zero or less waits the smallest the dialog offers, beyond its longest the longest; the stored
// value itself is kept.
TEST(TolvikConfig, TimeOutTheLineWaits) {
    // Pairs a stored time-out with the one effectiveTimeoutMs yields. The range is 100..30000: 0
    // and every negative value become 100, and 30001 and above become 30000.
    const struct {
        std::int32_t stored;
        int effective;
    } cases[] = {{0, 100},          {-1, 100},      {INT32_MIN, 100}, {1, 1},         {100, 100},
                 {3000, 3000},      {30000, 30000}, {30001, 30000},   {60000, 30000}, {65536 + 3000, 30000},
                 {INT32_MAX, 30000}};
    for (const auto& k : cases) {
        TolvikConfig c;
        c.timeoutMs = k.stored;
        EXPECT_EQ(c.effectiveTimeoutMs(), k.effective) << k.stored;
        // The round trip shows that clamping happens only on use. 30001 comes back as 30001, and
        // 65536 + 3000 comes back whole rather than as 3000, so all 32 bits are stored.
        EXPECT_EQ(TolvikConfig::fromBytes(c.toBytes())->timeoutMs, k.stored);
    }
}
