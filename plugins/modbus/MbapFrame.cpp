/*
 * Writes and reads the MBAP header through big-endian helpers; encoding refuses an empty or
 * overlong message and a short buffer before writing anything, and decoding only splits the first
 * six octets into fields, leaving the checks of their values to the caller.
 */
#include "plugins/modbus/MbapFrame.h"

#include <algorithm>

namespace modbus {

namespace {

void putBE16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}

std::uint16_t getBE16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}

}  // namespace

std::size_t encodeMbapFrame(std::span<std::uint8_t> out, std::uint16_t transactionId,
                            std::span<const std::uint8_t> message) {
    if (message.empty() || message.size() > kMaxMessage) return 0;
    const std::size_t n = kMbapHeaderSize + message.size();
    if (out.size() < n) return 0;
    putBE16(out, 0, transactionId);
    // The protocol identifier is written as 0, and the length counts the message alone: an 8-octet
    // message gives length 8 and a 14-octet frame.
    putBE16(out, 2, 0);
    putBE16(out, 4, static_cast<std::uint16_t>(message.size()));
    std::copy(message.begin(), message.end(), out.begin() + kMbapHeaderSize);
    return n;
}

std::optional<MbapHeader> decodeMbapHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMbapHeaderSize) return std::nullopt;
    return MbapHeader{getBE16(bytes, 0), getBE16(bytes, 2), getBE16(bytes, 4)};
}

bool mbapLengthFits(const MbapHeader& header) {
    return header.length <= kMaxMessage;
}

}  // namespace modbus
