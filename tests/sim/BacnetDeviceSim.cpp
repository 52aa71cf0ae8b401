/*
 * Connects one BacnetSimDevice to the simulated B/IP network as a node that starts when built and
 * stops when destroyed. Receive checks the BVLC and NPDU headers and cuts out the APDU. A Who-Is
 * the device accepts gets an I-Am, sent by the current mode and delay. Any other APDU goes to the
 * device's Handle, and SendAnswer returns its replies by unicast to the sender.
 */
#include "tests/sim/BacnetDeviceSim.h"

#include "tests/sim/BacnetSimWire.h"

namespace sim {

using namespace bacnet_wire;

BacnetDeviceSim::BacnetDeviceSim(BacnetSimDevice& device, const BacnetSimAddress& address)
    : BacnetSimNode(address), device_(device) {
    Start();
}

BacnetDeviceSim::~BacnetDeviceSim() {
    Stop();
}

void BacnetDeviceSim::SendIAm(std::uint32_t ip, std::uint16_t port, bool fromSide) {
    Send(ip, port, bvlc(0x0A, npdu(device_.IAm())), fromSide);
}

void BacnetDeviceSim::Receive(const BacnetSimFrame& frame) {
    const Octets& d = frame.octets;
    // The 16-bit length at offset 2 must equal the whole datagram. The function must be 0x0A or
    // 0x0B, the two values bvlc is given here for unicast and broadcast.
    if (d.size() < 6 || d[0] != 0x81 || (d[1] != 0x0A && d[1] != 0x0B) || get16(d, 2) != d.size()) return;
    if (d[4] != 0x01 || (d[5] & 0x80)) return;  // a device takes no network-layer messages
    std::size_t at = 6;
    if (d[5] & 0x20) {
        // Only the global broadcast reaches a device on the local network from here.
        if (at + 3 > d.size() || get16(d, at) != 0xFFFF) return;
        // Skips DNET, DLEN, DADR and the hop count. A DLEN that runs past the end puts at beyond
        // the size, and the next check rejects that.
        at += 3 + d[at + 2] + 1;
    }
    if (at >= d.size()) return;
    const std::span<const std::uint8_t> apdu(d.data() + at, d.size() - at);
    if (device_.WhoIsAsksFor(apdu)) {
        const Octets iAm = npdu(device_.IAm());
        const std::chrono::milliseconds delay(iAmDelayMs_.load());
        switch (iAmMode_.load()) {
            case BacnetIAmMode::Unicast:
                Send(frame.fromIp, frame.fromPort, bvlc(0x0A, iAm), false, delay);
                break;
            case BacnetIAmMode::Broadcast:
                Send(Address().broadcastIp, Address().port, bvlc(0x0B, iAm), false, delay);
                break;
            case BacnetIAmMode::Forwarded:
                Send(frame.fromIp, frame.fromPort, forwarded(Address().ip, Address().port, iAm), true, delay);
                break;
        }
        return;
    }
    SendAnswer(
        device_.Handle(apdu), [](const Octets& reply) { return bvlc(0x0A, npdu(reply)); }, frame.fromIp,
        frame.fromPort);
}

}  // namespace sim
