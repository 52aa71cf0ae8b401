// An independent check of the codec: frames built with it are dissected by tshark, and frames
// that tshark dissects are read with it; both must agree on the values. Skipped where tshark is
// not installed. tshark only reads a capture file that the test writes; it never captures.
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <algorithm>

#include "plugins/bacnet/BacnetAddress.h"
#include "plugins/bacnet/BacnetEncoding.h"
#include "tests/bacnet/BacnetIpTestSupport.h"
#include "tests/bacnet/HexBytes.h"
#include "tests/sim/BacnetDeviceSim.h"
#include "tests/sim/BacnetRouterSim.h"
#include "tests/support/TsharkCapture.h"

namespace {

using Octets = std::vector<std::uint8_t>;

// One dissected frame: the items tshark showed for BVLC, NPDU and APDU, in order.
struct Dissection {
    // name is the PDML field name, show is its displayed value and size is the octet length tshark
    // gives the field.
    struct Item {
        std::string name;  // empty for an item shown only as text
        std::string show;
        int size = 0;
    };
    std::vector<Item> items;
    // Set when tshark added a malformed-packet protocol or an expert-info item, which happens when
    // the dissector could not read the frame cleanly.
    bool malformed = false;

    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& i : items)
            if (i.name == name) out.push_back(i.show);
        return out;
    }
    // A field must occur exactly once. Otherwise the result is a text such as "0 items named
    // bacnet.dnet", so a failed comparison shows the count.
    std::string value(const std::string& name) const {
        const auto all = values(name);
        return all.size() == 1 ? all.front() : std::to_string(all.size()) + " items named " + name;
    }
    // Only nameless items are searched, because tshark shows many decoded values only as text.
    const Item* text(const std::string& start) const {
        for (const auto& i : items)
            if (i.name.empty() && i.show.starts_with(start)) return &i;
        return nullptr;
    }
    // The text of the first item that starts like it, for a readable failure.
    std::string shown(const std::string& start) const {
        const Item* i = text(start);
        return i == nullptr ? "nothing shown as " + start : i->show;
    }
};

// Walks the PDML stream and starts a new Dissection at each packet element. Fields are kept only
// inside the bvlc, bacnet and bacapp protocol elements, so IP and UDP fields never mix into the
// items.
std::vector<Dissection> parsePdml(const QByteArray& pdml) {
    std::vector<Dissection> packets;
    QXmlStreamReader xml(pdml);
    bool inBacnet = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            const auto attrs = xml.attributes();
            if (name == u"packet") {
                packets.emplace_back();
            } else if (name == u"proto") {
                const auto proto = attrs.value(QLatin1String("name"));
                // Entering any other protocol element clears the flag, and so does leaving any
                // protocol element (below).
                inBacnet = proto == u"bvlc" || proto == u"bacnet" || proto == u"bacapp";
                // A malformed protocol element marks the packet even though its fields are not
                // collected.
                if (proto == u"_ws.malformed" && !packets.empty()) packets.back().malformed = true;
            } else if (name == u"field" && inBacnet && !packets.empty()) {
                const std::string fieldName = attrs.value(QLatin1String("name")).toString().toStdString();
                if (fieldName == "_ws.malformed" || fieldName.starts_with("_ws.expert"))
                    packets.back().malformed = true;
                // Every BACnet field is kept in dissection order, including nameless ones, so that
                // value, values and text can all find it.
                packets.back().items.push_back({fieldName,
                                                attrs.value(QLatin1String("show")).toString().toStdString(),
                                                attrs.value(QLatin1String("size")).toInt()});
            }
        } else if (xml.isEndElement() && xml.name() == u"proto") {
            inBacnet = false;
        }
    }
    // An XML error is reported, but the packets read so far are still returned.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return packets;
}

