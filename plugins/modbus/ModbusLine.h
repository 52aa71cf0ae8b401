#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/modbus/ModbusPdu.h"

namespace modbus {

// A reply as the line hands it over: unit identifier and PDU, the line's framing removed.
struct ModbusReply {
    std::array<std::uint8_t, kMaxMessage> data{};
    std::size_t size = 0;

    std::span<const std::uint8_t> bytes() const { return {data.data(), size}; }
};

// The one thing a plug-in gives the request layer: one exchange on its line (RTU serial,
// Modbus/TCP), serialised with every other use of that line.
class ModbusLine {
public:
    virtual ~ModbusLine() = default;

    // Sends `request` (unit identifier + PDU, at most kMaxMessage octets) and waits for its reply,
    // in at most `attempts` tries. True: `reply` holds the reply. False: no reply was taken.
    // A reply from another unit than the request's (fromAskedUnit) is none: the line passes over
    // it without a text and goes on waiting for the right one within the same attempt.
    // `error` receives the line's failure text when it has one; a failure without a text leaves
    // it as it was. An attempt that failed before a later one succeeded may also leave its text.
    virtual bool Transact(std::span<const std::uint8_t> request, int attempts, ModbusReply& reply,
                          QString& error) = 0;
};

}  // namespace modbus
