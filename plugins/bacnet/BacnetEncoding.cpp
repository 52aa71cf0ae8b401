/*
 * Encodes and decodes BACnet tagged values in caller-owned buffers. Each first octet packs a tag
 * number in its high nibble, a class bit and three length bits. The anonymous-namespace helpers
 * build and parse that header, and the public codecs add big-endian content octets. Unsigned,
 * signed and enumerated values take the shortest content that holds them, while dates, times and
 * object identifiers are always 4 content octets. Each decoder returns header plus content size,
 * so adding its result to an offset reaches the next tag.
 */
#include "plugins/bacnet/BacnetEncoding.h"

#include <algorithm>
#include <cstring>

#include "plugins/bacnet/BacnetUtils.h"

namespace {

// Bit 3 of the first octet is set for context tags and clear for application tags.
constexpr std::uint8_t kClassContext = 0x08;
constexpr std::uint8_t kExtendedTag = 0xF0;  // from here on the tag number is in the next octet
// Length bits of 5 mean the length follows in 1, 3 or 5 further octets.
constexpr std::uint8_t kLengthExtended = 5;
// Length bits of 6 and 7 mark opening and closing tags, not lengths.
constexpr std::uint8_t kOpening = 6;
constexpr std::uint8_t kClosing = 7;

// The tag number sits in the high nibble with length bits 0; the date, time and object-identifier
// constants already carry length 4.
constexpr std::uint8_t kAppBoolean = 0x10;
constexpr std::uint8_t kAppUnsigned = 0x20;
constexpr std::uint8_t kAppSigned = 0x30;
constexpr std::uint8_t kAppOctetString = 0x60;
constexpr std::uint8_t kAppCharString = 0x70;
constexpr std::uint8_t kAppEnumerated = 0x90;
constexpr std::uint8_t kAppDate = 0xA4;
constexpr std::uint8_t kAppTime = 0xB4;
constexpr std::uint8_t kAppObjectId = 0xC4;

// The fewest octets holding value: 300 needs 2.
std::size_t unsignedSize(std::uint32_t value) {
    if (value < 0x100) return 1;
    if (value < 0x10000) return 2;
    if (value < 0x1000000) return 3;
    return 4;
}

// The fewest two's-complement octets: -128 fits in 1, but -129 needs 2.
std::size_t signedSize(std::int32_t value) {
    if (value >= -0x80 && value < 0x80) return 1;
    if (value >= -0x8000 && value < 0x8000) return 2;
    if (value >= -0x800000 && value < 0x800000) return 3;
    return 4;
}

// The low n octets of value, big-endian.
void putOctets(std::uint8_t* p, std::uint32_t value, std::size_t n) {
    // With value 0x012C and n 2 this writes 01 2C; higher octets are dropped.
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * (n - 1 - i)));
}

// Every caller passes n from 1 to 4, so no octet is shifted out of the 32 bits.
std::uint32_t getOctets(const std::uint8_t* p, std::size_t n) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = (value << 8) | p[i];
    return value;
}

// n octets sign-extended from the first.
std::int32_t getSigned(const std::uint8_t* p, std::size_t n) {
    // Starting from all ones when the top bit is set leaves ones above the n octets: FF 7F gives
    // -129. n must be at least 1, since p[0] is read first.
    std::uint32_t value = (p[0] & 0x80) ? 0xFFFFFFFFu : 0u;
    for (std::size_t i = 0; i < n; ++i)
        value = (value << 8) | p[i];
    return static_cast<std::int32_t>(value);
}

// These are the octets after the first: none below 5, one below 254, or a 254 or 255 marker
// followed by 2 or 4 octets. For example, a length of 300 needs 3.
std::size_t extendedLengthSize(std::uint32_t length) {
    if (length < 5) return 0;
    if (length < 254) return 1;
    if (length < 65536) return 3;
    return 5;
}