// Datagrams from 127.0.0.1:47808 to itself, dissected with the whole tree shown.
std::vector<Dissection> dissect(const std::vector<Octets>& datagrams) {
    // The datagrams are written to a capture as UDP from port 47808 to itself, and tshark prints
    // the full tree as PDML.
    const auto run = test_support::runTshark(test_support::udpCapture(datagrams, 47808, 47808),
                                             {QStringLiteral("-T"), QStringLiteral("pdml")});
    EXPECT_TRUE(run.ok) << run.errors.toStdString();
    auto packets = parsePdml(run.output);
    EXPECT_EQ(packets.size(), datagrams.size());
    // Trims or pads to one Dissection per datagram, so callers can index by datagram. A missing
    // packet is empty and fails its value checks.
    packets.resize(datagrams.size());
    return packets;
}

// BVLC Original-Unicast-NPDU (or -Broadcast-NPDU) in front of fixed NPDU octets and an APDU.
Octets datagram(const std::string& npduHeader, const Octets& apdu, bool broadcast = false) {
    // These are the four BVLC octets; the last two hold the length and are filled in once the
    // whole datagram is assembled.
    Octets out = hexBytes(broadcast ? "81 0B 00 00" : "81 0A 00 00");
    const Octets npdu = hexBytes(npduHeader);
    out.insert(out.end(), npdu.begin(), npdu.end());
    out.insert(out.end(), apdu.begin(), apdu.end());
    // The big-endian length covers the whole datagram; for example, 4 BVLC octets, a 2-octet NPDU
    // header and a 3-octet APDU give 00 09.
    out[2] = static_cast<std::uint8_t>(out.size() >> 8);
    out[3] = static_cast<std::uint8_t>(out.size());
    return out;
}

// Appends what an encoder writes to an APDU under construction.
class Apdu {
public:
    explicit Apdu(const std::string& header) : octets_(hexBytes(header)) {}
    template <typename Encoder>
    Apdu& add(Encoder encode) {
        const std::size_t pos = octets_.size();
        // Each encoder gets ample scratch space and returns the count it wrote. Zero counts as a
        // failure, and the resize trims away the unused space.
        octets_.resize(pos + 70000);
        const std::size_t n = encode(std::span(octets_).subspan(pos));
        EXPECT_NE(n, 0u);
        octets_.resize(pos + n);
        return *this;
    }
    const Octets& octets() const { return octets_; }

private:
    Octets octets_;
};

using Out = std::span<std::uint8_t>;

class TsharkDissection : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips every test when no tshark executable is found.
        if (test_support::tsharkPath().isEmpty()) GTEST_SKIP() << "tshark is not installed";
    }
};

TEST_F(TsharkDissection, ReadPropertyMultipleRequest) {
    // The property identifiers include values that need one octet (120, 70) and two octets (65535,
    // 65533), so both encoded widths are checked against tshark.
    const Apdu apdu =
        Apdu("00 03 05 0E")
            .add([](Out o) { return EncodeCtxObjectId(o, 0, MakeObjectId(kBacnetObjectDevice, 1234)); })
            .add([](Out o) { return EncodeOpeningTag(o, 1); })
            .add([](Out o) { return EncodeCtxEnumerated(o, 0, 120); })
            .add([](Out o) { return EncodeCtxEnumerated(o, 0, 70); })
            .add([](Out o) { return EncodeCtxEnumerated(o, 0, 65535); })
            .add([](Out o) { return EncodeCtxEnumerated(o, 0, 65533); })
            .add([](Out o) { return EncodeClosingTag(o, 1); });
    const auto d = dissect({datagram("01 04", apdu.octets())}).front();
    EXPECT_FALSE(d.malformed);
    EXPECT_EQ(d.value("bacapp.invoke_id"), "5");
    EXPECT_EQ(d.value("bacapp.confirmed_service"), "14");
    EXPECT_EQ(d.value("bacapp.objectType"), "8");
    EXPECT_EQ(d.value("bacapp.instance_number"), "1234");
    EXPECT_EQ(d.values("bacapp.property_identifier"),
              (std::vector<std::string>{"120", "70", "65535", "65533"}));
}

