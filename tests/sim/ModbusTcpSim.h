#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "tests/sim/ModbusSimDevice.h"

namespace sim {

// Ways for the gateway's next reply to go wrong on the connection, beside the devices' own.
enum class ModbusTcpFault {
    StaleReplyFirst,  // a reply carrying the previous transaction identifier, then the right one
    OverlongLength,   // a header announcing 300 octets, and 300 octets behind it
    CloseConnection,  // the connection closed instead of an answer
    // The reply's header one octet at a time, ModbusTcpSim::kPiecePause apart, up to its fifth
    // octet, and nothing more: a gateway that stalls inside a reply.
    StallInHeader,
};

// A Modbus/TCP gateway on 127.0.0.1 in front of the simulated devices: it takes MBAP requests on
// any number of connections, hands each message to the device and answers with the request's
// transaction identifier. The device's faults apply as on a serial line (Split sends the reply
// in two writes; HangUp closes the connection; BadCrc means nothing without a CRC; a reply from
// another unit or a late one goes out with the transaction identifier of the request in hand).
class ModbusTcpSim {
public:
    // Listens on 127.0.0.1:port; 0 takes a free port.
    explicit ModbusTcpSim(ModbusSimDevice& device, std::uint16_t port = 0);
    ~ModbusTcpSim();
    ModbusTcpSim(const ModbusTcpSim&) = delete;
    ModbusTcpSim& operator=(const ModbusTcpSim&) = delete;

    static constexpr std::uint32_t kAddress = 0x7F000001;  // 127.0.0.1
    // Between the pieces of a stalling reply; the simulator sends nothing else meanwhile.
    static constexpr std::chrono::milliseconds kPiecePause{400};
    std::uint16_t Port() const { return port_; }

    // Real gateways answer for a unit that is not there with exception 0x0B (the target device
    // failed to respond) instead of staying silent. Off at the start.
    void SetAnswerAbsentUnits(bool on);
    // The next `times` requests, whatever their unit, get this fault, after those queued before.
    void QueueFault(ModbusTcpFault fault, int times = 1);
    // While length is above 0, every request is answered with a stream of replies carrying
    // other transaction identifiers, sent back to back as fast as the connection takes them,
    // until `length` has passed or the client closes the connection, and never with its own
    // reply; requests that come on a connection while its stream runs get nothing. Queued
    // faults wait meanwhile.
    void StreamStaleReplies(std::chrono::milliseconds length);

    // Connections accepted so far.
    int Accepts() const;
    // Every request frame received, MBAP header included.
    std::vector<std::vector<std::uint8_t>> Frames() const;
    void ClearFrames();
    // Waits until at least n frames have arrived; false when limit passes first.
    bool WaitForFrames(std::size_t n, std::chrono::milliseconds limit) const;
    // Closes every open connection, as a gateway does with idle ones; returns once they are closed.
    void CloseConnections();

    // Called on the simulator's thread for every frame in ("<") and out (">").
    void SetTrace(std::function<void(char direction, std::span<const std::uint8_t>)> trace);

private:
    using Clock = std::chrono::steady_clock;

    struct StaleStream {
        std::vector<std::uint8_t> message;  // the unit identifier and PDU of every stale reply
        unsigned transactionId = 0;         // the request's: never sent
        unsigned sent = 0;                  // stale replies made so far
        Clock::time_point end;
        std::vector<std::uint8_t> unsent;  // octets made but not yet taken by the connection
    };

    struct Client {
        int fd = -1;
        std::vector<std::uint8_t> pending;
        bool closed = false;
        std::optional<StaleStream> stream;
    };

    void run();
    void receive(Client& client);
    void serve(Client& client, std::vector<std::uint8_t> frame);
    void send(Client& client, std::span<const std::uint8_t> bytes);
    // Gives the connection as much of its stream as it takes without waiting.
    void pump(Client& client);
    // poll() time-out: until the first stream's end, or none.
    int pollTimeout() const;

    ModbusSimDevice& device_;
    int listener_ = -1;
    int wake_ = -1;  // eventfd: stop, or a command waiting
    std::uint16_t port_ = 0;
    std::vector<Client> clients_;  // the simulator's thread only

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    bool answerAbsent_ = false;
    int accepts_ = 0;
    unsigned closeRequests_ = 0;
    unsigned closesDone_ = 0;
    std::deque<ModbusTcpFault> faults_;
    std::chrono::milliseconds staleStream_{0};
    std::vector<std::vector<std::uint8_t>> frames_;
    std::function<void(char, std::span<const std::uint8_t>)> trace_;
    std::thread thread_;
};

}  // namespace sim
