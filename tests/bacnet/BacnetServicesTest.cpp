// The services of the BACnet/IP interface over byte spans: requests against golden octets,
// acknowledgements cut short or spoilt, the clock's conversions and the settings block.
#include <gtest/gtest.h>

#include "plugins/bacnet/BacnetServices.h"
#include "plugins/bacnet/VelnorConfig.h"
#include "tests/bacnet/HexBytes.h"

namespace {

using Octets = std::vector<std::uint8_t>;

template <class Fn>
std::string encoded(Fn&& encode) {
    // Each encoder gets a buffer of the maximum request size and returns how many octets it wrote;
    // that count trims the buffer, and a return of 0 gives an empty string.
    Octets out(kMaxRequestSize);
    out.resize(encode(std::span(out)));
    return hexText(out);
}

// The identification acknowledgement of a maker's device (vendor 260).
const char* const kInfoAck =
    "0C 02 00 04 D2 1E 29 78 4E 22 01 04 4F 29 46 4E 75 04 00 41 42 43 4F 29 2C 4E 72 00 31 4F "
    "29 3A 4E 71 00 4F 2A FF FF 4E 23 01 00 01 4F 2A FF FE 4E 23 01 11 70 4F 2A FF FD 4E 21 09 4F 1F";

}  // namespace

TEST(BacnetServices, RequestsAsTheDevicesExpectThem) {
    EXPECT_EQ(encoded([](auto o) { return EncodeReadInfoRequest(o, 1234); }),
              "0C 02 00 04 D2 1E 09 78 09 46 09 2C 09 3A 0A FF FF 0A FF FE 0A FF FD 1F");
    EXPECT_EQ(encoded([](auto o) { return EncodeReadClockRequest(o, 1234); }),
              "0C 02 00 04 D2 1E 09 38 09 39 1F");
    // The file offset is a signed application value: 256 takes two octets, 01 00. In the write
    // request, offset 128 also takes two, 00 80, because 0x80 on its own would read as negative.
    EXPECT_EQ(encoded([](auto o) { return EncodeReadFileRequest(o, 256, 128); }),
              "C4 02 80 00 00 0E 32 01 00 21 80 0F");
    EXPECT_EQ(encoded([](auto o) {
                  return EncodeWriteFileRequest(o, 128, Octets{1, 2});
              }),
              "C4 02 80 00 00 0E 32 00 80 62 01 02 0F");
    EXPECT_EQ(encoded(EncodeWarmStartRequest), "09 01");
    // A whole piece fits the request buffer; no room gives nothing.
    EXPECT_GT(
        encoded([](auto o) { return EncodeWriteFileRequest(o, 1 << 20, Octets(kMaxFileChunk)); }).size(), 0u);
    Octets small(10);
    // The read-info request is 24 octets, so a 10-octet buffer yields 0.
    EXPECT_EQ(EncodeReadInfoRequest(small, 1234), 0u);
}

TEST(BacnetServices, InfoAckReadWholeAndEveryShorterPrefixRefused) {
    const Octets ack = hexBytes(kInfoAck);
    // Each spoilt variant below starts from a fresh copy of the golden ack, so it differs from it
    // in one octet only.
    Octets copy = ack;
    EQUIPINFO info;
    EXPECT_EQ(DecodeInfoAck(copy, info, 260), QString());
    EXPECT_EQ(info.model, u"ABC");
    EXPECT_EQ(info.firmware, u"1");
    EXPECT_EQ(info.location, QString());
    EXPECT_EQ(info.equipId, 65537u);
    EXPECT_EQ(info.dataVersion, 4464);
    EXPECT_EQ(info.extra, 9u);
    // Every shorter prefix, down to the empty one, must give non-empty error text; none may decode
    // as a complete ack.
    for (std::size_t n = 0; n < ack.size(); ++n) {
        Octets prefix(ack.begin(), ack.begin() + static_cast<std::ptrdiff_t>(n));
        EQUIPINFO partial;
        EXPECT_FALSE(DecodeInfoAck(prefix, partial, 260).isEmpty()) << n;
    }
    copy = ack;
    // The device's vendor must equal the one passed in; 261 against an ack from vendor 260 is
    // refused.
    EXPECT_EQ(DecodeInfoAck(copy, info, 261), u"Invalid vendor ID");
    copy = ack;
    copy[0] = 0x1C;  // context 1 in place of 0
    EXPECT_EQ(DecodeInfoAck(copy, info, 260), u"Invalid ObjectID");
    copy = ack;
    copy[5] = 0x2E;  // opening tag 2 in place of 1
    EXPECT_EQ(DecodeInfoAck(copy, info, 260), u"BACnet decode error");
}