TEST_F(TsharkDissection, WhoIsAndRoutedDestinations) {
    const Apdu whoIs = Apdu("10 08").add([](Out o) { return EncodeCtxUnsigned(o, 0, 0); }).add([](Out o) {
        return EncodeCtxUnsigned(o, 1, 4194302);
    });

    // NPDU: version, control with DNET, the destination as the address writes it, hop count.
    auto routedNpdu = [](const BacnetAddress& a) {
        Octets dest(BacnetAddress::kMaxEncodedSize);
        dest.resize(a.Encode(dest));
        return "01 24 " + hexText(dest) + " FF";
    };
    BacnetAddress global;
    global.SetGlobalBroadcast();
    BacnetAddress mstp;
    mstp.network = 5;
    mstp.macLen = 1;
    mstp.mac[0] = 0x0A;
    BacnetAddress bip;
    bip.SetBip(7, 0xC0A8000A, 47808);
    const Octets reinit =
        Apdu("00 03 07 14").add([](Out o) { return EncodeCtxEnumerated(o, 0, 1); }).octets();

    // The first datagram's destination is written by hand and the second is written by the
    // encoder; the loop below expects both to dissect alike.
    const auto d = dissect({
        datagram("01 20 FF FF 00 FF", whoIs.octets(), true),
        datagram(routedNpdu(global), whoIs.octets(), true),
        datagram(routedNpdu(mstp), reinit),
        datagram(routedNpdu(bip), reinit),
    });
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(d[i].malformed);
        EXPECT_EQ(d[i].value("bacnet.dnet"), "65535");
        EXPECT_EQ(d[i].value("bacnet.dlen"), "0");
        EXPECT_EQ(d[i].value("bacnet.hopc"), "255");
        EXPECT_EQ(d[i].value("bacapp.unconfirmed_service"), "8");
        EXPECT_EQ(d[i].value("bacapp.who_is.low_limit"), "0");
        EXPECT_EQ(d[i].value("bacapp.who_is.high_limit"), "4194302");
    }
    EXPECT_FALSE(d[2].malformed);
    EXPECT_EQ(d[2].value("bacnet.dnet"), "5");
    EXPECT_EQ(d[2].value("bacnet.dlen"), "1");
    // tshark shows the one-octet MAC 0x0A in decimal.
    EXPECT_EQ(d[2].value("bacnet.dadr_mstp"), "10");
    EXPECT_EQ(d[2].value("bacnet.hopc"), "255");
    EXPECT_EQ(d[2].value("bacapp.confirmed_service"), "20");
    EXPECT_TRUE(d[2].shown("reinitialized State Of Device:").ends_with("warmstart (1)"));
    EXPECT_FALSE(d[3].malformed);
    EXPECT_EQ(d[3].value("bacnet.dnet"), "7");
    EXPECT_EQ(d[3].value("bacnet.dlen"), "6");
    // A six-octet B/IP address is the IP followed by the port, and 47808 is 0xBAC0, hence ba:c0 at
    // the end.
    EXPECT_EQ(d[3].value("bacnet.dadr_eth"), "c0:a8:00:0a:ba:c0");
}

