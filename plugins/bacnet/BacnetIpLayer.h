#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "plugins/bacnet/BacnetAddress.h"
#include "plugins/bacnet/BacnetBindingTable.h"
#include "plugins/bacnet/BacnetInvokeTable.h"
#include "plugins/bacnet/BacnetPacket.h"
#include "plugins/bacnet/BacnetRoutingTable.h"
#include "plugins/bacnet/UdpEndpoint.h"

class LockedText;
class QObject;

// What the BACnet/IP layer needs of the interface object's settings block.
struct BacnetIpSettings {
    std::int32_t timeoutMs = 3000;  // each wait for a reply or for a device's I-Am
    std::uint16_t udpPort = 47808;  // the local port, and the port every broadcast goes to
    std::uint8_t retries = 3;       // attempts of each request; 0 sends nothing
    QString localInterface;         // dotted IPv4 of the interface to bind; empty = every one
};

// An IPv4 node on B/IP; the address's first octet is in the high byte.
struct BipNode {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

// The BACnet/IP datagram layer of one network: BVLC, NPDU and APDU framing over one UDP endpoint,
// devices bound to addresses with Who-Is and I-Am, routers learnt with Who-Is-Router-To-Network,
// and confirmed requests run with invoke ids, attempts and time-outs.
//
// What the interface object gives it:
// - lastError, its failure text, which must outlive the layer; the layer writes "Timeout",
//   "Device respond with error", "Device reject", "Device Abort" and the text of a failed Open;
// - the settings, through SetSettings whenever a block is accepted (timeoutMs and retries count
//   from the next request, udpPort and localInterface from the next Open);
// - the search: SetSearchIAmHandler once, then SetSearching around each search. Every I-Am that
//   arrives while searching is handed to the handler on the GUI thread, queued without waiting,
//   with the device's instance and whether it is one of the maker's (an I-Am with nothing after
//   the device's identifier is a sign of life, reported as no device); the handler decides
//   whether the search still runs. Handlers still queued when the layer goes are dropped.
// The layer is created and destroyed on the GUI thread. Device operations hold DeviceLock() for
// their whole run, which also serialises this layer's requests (recursively, so an operation
// that holds it may call them). Open, Close and SetSettings take no part in it; the host does not
// call them while a device operation runs.
class BacnetIpLayer {
public:
    using SearchIAmHandler = std::function<void(std::int32_t instance, bool reported)>;

    explicit BacnetIpLayer(LockedText& lastError);
    ~BacnetIpLayer();
    BacnetIpLayer(const BacnetIpLayer&) = delete;
    BacnetIpLayer& operator=(const BacnetIpLayer&) = delete;

    void SetSettings(const BacnetIpSettings& settings);
    BacnetIpSettings Settings() const;

    // Binds the settings' port and interface and starts receiving; broadcasts go to the
    // interface's directed broadcast address (255.255.255.255 without an interface).
    bool Open();
    void Close();
    bool IsOpen() const;
    std::uint32_t BroadcastIp() const { return broadcastIp_; }
    std::uint16_t LocalPort() const { return endpoint_.LocalPort(); }

    std::recursive_mutex& DeviceLock() { return deviceLock_; }
    BacnetBindingTable& BindingTable() { return bindingTable_; }
    BacnetRoutingTable& RoutingTable() { return routingTable_; }
    BacnetInvokeTable& InvokeTable() { return invokeTable_; }

    void SetSearchIAmHandler(SearchIAmHandler handler);
    void SetSearching(bool on) { searching_ = on; }
    bool Searching() const { return searching_; }

