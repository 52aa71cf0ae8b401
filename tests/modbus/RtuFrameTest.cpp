/*
 * Tests the Modbus RTU CRC and framing helpers. ComputeCrc is checked over whole buffers, and
 * CrcUpdate one octet at a time against a bitwise loop. buildRtuFrame must append the CRC after
 * the message, and rtuFrameIntact must reject every single-bit change and every truncation.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "plugins/modbus/RtuFrame.h"

using namespace modbus;

namespace {

// Views the string's characters as octets without copying, so the string must outlive the span;
// string literals do.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(RtuFrame, CrcCheckValues) {
    EXPECT_EQ(ComputeCrc(bytesOf("123456789")), 0x4B37);
    // An empty buffer returns the starting value 0xFFFF untouched.
    EXPECT_EQ(ComputeCrc({}), 0xFFFF);
    // One table step against the bitwise definition of the reflected polynomial.
    for (unsigned crc : {0x0000u, 0xFFFFu, 0x1234u, 0xA001u}) {
        // Every octet value is fed into four different running CRCs, so a wrong table entry cannot
        // hide behind one starting value.
        for (unsigned b = 0; b < 256; ++b) {
            unsigned bitwise = crc ^ b;
            for (int i = 0; i < 8; ++i)
                bitwise = (bitwise & 1) ? (bitwise >> 1) ^ 0xA001 : bitwise >> 1;
            ASSERT_EQ(CrcUpdate(static_cast<std::uint16_t>(crc), static_cast<std::uint8_t>(b)), bitwise);
        }
    }
}

TEST(RtuFrame, BuildAppendsTheCrcLowOctetFirst) {
    const std::vector<std::uint8_t> request{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    std::vector<std::uint8_t> frame(8);
    // 6 message octets plus 2 CRC octets gives the 8 returned.
    ASSERT_EQ(buildRtuFrame(request, frame), 8u);
    // The CRC 0x0A84 is stored low octet first: 0x84, then 0x0A.
    EXPECT_EQ(frame, (std::vector<std::uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_TRUE(rtuFrameIntact(frame));

    std::vector<std::uint8_t> small(7);
    // A destination one octet short yields 0, a failure rather than a cut frame.
    EXPECT_EQ(buildRtuFrame(request, small), 0u);
}

TEST(RtuFrame, DamagedFramesAreNotIntact) {
    const std::vector<std::uint8_t> good{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    for (std::size_t i = 0; i < good.size(); ++i) {
        // bit runs 1, 2, 4 … 128, and shifting 128 gives 0, which ends the loop, so each of the 8
        // bits of each octet is flipped once.
        for (std::uint8_t bit = 1; bit != 0; bit = static_cast<std::uint8_t>(bit << 1)) {
            auto bad = good;
            bad[i] ^= bit;
            EXPECT_FALSE(rtuFrameIntact(bad)) << "octet " << i;
        }
    }
    // Cut frames and an empty span are rejected as well.
    EXPECT_FALSE(rtuFrameIntact(std::span(good).first(7)));
    EXPECT_FALSE(rtuFrameIntact(std::span(good).first(1)));
    EXPECT_FALSE(rtuFrameIntact({}));
    // The CRC of nothing: a frame of only a CRC checks, and holds an empty message.
    EXPECT_TRUE(rtuFrameIntact(std::vector<std::uint8_t>{0xFF, 0xFF}));
}
