#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "plugins/modbus/ModbusPdu.h"

// The Modbus/TCP application header (MBAP) in front of every message on a gateway connection:
// transaction identifier, protocol identifier 0, the count of octets that follow, then the
// message itself (unit identifier + PDU). Multi-octet fields are big-endian.
namespace modbus {

inline constexpr std::size_t kMbapHeaderSize = 6;
inline constexpr std::size_t kMaxMbapFrame = kMbapHeaderSize + kMaxMessage;

struct MbapHeader {
    std::uint16_t transactionId = 0;
    std::uint16_t protocolId = 0;
    std::uint16_t length = 0;  // the octets behind the header: unit identifier and PDU
};

// Writes the header and message (1..kMaxMessage octets) into out; returns the frame's length, or
// 0 when the message is empty or too long or out is too small.
std::size_t encodeMbapFrame(std::span<std::uint8_t> out, std::uint16_t transactionId,
                            std::span<const std::uint8_t> message);

// The header in the first kMbapHeaderSize octets of bytes; empty when fewer are there.
std::optional<MbapHeader> decodeMbapHeader(std::span<const std::uint8_t> bytes);

// Whether the message a header announces fits the message buffer. A longer one is no reply of a
// gateway to our requests, and the stream behind it can no longer be trusted.
bool mbapLengthFits(const MbapHeader& header);

}  // namespace modbus