    // Receiving side, run for every datagram by the endpoint's receiving thread, or by the thread
    // of a request while it waits for its reply; never by two threads at once. Whatever is
    // malformed, foreign or unasked for is dropped without a trace.
    void HandleUDPRead(std::span<const std::uint8_t> datagram, std::uint32_t peerIp, std::uint16_t peerPort);
    void ReceiveBvlc(std::uint32_t sourceIp, std::uint16_t sourcePort,
                     std::span<const std::uint8_t> datagram);
    // forwarded: the NPDU came in a Forwarded-NPDU, whose originator nobody vouches for.
    void ReceiveNpdu(std::uint32_t bipIp, std::uint16_t bipPort, std::span<const std::uint8_t> npdu,
                     bool forwarded);
    void ReceiveNetworkMessage(BipNode from, std::span<const std::uint8_t> message);
    void HandleIAmRouter(std::span<const std::uint8_t> networks, BipNode from);
    void ReceiveApdu(const BacnetAddress& source, std::span<const std::uint8_t> apdu, bool forwarded);
    void ReceiveUnconfirmed(const BacnetAddress& source, std::span<const std::uint8_t> apdu);
    void HandleIAm(const BacnetAddress& source, std::span<const std::uint8_t> serviceData);
    // Only a reply from where the request went, for its service, reaches the waiting request.
    void DeliverResponse(const BacnetAddress& source, std::span<const std::uint8_t> apdu);

    // Sending side. Chains are the caller's and only read.
    bool SendUdp(BipNode to, const BacnetPacket& chain);
    bool SendBvlc(BipNode to, BacnetPacket& npdu, bool broadcast);
    bool SendNpdu(const BacnetAddress& destination, BacnetPacket& apdu, bool expectingReply);
    bool SendWhoIsRouter(std::uint16_t network);
    bool ResolveRouter(std::uint16_t network, BipNode& router);
    bool BroadcastUnconfirmed(std::uint8_t service, BacnetPacket& data);
    bool SendWhoIs(std::int32_t instance);
    bool SendWhoIsRange(std::uint32_t low, std::uint32_t high);
    bool BindDevice(std::int32_t instance, BacnetAddress& address);
    // One confirmed service. reply is a Complex-ACK's APDU, or null after a Simple-ACK.
    bool ConfirmedRequest(std::int32_t instance, std::uint8_t service, BacnetPacket* data,
                          std::unique_ptr<BacnetPacket>& reply);
    bool UnconfirmedRequest(std::int32_t instance, std::uint8_t service, BacnetPacket* data);
    void CountBindingFailure(std::int32_t instance);
    // The netmask of the local interface with that address; 0 when none has it.
    static std::uint32_t GetNetmask(std::uint32_t ipv4);

private:
    // The B/IP node that an NPDU for the destination goes to.
    bool PickBipDestination(const BacnetAddress& destination, BipNode& to, bool& broadcast);
    bool SendNpduTo(BipNode to, bool broadcast, const BacnetAddress& destination, BacnetPacket& apdu,
                    bool expectingReply);

    // A confirmed request in flight, so that its reply is known when it comes.
    struct AwaitedReply {
        bool active = false;
        BacnetAddress destination;
        BipNode sentTo;
        std::uint8_t service = 0;
    };
    void Await(std::uint8_t invokeId, const AwaitedReply& awaited);
    void StopAwaiting(std::uint8_t invokeId);
    // The reply of a registered request, null when none came within timeoutMs; taken in on this
    // thread when it has the socket (receivingHere).
    std::unique_ptr<BacnetPacket> WaitForReply(std::uint8_t invokeId, int timeoutMs, bool receivingHere);

    LockedText& lastError_;
    mutable std::mutex settingsLock_;
    BacnetIpSettings settings_;

    std::recursive_mutex deviceLock_;
    BacnetRoutingTable routingTable_;
    BacnetBindingTable bindingTable_;
    BacnetInvokeTable invokeTable_;
    std::uint8_t nextInvokeId_ = 0;  // under deviceLock_

    std::mutex awaitedLock_;
    std::array<AwaitedReply, 256> awaited_{};

    std::atomic<std::uint32_t> broadcastIp_{0xFFFFFFFF};
    std::atomic<std::uint16_t> broadcastPort_{47808};

    std::atomic<bool> searching_{false};
    std::mutex handlerLock_;
    SearchIAmHandler searchIAm_;
    // Lives on the GUI thread; handlers queued for a layer that is gone are dropped with it.
    std::unique_ptr<QObject> guiContext_;

    // Last, so that its thread is stopped before anything it touches goes.
    UdpEndpoint endpoint_;
};