// The length octets after a first octet whose length bits say "extended".
std::size_t putExtendedLength(std::uint8_t* p, std::uint32_t length) {
    if (length < 254) {
        p[0] = static_cast<std::uint8_t>(length);
        return 1;
    }
    if (length < 65536) {
        // 254 flags a 16-bit length that follows, and 255 a 32-bit one.
        p[0] = 254;
        WriteUInt16BE(p + 1, static_cast<std::uint16_t>(length));
        return 3;
    }
    p[0] = 255;
    WriteUInt32BE(p + 1, length);
    return 5;
}

// A context header for a value of fewer than 5 octets, the only kind the plug-in sends: the
// length fits in the first octet. Tag numbers from 15 on go in an octet of their own.
std::size_t contextHeaderSize(std::uint8_t tag) {
    return tag <= 14 ? 1 : 2;
}

// The caller has made room for contextHeaderSize octets.
void putContextHeader(std::uint8_t* p, std::uint8_t tag, std::uint32_t length) {
    if (tag <= 14) {
        // Every caller passes a length from 1 to 4, so it stays in the low three bits clear of the
        // class bit.
        p[0] = static_cast<std::uint8_t>(tag << 4 | kClassContext | length);
    } else {
        // A high nibble of 15 says that the tag number is in the next octet.
        p[0] = static_cast<std::uint8_t>(0xF0 | kClassContext | length);
        p[1] = tag;
    }
}

std::size_t encodeCtxNumber(std::span<std::uint8_t> out, std::uint8_t tag, std::uint32_t value,
                            std::size_t n) {
    const std::size_t header = contextHeaderSize(tag);
    // For example, tag 3 with value 300 writes 3A 01 2C.
    if (out.size() < header + n) return 0;
    putContextHeader(out.data(), tag, static_cast<std::uint32_t>(n));
    putOctets(out.data() + header, value, n);
    return header + n;
}

// The header carries length 4 in its first octet, so these values are always 5 octets.
std::size_t encodeFixed4(std::span<std::uint8_t> out, std::uint8_t first, const std::uint8_t (&content)[4]) {
    if (out.size() < 5) return 0;
    out[0] = first;
    std::copy_n(content, 4, out.begin() + 1);
    return 5;
}

// An application tag whose first octet lies in [first, first + 7]: header size and length.
std::size_t appHeader(std::span<const std::uint8_t> in, std::uint8_t first, std::uint32_t& length) {
    // The mask keeps bit 3, so a context tag of the same number does not match, but every length
    // form does, including 5 for an extended length.
    if (in.empty() || (in[0] & 0xF8) != first) return 0;
    std::uint8_t tag = 0;
    return DecodeTagHeader(in, tag, length);
}

// Whether length content octets follow a header of headerSize octets inside in.
bool fits(std::span<const std::uint8_t> in, std::size_t headerSize, std::uint32_t length) {
    // A nonzero headerSize never exceeds in.size(), so the subtraction cannot wrap, and no large
    // length can overflow a sum.
    return headerSize != 0 && length <= in.size() - headerSize;
}

std::size_t decodeFixed4(std::span<const std::uint8_t> in, std::uint8_t first, std::uint8_t (&content)[4]) {
    // The whole first octet is compared, so only the length-4 form is accepted.
    if (in.size() < 5 || in[0] != first) return 0;
    std::copy_n(in.begin() + 1, 4, content);
    return 5;
}

// A context value of 1..4 octets under tag: header size and length, 0 when no match.
std::size_t ctxNumber(std::span<const std::uint8_t> in, std::uint8_t tag, std::uint32_t& length) {
    std::uint8_t found = 0;
    const std::size_t header = DecodeTagHeader(in, found, length);
    // An opening tag reads as length 6 and never matches. A length outside 1..4 fails, which keeps
    // getOctets and getSigned within 32 bits and their p[0] read in range. As in DecodeTagHeader,
    // the class bit is not compared.
    if (header == 0 || found != tag || length < 1 || length > 4 || !fits(in, header, length)) return 0;
    return header;
}

