/*
 * Tests the BACnet application-tagged and context-tagged encoders and decoders against golden
 * octet vectors, and also runs prefix and short-input sweeps. Each decoder is wrapped as a
 * DecodeFn that renders the decoded out value as text, starting from a seed no vector decodes to.
 * The text left after decoding empty input, untouched(name), therefore marks a refusal that wrote
 * nothing. decodeCases feeds the golden, prefix and sweep decode tests. encodeCases feeds the
 * golden, no-room and round-trip encode tests, which reuse the same decoders by name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plugins/bacnet/BacnetEncoding.h"
#include "tests/bacnet/HexBytes.h"

namespace {

using Octets = std::vector<std::uint8_t>;

// The weekday follows the slash, so BacnetDate{5, 12, 2024, 4} renders as "2024-12-5/4". The
// fields are printed as plain numbers, so an unspecified 255 shows as 255.
std::string dateText(const BacnetDate& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + "/" +
           std::to_string(d.weekday);
}

// Fields are printed without zero padding, so hundredths 50 gives ".50" but 0 gives ".0", as in
// "0:0:0.0".
std::string timeText(const BacnetTime& t) {
    return std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "." +
           std::to_string(t.hundredths);
}

// Each decoder starts from an out value no golden vector decodes to, so a decoder that fails
// and still writes shows up.
using DecodeFn = std::function<std::size_t(std::span<std::uint8_t>, std::string&)>;

// Built once and holds only application decoders plus TagHeader; the context decoders need a tag
// and are built by contextDecoder instead.
const std::map<std::string, DecodeFn>& decoders() {
    static const std::map<std::string, DecodeFn> all = {
        {"AppBoolean",
         [](std::span<std::uint8_t> in, std::string& out) {
             // A bool has no spare value to act as a seed, so the decoder runs from both false and
             // true. Different results mean neither was written, which renders as "untouched".
             bool v = false;
             bool other = true;
             const std::size_t n = DecodeAppBoolean(in, v);
             DecodeAppBoolean(in, other);  // both starting values must come out alike
             out = v != other ? "untouched" : (v ? "true" : "false");
             return n;
         }},
        {"AppUnsigned",
         [](std::span<std::uint8_t> in, std::string& out) {
             std::uint32_t v = 0xDEADBEEF;
             const std::size_t n = DecodeAppUnsigned(in, v);
             out = std::to_string(v);
             return n;
         }},
        {"AppSigned",
         [](std::span<std::uint8_t> in, std::string& out) {
             std::int32_t v = -0x21524111;
             const std::size_t n = DecodeAppSigned(in, v);
             out = std::to_string(v);
             return n;
         }},
        {"AppEnumerated",
         [](std::span<std::uint8_t> in, std::string& out) {
             std::uint32_t v = 0xDEADBEEF;
             const std::size_t n = DecodeAppEnumerated(in, v);
             out = std::to_string(v);
             return n;
         }},
        {"AppObjectId",
         [](std::span<std::uint8_t> in, std::string& out) {
             std::uint32_t v = 0xDEADBEEF;
             const std::size_t n = DecodeAppObjectId(in, v);
             out = std::to_string(ObjectIdType(v)) + "," + std::to_string(ObjectIdInstance(v));
             return n;
         }},
        {"AppDate",
         [](std::span<std::uint8_t> in, std::string& out) {
             BacnetDate v{9, 9, 9999, 9};
             const std::size_t n = DecodeAppDate(in, v);
             out = dateText(v);
             return n;
         }},
        {"AppTime",
         [](std::span<std::uint8_t> in, std::string& out) {
             BacnetTime v{99, 99, 99, 99};
             const std::size_t n = DecodeAppTime(in, v);
             out = timeText(v);
             return n;
         }},
        {"AppOctetString",
         [](std::span<std::uint8_t> in, std::string& out) {
             // The seed points at static storage outside any input, so a successful decode must
             // point the span back inside the input.
             static const std::uint8_t kMark[] = {0xEE};
             std::span<const std::uint8_t> v(kMark);
             const std::size_t n = DecodeAppOctetString(in, v);
             // The octets are viewed in place, never copied.
             if (n != 0 && !v.empty() &&
                 (v.data() < in.data() || v.data() + v.size() > in.data() + in.size()))
                 out = "outside the input";
             else
                 out = "[" + hexText(v) + "]";
             return n;
         }},
        {"AppCharString",
         [](std::span<std::uint8_t> in, std::string& out) {
             // Both out values are seeded, so a refused decode leaves the text "99:untouched".
             std::uint8_t charSet = 99;
             std::string_view text = "untouched";
             const std::size_t n = DecodeAppCharString(in, charSet, text);
             out = std::to_string(charSet) + ":" + std::string(text);
             return n;
         }},
        {"TagHeader",
         [](std::span<std::uint8_t> in, std::string& out) {
             std::uint8_t tag = 99;
             std::uint32_t length = 0xDEADBEEF;
             const std::size_t n = DecodeTagHeader(in, tag, length);
             out = "tag " + std::to_string(tag) + " length " + std::to_string(length);
             return n;
         }},
    };
    return all;
}

// The context decoders take a tag number: "Ctx<kind><tag>".
DecodeFn contextDecoder(const std::string& name) {
    // For "CtxUnsigned15" this gives kind "CtxUnsigned" and tag 15. A name with no digits leaves
    // nothing for stoi, which throws.
    const std::string kind = name.substr(0, name.find_first_of("0123456789"));
    // The tag is cast to 8 bits, so "CtxUnsigned200" gives tag 200, as the encode cases need.
    const auto tag = static_cast<std::uint8_t>(std::stoi(name.substr(kind.size())));
    if (kind == "CtxUnsigned")
        return [tag](std::span<std::uint8_t> in, std::string& out) {
            std::uint32_t v = 0xDEADBEEF;
            const std::size_t n = DecodeCtxUnsigned(in, tag, v);
            out = std::to_string(v);
            return n;
        };
    if (kind == "CtxSigned")
        return [tag](std::span<std::uint8_t> in, std::string& out) {
            std::int32_t v = -0x21524111;
            const std::size_t n = DecodeCtxSigned(in, tag, v);
            out = std::to_string(v);
            return n;
        };
    // Any other kind, CtxObjectId included, falls through to the object-identifier decoder.
    return [tag](std::span<std::uint8_t> in, std::string& out) {
        std::uint32_t v = 0xDEADBEEF;
        const std::size_t n = DecodeCtxObjectId(in, tag, v);
        out = std::to_string(ObjectIdType(v)) + "," + std::to_string(ObjectIdInstance(v));
        return n;
    };
}

DecodeFn decoder(const std::string& name) {
    if (name.starts_with("Ctx")) return contextDecoder(name);
    // at throws std::out_of_range for an unknown name, so a mistyped decoder name in a table fails
    // loudly.
    return decoders().at(name);
}

// Decodes from a heap copy of exactly these octets, so a read past them is caught.
std::size_t decode(const std::string& name, const Octets& input, std::string& value) {
    Octets copy(input);
    return decoder(name)(copy, value);
}

// Every decoder refuses empty input, since the prefix tests demand it, so this returns exactly the
// seed text that a refusal must leave behind.
std::string untouched(const std::string& name) {
    std::string value;
    decode(name, {}, value);
    return value;
}

struct DecodeCase {
    std::string decoder;
    std::string input;
    // In the BACnet tag octet, the high nibble is the tag number, bit 3 marks context class and
    // the low three bits give the length. So "22 01 00" is tag 2 with two value octets, 0x0100 =
    // 256. A length of 5 means a length octet follows: 254 takes two more octets and 255 takes
    // four, as in "65 FE 01 2C" giving 300. A date's year octet is added to 1900 (0x7C gives 2024)
    // unless it is FF.
    std::size_t consumed;  // 0: no match
    std::string value;     // ignored for no match: the out-arguments must stay as they were
};

const std::vector<DecodeCase>& decodeCases() {
    // Cases with consumed 0 cover a wrong tag, a wrong class, a length the kind does not allow, or
    // a declared length longer than the octets given. Trailing octets beyond a value, as in "24 FF
    // FF FF FF 99", are never consumed.
    static const std::vector<DecodeCase> cases = {
        {"AppBoolean", "10", 1, "false"},
        {"AppBoolean", "11", 1, "true"},
        {"AppBoolean", "12", 1, "true"},
        {"AppBoolean", "14", 1, "false"},
        {"AppBoolean", "18", 0, ""},
        {"AppBoolean", "21 01", 0, ""},

        {"AppUnsigned", "22 01 00", 3, "256"},
        {"AppUnsigned", "21 00", 2, "0"},
        {"AppUnsigned", "24 FF FF FF FF 99", 5, "4294967295"},
        {"AppUnsigned", "20", 0, ""},
        {"AppUnsigned", "25 05 01 02 03 04 05", 0, ""},
        {"AppUnsigned", "29 01", 0, ""},
        {"AppUnsigned", "31 01", 0, ""},

        {"AppSigned", "31 FF", 2, "-1"},
        {"AppSigned", "33 FF FF FE", 4, "-2"},
        {"AppSigned", "32 00 80", 3, "128"},
        {"AppSigned", "32 FF 00", 3, "-256"},
        {"AppSigned", "34 80 00 00 00", 5, "-2147483648"},
        {"AppSigned", "34 7F FF FF FF", 5, "2147483647"},
        {"AppSigned", "30", 0, ""},
        {"AppSigned", "35 01 01", 0, ""},

        {"AppEnumerated", "91 00", 2, "0"},
        {"AppEnumerated", "92 01 02", 3, "258"},
        {"AppEnumerated", "94 00 00 01 00", 5, "256"},
        {"AppEnumerated", "90", 0, ""},
        {"AppEnumerated", "95 01 07", 0, ""},
        {"AppEnumerated", "97 00 00 00 00 00 00 00", 0, ""},

        {"AppObjectId", "C4 02 00 04 D2", 5, "8,1234"},
        {"AppObjectId", "C4 02 80 00 00", 5, "10,0"},
        {"AppObjectId", "C3 02 00 04", 0, ""},
        {"AppObjectId", "0C 02 00 04 D2", 0, ""},

        {"AppDate", "A4 7C 0C 05 04", 5, "2024-12-5/4"},
        {"AppDate", "A4 FF 0C 05 04", 5, "255-12-5/4"},
        {"AppDate", "A4 FF FF FF FF", 5, "255-255-255/255"},
        {"AppDate", "A4 00 01 01 01", 5, "1900-1-1/1"},
        {"AppDate", "A4 FE 0C 1F FF", 5, "2154-12-31/255"},
        {"AppDate", "A5 04 7C 0C 05 04", 0, ""},
        {"AppTime", "B4 0E 1E 0F 32", 5, "14:30:15.50"},
        {"AppTime", "B4 FF FF FF FF", 5, "255:255:255.255"},
        {"AppTime", "B4 17 3B FF FF", 5, "23:59:255.255"},
        {"AppTime", "A4 0E 1E 0F 32", 0, ""},

        {"AppOctetString", "60", 1, "[]"},
        {"AppOctetString", "64 01 02 03 04", 5, "[01 02 03 04]"},
        {"AppOctetString", "65 05 01 02 03 04 05 FF", 7, "[01 02 03 04 05]"},
        {"AppOctetString", "65 FE 00 05 01 02 03 04 05", 9, "[01 02 03 04 05]"},
        {"AppOctetString", "65 FF 00 00 00 05 01 02 03 04 05", 11, "[01 02 03 04 05]"},
        {"AppOctetString", "66 01 02 03 04 05 06", 7, "[01 02 03 04 05 06]"},
        {"AppOctetString", "64 01 02 03", 0, ""},
        {"AppOctetString", "65 06 01 02 03 04 05", 0, ""},
        {"AppOctetString", "65 FF FF FF FF FF 00", 0, ""},
        {"AppOctetString", "65 FE FF FF 00", 0, ""},
        {"AppOctetString", "74 00 41 42 43", 0, ""},

        {"AppCharString", "71 00", 2, "0:"},
        {"AppCharString", "73 00 41 42", 4, "0:AB"},
        {"AppCharString", "75 06 00 68 65 6C 6C 6F", 8, "0:hello"},
        {"AppCharString", "72 04 E9", 3, "4:\xE9"},
        {"AppCharString", "70", 0, ""},
        {"AppCharString", "74 00 41 42", 0, ""},
        {"AppCharString", "65 01 00", 0, ""},

        {"TagHeader", "0E", 1, "tag 0 length 6"},
        {"TagHeader", "1F", 1, "tag 1 length 7"},
        {"TagHeader", "29 78", 1, "tag 2 length 1"},
        {"TagHeader", "C4 02 00 04 D2", 1, "tag 12 length 4"},
        {"TagHeader", "F9 0F 01", 2, "tag 15 length 1"},
        {"TagHeader", "FE 20", 2, "tag 32 length 6"},
        {"TagHeader", "65 80", 2, "tag 6 length 128"},
        {"TagHeader", "65 FD", 2, "tag 6 length 253"},
        {"TagHeader", "65 FE 01 2C", 4, "tag 6 length 300"},
        {"TagHeader", "65 FF 00 01 00 00", 6, "tag 6 length 65536"},
        {"TagHeader", "FD 20 FF FF FF FF FF", 7, "tag 32 length 4294967295"},
        {"TagHeader", "F8", 0, ""},
        {"TagHeader", "65", 0, ""},

        {"CtxUnsigned0", "09 78", 2, "120"},
        {"CtxUnsigned0", "0A FF FF", 3, "65535"},
        {"CtxUnsigned1", "1B 3F FF FE", 4, "4194302"},
        {"CtxUnsigned2", "2C 01 02 03 04", 5, "16909060"},
        {"CtxUnsigned15", "F9 0F 01", 3, "1"},
        {"CtxUnsigned2", "21 05", 2, "5"},  // the class bit is not tested
        {"CtxUnsigned0", "19 78", 0, ""},
        {"CtxUnsigned0", "08", 0, ""},
        {"CtxUnsigned0", "0D 05 01 02 03 04 05", 0, ""},
        {"CtxUnsigned0", "0E", 0, ""},
        {"CtxUnsigned15", "F9 0E 01", 0, ""},
        {"CtxSigned0", "09 FF", 2, "-1"},
        {"CtxSigned0", "0A FF 00", 3, "-256"},
        {"CtxSigned0", "0B 01 00 00", 4, "65536"},
        {"CtxSigned0", "0C 80 00 00 00", 5, "-2147483648"},
        {"CtxSigned1", "09 FF", 0, ""},
        {"CtxObjectId0", "0C 02 00 04 D2", 5, "8,1234"},
        {"CtxObjectId0", "0B 02 00 04", 0, ""},
        {"CtxObjectId0", "0D 05 02 00 04 D2 00", 0, ""},
        {"CtxObjectId1", "0C 02 00 04 D2", 0, ""},
    };
    return cases;
}

// When a case expects refusal, the value must equal the refusal text, so a decoder that fails
// after writing part of its result is caught.
TEST(BacnetDecoding, GoldenVectors) {
    for (const auto& c : decodeCases()) {
        SCOPED_TRACE(c.decoder + " of " + c.input);
        std::string value;
        EXPECT_EQ(decode(c.decoder, hexBytes(c.input), value), c.consumed);
        EXPECT_EQ(value, c.consumed != 0 ? c.value : untouched(c.decoder));
    }
}

// Every strict prefix of a matching vector must be refused and must write nothing. For "22 01 00"
// that means lengths 0, 1 and 2.
TEST(BacnetDecoding, EveryShorterPrefixFails) {
    for (const auto& c : decodeCases()) {
        const Octets input = hexBytes(c.input);
        for (std::size_t len = 0; len < c.consumed; ++len) {
            SCOPED_TRACE(c.decoder + " of the first " + std::to_string(len) + " octets of " + c.input);
            std::string value;
            EXPECT_EQ(decode(c.decoder, Octets(input.begin(), input.begin() + len), value), 0u);
            EXPECT_EQ(value, untouched(c.decoder));
        }
    }
}

// Every first octet with short tails of 00 and FF octets, through every decoder: none reads past
// its input (the sanitizer watches), none claims more than it was given, and a refusal writes
// nothing.
TEST(BacnetDecoding, AnyShortInputIsReadSafely) {
    std::vector<std::string> names;
    for (const auto& [name, fn] : decoders())
        names.push_back(name);
    // The map has no context decoders, so four are added: tags 0 and 2, tag 1, and tag 15, which
    // uses the extended tag-number octet. Each decoder then sees 256 × 3 × 7 = 5376 inputs.
    for (const char* ctx : {"CtxUnsigned0", "CtxUnsigned15", "CtxSigned2", "CtxObjectId1"})
        names.push_back(ctx);
    for (const auto& name : names) {
        // Computed once per decoder rather than once per input, because the refusal text depends
        // only on the decoder.
        const std::string sentinel = untouched(name);
        for (int first = 0; first < 256; ++first)
            for (std::uint8_t fill : {0x00, 0x05, 0xFF})
                for (std::size_t len = 1; len <= 7; ++len) {
                    Octets input(len, fill);
                    input[0] = static_cast<std::uint8_t>(first);
                    std::string value;
                    const std::size_t consumed = decode(name, input, value);
                    EXPECT_LE(consumed, len) << name << " " << hexText(input);
                    if (consumed == 0) {
                        EXPECT_EQ(value, sentinel) << name << " " << hexText(input);
                    }
                }
    }
}

// On success the text is moved one octet left, over the character-set octet, and a NUL is written
// after it. So "73 00 41 42 99" becomes "73 41 42 00 99", the view starts at offset 1 with length
// 2, and the octet past the value is unchanged.
TEST(BacnetDecoding, CharacterStringIsNulTerminatedInPlace) {
    Octets apdu = hexBytes("73 00 41 42 99");
    std::uint8_t charSet = 99;
    std::string_view text;
    ASSERT_EQ(DecodeAppCharString(apdu, charSet, text), 4u);
    EXPECT_EQ(hexText(apdu), "73 41 42 00 99");
    EXPECT_EQ(static_cast<const void*>(text.data()), static_cast<const void*>(apdu.data() + 1));
    EXPECT_EQ(text.size(), 2u);
    EXPECT_EQ(text.data()[text.size()], '\0');
    EXPECT_EQ(charSet, 0);

    // A failed decode leaves the octets as they were.
    Octets truncated = hexBytes("74 00 41 42");
    EXPECT_EQ(DecodeAppCharString(truncated, charSet, text), 0u);
    EXPECT_EQ(hexText(truncated), "74 00 41 42");
}

// An opening tag is the tag number shifted into the high nibble with low bits 0xE, and a closing
// tag uses 0xF. Tag 15 and up use FE or FF followed by a tag octet. "16" lacks the context bit,
// "FE 10" names tag 16 rather than 15, and a lone "FE" or empty input is too short.
TEST(BacnetDecoding, OpeningAndClosingTags) {
    struct Case {
        const char* input;
        std::uint8_t tag;
        bool opening;
        bool closing;
    };
    const Case cases[] = {
        {"1E", 1, true, false},     {"1F", 1, false, true},     {"0E", 0, true, false},
        {"EF", 14, false, true},    {"1E", 2, false, false},    {"16", 1, false, false},
        {"FE 0F", 15, true, false}, {"FF 0F", 15, false, true}, {"FE 10", 15, false, false},
        {"FE", 15, false, false},   {"", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " tag " + std::to_string(c.tag));
        const Octets in = hexBytes(c.input);
        EXPECT_EQ(IsOpeningTag(in, c.tag), c.opening);
        EXPECT_EQ(IsClosingTag(in, c.tag), c.closing);
    }
}

struct EncodeCase {
    std::string name;
    std::function<std::size_t(std::span<std::uint8_t>)> encode;
    std::string expected;
    // A decoder name here is looked up through decoder(), so a context name must carry its tag,
    // such as "CtxUnsigned0".
    std::string decoder;  // empty: no decoder reads it back
    std::string value;
};

// Parameters come in day, month, year, weekday order, matching the struct's field order. The casts
// truncate, so every value used here fits its field.
BacnetDate date(int day, int month, int year, int weekday) {
    return BacnetDate{static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month),
                      static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(weekday)};
}

std::vector<EncodeCase> encodeCases() {
    // Each helper captures its arguments by value, so every case's encoder is a self-contained
    // closure that can run after encodeCases returns.
    auto appUnsigned = [](std::uint32_t v) {
        return [v](std::span<std::uint8_t> o) { return EncodeAppUnsigned(o, v); };
    };
    auto appSigned = [](std::int32_t v) {
        return [v](std::span<std::uint8_t> o) { return EncodeAppSigned(o, v); };
    };
    auto ctxUnsigned = [](std::uint8_t t, std::uint32_t v) {
        return [t, v](std::span<std::uint8_t> o) { return EncodeCtxUnsigned(o, t, v); };
    };
    auto octetString = [](std::size_t n) {
        return [n](std::span<std::uint8_t> o) { return EncodeAppOctetString(o, countingOctets(n)); };
    };
    // countingOctets(n) supplies both the encoded payload and the expected hex, so the two always
    // agree for any n.
    auto withPayload = [](const std::string& header, std::size_t n) {
        return n == 0 ? header : header + " " + hexText(countingOctets(n));
    };
    auto appDate = [](BacnetDate d) {
        return [d](std::span<std::uint8_t> o) { return EncodeAppDate(o, d); };
    };
    auto appTime = [](BacnetTime t) {
        return [t](std::span<std::uint8_t> o) { return EncodeAppTime(o, t); };
    };
    const std::string short5 = "01 02 03 04 05";
    // The unsigned and signed cases sit at each octet-count boundary, so the encoders are checked
    // for minimal encoding. Signed 128 needs two octets, "00 80", because a lone 0x80 would read
    // as -128. Likewise -129 needs "FF 7F".
    return {
        {"AppUnsigned 0", appUnsigned(0), "21 00", "AppUnsigned", "0"},
        {"AppUnsigned 255", appUnsigned(255), "21 FF", "AppUnsigned", "255"},
        {"AppUnsigned 256", appUnsigned(256), "22 01 00", "AppUnsigned", "256"},
        {"AppUnsigned 65535", appUnsigned(65535), "22 FF FF", "AppUnsigned", "65535"},
        {"AppUnsigned 65536", appUnsigned(65536), "23 01 00 00", "AppUnsigned", "65536"},
        {"AppUnsigned 2^24-1", appUnsigned(0xFFFFFF), "23 FF FF FF", "AppUnsigned", "16777215"},
        {"AppUnsigned 2^24", appUnsigned(1u << 24), "24 01 00 00 00", "AppUnsigned", "16777216"},
        {"AppUnsigned max", appUnsigned(UINT32_MAX), "24 FF FF FF FF", "AppUnsigned", "4294967295"},

        {"AppSigned 0", appSigned(0), "31 00", "AppSigned", "0"},
        {"AppSigned 127", appSigned(127), "31 7F", "AppSigned", "127"},
        {"AppSigned 128", appSigned(128), "32 00 80", "AppSigned", "128"},
        {"AppSigned -1", appSigned(-1), "31 FF", "AppSigned", "-1"},
        {"AppSigned -128", appSigned(-128), "31 80", "AppSigned", "-128"},
        {"AppSigned -129", appSigned(-129), "32 FF 7F", "AppSigned", "-129"},
        {"AppSigned -256", appSigned(-256), "32 FF 00", "AppSigned", "-256"},
        {"AppSigned 32767", appSigned(32767), "32 7F FF", "AppSigned", "32767"},
        {"AppSigned -32769", appSigned(-32769), "33 FF 7F FF", "AppSigned", "-32769"},
        {"AppSigned 2^23-1", appSigned(0x7FFFFF), "33 7F FF FF", "AppSigned", "8388607"},
        {"AppSigned 2^23", appSigned(0x800000), "34 00 80 00 00", "AppSigned", "8388608"},
        {"AppSigned -2^23", appSigned(-0x800000), "33 80 00 00", "AppSigned", "-8388608"},
        {"AppSigned min", appSigned(INT32_MIN), "34 80 00 00 00", "AppSigned", "-2147483648"},
        {"AppSigned max", appSigned(INT32_MAX), "34 7F FF FF FF", "AppSigned", "2147483647"},

        {"CtxUnsigned 0 0", ctxUnsigned(0, 0), "09 00", "CtxUnsigned0", "0"},
        {"CtxUnsigned 0 120", ctxUnsigned(0, 120), "09 78", "CtxUnsigned0", "120"},
        {"CtxUnsigned 0 65535", ctxUnsigned(0, 65535), "0A FF FF", "CtxUnsigned0", "65535"},
        {"CtxUnsigned 1 4194302", ctxUnsigned(1, 4194302), "1B 3F FF FE", "CtxUnsigned1", "4194302"},
        {"CtxUnsigned 14 2^24", ctxUnsigned(14, 1u << 24), "EC 01 00 00 00", "CtxUnsigned14", "16777216"},
        {"CtxUnsigned 15 1", ctxUnsigned(15, 1), "F9 0F 01", "CtxUnsigned15", "1"},
        {"CtxUnsigned 200 300", ctxUnsigned(200, 300), "FA C8 01 2C", "CtxUnsigned200", "300"},
        {"CtxEnumerated 0 1", [](std::span<std::uint8_t> o) { return EncodeCtxEnumerated(o, 0, 1); }, "09 01",
         "CtxUnsigned0", "1"},
        {"CtxEnumerated 0 65533", [](std::span<std::uint8_t> o) { return EncodeCtxEnumerated(o, 0, 65533); },
         "0A FF FD", "CtxUnsigned0", "65533"},
        {"CtxObjectId 0 Device 1234",
         [](std::span<std::uint8_t> o) {
             return EncodeCtxObjectId(o, 0, MakeObjectId(kBacnetObjectDevice, 1234));
         },
         "0C 02 00 04 D2", "CtxObjectId0", "8,1234"},
        {"CtxObjectId 15 File 0",
         [](std::span<std::uint8_t> o) {
             return EncodeCtxObjectId(o, 15, MakeObjectId(kBacnetObjectFile, 0));
         },
         "FC 0F 02 80 00 00", "CtxObjectId15", "10,0"},
        {"AppObjectId File 0",
         [](std::span<std::uint8_t> o) { return EncodeAppObjectId(o, MakeObjectId(kBacnetObjectFile, 0)); },
         "C4 02 80 00 00", "AppObjectId", "10,0"},
        {"AppObjectId Device 4194302",
         [](std::span<std::uint8_t> o) {
             return EncodeAppObjectId(o, MakeObjectId(kBacnetObjectDevice, 4194302));
         },
         "C4 02 3F FF FE", "AppObjectId", "8,4194302"},

        {"AppOctetString 0", octetString(0), "60", "AppOctetString", "[]"},
        {"AppOctetString 4", octetString(4), withPayload("64", 4), "AppOctetString", "[00 01 02 03]"},
        {"AppOctetString 5", octetString(5), withPayload("65 05", 5), "AppOctetString", "[00 01 02 03 04]"},
        {"AppOctetString 128", octetString(128), withPayload("65 80", 128), "AppOctetString",
         "[" + hexText(countingOctets(128)) + "]"},
        {"AppOctetString 253", octetString(253), withPayload("65 FD", 253), "", ""},
        {"AppOctetString 254", octetString(254), withPayload("65 FE 00 FE", 254), "", ""},
        {"AppOctetString 300", octetString(300), withPayload("65 FE 01 2C", 300), "AppOctetString",
         "[" + hexText(countingOctets(300)) + "]"},
        {"AppOctetString 65535", octetString(65535), withPayload("65 FE FF FF", 65535), "", ""},
        {"AppOctetString 65536", octetString(65536), withPayload("65 FF 00 01 00 00", 65536), "", ""},

        {"OpeningTag 0", [](std::span<std::uint8_t> o) { return EncodeOpeningTag(o, 0); }, "0E", "", ""},
        {"OpeningTag 1", [](std::span<std::uint8_t> o) { return EncodeOpeningTag(o, 1); }, "1E", "", ""},
        {"ClosingTag 1", [](std::span<std::uint8_t> o) { return EncodeClosingTag(o, 1); }, "1F", "", ""},
        {"ClosingTag 14", [](std::span<std::uint8_t> o) { return EncodeClosingTag(o, 14); }, "EF", "", ""},
        {"OpeningTag 15", [](std::span<std::uint8_t> o) { return EncodeOpeningTag(o, 15); }, "FE 0F", "", ""},
        {"ClosingTag 15", [](std::span<std::uint8_t> o) { return EncodeClosingTag(o, 15); }, "FF 0F", "", ""},

        {"AppDate 5 Dec 2024", appDate(date(5, 12, 2024, 4)), "A4 7C 0C 05 04", "AppDate", "2024-12-5/4"},
        {"AppDate 1 Jan 1900", appDate(date(1, 1, 1900, 1)), "A4 00 01 01 01", "AppDate", "1900-1-1/1"},
        {"AppDate unspecified", appDate(BacnetDate{}), "A4 FF FF FF FF", "AppDate", "255-255-255/255"},
        {"AppDate unspecified year", appDate(date(5, 12, 255, 255)), "A4 FF 0C 05 FF", "AppDate",
         "255-12-5/255"},
        {"AppDate any day of 2024", appDate(date(255, 255, 2024, 255)), "A4 7C FF FF FF", "AppDate",
         "2024-255-255/255"},
        {"AppTime 14:30:15.50", appTime(BacnetTime{14, 30, 15, 50}), "B4 0E 1E 0F 32", "AppTime",
         "14:30:15.50"},
        {"AppTime midnight", appTime(BacnetTime{0, 0, 0, 0}), "B4 00 00 00 00", "AppTime", "0:0:0.0"},
        {"AppTime unspecified", appTime(BacnetTime{}), "B4 FF FF FF FF", "AppTime", "255:255:255.255"},
        {"AppTime any second", appTime(BacnetTime{23, 59, 255, 255}), "B4 17 3B FF FF", "AppTime",
         "23:59:255.255"},
    };
}

// The buffer has exactly the room needed and is filled with EE. An ASSERT failure returns from the
// whole test, so later cases do not run after the first wrong length.
TEST(BacnetEncoding, GoldenVectors) {
    for (const auto& c : encodeCases()) {
        SCOPED_TRACE(c.name);
        const Octets expected = hexBytes(c.expected);
        Octets out(expected.size(), 0xEE);  // exactly the room needed: a write past it is caught
        ASSERT_EQ(c.encode(out), expected.size());
        EXPECT_EQ(out, expected);
    }
}

TEST(BacnetEncoding, WritesNothingWithoutRoom) {
    for (const auto& c : encodeCases()) {
        SCOPED_TRACE(c.name);
        // Every expected string is non-empty, so size minus one never wraps. The EE fill must
        // survive intact, proving that a refused encode writes nothing.
        Octets out(hexBytes(c.expected).size() - 1, 0xEE);
        EXPECT_EQ(c.encode(out), 0u);
        EXPECT_EQ(out, Octets(out.size(), 0xEE));
    }
}

TEST(BacnetEncoding, DecodesBackAndNoShorterPrefixDecodes) {
    for (const auto& c : encodeCases()) {
        if (c.decoder.empty()) continue;
        SCOPED_TRACE(c.name);
        const Octets encoded = hexBytes(c.expected);
        std::string value;
        // Decoding an encoder's output must consume all of it and give back the case's value; its
        // strict prefixes must then be refused without writing.
        EXPECT_EQ(decode(c.decoder, encoded, value), encoded.size());
        EXPECT_EQ(value, c.value);
        for (std::size_t len = 0; len < encoded.size(); ++len) {
            std::string prefixValue;
            EXPECT_EQ(decode(c.decoder, Octets(encoded.begin(), encoded.begin() + len), prefixValue), 0u)
                << len;
            EXPECT_EQ(prefixValue, untouched(c.decoder)) << len;
        }
    }
}

TEST(BacnetEncoding, UnspecifiedDateAndTime) {
    BacnetDate d = date(5, 12, 2024, 4);
    // InitDateUnspecified and InitTimeUnspecified set all four fields to 255, which encodes as FF
    // in every value octet.
    InitDateUnspecified(d);
    EXPECT_EQ(d, (BacnetDate{255, 255, 255, 255}));
    BacnetTime t{14, 30, 15, 50};
    InitTimeUnspecified(t);
    EXPECT_EQ(t, (BacnetTime{255, 255, 255, 255}));

    Octets out(10);
    ASSERT_EQ(EncodeAppDate(out, d), 5u);
    // subspan(5) places the time straight after the five-octet date, so both encodings share one
    // ten-octet buffer.
    ASSERT_EQ(EncodeAppTime(std::span(out).subspan(5), t), 5u);
    EXPECT_EQ(hexText(out), "A4 FF FF FF FF B4 FF FF FF FF");
}

TEST(BacnetEncoding, ObjectIdentifiers) {
    // An object identifier keeps the type in the upper 10 bits and the instance in the lower 22,
    // so Device 1234 is 8 × 4194304 + 1234. 0x020004D2 splits back into type 8 and instance 0x4D2
    // = 1234.
    EXPECT_EQ(MakeObjectId(kBacnetObjectDevice, 1234), 8u * 4194304u + 1234u);
    EXPECT_EQ(MakeObjectId(kBacnetObjectFile, 0), 0x02800000u);
    EXPECT_EQ(ObjectIdType(0x020004D2), kBacnetObjectDevice);
    EXPECT_EQ(ObjectIdInstance(0x020004D2), 1234u);
    // Type 1023 is the largest 10-bit value. Pairing it with kBacnetMaxInstance checks that
    // neither field spills into the other.
    EXPECT_EQ(ObjectIdInstance(MakeObjectId(1023, kBacnetMaxInstance)), kBacnetMaxInstance);
    EXPECT_EQ(ObjectIdType(MakeObjectId(1023, kBacnetMaxInstance)), 1023u);
}

}  // namespace
