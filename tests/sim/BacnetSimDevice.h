#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// What a simulated BACnet device is and holds.
struct BacnetSimIdentity {
    std::uint32_t instance = 1234;
    std::uint32_t vendorId = 260;
    std::string model = "Controlador de exemplo";
    std::string firmware = "1,00";
    std::string location = "Sala 1";
    std::uint32_t equipId = 65537;
    std::uint32_t dataVersion = 1;
    std::uint32_t extra = 0;
    std::vector<std::uint8_t> file = std::vector<std::uint8_t>(128);  // File 0
    // local-date (year, month, day, weekday) and local-time (hour, minute, second, hundredths).
    std::uint8_t date[4] = {124, 12, 5, 4};
    std::uint8_t time[4] = {14, 30, 15, 50};
    // On, the clock runs from the moment it was set, as a device's does; off, it reads as it was
    // set, for scripts that expect a fixed reading. A date or time with a field unspecified or out
    // of range stands still either way.
    bool clockRuns = false;
    // Misreadings of a device: the object type its property acknowledgements name, properties
    // answered in place of others (asked -> answered), values sent as these octets in place of
    // their own, and AtomicReadFile start positions sent negated.
    std::uint32_t ackObjectType = 8;
    std::map<std::uint32_t, std::uint32_t> answeredAs;
    std::map<std::uint32_t, std::vector<std::uint8_t>> rawValues;
    bool negativeFileStart = false;
    // An I-Am that holds the device's object identifier and nothing after it.
    bool bareIAm = false;
};

// A way for the device's answer to the next confirmed request to go wrong.
struct BacnetSimFault {
    enum class Kind {
        Drop,           // no answer
        Delay,          // the answer after `value` milliseconds
        Error,          // an Error PDU
        Reject,         // a Reject PDU
        Abort,          // an Abort PDU
        Duplicate,      // the answer twice
        WrongInvokeId,  // the answer with another invoke id, and nothing else
        WrongService,   // the answer naming another service, and nothing else
        ForgedFirst,    // an Error from the side address first, then the answer from the device
        ShortAck,       // the answer cut to its first two octets, and nothing else
        // A Forwarded-NPDU from the side address naming the device as its originator, carrying
        // a forged answer (a file read with every octet inverted, an Error for anything else);
        // then the answer itself, `value` milliseconds later.
        ForwardedForgery,
    };
    Kind kind = Kind::Drop;
    int value = 0;
};

// The application of one device: takes an APDU, gives the APDUs that it answers with. Thread-safe.
class BacnetSimDevice {
public:
    explicit BacnetSimDevice(BacnetSimIdentity identity);

    std::uint32_t Instance() const;
    BacnetSimIdentity Identity() const;
    void SetIdentity(const BacnetSimIdentity& identity);
    // Off: the device does not answer Who-Is.
    void SetAnswerWhoIs(bool on);
    void QueueFault(BacnetSimFault fault, int times = 1);

    int Reinitializations() const;
    int TimeSynchronizations() const;

    // The I-Am APDU.
    std::vector<std::uint8_t> IAm() const;
    // Whether an unconfirmed Who-Is APDU asks for this device.
    bool WhoIsAsksFor(std::span<const std::uint8_t> apdu) const;

    // The answer to a confirmed request (empty for no answer) and the fault it is to get; the
    // effect of an unconfirmed request (TimeSynchronization) and no answer.
    struct Answer {
        std::vector<std::uint8_t> apdu;
        std::optional<BacnetSimFault> fault;
        std::uint8_t invokeId = 0;  // the request's
        std::uint8_t service = 0;
        std::vector<std::uint8_t> forgery;  // what a ForwardedForgery sends first
    };
    Answer Handle(std::span<const std::uint8_t> apdu);

private:
    std::vector<std::uint8_t> confirmed(std::span<const std::uint8_t> apdu);
    std::vector<std::uint8_t> readPropertyMultiple(std::uint8_t invokeId, std::span<const std::uint8_t> data);
    // inverted: the file's octets in the acknowledgement are inverted, as a forger would send them.
    std::vector<std::uint8_t> readFile(std::uint8_t invokeId, std::span<const std::uint8_t> data,
                                       bool inverted = false);
    std::vector<std::uint8_t> writeFile(std::uint8_t invokeId, std::span<const std::uint8_t> data);

    // The local date and time as the clock reads them now.
    struct ClockReading {
        std::array<std::uint8_t, 4> date;
        std::array<std::uint8_t, 4> time;
    };
    ClockReading clockNow() const;

    mutable std::mutex lock_;
    BacnetSimIdentity identity_;
    // When the clock was set: at start, by SetIdentity or by a TimeSynchronization.
    std::chrono::steady_clock::time_point clockSetAt_ = std::chrono::steady_clock::now();
    bool answerWhoIs_ = true;
    std::deque<BacnetSimFault> faults_;
    int reinitializations_ = 0;
    int timeSynchronizations_ = 0;
};

}  // namespace sim