TEST_F(TsharkDissection, FileRequestsCarryTheirNumbers) {
    struct Read {
        std::int32_t start;
        std::uint32_t count;
    };
    // The values sit on both sides of the points where the minimal encoding grows by an octet. For
    // example, 255 fits one octet and 256 needs two, and -129 needs two octets as a signed value.
    const Read reads[] = {{0, 0},
                          {256, 128},
                          {-1, 255},
                          {-129, 256},
                          {8388608, 65536},
                          {INT32_MIN, 16777216},
                          {INT32_MAX, UINT32_MAX}};
    std::vector<Octets> frames;
    for (const auto& r : reads)
        frames.push_back(
            datagram("01 04", Apdu("00 03 05 06")
                                  .add([](Out o) { return EncodeAppObjectId(o, MakeObjectId(10, 0)); })
                                  .add([](Out o) { return EncodeOpeningTag(o, 0); })
                                  .add([&](Out o) { return EncodeAppSigned(o, r.start); })
                                  .add([&](Out o) { return EncodeAppUnsigned(o, r.count); })
                                  .add([](Out o) { return EncodeClosingTag(o, 0); })
                                  .octets()));
    // 300 octets is more than a single length octet can hold, so a longer length form is checked
    // too. It also gives a known pattern to find in tshark's text.
    const Octets data = countingOctets(300);
    frames.push_back(
        datagram("01 04", Apdu("00 03 06 07")
                              .add([](Out o) { return EncodeAppObjectId(o, MakeObjectId(10, 0)); })
                              .add([](Out o) { return EncodeOpeningTag(o, 0); })
                              .add([](Out o) { return EncodeAppSigned(o, 1000); })
                              .add([&](Out o) { return EncodeAppOctetString(o, data); })
                              .add([](Out o) { return EncodeClosingTag(o, 0); })
                              .octets()));
    // Indices 0 to size(reads)-1 are the read requests, and the last frame is the write.
    const auto d = dissect(frames);
    for (std::size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(d[i].malformed);
        EXPECT_EQ(d[i].value("bacapp.confirmed_service"), "6");
        EXPECT_EQ(d[i].value("bacapp.objectType"), "10");
        EXPECT_EQ(d[i].value("bacapp.instance_number"), "0");
        EXPECT_EQ(d[i].shown("File Start Position:"),
                  "File Start Position: (Signed) " + std::to_string(reads[i].start));
        EXPECT_EQ(d[i].shown("Requested Octet Count:"),
                  "Requested Octet Count: (Unsigned) " + std::to_string(reads[i].count));
    }
    const Dissection& write = d.back();
    EXPECT_FALSE(write.malformed);
    EXPECT_EQ(write.value("bacapp.confirmed_service"), "7");
    EXPECT_EQ(write.shown("File Start Position:"), "File Start Position: (Signed) 1000");
    const Dissection::Item* file = write.text("File Data:");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 300);  // tshark read the same length
    // tshark shows file data as lowercase hex with no separators.
    EXPECT_NE(file->show.find("000102030405060708090a0b0c0d0e0f"), std::string::npos);
}

TEST_F(TsharkDissection, DatesAndTimes) {
    // Each frame carries one application-tagged date and one application-tagged time. The
    // BacnetDate fields are day, month, year and weekday, where 4 is shown as Thursday.
    auto timeSync = [](const BacnetDate& date, const BacnetTime& time) {
        return datagram("01 00", Apdu("10 06")
                                     .add([&](Out o) { return EncodeAppDate(o, date); })
                                     .add([&](Out o) { return EncodeAppTime(o, time); })
                                     .octets());
    };
    const auto d = dissect({
        timeSync(BacnetDate{5, 12, 2024, 4}, BacnetTime{14, 30, 15, 0}),
        timeSync(BacnetDate{29, 2, 2000, 2}, BacnetTime{0, 0, 0, 50}),
        timeSync(BacnetDate{}, BacnetTime{}),
    });
    for (const auto& frame : d) {
        EXPECT_FALSE(frame.malformed);
        EXPECT_EQ(frame.value("bacapp.unconfirmed_service"), "6");
    }
    EXPECT_EQ(d[0].shown("Date:"), "Date: December 5, 2024, (Day of Week = Thursday)");
    EXPECT_EQ(d[0].shown("Time:"), "Time: 2:30:15.0 P.M. = 14:30:15.0");
    EXPECT_EQ(d[1].shown("Date:"), "Date: February 29, 2000, (Day of Week = Tuesday)");
    EXPECT_EQ(d[1].shown("Time:"), "Time: 0:00:00.50 A.M. = 00:00:00.50");
    EXPECT_EQ(d[2].shown("Date:"), "Date: any");
    EXPECT_EQ(d[2].shown("Time:"), "Time: any");
}

