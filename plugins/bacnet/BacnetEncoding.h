#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "plugins/bacnet/BacnetDate.h"
#include "plugins/bacnet/BacnetTime.h"

// Tag codecs for the value kinds the plug-in sends or reads. Nothing here allocates.
//
// An encoder writes at the start of out and returns the octets written, or 0 (nothing written)
// when out has no room for them. A decoder reads from the start of in, which ends where the APDU
// ends, and returns the octets consumed, or 0 when the first octet does not carry the expected tag,
// the length is outside the decoder's range or the value would run past in; a decoder that
// returns 0 changes none of its out-arguments.

// An object identifier: the object type in the top 10 bits, the instance in the low 22.
inline constexpr std::uint32_t kBacnetObjectDevice = 8;
inline constexpr std::uint32_t kBacnetObjectFile = 10;
inline constexpr std::uint32_t kBacnetMaxInstance = 4194303;  // also "no instance" (wildcard)

constexpr std::uint32_t MakeObjectId(std::uint32_t type, std::uint32_t instance) {
    return (type << 22) | (instance & kBacnetMaxInstance);
}
constexpr std::uint32_t ObjectIdType(std::uint32_t objectId) {
    return objectId >> 22;
}
constexpr std::uint32_t ObjectIdInstance(std::uint32_t objectId) {
    return objectId & kBacnetMaxInstance;
}

// Application tags.
std::size_t EncodeAppUnsigned(std::span<std::uint8_t> out, std::uint32_t value);
std::size_t EncodeAppSigned(std::span<std::uint8_t> out, std::int32_t value);
std::size_t EncodeAppOctetString(std::span<std::uint8_t> out, std::span<const std::uint8_t> octets);
std::size_t EncodeAppDate(std::span<std::uint8_t> out, const BacnetDate& date);
std::size_t EncodeAppTime(std::span<std::uint8_t> out, const BacnetTime& time);
std::size_t EncodeAppObjectId(std::span<std::uint8_t> out, std::uint32_t objectId);

// Context tags; EncodeCtxEnumerated also writes property identifiers.
std::size_t EncodeCtxUnsigned(std::span<std::uint8_t> out, std::uint8_t tag, std::uint32_t value);
std::size_t EncodeCtxEnumerated(std::span<std::uint8_t> out, std::uint8_t tag, std::uint32_t value);
std::size_t EncodeCtxObjectId(std::span<std::uint8_t> out, std::uint8_t tag, std::uint32_t objectId);
std::size_t EncodeOpeningTag(std::span<std::uint8_t> out, std::uint8_t tag);
std::size_t EncodeClosingTag(std::span<std::uint8_t> out, std::uint8_t tag);

// Any tag header: its tag number and length; returns the header's size. The class bit is not
// looked at, and an opening tag reads as length 6, a closing tag as length 7.
std::size_t DecodeTagHeader(std::span<const std::uint8_t> in, std::uint8_t& tag, std::uint32_t& length);

std::size_t DecodeAppBoolean(std::span<const std::uint8_t> in, bool& value);
std::size_t DecodeAppUnsigned(std::span<const std::uint8_t> in, std::uint32_t& value);
std::size_t DecodeAppSigned(std::span<const std::uint8_t> in, std::int32_t& value);
// The octets stay in place: octets views them inside in.
std::size_t DecodeAppOctetString(std::span<const std::uint8_t> in, std::span<const std::uint8_t>& octets);
// Decodes in place: the text is moved one octet to the front, over the character-set octet, and a
// 0 octet is written after it, where its last octet stood, so text views NUL-terminated octets
// inside in. The character set is handed out but not interpreted. A string without even the
// character-set octet is no match.
std::size_t DecodeAppCharString(std::span<std::uint8_t> in, std::uint8_t& charSet, std::string_view& text);
std::size_t DecodeAppEnumerated(std::span<const std::uint8_t> in, std::uint32_t& value);
std::size_t DecodeAppDate(std::span<const std::uint8_t> in, BacnetDate& date);
std::size_t DecodeAppTime(std::span<const std::uint8_t> in, BacnetTime& time);
std::size_t DecodeAppObjectId(std::span<const std::uint8_t> in, std::uint32_t& objectId);

// Context values of 1 to 4 octets (an object identifier: exactly 4) under the given tag number.
std::size_t DecodeCtxUnsigned(std::span<const std::uint8_t> in, std::uint8_t tag, std::uint32_t& value);
std::size_t DecodeCtxSigned(std::span<const std::uint8_t> in, std::uint8_t tag, std::int32_t& value);
std::size_t DecodeCtxObjectId(std::span<const std::uint8_t> in, std::uint8_t tag, std::uint32_t& objectId);

// Whether in starts with that opening (closing) tag; nothing is consumed. The tag's size is what
// EncodeOpeningTag writes for it: 1 octet below tag 15, 2 from there on.
bool IsOpeningTag(std::span<const std::uint8_t> in, std::uint8_t tag);
bool IsClosingTag(std::span<const std::uint8_t> in, std::uint8_t tag);
