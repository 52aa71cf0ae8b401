/*
 * Builds each request as unit identifier, function code and big-endian fields, and checks each
 * reply in a fixed order: room for the function code, the exception bit, room for the fixed
 * fields, then the echoed value or byte count. Encoders check their limits and the buffer size
 * before writing any octet and return 0 otherwise. Decoders write their output only once every
 * check has passed, so a failed decode leaves the caller's buffer or structure as it was.
 * Identification texts are read up to their zero or the reply's end, never past it.
 */
#include "plugins/modbus/ModbusPdu.h"

#include <algorithm>

#include "platform/AnsiCodec.h"

namespace modbus {

namespace {

// Reply lengths (unit identifier and PDU) below which a field would be read from beyond the reply.
constexpr std::size_t kHead = 2;
// Unit, function code, then the equipment identifier, data version and extra field, four octets
// each at 2, 6 and 10; the texts begin at 14.
constexpr std::size_t kIdentifyFields = 14;
// Unit, function code and the four-octet echoed offset or guard; block data begins at 6.
constexpr std::size_t kEcho = 6;
// Unit, function code and the byte count of a register reply.
constexpr std::size_t kRegisterHead = 3;

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v >> 16));
    put16(p + 2, static_cast<std::uint16_t>(v));
}

std::uint16_t get16(std::span<const std::uint8_t> s, std::size_t at) {
    return static_cast<std::uint16_t>((s[at] << 8) | s[at + 1]);
}

std::uint32_t get32(std::span<const std::uint8_t> s, std::size_t at) {
    // Callers have already checked that the four octets from at are in the reply; the fixed-size
    // span takes exactly those.
    return readUInt32BE(s.subspan(at).first<4>());
}

// The checks every reply shares: room for the function code, then its exception bit.
ReplyStatus checkHead(std::span<const std::uint8_t> reply, std::size_t needed) {
    if (reply.size() < kHead) return ReplyStatus::TooShort;
    // The exception bit is judged as soon as the function code is there, so a 3-octet exception
    // reply is reported as Exception, not TooShort.
    if (reply[1] & kExceptionBit) return ReplyStatus::Exception;
    if (reply.size() < needed) return ReplyStatus::TooShort;
    return ReplyStatus::Ok;
}

// A zero-terminated Windows-1252 text from `at`, ended by its zero or by the end of the reply.
// Returns where the next text starts.
std::size_t readText(std::span<const std::uint8_t> reply, std::size_t at, QString& out) {
    if (at >= reply.size()) {
        out.clear();
        return at;
    }
    const auto rest = reply.subspan(at);
    // Without a zero the text runs to the reply's end and the returned position lies one past it,
    // so a later call from there yields an empty text. Example: "ABC" at 14..16 with its zero at
    // 17 returns 18.
    const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    const auto length = static_cast<std::size_t>(zero - rest.begin());
    out = platform::fromAnsi(QByteArrayView(rest.data(), static_cast<qsizetype>(length)));
    return at + length + 1;
}

}  // namespace

std::uint32_t readUInt32BE(std::span<const std::uint8_t, 4> b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::size_t encodeIdentify(std::span<std::uint8_t> out, std::uint8_t unit) {
    if (out.size() < 2) return 0;
    out[0] = unit;
    out[1] = kIdentify;
    return 2;
}

std::size_t encodeReadBlock(std::span<std::uint8_t> out, std::uint8_t unit, std::uint32_t offset,
                            std::uint16_t count) {
    // Eight octets: unit, function, four-octet offset, two-octet count.
    if (out.size() < 8 || count > kMaxBlockSize) return 0;
    out[0] = unit;
    out[1] = kReadBlock;
    put32(&out[2], offset);
    put16(&out[6], count);
    return 8;
}

std::size_t encodeWriteBlock(std::span<std::uint8_t> out, std::uint8_t unit, std::uint32_t offset,
                             std::span<const std::uint8_t> data) {
    const std::size_t n = 8 + data.size();
    // kMaxWriteBlock data octets give 248, within kMaxMessage.
    if (data.size() > kMaxWriteBlock || out.size() < n) return 0;
    out[0] = unit;
    out[1] = kWriteBlock;
    put32(&out[2], offset);
    put16(&out[6], static_cast<std::uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), out.begin() + 8);
    return n;
}

std::size_t encodeReset(std::span<std::uint8_t> out, std::uint8_t unit, std::uint32_t guard) {
    if (out.size() < 6) return 0;
    out[0] = unit;
    out[1] = kReset;
    // The guard comes back in the reply's echo and is compared there by decodeReset.
    put32(&out[2], guard);
    return 6;
}