std::size_t encodeTagMark(std::span<std::uint8_t> out, std::uint8_t tag, std::uint8_t mark) {
    // Tags from 15 on take two octets: for example, opening tag 20 is FE 14.
    if (tag < 15) {
        if (out.empty()) return 0;
        out[0] = static_cast<std::uint8_t>(tag << 4 | kClassContext | mark);
        return 1;
    }
    if (out.size() < 2) return 0;
    out[0] = 0xF0 | kClassContext | mark;
    out[1] = tag;
    return 2;
}

bool isTagMark(std::span<const std::uint8_t> in, std::uint8_t tag, std::uint8_t mark) {
    // Whole octets are compared, so a header whose length bits differ from mark is not a match.
    if (tag < 15) return !in.empty() && in[0] == (tag << 4 | kClassContext | mark);
    return in.size() >= 2 && in[0] == (0xF0 | kClassContext | mark) && in[1] == tag;
}

}  // namespace

// The content length goes in the low bits of the first octet: 300 gives 22 01 2C.
std::size_t EncodeAppUnsigned(std::span<std::uint8_t> out, std::uint32_t value) {
    const std::size_t n = unsignedSize(value);
    if (out.size() < 1 + n) return 0;
    out[0] = static_cast<std::uint8_t>(kAppUnsigned + n);
    putOctets(out.data() + 1, value, n);
    return 1 + n;
}

// The cast keeps two's complement and putOctets keeps the low octets, so -129 gives 32 FF 7F.
std::size_t EncodeAppSigned(std::span<std::uint8_t> out, std::int32_t value) {
    const std::size_t n = signedSize(value);
    if (out.size() < 1 + n) return 0;
    out[0] = static_cast<std::uint8_t>(kAppSigned + n);
    putOctets(out.data() + 1, static_cast<std::uint32_t>(value), n);
    return 1 + n;
}

std::size_t EncodeAppOctetString(std::span<std::uint8_t> out, std::span<const std::uint8_t> octets) {
    // This keeps the count within the 32 bits that the extended length can carry.
    if (octets.size() > UINT32_MAX) return 0;
    const auto count = static_cast<std::uint32_t>(octets.size());
    const std::size_t header = 1 + extendedLengthSize(count);
    // The check is split in two so that header plus size cannot overflow.
    if (out.size() < header || out.size() - header < octets.size()) return 0;
    // Up to 4 octets the length sits in the first octet; from 5 on the first octet carries 5 and
    // the length follows, so 10 octets start 65 0A.
    if (count < 5) {
        out[0] = static_cast<std::uint8_t>(kAppOctetString + count);
    } else {
        out[0] = kAppOctetString + kLengthExtended;
        putExtendedLength(out.data() + 1, count);
    }
    // Copy, not memcpy: an empty string may come with a null pointer.
    std::copy(octets.begin(), octets.end(), out.begin() + header);
    return header + octets.size();
}

std::size_t EncodeAppDate(std::span<std::uint8_t> out, const BacnetDate& date) {
    // The year travels as year - 1900 in one octet; 255 stays "unspecified".
    const auto year = static_cast<std::uint8_t>(date.year == 255 ? 255 : date.year - 1900);
    // The wire order is year, month, day, weekday, which is not the struct's member order.
    return encodeFixed4(out, kAppDate, {year, date.month, date.day, date.weekday});
}

std::size_t EncodeAppTime(std::span<std::uint8_t> out, const BacnetTime& time) {
    return encodeFixed4(out, kAppTime, {time.hour, time.minute, time.second, time.hundredths});
}

// For example, device 5 encodes as C4 02 00 00 05.
std::size_t EncodeAppObjectId(std::span<std::uint8_t> out, std::uint32_t objectId) {
    if (out.size() < 5) return 0;
    out[0] = kAppObjectId;
    WriteUInt32BE(out.data() + 1, objectId);
    return 5;
}

std::size_t EncodeCtxUnsigned(std::span<std::uint8_t> out, std::uint8_t tag, std::uint32_t value) {
    return encodeCtxNumber(out, tag, value, unsignedSize(value));
}

