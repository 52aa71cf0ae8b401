/*
 * Tests the PDU encoders and reply decoders on their own. The golden requests show the layout:
 * unit octet, function code, then big-endian fields. An encoder returns its octet count, or 0 when
 * the arguments or the buffer are refused. Each decoder returns a ReplyStatus for the reply it is
 * given, and fromAskedUnit decides whether a reply belongs to a request.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "plugins/modbus/ModbusPdu.h"

using namespace modbus;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A refused request returns 0, which resizes the vector to empty, so .size() reports the refusal.
Bytes encoded(const std::function<std::size_t(std::span<std::uint8_t>)>& encode) {
    Bytes out(kMaxMessage);
    out.resize(encode(out));
    return out;
}

}  // namespace

TEST(ModbusPdu, GoldenRequests) {
    struct Case {
        const char* name;
        Bytes bytes;
        Bytes expected;
    };
    const std::uint8_t data[] = {0xAA, 0x00, 0xBB};
    const std::uint16_t clock[] = {29, 2, 2024, 13, 5, 9, 0xC35A};
    // Read block carries a 32-bit offset and a 16-bit count. Write registers carries address 600
    // (0x0258), count 7 and byte count 14 = 2 × 7, then each register big-endian, such as 2024 =
    // 0x07E8.
    const Case cases[] = {
        {"identify", encoded([](auto o) { return encodeIdentify(o, 1); }), {0x01, 0x69}},
        {"read block",
         encoded([](auto o) { return encodeReadBlock(o, 1, 0x100, 128); }),
         {0x01, 0x66, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80}},
        {"write block",
         encoded([&](auto o) { return encodeWriteBlock(o, 0x11, 0x01020304, data); }),
         {0x11, 0x67, 0x01, 0x02, 0x03, 0x04, 0x00, 0x03, 0xAA, 0x00, 0xBB}},
        {"reset",
         encoded([](auto o) { return encodeReset(o, 0xFF, 0xDEADBEEF); }),
         {0xFF, 0x68, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"read registers",
         encoded([](auto o) { return encodeReadRegisters(o, 1, 500, 6); }),
         {0x01, 0x03, 0x01, 0xF4, 0x00, 0x06}},
        {"write registers",
         encoded([&](auto o) { return encodeWriteRegisters(o, 1, 600, clock); }),
         {0x01, 0x10, 0x02, 0x58, 0x00, 0x07, 0x0E, 0x00, 0x1D, 0x00, 0x02,
          0x07, 0xE8, 0x00, 0x0D, 0x00, 0x05, 0x00, 0x09, 0xC3, 0x5A}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, c.expected) << c.name;
}

TEST(ModbusPdu, RequestLimits) {
    const Bytes block(241, 0x5A);
    // A block write of n octets gives 8 + n; 240 gives 248, and 241 octets are refused.
    EXPECT_EQ(encoded([&](auto o) { return encodeWriteBlock(o, 1, 0, std::span(block).first(240)); }).size(),
              248u);
    EXPECT_EQ(encoded([&](auto o) { return encodeWriteBlock(o, 1, 0, block); }).size(), 0u);
    // A block read takes at most 128 octets.
    EXPECT_EQ(encoded([](auto o) { return encodeReadBlock(o, 1, 0, 129); }).size(), 0u);
    const std::vector<std::uint16_t> regs(126);
    // A register read takes 1 to 125 registers; 126 and 0 are refused.
    EXPECT_EQ(encoded([](auto o) { return encodeReadRegisters(o, 1, 0, 125); }).size(), 6u);
    EXPECT_EQ(encoded([](auto o) { return encodeReadRegisters(o, 1, 0, 126); }).size(), 0u);
    EXPECT_EQ(encoded([](auto o) { return encodeReadRegisters(o, 1, 0, 0); }).size(), 0u);
    // A register write of 123 gives 7 + 2 × 123 = 253 octets; 124 and 0 are refused.
    EXPECT_EQ(
        encoded([&](auto o) { return encodeWriteRegisters(o, 1, 0, std::span(regs).first(123)); }).size(),
        253u);
    EXPECT_EQ(
        encoded([&](auto o) { return encodeWriteRegisters(o, 1, 0, std::span(regs).first(124)); }).size(),
        0u);
    EXPECT_EQ(encoded([&](auto o) { return encodeWriteRegisters(o, 1, 0, std::span(regs).first(0)); }).size(),
              0u);
    // Too small a buffer is refused, never overrun.
    std::uint8_t tiny[7];
    // A block read needs 8 octets, so a 7-octet buffer is refused. Identify needs 2, so 1 is
    // refused.
    EXPECT_EQ(encodeReadBlock(tiny, 1, 0, 1), 0u);
    EXPECT_EQ(encodeIdentify(std::span(tiny).first(1), 1), 0u);
}

TEST(ModbusPdu, Identification) {
    // The layout is unit, function, equipId (4), data version (4), extra (4), then three NUL-ended
    // texts in Windows-1252, where 0xE9 is é and 0x80 is €. The data version octets 00 01 00 02
    // come out as 2.
    const Bytes reply = {0x05, 0x69, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02, 0xA0, 0xB0,
                         0xC0, 0xD0, 'M',  0xE9, 0x00, '1',  '.',  '0',  0x00, 0x80, 'x',  0x00};
    ModbusIdentification info;
    ASSERT_EQ(decodeIdentify(reply, info), ReplyStatus::Ok);
    EXPECT_EQ(info.equipId, 0x01020304u);
    EXPECT_EQ(info.dataVersion, 2);
    EXPECT_EQ(info.extra, 0xA0B0C0D0u);
    EXPECT_EQ(info.model, u"M\u00E9");
    EXPECT_EQ(info.firmware, u"1.0");
    EXPECT_EQ(info.location, u"\u20ACx");
}

// A text ends at its NUL or at the end of the reply. Anything after the third text is ignored, as
// "de" shows.
TEST(ModbusPdu, IdentificationTextsEndWithTheReply) {
    struct Case {
        Bytes texts;
        const char16_t *model, *firmware, *location;
    };
    const Case cases[] = {
        {{0, 0, 0}, u"", u"", u""},
        {{}, u"", u"", u""},
        {{'a', 'b'}, u"ab", u"", u""},
        {{'a', 0, 'b'}, u"a", u"b", u""},
        {{'a', 0, 'b', 0, 'c'}, u"a", u"b", u"c"},
        {{'a', 0, 'b', 0, 'c', 0, 'd', 'e'}, u"a", u"b", u"c"},
    };
    for (const auto& c : cases) {
        // The 14 zeros are the fixed part: unit, function and the three 4-octet numbers.
        Bytes reply(14, 0);
        reply[1] = kIdentify;
        reply.insert(reply.end(), c.texts.begin(), c.texts.end());
        ModbusIdentification info;
        ASSERT_EQ(decodeIdentify(reply, info), ReplyStatus::Ok);
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.firmware, c.firmware);
        EXPECT_EQ(info.location, c.location);
    }
}

// Each reply as a device sends it, then the checks: every shorter prefix is refused, a set
// exception bit wins whatever follows, and a damaged echo is caught.
TEST(ModbusPdu, ReplyChecks) {
    struct Case {
        const char* name;
        Bytes reply;
        // minimum is also how many prefix lengths, 0 to minimum − 1, must give TooShort.
        std::size_t minimum;  // octets the decoder needs
        std::function<ReplyStatus(std::span<const std::uint8_t>)> decode;
        std::size_t echoAt;  // an octet whose change breaks the echo; 0: none
        ReplyStatus echoStatus;
    };
    std::uint8_t dst[3];
    std::uint16_t regs[2];
    ModbusIdentification info;
    // For read block, 9 octets = 6 of header and offset echo + 3 for dst's size. For read
    // registers, octet 2 is the byte count 4 for two registers. Write registers needs only its two
    // header octets.
    const Case cases[] = {
        {"identify",
         {1, 0x69, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0},
         14,
         [&](auto r) { return decodeIdentify(r, info); },
         0,
         ReplyStatus::Ok},
        {"read block",
         {1, 0x66, 0, 0, 1, 0, 7, 8, 9},
         9,
         [&](auto r) { return decodeReadBlock(r, 0x100, dst); },
         4,
         ReplyStatus::EchoMismatch},
        {"write block",
         {1, 0x67, 0, 0, 1, 0},
         6,
         [](auto r) { return decodeWriteBlock(r, 0x100); },
         5,
         ReplyStatus::EchoMismatch},
        {"reset",
         {1, 0x68, 0xDE, 0xAD, 0xBE, 0xEF},
         6,
         [](auto r) { return decodeReset(r, 0xDEADBEEF); },
         2,
         ReplyStatus::EchoMismatch},
        {"read registers",
         {1, 0x03, 4, 0, 1, 0xFF, 0xFE},
         7,
         [&](auto r) { return decodeReadRegisters(r, regs); },
         2,
         ReplyStatus::ByteCountMismatch},
        {"write registers",
         {1, 0x10, 0x02, 0x58, 0x00, 0x07},
         2,
         [](auto r) { return decodeWriteRegisters(r); },
         0,
         ReplyStatus::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(c.reply), ReplyStatus::Ok);
        for (std::size_t n = 0; n < c.minimum; ++n)
            EXPECT_EQ(c.decode(std::span(c.reply).first(n)), ReplyStatus::TooShort) << n << " octets";
        auto exception = c.reply;
        // The exception bit in the function octet gives Exception, even with only the two header
        // octets present.
        exception[1] |= kExceptionBit;
        EXPECT_EQ(c.decode(exception), ReplyStatus::Exception);
        EXPECT_EQ(c.decode(std::span(exception).first(2)), ReplyStatus::Exception);
        if (c.echoAt != 0) {
            auto bad = c.reply;
            // Flipping the low bit of one echo octet must give that case's echoStatus.
            bad[c.echoAt] ^= 0x01;
            EXPECT_EQ(c.decode(bad), c.echoStatus);
        }
        // The decoders leave the address octet to the line (fromAskedUnit), and the function
        // code is not compared with the request.
        auto other = c.reply;
        other[0] = 0x99;
        other[1] = 0x42;
        EXPECT_EQ(c.decode(other), ReplyStatus::Ok);
    }
    // dst and regs hold what the read block and read registers cases decoded: 7, 8, 9 and 0x0001,
    // 0xFFFE.
    EXPECT_EQ(dst[0], 7);
    EXPECT_EQ(dst[2], 9);
    EXPECT_EQ(regs[0], 0x0001);
    EXPECT_EQ(regs[1], 0xFFFE);
}

TEST(ModbusPdu, ReadBlockTakesOnlyWhatWasAskedFor) {
    const Bytes reply = {1, 0x66, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4};
    std::uint8_t dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Only the two octets asked for are copied; the rest of dst keeps 0xEE.
    ASSERT_EQ(decodeReadBlock(reply, 0xFFFFFFFE, std::span(dst).first(2)), ReplyStatus::Ok);
    EXPECT_EQ(Bytes(dst, dst + 4), (Bytes{1, 2, 0xEE, 0xEE}));
    // The read of nothing needs only the echo.
    EXPECT_EQ(decodeReadBlock(std::span(reply).first(6), 0xFFFFFFFE, {}), ReplyStatus::Ok);
}

// A reply is taken when its first octet equals the request's. The function code is not compared,
// so an exception reply counts. Unit 0 does not match a request to unit 1, and an empty request or
// reply is never taken.
TEST(ModbusPdu, OnlyTheUnitAskedAnswers) {
    const struct {
        const char* name;
        Bytes request, reply;
        bool taken;
    } cases[] = {
        {"the unit asked", {1, 0x66}, {1, 0x66, 0, 0}, true},
        {"its exception", {255, 0x69}, {255, 0xE9, 0x0B}, true},
        {"another unit", {1, 0x66}, {7, 0x66, 0, 0}, false},
        {"the broadcast unit", {1, 0x69}, {0, 0x69}, false},
        {"the unit octet alone", {9, 0x68}, {9}, true},
        {"no octet at all", {9, 0x68}, {}, false},
        {"no request", {}, {9, 0x68}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromAskedUnit(c.request, c.reply), c.taken) << c.name;
}