TEST(BacnetServices, PropertyValuesOfEachType) {
    const struct {
        const char* octets;
        std::size_t consumed;
        BacnetPropertyValue::Kind kind;
    } cases[] = {
        {"29 38 4E A4 7C 0C 05 04 4F", 9, BacnetPropertyValue::Kind::Date},
        {"29 39 4E B4 0E 1E 0F 32 4F", 9, BacnetPropertyValue::Kind::Time},
        {"29 78 4E 22 01 04 4F", 7, BacnetPropertyValue::Kind::Unsigned},
        {"29 46 4E 72 00 41 4F", 7, BacnetPropertyValue::Kind::Text},
        {"29 46 39 00 4E 21 01 4F", 0, BacnetPropertyValue::Kind::None},  // an array index
        {"29 46 5E 91 02 91 20 5F", 0, BacnetPropertyValue::Kind::None},  // an access error
        {"29 46 4E 91 02 4F", 0, BacnetPropertyValue::Kind::None},        // an enumeration
        {"29 46 4E 21 01 5F", 0, BacnetPropertyValue::Kind::None},        // the wrong closing tag
    };
    // The consumed count is the whole property, from its identifier to the closing tag 4F; 0 marks
    // a failure and must coincide with failed. An array index, an error result, an enumeration and
    // a mismatched closing tag are all refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.octets);
        Octets in = hexBytes(c.octets);
        BacnetPropertyValue value;
        EXPECT_EQ(DecodeProperty(in, value), c.consumed);
        EXPECT_EQ(value.failed, c.consumed == 0);
        if (c.consumed != 0) {
            EXPECT_EQ(value.kind, c.kind);
        }
    }
}

TEST(BacnetServices, ReadFileAckMustMatchTheRequest) {
    const Octets data = countingOctets(4);
    const struct {
        const char* octets;
        int offset;
        int count;
        bool accepted;
    } cases[] = {
        {"10 0E 32 01 00 64 00 01 02 03 0F", 256, 4, true},
        {"11 0E 32 FF 00 64 00 01 02 03 0F", 256, 4, true},  // -256
        {"10 0E 32 01 01 64 00 01 02 03 0F", 256, 4, false},
        {"10 0E 32 01 00 63 00 01 02 0F", 256, 4, false},
        {"10 0E 32 01 00 64 00 01 02 03", 256, 4, false},
        {"10 0E 32 01 00 65 00 01 02 03 0F", 256, 4, false},  // longer than the reply
        {"10 0E 34 80 00 00 00 64 00 01 02 03 0F", 0, 4, false},
    };
    // Each refused case breaks one thing: an offset of 257, an octet string shorter than the
    // count, a missing closing tag, a declared length past the reply's end, or a different offset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.octets);
        const Octets ack = hexBytes(c.octets);
        const auto octets = DecodeReadFileAck(ack, c.offset, c.count);
        EXPECT_EQ(octets.has_value(), c.accepted);
        if (octets) {
            EXPECT_EQ(Octets(octets->begin(), octets->end()), data);
        }
    }
    // The write ack carries the offset under context tag 0. A wrong tag number or a value cut
    // short is refused.
    EXPECT_TRUE(DecodeWriteFileAck(hexBytes("0A 01 00"), 256));
    EXPECT_TRUE(DecodeWriteFileAck(hexBytes("0A FF 00"), 256));
    EXPECT_FALSE(DecodeWriteFileAck(hexBytes("0A 01"), 256));
    EXPECT_FALSE(DecodeWriteFileAck(hexBytes("1A 01 00"), 256));
}

