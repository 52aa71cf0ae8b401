#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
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
};

// A Modbus/TCP gateway on 127.0.0.1 in front of the simulated devices: it takes MBAP requests on
// any number of connections, hands each message to the device and answers with the request's
// transaction identifier. The device's faults apply as on a serial line (Split sends the reply
// in two writes; HangUp closes the connection; BadCrc means nothing without a CRC).
class ModbusTcpSim {
public:
    // Listens on 127.0.0.1:port; 0 takes a free port.
    explicit ModbusTcpSim(ModbusSimDevice& device, std::uint16_t port = 0);
    ~ModbusTcpSim();
    ModbusTcpSim(const ModbusTcpSim&) = delete;
    ModbusTcpSim& operator=(const ModbusTcpSim&) = delete;

    static constexpr std::uint32_t kAddress = 0x7F000001;  // 127.0.0.1
    std::uint16_t Port() const { return port_; }

    // Real gateways answer for a unit that is not there with exception 0x0B (the target device
    // failed to respond) instead of staying silent. Off at the start.
    void SetAnswerAbsentUnits(bool on);
    // The next `times` requests, whatever their unit, get this fault, after those queued before.
    void QueueFault(ModbusTcpFault fault, int times = 1);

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
    struct Client {
        int fd = -1;
        std::vector<std::uint8_t> pending;
        bool closed = false;
    };

    void run();
    void receive(Client& client);
    void serve(Client& client, std::vector<std::uint8_t> frame);
    void send(Client& client, std::span<const std::uint8_t> bytes);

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
    std::vector<std::vector<std::uint8_t>> frames_;
    std::function<void(char, std::span<const std::uint8_t>)> trace_;
    std::thread thread_;
};

}  // namespace sim
