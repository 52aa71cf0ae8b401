/*
 * Holds the simulated units, keyed by address, together with a queue of faults and answers each
 * request message without its framing. Handle takes the lock and any reply held back by an earlier
 * Late fault, then calls respond. respond takes the next queued fault and either ends early
 * (Silence, Exception, OtherUnit, Late), waits (Hold) or asks answer to build the reply from the
 * unit's state. answer also changes that state for block writes, resets and clock writes. A
 * running clock keeps the values it was set to and when they were set, and clockNow works out what
 * it reads at a given moment. Tests and the front-end's thread share all of this under lock_.
 */
#include "tests/sim/ModbusSimDevice.h"

#include "tests/sim/SimClock.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

// Exception codes of the Modbus application protocol.
constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

// kClockRead is the first of the six clock registers that function 0x03 reads; kClockWrite is the
// only start address a 0x10 write is accepted at.
constexpr unsigned kClockRead = 500;
constexpr unsigned kClockWrite = 600;

// Big-endian, high octet first: octets 0x01 0xF4 give 500. Callers check the message length first
// so that at + 1 is in range.
unsigned be16(std::span<const std::uint8_t> m, std::size_t at) {
    return (unsigned{m[at]} << 8) | m[at + 1];
}

std::uint32_t be32(std::span<const std::uint8_t> m, std::size_t at) {
    return (std::uint32_t{m[at]} << 24) | (std::uint32_t{m[at + 1]} << 16) | (std::uint32_t{m[at + 2]} << 8) |
           m[at + 3];
}

// High octet first: 600 becomes 0x02 0x58.
void push16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// High half first, so 65537 goes out as 00 01 00 01.
void push32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    push16(out, v >> 16);
    push16(out, v & 0xFFFF);
}

// The clock registers as they read now.
std::array<std::uint16_t, 6> clockNow(const ModbusSimUnit& unit, SimClockSource::time_point now) {
    // A stopped clock reads exactly as it was set. The registers hold day, month, year, hour,
    // minute and second, as the return below rebuilds them; the call hands them over year first,
    // with the time elapsed since clockSetAt.
    if (!unit.clockRuns) return unit.clock;
    const auto& c = unit.clock;
    const auto read = ClockAfter({c[2], c[1], c[0], c[3], c[4], c[5]}, now - unit.clockSetAt);
    // Past the registers' range the clock stops, as one that forms no date does.
    if (!read || read->year > 0xFFFF) return c;
    return {static_cast<std::uint16_t>(read->day),    static_cast<std::uint16_t>(read->month),
            static_cast<std::uint16_t>(read->year),   static_cast<std::uint16_t>(read->hour),
            static_cast<std::uint16_t>(read->minute), static_cast<std::uint16_t>(read->second)};
}

// The function code with its high bit set: 0x66 becomes 0xE6, followed by the exception code.
std::vector<std::uint8_t> exceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    return {address, static_cast<std::uint8_t>(function | 0x80), code};
}

}  // namespace

// The guards are the values that a reset (0x68) and a clock write (0x10) must carry to be
// accepted.
ModbusSimDevice::ModbusSimDevice(std::uint32_t resetGuard, std::uint16_t clockGuard)
    : resetGuard_(resetGuard), clockGuard_(clockGuard) {}

// Stamping clockSetAt here makes a running clock count from the moment it was added. Adding a unit
// at an address already in use replaces that unit.
void ModbusSimDevice::AddUnit(std::uint8_t address, ModbusSimUnit unit) {
    std::lock_guard guard(lock_);
    unit.clockSetAt = SimClockSource::now();
    units_[address] = std::move(unit);
}

// Returns a copy whose clock shows the current reading, not the values it was last set to.
ModbusSimUnit ModbusSimDevice::Unit(std::uint8_t address) const {
    std::lock_guard guard(lock_);
    const auto it = units_.find(address);
    if (it == units_.end()) throw std::out_of_range("no simulated unit at this address");
    ModbusSimUnit unit = it->second;
    unit.clock = clockNow(unit, SimClockSource::now());
    return unit;
}

bool ModbusSimDevice::HasUnit(std::uint8_t address) const {
    std::lock_guard guard(lock_);
    return units_.contains(address);
}

// The change sees the clock as it reads now. Example: set at 10:00:00.0 and updated at 10:00:05.7,
// the change sees 10:00:05. If the clock were rewritten as shown and restamped, the 0.7 s would be
// lost, so a change that leaves the clock alone gets the stored values back.
void ModbusSimDevice::UpdateUnit(std::uint8_t address, const std::function<void(ModbusSimUnit&)>& change) {
    std::lock_guard guard(lock_);
    const auto it = units_.find(address);
    if (it == units_.end()) throw std::out_of_range("no simulated unit at this address");
    ModbusSimUnit& unit = it->second;
    const auto now = SimClockSource::now();
    const auto set = unit.clock;
    const bool ran = unit.clockRuns;
    const auto shown = clockNow(unit, now);
    unit.clock = shown;
    change(unit);
    // A clock the change left alone runs on from when it was set, so no change loses a fraction.
    if (unit.clock == shown && unit.clockRuns == ran) {
        unit.clock = set;
    } else {
        // The change set the clock or started or stopped it, so its values count from now.
        unit.clockSetAt = now;
    }
}