// Replies and announcements as devices send them, read by tshark and by the decoders.
TEST_F(TsharkDissection, DecodersReadWhatTsharkReads) {
    const Octets iAm =
        datagram("01 08 00 05 01 0A", hexBytes("10 00 C4 02 00 04 D2 22 01 E0 91 03 22 01 04"));
    const Octets rpmAck = datagram("01 00", hexBytes("30 0E 0E 0C 02 00 04 D2 1E"
                                                     " 29 78 4E 22 01 04 4F"
                                                     " 29 46 4E 75 09 00 56 65 6C 6E 6F 72 2D 58 4F"
                                                     " 29 2C 4E 71 00 4F"
                                                     " 29 38 4E A4 7C 0C 05 04 4F"
                                                     " 29 39 4E B4 0E 1E 0F 32 4F"
                                                     " 2A FF FF 4E 24 01 02 03 04 4F"
                                                     " 1F"));
    const Octets readAck = datagram("01 00", hexBytes("30 05 06 11 0E 32 FF 00 65 05 DE AD BE EF 01 0F"));
    const Octets writeAck = datagram("01 00", hexBytes("30 05 07 0A FF 00"));
    const auto d = dissect({iAm, rpmAck, readAck, writeAck});
    for (const auto& frame : d)
        EXPECT_FALSE(frame.malformed);

    {
        SCOPED_TRACE("I-Am from network 5");
        BacnetAddress source;
        // Skips the four BVLC octets. The source address starts after the NPDU's first two octets
        // and is expected to take 4 octets.
        const std::span<const std::uint8_t> npdu = std::span(iAm).subspan(4);
        ASSERT_EQ(source.Decode(npdu.subspan(2)), 4u);
        EXPECT_EQ(std::to_string(source.network), d[0].value("bacnet.snet"));
        EXPECT_EQ(std::to_string(source.macLen), d[0].value("bacnet.slen"));
        EXPECT_EQ(std::to_string(source.mac[0]), d[0].value("bacnet.sadr_mstp"));

        // Skips the 6-octet NPDU header (2 octets plus the 4-octet source) and 2 APDU header
        // octets to reach the I-Am parameters.
        std::span<const std::uint8_t> in = npdu.subspan(6 + 2);
        std::uint32_t objectId = 0, maxApdu = 0, segmentation = 0, vendor = 0;
        in = in.subspan(DecodeAppObjectId(in, objectId));
        in = in.subspan(DecodeAppUnsigned(in, maxApdu));
        in = in.subspan(DecodeAppEnumerated(in, segmentation));
        // The last decode must consume exactly what is left, so no trailing octets go unread.
        ASSERT_EQ(DecodeAppUnsigned(in, vendor), in.size());
        EXPECT_EQ(std::to_string(ObjectIdType(objectId)), d[0].value("bacapp.objectType"));
        EXPECT_EQ(std::to_string(ObjectIdInstance(objectId)), d[0].value("bacapp.instance_number"));
        // The misspelling "ADPU" is tshark's own label and must match it.
        EXPECT_EQ(d[0].shown("Maximum ADPU Length Accepted:"),
                  "Maximum ADPU Length Accepted: (Unsigned) " + std::to_string(maxApdu));
        EXPECT_TRUE(
            d[0].shown("Segmentation Supported:").ends_with("(" + std::to_string(segmentation) + ")"));
        EXPECT_EQ(std::to_string(vendor), d[0].value("bacapp.vendor_identifier"));
    }
    {
        SCOPED_TRACE("ReadPropertyMultiple acknowledgement");
        // The APDU begins after 4 BVLC and 2 NPDU octets, and its 3-octet header is skipped below.
        Octets apdu(rpmAck.begin() + 6, rpmAck.end());
        std::span<std::uint8_t> in = std::span(apdu).subspan(3);
        std::uint32_t objectId = 0;
        in = in.subspan(DecodeCtxObjectId(in, 0, objectId));
        EXPECT_EQ(std::to_string(ObjectIdInstance(objectId)), d[1].value("bacapp.instance_number"));
        ASSERT_TRUE(IsOpeningTag(in, 1));
        in = in.subspan(1);
        std::vector<std::string> properties, values;
        // Each result holds a context-tagged property identifier, an opening tag 4, one
        // application value and a closing tag 4. Each decoder returns 0 when the tag does not
        // match, so the first that accepts the value wins.
        while (!IsClosingTag(in, 1)) {
            std::uint32_t property = 0;
            const std::size_t n = DecodeCtxUnsigned(in, 2, property);
            ASSERT_NE(n, 0u);
            ASSERT_TRUE(IsOpeningTag(in.subspan(n), 4));
            in = in.subspan(n + 1);
            properties.push_back(std::to_string(property));
            std::uint32_t number = 0;
            std::uint8_t charSet = 0;
            std::string_view text;
            BacnetDate date;
            BacnetTime time;
            std::size_t used = 0;
            if ((used = DecodeAppUnsigned(in, number)) != 0)
                values.push_back("(Unsigned) " + std::to_string(number));
            else if ((used = DecodeAppCharString(in, charSet, text)) != 0)
                values.push_back("UTF-8 '" + std::string(text) + "'");
            else if ((used = DecodeAppDate(in, date)) != 0)
                values.push_back(std::to_string(date.year) + "-" + std::to_string(date.month) + "-" +
                                 std::to_string(date.day) + " " + std::to_string(date.weekday));
            else if ((used = DecodeAppTime(in, time)) != 0)
                values.push_back(std::to_string(time.hour) + ":" + std::to_string(time.minute) + ":" +
                                 std::to_string(time.second) + "." + std::to_string(time.hundredths));
            ASSERT_NE(used, 0u);
            ASSERT_TRUE(IsClosingTag(in.subspan(used), 4));
            in = in.subspan(used + 1);
        }
        // Only the closing tag 1 of the result list should remain.
        EXPECT_EQ(in.size(), 1u);
        // tshark names each property twice: the identifier item and its value inside it.
        std::vector<std::string> shownProperties;
        // Collapses consecutive duplicates so that each property is counted once.
        for (const auto& p : d[1].values("bacapp.property_identifier"))
            if (shownProperties.empty() || shownProperties.back() != p) shownProperties.push_back(p);
        EXPECT_EQ(properties, shownProperties);
        EXPECT_EQ(values, (std::vector<std::string>{"(Unsigned) 260", "UTF-8 'Velnor-X'", "UTF-8 ''",
                                                    "2024-12-5 4", "14:30:15.50", "(Unsigned) 16909060"}));
        EXPECT_EQ(d[1].shown("vendor-identifier:"), "vendor-identifier: (Unsigned) 260");
        EXPECT_EQ(d[1].shown("model-name:"), "model-name: UTF-8 'Velnor-X'");
        EXPECT_EQ(d[1].shown("firmware-revision:"), "firmware-revision: UTF-8 ''");
        EXPECT_EQ(d[1].shown("local-date:"), "local-date: December 5, 2024, (Day of Week = Thursday)");
        EXPECT_EQ(d[1].shown("local-time:"), "local-time: 2:30:15.50 P.M. = 14:30:15.50");
        // An unknown property is shown by its number as a proprietary value.
        EXPECT_EQ(d[1].shown("(65535)"), "(65535) Vendor Proprietary Value: (Unsigned) 16909060");
    }
    {
        SCOPED_TRACE("AtomicReadFile acknowledgement");
        const std::span<const std::uint8_t> apdu = std::span(readAck).subspan(6);
        std::span<const std::uint8_t> in = apdu.subspan(3);
        bool endOfFile = false;
        std::int32_t start = 0;
        std::span<const std::uint8_t> data;
        in = in.subspan(DecodeAppBoolean(in, endOfFile));
        ASSERT_TRUE(IsOpeningTag(in, 0));
        in = in.subspan(1);
        in = in.subspan(DecodeAppSigned(in, start));
        in = in.subspan(DecodeAppOctetString(in, data));
        EXPECT_TRUE(IsClosingTag(in, 0));
        EXPECT_EQ(d[2].shown("End Of File:"), endOfFile ? "End Of File: TRUE" : "End Of File: FALSE");
        EXPECT_EQ(d[2].shown("File Start Position:"),
                  "File Start Position: (Signed) " + std::to_string(start));
        std::string hex = hexText(data);
        std::erase(hex, ' ');
        // Digits are below 'A', so only the letters A to F are shifted to lowercase, which matches
        // tshark's form.
        std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'A' ? c + 32 : c; });
        EXPECT_EQ(d[2].shown("File Data:"), "File Data:  " + hex);
    }
    {
        SCOPED_TRACE("AtomicWriteFile acknowledgement");
        std::int32_t start = 0;
        // 9 = 4 BVLC + 2 NPDU + 3 APDU header octets. The context-tagged start position must take
        // all 3 octets that remain.
        ASSERT_EQ(DecodeCtxSigned(std::span(writeAck).subspan(9), 0, start), 3u);
        EXPECT_EQ(d[3].shown("File Start Position:"),
                  "File Start Position: (Signed) " + std::to_string(start));
    }
}

