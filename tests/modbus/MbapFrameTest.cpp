/*
 * Tests the layout of encodeMbapFrame's header and its size limits, then decodeMbapHeader and
 * mbapLengthFits on reply headers.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "plugins/modbus/MbapFrame.h"

using namespace modbus;
using Bytes = std::vector<std::uint8_t>;

TEST(MbapFrame, IdentificationOfUnitOneWithTransactionSeven) {
    std::array<std::uint8_t, kMaxMessage> message{};
    const std::size_t m = encodeIdentify(message, 1);
    std::array<std::uint8_t, kMaxMbapFrame> frame{};
    // The header is transaction, protocol and length, each big-endian over two octets, followed by
    // the message. Here the length is 2 for the unit and the identify function.
    const std::size_t n = encodeMbapFrame(frame, 7, std::span(message).first(m));
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n)),
              (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x69}));
}

TEST(MbapFrame, MessageLengthLimits) {
    std::array<std::uint8_t, kMaxMbapFrame + 1> frame{};
    const Bytes largest(kMaxMessage, 0xA5);
    // A message of kMaxMessage octets is accepted and fills the frame exactly. Its length field
    // reads 0x0100, which is 256.
    ASSERT_EQ(encodeMbapFrame(frame, 0xFFFF, largest), kMaxMbapFrame);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(frame[kMaxMbapFrame - 1], 0xA5);

    const Bytes tooLong(kMaxMessage + 1, 0);
    // A message longer than kMaxMessage is refused with 0, and so is an empty one.
    EXPECT_EQ(encodeMbapFrame(frame, 1, tooLong), 0u);
    EXPECT_EQ(encodeMbapFrame(frame, 1, {}), 0u);
    // The frame must fit the buffer whole.
    const Bytes message = {0x11, 0x69};
    // A two-octet message needs 6 + 2 = 8 octets of buffer, so 7 is refused.
    EXPECT_EQ(encodeMbapFrame(std::span(frame).first(7), 1, message), 0u);
    EXPECT_EQ(encodeMbapFrame(std::span(frame).first(8), 1, message), 8u);
}

TEST(MbapFrame, ReplyHeaders) {
    const Bytes header = {0xAB, 0xCD, 0x12, 0x34, 0x01, 0x00};
    const auto h = decodeMbapHeader(header);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->transactionId, 0xABCD);
    EXPECT_EQ(h->protocolId, 0x1234);
    EXPECT_EQ(h->length, 256);
    EXPECT_TRUE(mbapLengthFits(*h));
    // Any header shorter than six octets does not decode.
    for (std::size_t n = 0; n < header.size(); ++n)
        EXPECT_FALSE(decodeMbapHeader(std::span(header).first(n))) << n;

    const struct {
        std::uint16_t length;
        bool fits;
    } lengths[] = {{0, true}, {2, true}, {256, true}, {257, false}, {300, false}, {0xFFFF, false}};
    for (const auto& k : lengths)
        EXPECT_EQ(mbapLengthFits(MbapHeader{1, 0, k.length}), k.fits) << k.length;
}