// A count of 0 or less queues nothing. respond takes one fault per request only after the unit is
// found, so broadcasts and unknown units use none.
void ModbusSimDevice::QueueFault(ModbusSimFault fault, int times) {
    std::lock_guard guard(lock_);
    for (int i = 0; i < times; ++i)
        faults_.push_back(fault);
}

// The count banks releases: one made before a Hold arrives makes that Hold's wait end at once. The
// notify comes after the lock is released.
void ModbusSimDevice::ReleaseHeld() {
    {
        std::lock_guard guard(lock_);
        ++releases_;
    }
    released_.notify_all();
}

// late_ is taken before respond, so a Late fault on this very request stores a new reply for the
// next request instead of sending one now. The late reply also goes out when respond returns
// nothing, and it takes the place of any stray that respond set.
ModbusSimReply ModbusSimDevice::Handle(std::span<const std::uint8_t> message) {
    std::unique_lock guard(lock_);
    std::vector<std::uint8_t> late = std::exchange(late_, {});
    const int latePauseMs = latePauseMs_;
    ModbusSimReply reply = respond(guard, message);
    if (!late.empty()) {
        reply.stray = std::move(late);
        reply.strayPauseMs = latePauseMs;
    }
    return reply;
}

// message is the unit address followed by the PDU, without the CRC. An empty reply means the
// front-end stays silent.
ModbusSimReply ModbusSimDevice::respond(std::unique_lock<std::mutex>& guard,
                                        std::span<const std::uint8_t> message) {
    if (message.size() < 2 || message[0] == 0) return {};
    const auto it = units_.find(message[0]);
    if (it == units_.end()) return {};

    ModbusSimFault fault;
    if (!faults_.empty()) {
        fault = faults_.front();
        faults_.pop_front();
    }
    using Kind = ModbusSimFault::Kind;
    switch (fault.kind) {
        case Kind::Silence:
            return {};
        case Kind::Exception: {
            ModbusSimReply reply;
            reply.message = exceptionReply(message[0], message[1], static_cast<std::uint8_t>(fault.value));
            return reply;
        }
        case Kind::Hold:
            // The limit keeps a test that never releases from holding the line for good.
            released_.wait_for(guard, std::chrono::milliseconds(fault.value), [&] { return releases_ > 0; });
            if (releases_ > 0) --releases_;
            break;
        // The stray answer is built from a copy (stand), so the other unit's state is never
        // changed. The unit that was asked answers from its real state, and so does change.
        case Kind::OtherUnit: {
            const auto other = static_cast<std::uint8_t>(fault.value);
            const auto o = units_.find(other);
            ModbusSimUnit stand = o != units_.end() ? o->second : it->second;
            std::vector<std::uint8_t> asked(message.begin(), message.end());
            asked[0] = other;
            ModbusSimReply reply;
            reply.stray = answer(stand, other, asked, {});
            if (fault.pauseMs >= 0) {
                reply.message = answer(it->second, message[0], message, {});
                reply.strayPauseMs = fault.pauseMs;
            }
            return reply;
        }
        // The answer is built now, and any change to the unit happens now; only sending it waits
        // for the next request. A negative pauseMs becomes 0.
        case Kind::Late:
            late_ = answer(it->second, message[0], message, {});
            latePauseMs_ = std::max(0, fault.pauseMs);
            return {};
        default:
            break;
    }
    // The remaining kinds get the normal answer; WrongEcho and RegisterCount shape it inside
    // answer.
    ModbusSimReply reply;
    reply.message = answer(it->second, message[0], message, fault);
    if (fault.kind == Kind::Short) {
        // The cut cannot exceed the message: a 7-octet reply cut by 10 becomes empty, so the
        // front-end stays silent.
        const auto cut = std::min(reply.message.size(), static_cast<std::size_t>(fault.value));
        reply.message.resize(reply.message.size() - cut);
    }
    // These three act on the framed octets or on the line, so only the front-end can apply them.
    if (fault.kind == Kind::BadCrc || fault.kind == Kind::Split || fault.kind == Kind::HangUp)
        reply.framing = fault;
    return reply;
}