std::size_t encodeReadRegisters(std::span<std::uint8_t> out, std::uint8_t unit, std::uint16_t start,
                                std::uint16_t count) {
    // A register count of 0 is refused, as is one above kMaxReadRegisters.
    if (out.size() < 6 || count < 1 || count > kMaxReadRegisters) return 0;
    out[0] = unit;
    out[1] = kReadHoldingRegisters;
    put16(&out[2], start);
    put16(&out[4], count);
    return 6;
}

std::size_t encodeWriteRegisters(std::span<std::uint8_t> out, std::uint8_t unit, std::uint16_t start,
                                 std::span<const std::uint16_t> values) {
    // Seven header octets plus two per register: 123 registers give 253.
    const std::size_t n = 7 + 2 * values.size();
    if (values.empty() || values.size() > kMaxWriteRegisters || out.size() < n) return 0;
    out[0] = unit;
    out[1] = kWriteMultipleRegisters;
    put16(&out[2], start);
    put16(&out[4], static_cast<std::uint16_t>(values.size()));
    // The count of data octets that follow, twice the register count.
    out[6] = static_cast<std::uint8_t>(2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        put16(&out[7 + 2 * i], values[i]);
    return n;
}

bool fromAskedUnit(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
    // An empty request or reply never matches.
    return !request.empty() && !reply.empty() && reply[0] == request[0];
}

ReplyStatus decodeIdentify(std::span<const std::uint8_t> reply, ModbusIdentification& out) {
    if (const auto s = checkHead(reply, kIdentifyFields); s != ReplyStatus::Ok) return s;
    ModbusIdentification info;
    info.equipId = get32(reply, 2);
    // Only the low 16 bits of the 32-bit field are kept.
    info.dataVersion = static_cast<std::uint16_t>(get32(reply, 6));
    info.extra = get32(reply, 10);
    std::size_t at = readText(reply, kIdentifyFields, info.model);
    at = readText(reply, at, info.firmware);
    // Model, firmware and location follow one another, each ended by its zero; those the reply
    // does not reach come out empty.
    readText(reply, at, info.location);
    out = std::move(info);
    return ReplyStatus::Ok;
}

ReplyStatus decodeReadBlock(std::span<const std::uint8_t> reply, std::uint32_t offset,
                            std::span<std::uint8_t> dst) {
    // With 4 octets asked for, the reply needs 10: unit, function, the echoed offset, then the
    // data; octets beyond those are ignored.
    if (const auto s = checkHead(reply, kEcho + dst.size()); s != ReplyStatus::Ok) return s;
    // Only the echoed offset is compared; dst.size() alone decides how many data octets are taken.
    if (get32(reply, 2) != offset) return ReplyStatus::EchoMismatch;
    const auto data = reply.subspan(kEcho, dst.size());
    std::copy(data.begin(), data.end(), dst.begin());
    return ReplyStatus::Ok;
}

ReplyStatus decodeWriteBlock(std::span<const std::uint8_t> reply, std::uint32_t offset) {
    if (const auto s = checkHead(reply, kEcho); s != ReplyStatus::Ok) return s;
    return get32(reply, 2) == offset ? ReplyStatus::Ok : ReplyStatus::EchoMismatch;
}

ReplyStatus decodeReset(std::span<const std::uint8_t> reply, std::uint32_t guard) {
    if (const auto s = checkHead(reply, kEcho); s != ReplyStatus::Ok) return s;
    return get32(reply, 2) == guard ? ReplyStatus::Ok : ReplyStatus::EchoMismatch;
}

ReplyStatus decodeReadRegisters(std::span<const std::uint8_t> reply, std::span<std::uint16_t> values) {
    // The byte count is judged as soon as it is there: a reply with fewer registers than asked
    // for is a wrong size, not a short reply.
    if (const auto s = checkHead(reply, kRegisterHead); s != ReplyStatus::Ok) return s;
    // Six registers need a byte count of 12 and then at least 15 octets in all.
    if (reply[2] != 2 * values.size()) return ReplyStatus::ByteCountMismatch;
    if (reply.size() < kRegisterHead + 2 * values.size()) return ReplyStatus::TooShort;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = get16(reply, kRegisterHead + 2 * i);
    return ReplyStatus::Ok;
}

ReplyStatus decodeWriteRegisters(std::span<const std::uint8_t> reply) {
    // Only the function code and its exception bit are checked; the echoed start and count are not
    // compared.
    return checkHead(reply, kHead);
}

}  // namespace modbus