TEST(BacnetServices, ClockConversions) {
    const auto thursday = *platform::tryEncodeDateTime({2024, 12, 5}, {14, 30, 15, 999});
    const auto clock = DateTimeToClock(thursday);
    ASSERT_TRUE(clock);
    Octets out(12);
    out.resize(EncodeTimeSynchronization(out, clock->first, clock->second));
    // The date is year-1900 (0xA4 = 124), month 12, day 5 and weekday 4 (Thursday), followed by
    // hour 14, minute 30, second 15 and hundredths.
    EXPECT_EQ(hexText(out), "A4 7C 0C 05 04 B4 0E 1E 0F 00");
    for (int day = 1; day <= 7; ++day)  // 2 to 8 December 2024: Monday to Sunday
        EXPECT_EQ(DateTimeToClock(*platform::tryEncodeDate({2024, 12, day + 1}))->first.weekday, day);
    EXPECT_EQ(DateTimeToClock(*platform::tryEncodeDate({1900, 1, 1}))->first.weekday, 1);
    // The year travels in one octet counted from 1900, so only 1900 to 2154 convert; one day
    // outside either end gives nothing.
    EXPECT_TRUE(DateTimeToClock(*platform::tryEncodeDate({2154, 12, 31})));
    EXPECT_FALSE(DateTimeToClock(*platform::tryEncodeDate({2155, 1, 1})));
    EXPECT_FALSE(DateTimeToClock(*platform::tryEncodeDate({1899, 12, 31})));

    Octets ack = hexBytes("0C 02 00 04 D2 1E 29 38 4E A4 7C 0C 05 04 4F 29 39 4E B4 0E 1E 0F 32 4F 1F");
    ClockAck read = DecodeClockAck(ack);
    ASSERT_TRUE(read.value);
    EXPECT_EQ(*read.value, *platform::tryEncodeDateTime({2024, 12, 5}, {14, 30, 15, 0}));
    // The results in the other order, or a result that cannot be read.
    ack = hexBytes("0C 02 00 04 D2 1E 29 39 4E B4 0E 1E 0F 32 4F 29 38 4E A4 7C 0C 05 04 4F 1F");
    read = DecodeClockAck(ack);
    // Results in the wrong order give no value, but they are not a decode error; only the cut ack
    // below is.
    EXPECT_FALSE(read.value);
    EXPECT_FALSE(read.decodeError);
    ack = hexBytes("0C 02 00 04 D2 1E 29 38 4E A4 7C 0C 05 04 4F 29 39 4E B4 0E 1E 0F");
    read = DecodeClockAck(ack);
    EXPECT_FALSE(read.value);
    EXPECT_TRUE(read.decodeError);
}

TEST(VelnorConfigBlock, LayoutAndInterfaceText) {
    VelnorConfig c;
    c.timeoutMs = 300;
    c.udpPort = 0xBAC1;
    c.retries = 5;
    c.SetInterfaceText(QStringLiteral("192.168.1.20"));
    const auto bytes = c.toBytes();
    // The block is little-endian: timeout 300 as 2C 01 00 00, port as C1 BA, retries 05 and a pad
    // octet, then UTF-16LE text from offset 8.
    EXPECT_EQ(hexText(std::span(bytes).first(12)), "2C 01 00 00 C1 BA 05 00 31 00 39 00");
    EXPECT_EQ(VelnorConfig::fromBytes(bytes), c);
    // The text area is 64 units of 2 octets from offset 8, so a whole block is 136 octets and 135
    // is refused.
    EXPECT_FALSE(VelnorConfig::fromBytes(std::span(bytes).first(135)));

    // A stored block whose text has no end is read as its 64 units and no further.
    auto full = bytes;
    for (std::size_t i = 8; i < full.size(); i += 2) {
        full[i] = 'x';
        full[i + 1] = 0;
    }
    EXPECT_EQ(VelnorConfig::fromBytes(full)->InterfaceText(), QString(64, u'x'));

    // Cut to 63 units, never inside a surrogate pair.
    c.SetInterfaceText(QString(62, u'1') + QString::fromUtf16(u"\U0001F600"));
    EXPECT_EQ(c.InterfaceText(), QString(62, u'1'));
    c.SetInterfaceText(QString());
    EXPECT_EQ(c.InterfaceText(), QString());
}