std::size_t EncodeCtxEnumerated(std::span<std::uint8_t> out, std::uint8_t tag, std::uint32_t value) {
    // Enumerated context values use the same octets as unsigned ones.
    return EncodeCtxUnsigned(out, tag, value);
}

std::size_t EncodeCtxObjectId(std::span<std::uint8_t> out, std::uint8_t tag, std::uint32_t objectId) {
    // The content is always 4 octets, even when its leading octets are zero.
    return encodeCtxNumber(out, tag, objectId, 4);
}

std::size_t EncodeOpeningTag(std::span<std::uint8_t> out, std::uint8_t tag) {
    return encodeTagMark(out, tag, kOpening);
}

std::size_t EncodeClosingTag(std::span<std::uint8_t> out, std::uint8_t tag) {
    return encodeTagMark(out, tag, kClosing);
}

// A high nibble of 15 moves the tag number to the second octet. Length bits of 5 add 1, 3 or 5
// octets: 65 FE 01 2C reads tag 6 and length 300 with a header of 4.
std::size_t DecodeTagHeader(std::span<const std::uint8_t> in, std::uint8_t& tag, std::uint32_t& length) {
    if (in.empty()) return 0;
    const std::uint8_t first = in[0];
    std::size_t size = 1;
    std::uint8_t number = first >> 4;
    if (first >= kExtendedTag) {
        if (in.size() < 2) return 0;
        number = in[1];
        size = 2;
    }
    std::uint32_t len = first & 0x07;
    if (len == kLengthExtended) {
        if (in.size() < size + 1) return 0;
        const std::uint8_t ext = in[size];
        if (ext < 254) {
            len = ext;
            size += 1;
        } else if (ext == 254) {
            if (in.size() < size + 3) return 0;
            len = ReadUInt16BE(in.data() + size + 1);
            size += 3;
        } else {
            if (in.size() < size + 5) return 0;
            len = ReadUInt32BE(in.data() + size + 1);
            size += 5;
        }
    }
    tag = number;
    length = len;
    // The returned size never exceeds in.size(), which fits relies on to subtract without
    // wrapping.
    return size;
}

std::size_t DecodeAppBoolean(std::span<const std::uint8_t> in, bool& value) {
    // A boolean keeps its value in the length bits and has no content octets, so 10 is false and
    // 11 is true.
    if (in.empty() || (in[0] & 0xF8) != kAppBoolean) return 0;
    value = (in[0] & 0x03) != 0;
    return 1;
}

std::size_t DecodeAppUnsigned(std::span<const std::uint8_t> in, std::uint32_t& value) {
    // Only lengths 1 to 4 in the first octet match; the 0-length and extended forms are refused.
    if (in.empty() || in[0] < kAppUnsigned + 1 || in[0] > kAppUnsigned + 4) return 0;
    const std::size_t n = in[0] - kAppUnsigned;
    if (in.size() < 1 + n) return 0;
    value = getOctets(in.data() + 1, n);
    return 1 + n;
}

std::size_t DecodeAppSigned(std::span<const std::uint8_t> in, std::int32_t& value) {
    if (in.empty() || in[0] < kAppSigned + 1 || in[0] > kAppSigned + 4) return 0;
    const std::size_t n = in[0] - kAppSigned;
    if (in.size() < 1 + n) return 0;
    value = getSigned(in.data() + 1, n);
    return 1 + n;
}

std::size_t DecodeAppOctetString(std::span<const std::uint8_t> in, std::span<const std::uint8_t>& octets) {
    std::uint32_t length = 0;
    const std::size_t header = appHeader(in, kAppOctetString, length);
    // fits also rejects a header size of 0, which is appHeader's no-match case.
    if (!fits(in, header, length)) return 0;
    // The view points into in and lives only as long as that buffer does.
    octets = in.subspan(header, length);
    return header + length;
}

