#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "tests/sim/BacnetSimDevice.h"

namespace sim {

// Where a simulated B/IP node lives on loopback: its own address and port, the broadcast address
// it also listens on (same port), and optionally a second address on the same port from which
// it can speak as another node (a BBMD forwarding, a forger).
struct BacnetSimAddress {
    std::uint32_t ip = 0x7F000002;  // 127.0.0.2
    std::uint16_t port = 47808;
    std::uint32_t broadcastIp = 0x7FFFFFFF;  // 127.255.255.255
    std::uint32_t sideIp = 0;                // 0 = none
};

// One datagram the node received.
struct BacnetSimFrame {
    std::vector<std::uint8_t> octets;
    std::uint32_t fromIp = 0;
    std::uint16_t fromPort = 0;
};

// A UDP node on its own thread: what it receives is logged and handed to Receive; what it sends
// may wait for a delay without holding the thread up.
class BacnetSimNode {
public:
    explicit BacnetSimNode(const BacnetSimAddress& address);
    virtual ~BacnetSimNode();
    BacnetSimNode(const BacnetSimNode&) = delete;
    BacnetSimNode& operator=(const BacnetSimNode&) = delete;

    const BacnetSimAddress& Address() const { return address_; }

    std::vector<BacnetSimFrame> Frames() const;
    void ClearFrames();
    // Waits until the frames that match reach n; false when limit passes first.
    bool WaitForFrames(std::size_t n, std::chrono::milliseconds limit,
                       const std::function<bool(const BacnetSimFrame&)>& match = {}) const;

protected:
    // Must be called by the most derived constructor once it is ready to receive, and Stop by
    // its destructor: the thread calls into the derived object.
    void Start();
    void Stop();

    // On the node's thread; the node's own broadcasts never arrive here.
    virtual void Receive(const BacnetSimFrame& frame) = 0;

    // fromSide sends from the side address. A delayed send is for the node's thread only.
    void Send(std::uint32_t ip, std::uint16_t port, std::vector<std::uint8_t> datagram, bool fromSide = false,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // A device's answer to a confirmed request, spoilt as its fault says; wrap puts the APDU into
    // the datagram that carries it.
    void SendAnswer(const BacnetSimDevice::Answer& answer,
                    const std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>& wrap,
                    std::uint32_t ip, std::uint16_t port);

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        int fd = -1;
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        std::vector<std::uint8_t> datagram;
    };

    void run();
    void sendNow(const Pending& p);

    BacnetSimAddress address_;
    int fd_ = -1;
    int broadcastFd_ = -1;
    int sideFd_ = -1;
    int wake_ = -1;
    std::vector<Pending> pending_;  // the node's thread only

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<BacnetSimFrame> frames_;
    std::thread thread_;
};

}  // namespace sim