// What the datagram layer puts on the wire, as the simulators received it.
class TsharkLayerFrames : public BacnetIpFixture {
protected:
    void SetUp() override {
        // The skip comes before the base SetUp, so nothing from the fixture is started when tshark
        // is missing.
        if (test_support::tsharkPath().isEmpty()) GTEST_SKIP() << "tshark is not installed";
        BacnetIpFixture::SetUp();
    }
};

TEST_F(TsharkLayerFrames, SearchWhoIsRoutedRequestAndWhoIsRouter) {
    sim::BacnetSimDevice behind(identity(77));
    sim::BacnetRouterSim router({{5, {0x0A}, &behind}}, simAddress(0x7F000003));
    ASSERT_TRUE(layer.SendWhoIsRange(0, 4194302));
    BipNode found;
    ASSERT_TRUE(layer.ResolveRouter(5, found));
    Octets warm = {0x09, 0x01};
    BacnetPacket data(warm);
    std::unique_ptr<BacnetPacket> reply;
    // The request must first resolve the binding of device 77, which adds a Who-Is frame before
    // the request itself.
    ASSERT_TRUE(layer.ConfirmedRequest(77, 20, &data, reply)) << lastError.get().toStdString();
    // The search's Who-Is, Who-Is-Router-To-Network, the binding's Who-Is, the request.
    const auto frames = router.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].octets.size(), 18u);
    // The binding's Who-Is (frames[2]) is left out of the dissection.
    const auto d = dissect({frames[0].octets, frames[1].octets, frames[3].octets});
    for (const auto& frame : d)
        EXPECT_FALSE(frame.malformed);

    // As in datagram, 0x0b marks the broadcast form and 0x0a the unicast form.
    EXPECT_EQ(d[0].value("bvlc.function"), "0x0b");
    EXPECT_EQ(d[0].value("bacnet.dnet"), "65535");
    EXPECT_EQ(d[0].value("bacnet.dlen"), "0");
    EXPECT_EQ(d[0].value("bacnet.hopc"), "255");
    EXPECT_EQ(d[0].value("bacapp.unconfirmed_service"), "8");
    EXPECT_EQ(d[0].value("bacapp.who_is.low_limit"), "0");
    EXPECT_EQ(d[0].value("bacapp.who_is.high_limit"), "4194302");

    EXPECT_EQ(d[1].value("bvlc.function"), "0x0b");
    EXPECT_EQ(d[1].value("bacnet.control"), "0x80");
    EXPECT_EQ(d[1].value("bacnet.mesgtyp"), "0x00");
    EXPECT_EQ(d[1].value("bacnet.dnet"), "5");

    EXPECT_EQ(d[2].value("bvlc.function"), "0x0a");
    EXPECT_EQ(d[2].value("bacnet.control"), "0x24");
    EXPECT_EQ(d[2].value("bacnet.dnet"), "5");
    EXPECT_EQ(d[2].value("bacnet.dlen"), "1");
    EXPECT_EQ(d[2].value("bacnet.dadr_mstp"), "10");
    EXPECT_EQ(d[2].value("bacnet.hopc"), "255");
    EXPECT_EQ(d[2].value("bacapp.max_adpu_size"), "3");
    // This is the first confirmed request on the layer, and its invoke id is expected to be 0.
    EXPECT_EQ(d[2].value("bacapp.invoke_id"), "0");
    EXPECT_EQ(d[2].value("bacapp.confirmed_service"), "20");
    EXPECT_TRUE(d[2].shown("reinitialized State Of Device:").ends_with("warmstart (1)"));
    // The BVLC length field, read big-endian, must equal the size of each datagram.
    for (const auto* f : {&frames[0], &frames[1], &frames[3]})
        EXPECT_EQ((f->octets[2] << 8) | f->octets[3], static_cast<int>(f->octets.size()));
}