// m carries the address at index 0 and the function at index 1. A request of the wrong length gets
// exception 3.
std::vector<std::uint8_t> ModbusSimDevice::answer(ModbusSimUnit& unit, std::uint8_t address,
                                                  std::span<const std::uint8_t> m,
                                                  const ModbusSimFault& fault) {
    const bool wrongEcho = fault.kind == ModbusSimFault::Kind::WrongEcho;
    const std::uint8_t function = m[1];
    std::vector<std::uint8_t> out{address, function};
    switch (function) {
        // The request is just address and function. The reply carries three 32-bit values, then
        // three texts, each ending in a zero octet.
        case 0x69: {  // identification
            if (m.size() != 2) return exceptionReply(address, function, kIllegalValue);
            push32(out, unit.equipId);
            push32(out, unit.dataVersion);
            push32(out, unit.extra);
            for (const std::string* text : {&unit.model, &unit.firmware, &unit.location}) {
                out.insert(out.end(), text->begin(), text->end());
                out.push_back(0);
            }
            return out;
        }
        // Example: offset 16 and count 4 give address, function, 00 00 00 10 and four block
        // octets. With count 248 the frame is 2 + 4 + 248 + 2 = 256 octets.
        case 0x66: {  // block read: offset(4) count(2)
            if (m.size() != 8) return exceptionReply(address, function, kIllegalValue);
            const std::uint32_t offset = be32(m, 2);
            const unsigned count = be16(m, 6);
            // The reply frame (6 + count octets and the CRC) must fit in 256 octets.
            if (count > 248) return exceptionReply(address, function, kIllegalValue);
            // The sum is taken in 64 bits so that offset 0xFFFFFFFF plus 2 cannot wrap round to 1
            // and pass.
            if (std::uint64_t{offset} + count > unit.block.size())
                return exceptionReply(address, function, kIllegalAddress);
            push32(out, wrongEcho ? offset + 1 : offset);
            out.insert(out.end(), unit.block.begin() + offset, unit.block.begin() + offset + count);
            return out;
        }
        case 0x67: {  // block write: offset(4) count(2) data(count)
            // Size is checked before be16 reads octets 6 and 7, and count must match the data
            // exactly.
            if (m.size() < 8 || m.size() != 8 + be16(m, 6))
                return exceptionReply(address, function, kIllegalValue);
            const std::uint32_t offset = be32(m, 2);
            const unsigned count = be16(m, 6);
            if (std::uint64_t{offset} + count > unit.block.size())
                return exceptionReply(address, function, kIllegalAddress);
            std::copy(m.begin() + 8, m.end(), unit.block.begin() + offset);
            push32(out, wrongEcho ? offset + 1 : offset);
            return out;
        }
        case 0x68: {  // reset: guard(4)
            if (m.size() != 6 || be32(m, 2) != resetGuard_)
                return exceptionReply(address, function, kIllegalValue);
            ++unit.resets;
            // WrongEcho flips the lowest bit of the guard.
            push32(out, wrongEcho ? resetGuard_ ^ 1u : resetGuard_);
            return out;
        }
        case 0x03: {  // read holding registers: start(2) count(2)
            if (m.size() != 6) return exceptionReply(address, function, kIllegalValue);
            const unsigned start = be16(m, 2);
            const unsigned count = be16(m, 4);
            // Only registers 500 to 505 can be read: start 500 with count 6 reads day through
            // second.
            if (count < 1 || count > 125) return exceptionReply(address, function, kIllegalValue);
            if (start < kClockRead || start + count > kClockRead + unit.clock.size())
                return exceptionReply(address, function, kIllegalAddress);
            int answered = static_cast<int>(count);
            // Example: count 6 with delta +2 answers 8 registers, byte count 16, and the last two
            // read 0.
            if (fault.kind == ModbusSimFault::Kind::RegisterCount)
                answered = std::max(0, answered + fault.value);
            out.push_back(static_cast<std::uint8_t>(2 * answered + (wrongEcho ? 2 : 0)));
            const auto clock = clockNow(unit, SimClockSource::now());
            // Registers beyond the clock's read as 0.
            for (int i = 0; i < answered; ++i) {
                const unsigned r = start - kClockRead + static_cast<unsigned>(i);
                push16(out, r < clock.size() ? clock[r] : 0);
            }
            return out;
        }
        case 0x10: {  // write multiple registers: start(2) count(2) bytes(1) values
            if (m.size() < 7) return exceptionReply(address, function, kIllegalValue);
            const unsigned start = be16(m, 2);
            const unsigned count = be16(m, 4);
            // The byte count must be exactly twice count, and the message must hold all the
            // values.
            if (count < 1 || count > 123 || m[6] != 2 * count || m.size() != 7 + 2 * count)
                return exceptionReply(address, function, kIllegalValue);
            // The clock takes all seven registers at once and only with its guard.
            if (start != kClockWrite || count != unit.clockWritten.size())
                return exceptionReply(address, function, kIllegalAddress);
            // The guard is the seventh register, at octets 19 and 20.
            if (be16(m, 7 + 2 * 6) != clockGuard_) return exceptionReply(address, function, kIllegalValue);
            for (unsigned i = 0; i < count; ++i)
                unit.clockWritten[i] = static_cast<std::uint16_t>(be16(m, 7 + 2 * i));
            // The first six written registers become the clock, and they count from now.
            std::copy(unit.clockWritten.begin(), unit.clockWritten.begin() + 6, unit.clock.begin());
            unit.clockSetAt = SimClockSource::now();
            push16(out, start);
            push16(out, count);
            return out;
        }
        default:
            // Every other function code gets exception 1, illegal function.
            return exceptionReply(address, function, kIllegalFunction);
    }
}

}  // namespace sim
