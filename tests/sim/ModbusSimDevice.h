#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "tests/sim/ModbusSimFault.h"
#include "tests/sim/ModbusSimUnit.h"

namespace sim {

// What a front-end sends back for one request.
struct ModbusSimReply {
    std::vector<std::uint8_t> message;  // unit identifier + PDU; empty: stay silent
    ModbusSimFault framing;             // BadCrc, Split or HangUp, for the front-end to apply
    // A reply that is not this request's (another unit's, or a late one), sent first; message
    // follows it `strayPauseMs` later.
    std::vector<std::uint8_t> stray;
    int strayPauseMs = 0;
};

// The devices behind one line, independent of the line: a front-end (RTU on a pty, MBAP on a
// TCP socket) removes its framing, hands each request message here and frames the reply.
// Written from the wire layouts alone, sharing no code with the program's encoders, so that a
// fault common to both would still show. Thread-safe: tests script it while a front-end runs.
class ModbusSimDevice {
public:
    ModbusSimDevice(std::uint32_t resetGuard, std::uint16_t clockGuard);

    void AddUnit(std::uint8_t address, ModbusSimUnit unit);
    ModbusSimUnit Unit(std::uint8_t address) const;
    bool HasUnit(std::uint8_t address) const;
    void UpdateUnit(std::uint8_t address, const std::function<void(ModbusSimUnit&)>& change);

    // The next `times` requests that reach a unit get this fault, after those queued before.
    void QueueFault(ModbusSimFault fault, int times = 1);
    // Lets the reply held by a Hold fault go; one that is not held yet goes at once when its turn
    // comes.
    void ReleaseHeld();

    // Answers one request message. Unit 0 (broadcast) and unknown units get no reply, but a reply
    // held back by a Late fault goes out with it all the same.
    ModbusSimReply Handle(std::span<const std::uint8_t> message);

private:
    ModbusSimReply respond(std::unique_lock<std::mutex>& guard, std::span<const std::uint8_t> message);
    std::vector<std::uint8_t> answer(ModbusSimUnit& unit, std::uint8_t address,
                                     std::span<const std::uint8_t> message, const ModbusSimFault& fault);

    const std::uint32_t resetGuard_;
    const std::uint16_t clockGuard_;
    mutable std::mutex lock_;
    std::condition_variable released_;
    int releases_ = 0;  // ReleaseHeld calls not yet used by a held reply
    std::map<std::uint8_t, ModbusSimUnit> units_;
    std::deque<ModbusSimFault> faults_;
    std::vector<std::uint8_t> late_;  // held back by a Late fault
    int latePauseMs_ = 0;
};

}  // namespace sim