// The simulator's answers, read by tshark: its byte layouts are its own, so they are checked too.
TEST_F(TsharkLayerFrames, SimulatorAnswersAreWellFormed) {
    sim::BacnetSimIdentity id = identity(1234);
    // A 128-octet counting file, so a read's data can be checked by size and the octets around a
    // write by value.
    id.file = countingOctets(128);
    sim::BacnetSimDevice device(id);
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    auto ask = [&](std::uint8_t service, const std::string& data) {
        Octets octets = hexBytes(data);
        BacnetPacket chain(octets);
        std::unique_ptr<BacnetPacket> reply;
        EXPECT_TRUE(layer.ConfirmedRequest(1234, service, &chain, reply)) << lastError.get().toStdString();
        // The reply APDU is wrapped in a plain NPDU so tshark can dissect it. A missing reply
        // yields an empty datagram, and the request's EXPECT has already failed.
        return reply ? datagram("01 00", Octets(reply->data, reply->data + reply->length)) : Octets{};
    };
    const auto d = dissect({
        ask(14, "0C 02 00 04 D2 1E 09 78 09 46 09 2C 09 3A 0A FF FF 0A FF FE 0A FF FD 09 38 09 39 09 4B 1F"),
        ask(6, "C4 02 80 00 00 0E 32 00 40 21 20 0F"),
        ask(6, "C4 02 80 00 00 0E 31 70 21 40 0F"),
        ask(7, "C4 02 80 00 00 0E 31 10 64 DE AD BE EF 0F"),
    });
    for (const auto& frame : d)
        EXPECT_FALSE(frame.malformed);
    std::vector<std::string> shownProperties;
    for (const auto& p : d[0].values("bacapp.property_identifier"))
        if (shownProperties.empty() || shownProperties.back() != p) shownProperties.push_back(p);
    EXPECT_EQ(shownProperties, (std::vector<std::string>{"120", "70", "44", "58", "65535", "65534", "65533",
                                                         "56", "57", "75"}));
    EXPECT_EQ(d[0].shown("model-name:"), "model-name: UTF-8 'Controlador de exemplo'");
    EXPECT_EQ(d[0].shown("local-date:"), "local-date: December 5, 2024, (Day of Week = Thursday)");
    // object-identifier is not one the simulator knows: a property access error, property unknown.
    EXPECT_EQ(d[0].value("bacapp.error_class"), "2");
    EXPECT_EQ(d[0].value("bacapp.error_code"), "32");

    EXPECT_EQ(d[1].shown("End Of File:"), "End Of File: FALSE");
    EXPECT_EQ(d[1].shown("File Start Position:"), "File Start Position: (Signed) 64");
    ASSERT_NE(d[1].text("File Data:"), nullptr);
    EXPECT_EQ(d[1].text("File Data:")->size, 32);
    // Past the end, the rest of the file and the end-of-file flag.
    EXPECT_EQ(d[2].shown("End Of File:"), "End Of File: TRUE");
    ASSERT_NE(d[2].text("File Data:"), nullptr);
    EXPECT_EQ(d[2].text("File Data:")->size, 16);
    EXPECT_EQ(d[3].shown("File Start Position:"), "File Start Position: (Signed) 16");
    const Octets file = device.Identity().file;
    // The octets at 15 (0x0F) and 20 (0x14) still hold their counting values, so the write changed
    // exactly the four octets from 16 to 19.
    EXPECT_EQ(Octets(file.begin() + 15, file.begin() + 21), hexBytes("0F DE AD BE EF 14"));
}

}  // namespace
