/*
 * Puts a router in front of BacnetRoutedDevice entries, each a device reached by network number
 * and MAC. Receive checks the BVLC and NPDU headers and hands network-layer messages to
 * networkMessage. It takes only NPDUs that carry a destination. A global destination (DNET 0xFFFF)
 * offers the APDU as a Who-Is to every device. Any other destination goes to the first device with
 * that network and MAC, and its replies return by unicast with the device named as source.
 */
#include "tests/sim/BacnetRouterSim.h"

#include <algorithm>

#include "tests/sim/BacnetSimWire.h"

namespace sim {

using namespace bacnet_wire;

BacnetRouterSim::BacnetRouterSim(std::vector<BacnetRoutedDevice> devices, const BacnetSimAddress& address)
    : BacnetSimNode(address), devices_(std::move(devices)) {
    Start();
}

BacnetRouterSim::~BacnetRouterSim() {
    Stop();
}

// Lists each network once, in first-seen order. For example, devices on networks 5, 5 and 7 give 5
// then 7, each as two octets after the three-octet header.
std::vector<std::uint8_t> BacnetRouterSim::IAmRouterMessage() const {
    // NPDU version 1, control 0x80 for a network-layer message, and message type 0x01, the reply
    // to the type 0x00 that networkMessage answers.
    Octets o = {0x01, 0x80, 0x01};
    std::vector<std::uint16_t> networks;
    for (const auto& d : devices_)
        if (std::find(networks.begin(), networks.end(), d.network) == networks.end())
            networks.push_back(d.network);
    for (std::uint16_t n : networks)
        put16(o, n);
    return bvlc(0x0B, o);
}

void BacnetRouterSim::networkMessage(const BacnetSimFrame& frame, std::span<const std::uint8_t> message) {
    (void)frame;
    if (message.empty() || message[0] != 0x00 || !answerWhoIsRouter_) return;
    // A Who-Is-Router that names a network is answered only when some device sits on it. One
    // shorter than three octets names no network and is answered for all.
    if (message.size() >= 3) {
        const unsigned asked = get16(message, 1);
        if (std::none_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d.network == asked; }))
            return;
    }
    Send(Address().broadcastIp, Address().port, IAmRouterMessage());
}

void BacnetRouterSim::Receive(const BacnetSimFrame& frame) {
    const Octets& d = frame.octets;
    if (d.size() < 6 || d[0] != 0x81 || (d[1] != 0x0A && d[1] != 0x0B) || get16(d, 2) != d.size()) return;
    if (d[4] != 0x01) return;
    const std::uint8_t control = d[5];
    std::size_t at = 6;
    if (control & 0x80) {
        // The message is taken to start right after the control octet, with no address fields in
        // between.
        networkMessage(frame, std::span<const std::uint8_t>(d).subspan(at));
        return;
    }
    if ((control & 0x20) == 0 || at + 3 > d.size()) return;  // local traffic is not the router's
    const unsigned dnet = get16(d, at);
    const std::size_t dlen = d[at + 2];
    // The +1 is the hop count after DADR. The APDU must follow it, which the next check requires.
    if (at + 3 + dlen + 1 > d.size()) return;
    const Octets dadr(d.begin() + static_cast<std::ptrdiff_t>(at + 3),
                      d.begin() + static_cast<std::ptrdiff_t>(at + 3 + dlen));
    at += 3 + dlen + 1;
    if (at >= d.size()) return;
    const std::span<const std::uint8_t> apdu(d.data() + at, d.size() - at);
    // A global Who-Is is offered to every device, so each device it asks for broadcasts its own
    // I-Am naming its network and MAC as source.
    for (const BacnetRoutedDevice& routed : devices_) {
        if (dnet == 0xFFFF) {
            if (routed.device->WhoIsAsksFor(apdu))
                Send(Address().broadcastIp, Address().port,
                     bvlc(0x0B, npdu(routed.device->IAm(), routed.network, routed.mac)));
            continue;
        }
        // Only an exact network and MAC match gets the request: the first one answers and the loop
        // ends. With no match the frame is dropped.
        if (routed.network != dnet || routed.mac != dadr) continue;
        SendAnswer(
            routed.device->Handle(apdu),
            [&](const Octets& reply) { return bvlc(0x0A, npdu(reply, routed.network, routed.mac)); },
            frame.fromIp, frame.fromPort);
        return;
    }
}

}  // namespace sim
