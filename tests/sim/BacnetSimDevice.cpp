/*
 * Models one BACnet device behind a mutex: its identity, a clock that runs on from its last
 * setting, counters of reinitializations and time synchronizations, and a queue of faults. A node
 * passes each APDU to WhoIsAsksFor or Handle. Handle applies TimeSynchronization itself, pops one
 * queued fault per confirmed request, and dispatches by service to the file, property or
 * reinitialize handlers. Each handler takes lock_ itself, so Handle must not hold it around
 * confirmed, and clockNow runs only with the lock already held.
 */
#include "tests/sim/BacnetSimDevice.h"

#include <algorithm>

#include "tests/sim/BacnetSimWire.h"
#include "tests/sim/SimClock.h"

namespace sim {

using namespace bacnet_wire;

namespace {

// Object types, placed in the top bits of an object identifier above the 22-bit instance, as in
// kDevice << 22 | instance.
constexpr std::uint32_t kDevice = 8;
constexpr std::uint32_t kFile = 10;

// Error PDU: service, then error class and code as application enumerations.
Octets errorPdu(std::uint8_t invokeId, std::uint8_t service, std::uint8_t errorClass, std::uint8_t code) {
    // For example, errorPdu(7, 14, 1, 31) gives 50 07 0E 91 01 91 1F.
    return {0x50, invokeId, service, 0x91, errorClass, 0x91, code};
}

// Reads the context-tagged or application-tagged number of 1..4 octets whose first octet has the
// given high part; false when it is not there.
bool readNumber(std::span<const std::uint8_t> s, std::size_t& at, std::uint8_t tagBase, std::uint32_t& value,
                std::size_t* octets = nullptr) {
    // The top five bits must equal tagBase, and the low three give the length. So 0x09 0x05 read
    // with tagBase 0x08 yields 5 and advances at by 2. Lengths 0 and 5..7 are refused, so extended
    // lengths never parse.
    if (at >= s.size() || (s[at] & 0xF8) != tagBase) return false;
    const std::size_t n = s[at] & 0x07;
    if (n < 1 || n > 4 || at + 1 + n > s.size()) return false;
    value = number(s, at + 1, n);
    if (octets != nullptr) *octets = n;
    at += 1 + n;
    return true;
}

// Takes octets in 1..4, as readNumber reports. For example, v 0xFF with 1 octet has its top bit
// set, becomes 0xFFFFFFFF and returns -1; 0x7F stays 127.
std::int32_t signExtend(std::uint32_t v, std::size_t octets) {
    if (octets < 4 && ((v >> (8 * octets - 1)) & 1)) v |= ~((1u << (8 * octets)) - 1);
    return static_cast<std::int32_t>(v);
}

// C4 and the four octets of an application object identifier.
bool readObjectId(std::span<const std::uint8_t> s, std::size_t& at, std::uint32_t& id) {
    // Only the fixed form is accepted: application tag 0xC4 with exactly four octets.
    if (at + 5 > s.size() || s[at] != 0xC4) return false;
    id = number(s, at + 1, 4);
    at += 5;
    return true;
}

}  // namespace

BacnetSimDevice::BacnetSimDevice(BacnetSimIdentity identity) : identity_(std::move(identity)) {}

std::uint32_t BacnetSimDevice::Instance() const {
    std::lock_guard guard(lock_);
    return identity_.instance;
}

// A copy whose date and time come from the running clock, not the values last set.
BacnetSimIdentity BacnetSimDevice::Identity() const {
    std::lock_guard guard(lock_);
    BacnetSimIdentity identity = identity_;
    const ClockReading clock = clockNow();
    std::copy(clock.date.begin(), clock.date.end(), identity.date);
    std::copy(clock.time.begin(), clock.time.end(), identity.time);
    return identity;
}

// Adds the simulated time elapsed since clockSetAt_ to the stored date and time, where a year
// octet y stands for 1900 + y. The stored values come back unchanged when the clock is stopped,
// the year is unspecified, the sum cannot be computed, or the year passes 254, the largest that
// fits an octet other than 255.
BacnetSimDevice::ClockReading BacnetSimDevice::clockNow() const {
    const std::uint8_t* d = identity_.date;
    const std::uint8_t* t = identity_.time;
    ClockReading now{{d[0], d[1], d[2], d[3]}, {t[0], t[1], t[2], t[3]}};
    if (!identity_.clockRuns || d[0] == 255) return now;
    // Unspecified fields (255) and the month and day wildcards are out of range here, so such a
    // clock stands still.
    const auto read =
        ClockAfter({1900 + d[0], d[1], d[2], t[0], t[1], t[2], t[3]}, SimClockSource::now() - clockSetAt_);
    if (!read || read->year > 1900 + 254) return now;
    // The weekday octet is recomputed only when the day changes; otherwise the stored one is kept.
    if (read->year != 1900 + d[0] || read->month != d[1] || read->day != d[2]) {
        // BACnet weekdays run from Monday (1) to Sunday (7).
        now.date = {static_cast<std::uint8_t>(read->year - 1900), static_cast<std::uint8_t>(read->month),
                    static_cast<std::uint8_t>(read->day), static_cast<std::uint8_t>(IsoWeekday(*read))};
    }
    now.time = {static_cast<std::uint8_t>(read->hour), static_cast<std::uint8_t>(read->minute),
                static_cast<std::uint8_t>(read->second), static_cast<std::uint8_t>(read->hundredths)};
    return now;
}

void BacnetSimDevice::SetIdentity(const BacnetSimIdentity& identity) {
    std::lock_guard guard(lock_);
    identity_ = identity;
    // Restarts the clock from the new stored time.
    clockSetAt_ = SimClockSource::now();
}

void BacnetSimDevice::SetAnswerWhoIs(bool on) {
    std::lock_guard guard(lock_);
    answerWhoIs_ = on;
}

// A count of zero or less queues nothing. Handle consumes one entry per confirmed request,
// whatever its service.
void BacnetSimDevice::QueueFault(BacnetSimFault fault, int times) {
    std::lock_guard guard(lock_);
    for (int i = 0; i < times; ++i)
        faults_.push_back(fault);
}

int BacnetSimDevice::Reinitializations() const {
    std::lock_guard guard(lock_);
    return reinitializations_;
}

int BacnetSimDevice::TimeSynchronizations() const {
    std::lock_guard guard(lock_);
    return timeSynchronizations_;
}

std::vector<std::uint8_t> BacnetSimDevice::IAm() const {
    std::lock_guard guard(lock_);
    Octets o = {0x10, 0x00, 0xC4};
    put32(o, (kDevice << 22) | identity_.instance);
    // bareIAm stops after the object identifier, leaving out max APDU, segmentation and vendor.
    if (identity_.bareIAm) return o;
    o.insert(o.end(), {0x22, 0x01, 0xE0, 0x91, 0x03});  // 480 octets, no segmentation
    appUnsigned(o, identity_.vendorId);
    return o;
}

bool BacnetSimDevice::WhoIsAsksFor(std::span<const std::uint8_t> apdu) const {
    std::lock_guard guard(lock_);
    // Returns false whenever answering is off, so the node then sends no I-Am at all.
    if (!answerWhoIs_ || apdu.size() < 2 || apdu[0] != 0x10 || apdu[1] != 0x08) return false;
    if (apdu.size() == 2) return true;  // no limits: everyone
    std::size_t at = 2;
    std::uint32_t low = 0, high = 0;
    // Both limits must be present; a Who-Is with only one is not answered. The range is inclusive:
    // limits 10 and 20 take instance 10, 15 or 20.
    if (!readNumber(apdu, at, 0x08, low) || !readNumber(apdu, at, 0x18, high)) return false;
    return low <= identity_.instance && identity_.instance <= high;
}

BacnetSimDevice::Answer BacnetSimDevice::Handle(std::span<const std::uint8_t> apdu) {
    Answer answer;
    if (apdu.size() < 2) return answer;
    if (apdu[0] == 0x10) {
        // A TimeSynchronization must be exactly 12 octets: a date tag 0xA4 and four octets, then a
        // time tag 0xB4 and four. It sets the clock and restarts it. Any other unconfirmed request
        // yields an empty Answer.
        if (apdu[1] == 0x06 && apdu.size() == 12 && apdu[2] == 0xA4 && apdu[7] == 0xB4) {
            std::lock_guard guard(lock_);
            ++timeSynchronizations_;
            std::copy(apdu.begin() + 3, apdu.begin() + 7, identity_.date);
            std::copy(apdu.begin() + 8, apdu.begin() + 12, identity_.time);
            clockSetAt_ = SimClockSource::now();
        }
        return answer;
    }
    // A confirmed request needs 0 in the high nibble. Octet 1 is skipped; the invoke id and
    // service sit at 2 and 3.
    if ((apdu[0] & 0xF0) != 0x00 || apdu.size() < 4) return answer;
    answer.invokeId = apdu[2];
    answer.service = apdu[3];
    {
        std::lock_guard guard(lock_);
        if (!faults_.empty()) {
            answer.fault = faults_.front();
            faults_.pop_front();
        }
    }
    // The real answer is built even when a fault is queued. A ForwardedForgery also carries a
    // forgery: for service 6, the same file read with each octet inverted; otherwise an error with
    // class 2 and code 0.
    answer.apdu = confirmed(apdu);
    if (answer.fault && answer.fault->kind == BacnetSimFault::Kind::ForwardedForgery) {
        answer.forgery = answer.service == 6 ? readFile(answer.invokeId, apdu.subspan(4), true)
                                             : errorPdu(answer.invokeId, answer.service, 2, 0);
    }
    return answer;
}

std::vector<std::uint8_t> BacnetSimDevice::confirmed(std::span<const std::uint8_t> apdu) {
    const std::uint8_t invokeId = apdu[2];
    const std::uint8_t service = apdu[3];
    const std::span<const std::uint8_t> data = apdu.subspan(4);
    switch (service) {
        case 6:
            return readFile(invokeId, data);
        case 7:
            return writeFile(invokeId, data);
        case 14:
            return readPropertyMultiple(invokeId, data);
        case 20: {
            std::lock_guard guard(lock_);
            ++reinitializations_;
            return {0x20, invokeId, service};
        }
        default:
            // Any other service gets this reject, including TimeSynchronization sent as confirmed.
            return {0x60, invokeId, 0x09};  // reject: unrecognized service
    }
}

// Takes one read-access specification: context 0 object identifier, opening tag 1, context-0
// property numbers, closing tag 1. Anything after the closing tag is ignored. Only the device's
// own identifier is served, yet the ack names it with ackObjectType.
std::vector<std::uint8_t> BacnetSimDevice::readPropertyMultiple(std::uint8_t invokeId,
                                                                std::span<const std::uint8_t> data) {
    std::lock_guard guard(lock_);
    std::size_t at = 0;
    if (at + 5 > data.size() || data[at] != 0x0C) return {0x60, invokeId, 0x05};  // invalid tag
    const std::uint32_t objectId = number(data, at + 1, 4);
    at += 5;
    if (objectId != ((kDevice << 22) | identity_.instance)) return errorPdu(invokeId, 14, 1, 31);
    if (at >= data.size() || data[at] != 0x1E) return {0x60, invokeId, 0x05};
    ++at;
    // Date and time of one reading, so they never straddle a midnight.
    const ClockReading clock = clockNow();
    Octets o = {0x30, invokeId, 14, 0x0C};
    put32(o, (identity_.ackObjectType << 22) | identity_.instance);
    o.push_back(0x1E);
    while (at < data.size() && data[at] != 0x1F) {
        std::uint32_t property = 0;
        std::size_t n = 0;
        if (!readNumber(data, at, 0x08, property, &n)) return {0x60, invokeId, 0x05};
        // A remapped property is written in 1 or 2 octets, so 300 becomes 2A 01 2C. Otherwise it
        // is echoed in as many octets as it was asked with: 120 asked as 09 00 78 comes back as 2A
        // 00 78.
        if (const auto as = identity_.answeredAs.find(property); as != identity_.answeredAs.end()) {
            property = as->second;
            n = property < 0x100 ? 1 : 2;
        }
        o.push_back(static_cast<std::uint8_t>(0x28 + n));  // context 2, as many octets as asked with
        for (std::size_t i = n; i-- > 0;)
            o.push_back(static_cast<std::uint8_t>(property >> (8 * i)));
        Octets value;
        switch (property) {
            case 120:
                appUnsigned(value, identity_.vendorId);
                break;
            case 70:
                appText(value, identity_.model);
                break;
            case 44:
                appText(value, identity_.firmware);
                break;
            case 58:
                appText(value, identity_.location);
                break;
            case 65535:
                appUnsigned(value, identity_.equipId);
                break;
            case 65534:
                appUnsigned(value, identity_.dataVersion);
                break;
            case 65533:
                appUnsigned(value, identity_.extra);
                break;
            case 56:
                value = {0xA4, clock.date[0], clock.date[1], clock.date[2], clock.date[3]};
                break;
            case 57:
                value = {0xB4, clock.time[0], clock.time[1], clock.time[2], clock.time[3]};
                break;
            default:
                break;
        }
        // A raw value replaces the computed one, even for properties the switch does not know.
        if (const auto raw = identity_.rawValues.find(property); raw != identity_.rawValues.end())
            value = raw->second;
        if (value.empty()) {
            o.insert(o.end(), {0x5E, 0x91, 0x02, 0x91, 0x20, 0x5F});  // property: unknown-property
        } else {
            o.push_back(0x4E);
            o.insert(o.end(), value.begin(), value.end());
            o.push_back(0x4F);
        }
    }
    // Running out of data before the closing tag 0x1F rejects the whole request, even after some
    // properties were encoded.
    if (at >= data.size()) return {0x60, invokeId, 0x05};
    o.push_back(0x1F);
    return o;
}

// Syntax is checked before the object, so a malformed request for another file gets a reject, not
// an error. A start equal to the file size is allowed and returns no octets with end of file set.
std::vector<std::uint8_t> BacnetSimDevice::readFile(std::uint8_t invokeId, std::span<const std::uint8_t> data,
                                                    bool inverted) {
    std::lock_guard guard(lock_);
    std::size_t at = 0;
    std::uint32_t objectId = 0, start = 0, count = 0;
    std::size_t startOctets = 0;
    if (!readObjectId(data, at, objectId) || at >= data.size() || data[at++] != 0x0E ||
        !readNumber(data, at, 0x30, start, &startOctets) || !readNumber(data, at, 0x20, count) ||
        at >= data.size() || data[at] != 0x0F)
        return {0x60, invokeId, 0x05};
    if (objectId != (kFile << 22)) return errorPdu(invokeId, 6, 1, 31);
    const std::int32_t from = signExtend(start, startOctets);
    if (from < 0 || static_cast<std::size_t>(from) > identity_.file.size())
        return errorPdu(invokeId, 6, 5, 27);
    // For example, a 10-octet file read from 8 for 5 octets gives n = 2. Since 8 + 2 reaches the
    // size, end of file is set (0x11).
    const std::size_t n =
        std::min<std::size_t>(count, identity_.file.size() - static_cast<std::size_t>(from));
    Octets o = {0x30, invokeId, 6};
    o.push_back(static_cast<std::uint8_t>(from + n == identity_.file.size() ? 0x11 : 0x10));
    o.push_back(0x0E);
    // negativeFileStart echoes the start negated; the octets still come from the real position.
    signedWithTag(o, 0x30, identity_.negativeFileStart ? -from : from);
    tagWithLength(o, 0x60, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t octet = identity_.file[static_cast<std::size_t>(from) + i];
        o.push_back(inverted ? static_cast<std::uint8_t>(~octet) : octet);
    }
    o.push_back(0x0F);
    return o;
}

std::vector<std::uint8_t> BacnetSimDevice::writeFile(std::uint8_t invokeId,
                                                     std::span<const std::uint8_t> data) {
    std::lock_guard guard(lock_);
    std::size_t at = 0;
    std::uint32_t objectId = 0, start = 0;
    std::size_t startOctets = 0;
    if (!readObjectId(data, at, objectId) || at >= data.size() || data[at++] != 0x0E ||
        !readNumber(data, at, 0x30, start, &startOctets) || at >= data.size() || (data[at] & 0xF8) != 0x60)
        return {0x60, invokeId, 0x05};
    // Length codes 0..4 are direct. Code 5 takes the next octet as the length, and 254 there means
    // a two-octet length follows: 65 0A takes 10 octets.
    std::size_t length = data[at] & 0x07;
    ++at;
    if (length == 5) {
        if (at >= data.size()) return {0x60, invokeId, 0x05};
        length = data[at++];
        if (length == 254) {
            if (at + 2 > data.size()) return {0x60, invokeId, 0x05};
            length = get16(data, at);
            at += 2;
        }
    }
    // The closing tag 0x0F must follow the data directly.
    if (at + length + 1 > data.size() || data[at + length] != 0x0F) return {0x60, invokeId, 0x05};
    if (objectId != (kFile << 22)) return errorPdu(invokeId, 7, 1, 31);
    const std::int32_t from = signExtend(start, startOctets);
    // A write must fit inside the existing file; it never grows the file.
    if (from < 0 || static_cast<std::size_t>(from) + length > identity_.file.size())
        return errorPdu(invokeId, 7, 5, 27);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), length, identity_.file.begin() + from);
    Octets o = {0x30, invokeId, 7};
    // The ack carries the start, tagged as context 0.
    signedWithTag(o, 0x08, from);
    return o;
}

}  // namespace sim
