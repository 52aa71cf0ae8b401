#pragma once

#include <atomic>
#include <chrono>

#include "tests/sim/BacnetSimDevice.h"
#include "tests/sim/BacnetSimNode.h"

namespace sim {

// How a device's I-Am reaches the one who asked.
enum class BacnetIAmMode {
    Unicast,    // to the asker
    Broadcast,  // to the broadcast address
    Forwarded,  // as a Forwarded-NPDU from the side address (a BBMD), naming the device
};

// A BACnet/IP device on the local network: answers Who-Is with I-Am, and the confirmed services
// ReadPropertyMultiple, AtomicReadFile, AtomicWriteFile and ReinitializeDevice, with the faults
// queued on its device; takes TimeSynchronization.
class BacnetDeviceSim : public BacnetSimNode {
public:
    BacnetDeviceSim(BacnetSimDevice& device, const BacnetSimAddress& address);
    ~BacnetDeviceSim() override;

    void SetIAmMode(BacnetIAmMode mode) { iAmMode_ = mode; }
    // The I-Am that answers a Who-Is goes out this long after it.
    void SetIAmDelay(std::chrono::milliseconds delay) { iAmDelayMs_ = static_cast<int>(delay.count()); }
    // An I-Am nobody asked for, to ip:port, from the device or (fromSide) from the side address.
    void SendIAm(std::uint32_t ip, std::uint16_t port, bool fromSide = false);

protected:
    void Receive(const BacnetSimFrame& frame) override;

private:
    BacnetSimDevice& device_;
    std::atomic<BacnetIAmMode> iAmMode_{BacnetIAmMode::Unicast};
    std::atomic<int> iAmDelayMs_{0};
};

}  // namespace sim
