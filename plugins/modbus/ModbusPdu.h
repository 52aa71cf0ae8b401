#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/modbus/ModbusIdentification.h"

// The requests both Modbus plug-ins send and the checks of their replies, as pure functions over
// bytes. A message here is the unit identifier (the address octet) followed by the PDU; the line
// adds its own framing (the RTU CRC, the MBAP header). Multi-octet fields are big-endian.
namespace modbus {

// Function codes: four of the devices' own and the two standard register functions for the clock.
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
inline constexpr std::uint8_t kReadBlock = 0x66;
inline constexpr std::uint8_t kWriteBlock = 0x67;
inline constexpr std::uint8_t kReset = 0x68;
inline constexpr std::uint8_t kIdentify = 0x69;
inline constexpr std::uint8_t kExceptionBit = 0x80;

// Unit identifier and PDU of one message, in either direction, on either line.
inline constexpr std::size_t kMaxMessage = 256;

inline constexpr int kMaxBlockSize = 128;  // the largest ReadBlock and WriteBlock of the program
inline constexpr int kMaxWriteBlock = 240;
inline constexpr int kMaxReadRegisters = 125;
inline constexpr int kMaxWriteRegisters = 123;

// Encoders write the request into `out` and return its length, or 0 when `out` is too small or
// an argument is outside the limits above (the request layer refuses those first, with its text).
std::size_t encodeIdentify(std::span<std::uint8_t> out, std::uint8_t unit);
std::size_t encodeReadBlock(std::span<std::uint8_t> out, std::uint8_t unit, std::uint32_t offset,
                            std::uint16_t count);
std::size_t encodeWriteBlock(std::span<std::uint8_t> out, std::uint8_t unit, std::uint32_t offset,
                             std::span<const std::uint8_t> data);
std::size_t encodeReset(std::span<std::uint8_t> out, std::uint8_t unit, std::uint32_t guard);
std::size_t encodeReadRegisters(std::span<std::uint8_t> out, std::uint8_t unit, std::uint16_t start,
                                std::uint16_t count);
std::size_t encodeWriteRegisters(std::span<std::uint8_t> out, std::uint8_t unit, std::uint16_t start,
                                 std::span<const std::uint16_t> values);

enum class ReplyStatus {
    Ok,
    Exception,          // the function code has bit 7 set, whatever follows
    TooShort,           // fewer octets than the fields the reply must carry
    EchoMismatch,       // offset or reset guard not echoed
    ByteCountMismatch,  // register reply whose byte count is not twice the registers asked for,
                        // however many octets follow it
};

// Whether `reply` comes from the unit that `request` was sent to (their first octets, the unit
// identifier). A reply from another unit is not the request's reply, whatever it holds: a gateway
// that passes on a late serial answer, or the late answer to a search's previous probe, would
// otherwise put one device's data in another's place. The lines pass over such a reply.
bool fromAskedUnit(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);

// Decoders read `reply` (unit identifier + PDU, as long as it arrived) and nothing beyond it; the
// line has already passed over replies of other units (fromAskedUnit). The function code (bit 7
// apart) is not compared with the request.
ReplyStatus decodeIdentify(std::span<const std::uint8_t> reply, ModbusIdentification& out);
// Copies dst.size() data octets into dst.
ReplyStatus decodeReadBlock(std::span<const std::uint8_t> reply, std::uint32_t offset,
                            std::span<std::uint8_t> dst);
ReplyStatus decodeWriteBlock(std::span<const std::uint8_t> reply, std::uint32_t offset);
ReplyStatus decodeReset(std::span<const std::uint8_t> reply, std::uint32_t guard);
// Fills all of `values`; the count asked for is values.size().
ReplyStatus decodeReadRegisters(std::span<const std::uint8_t> reply, std::span<std::uint16_t> values);
ReplyStatus decodeWriteRegisters(std::span<const std::uint8_t> reply);

std::uint32_t readUInt32BE(std::span<const std::uint8_t, 4> bytes);

}  // namespace modbus
