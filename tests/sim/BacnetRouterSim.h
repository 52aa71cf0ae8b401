#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tests/sim/BacnetSimDevice.h"
#include "tests/sim/BacnetSimNode.h"

namespace sim {

// A device on a network behind the router, reached by its MAC there.
struct BacnetRoutedDevice {
    std::uint16_t network = 5;
    std::vector<std::uint8_t> mac = {0x0A};
    BacnetSimDevice* device = nullptr;
};

// A BACnet router on the B/IP network in front of other networks: answers
// Who-Is-Router-To-Network for them with a broadcast I-Am-Router-To-Network, passes global
// Who-Is to its devices, whose I-Am it broadcasts with their SNET and SADR, and carries confirmed
// requests addressed to a device (DNET, DADR) to it and the answers back.
class BacnetRouterSim : public BacnetSimNode {
public:
    BacnetRouterSim(std::vector<BacnetRoutedDevice> devices, const BacnetSimAddress& address);
    ~BacnetRouterSim() override;

    // Off: Who-Is-Router-To-Network goes unanswered.
    void SetAnswerWhoIsRouter(bool on) { answerWhoIsRouter_ = on; }
    // The networks behind the router as one broadcast I-Am-Router-To-Network datagram.
    std::vector<std::uint8_t> IAmRouterMessage() const;

protected:
    void Receive(const BacnetSimFrame& frame) override;

private:
    void networkMessage(const BacnetSimFrame& frame, std::span<const std::uint8_t> message);

    std::vector<BacnetRoutedDevice> devices_;
    std::atomic<bool> answerWhoIsRouter_{true};
};

}  // namespace sim