std::size_t DecodeAppCharString(std::span<std::uint8_t> in, std::uint8_t& charSet, std::string_view& text) {
    std::uint32_t length = 0;
    const std::size_t header = appHeader(in, kAppCharString, length);
    // At least 1 octet is needed for the character set, which also keeps content[length - 1]
    // inside the string.
    if (length == 0 || !fits(in, header, length)) return 0;
    std::uint8_t* content = in.data() + header;
    charSet = content[0];
    // For example, content 00 41 42 43 of length 4 becomes 41 42 43 00, with charSet 0 and a text
    // of 3 octets; the NUL takes the last octet's place, so nothing after the string is touched.
    std::memmove(content, content + 1, length - 1);
    content[length - 1] = 0;
    // in has now been changed, so the same octets cannot be decoded as a string a second time.
    text = std::string_view(reinterpret_cast<const char*>(content), length - 1);
    return header + length;
}

std::size_t DecodeAppEnumerated(std::span<const std::uint8_t> in, std::uint32_t& value) {
    // Only lengths 1 to 4 in the first octet match, as for unsigned values.
    if (in.empty() || in[0] < kAppEnumerated + 1 || in[0] > kAppEnumerated + 4) return 0;
    const std::size_t n = in[0] - kAppEnumerated;
    if (in.size() < 1 + n) return 0;
    value = getOctets(in.data() + 1, n);
    return 1 + n;
}

std::size_t DecodeAppDate(std::span<const std::uint8_t> in, BacnetDate& date) {
    std::uint8_t c[4];
    if (decodeFixed4(in, kAppDate, c) == 0) return 0;
    // 255 stays unspecified, and 124 becomes 2024.
    date.year = static_cast<std::uint16_t>(c[0] == 255 ? 255 : c[0] + 1900);
    date.month = c[1];
    date.day = c[2];
    date.weekday = c[3];
    return 5;
}

std::size_t DecodeAppTime(std::span<const std::uint8_t> in, BacnetTime& time) {
    std::uint8_t c[4];
    if (decodeFixed4(in, kAppTime, c) == 0) return 0;
    // This relies on BacnetTime's members being declared as hour, minute, second, hundredths, the
    // order in which EncodeAppTime writes them.
    time = BacnetTime{c[0], c[1], c[2], c[3]};
    return 5;
}

std::size_t DecodeAppObjectId(std::span<const std::uint8_t> in, std::uint32_t& objectId) {
    // Only the fixed C4 form is accepted.
    if (in.size() < 5 || in[0] != kAppObjectId) return 0;
    objectId = ReadUInt32BE(in.data() + 1);
    return 5;
}

std::size_t DecodeCtxUnsigned(std::span<const std::uint8_t> in, std::uint8_t tag, std::uint32_t& value) {
    std::uint32_t length = 0;
    const std::size_t header = ctxNumber(in, tag, length);
    if (header == 0) return 0;
    value = getOctets(in.data() + header, length);
    return header + length;
}

std::size_t DecodeCtxSigned(std::span<const std::uint8_t> in, std::uint8_t tag, std::int32_t& value) {
    std::uint32_t length = 0;
    const std::size_t header = ctxNumber(in, tag, length);
    if (header == 0) return 0;
    // For example, 39 FF under tag 3 gives -1.
    value = getSigned(in.data() + header, length);
    return header + length;
}

std::size_t DecodeCtxObjectId(std::span<const std::uint8_t> in, std::uint8_t tag, std::uint32_t& objectId) {
    std::uint32_t length = 0;
    const std::size_t header = ctxNumber(in, tag, length);
    // An identifier shorter than 4 octets is no match rather than being zero-filled.
    if (header == 0 || length != 4) return 0;
    objectId = ReadUInt32BE(in.data() + header);
    return header + 4;
}

bool IsOpeningTag(std::span<const std::uint8_t> in, std::uint8_t tag) {
    // For example, tag 3 opens as 3E and closes as 3F.
    return isTagMark(in, tag, kOpening);
}

bool IsClosingTag(std::span<const std::uint8_t> in, std::uint8_t tag) {
    return isTagMark(in, tag, kClosing);
}
