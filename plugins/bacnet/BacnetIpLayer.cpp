/*
 * Runs BACnet/IP over one UDP endpoint, opened on a chosen interface. Received datagrams are
 * dispatched down the BVLC, NPDU and APDU layers, and outgoing requests are framed with the same
 * helpers. Device addresses and routers are learnt on demand with Who-Is and Who-Is-Router
 * broadcasts, whose answers the receive path records in the binding and routing tables. A
 * confirmed request is entered in awaited_ and the invoke table before it is sent. It then waits,
 * either receiving in its own thread or leaving the receiving thread to deliver the matching
 * reply. Search I-Ams reach the GUI through a queued call.
 */
#include "plugins/bacnet/BacnetIpLayer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QObject>
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/HandOver.h"
#include "plugins/bacnet/BacnetEncoding.h"
#include "plugins/bacnet/BacnetIpFrames.h"
#include "plugins/bacnet/BacnetUtils.h"
#include "plugins/bacnet/BacnetVendor.h"
#include "plugins/contract/LockedText.h"

namespace {

// A router that does not answer within this is taken as absent.
constexpr int kRouterWaitMs = 1000;

QString Timeout() {
    return QStringLiteral("Timeout");
}

}  // namespace

// Every datagram the endpoint reads goes to HandleUDPRead; guiContext_ is the context that search
// handlers are queued on.
BacnetIpLayer::BacnetIpLayer(LockedText& lastError)
    : lastError_(lastError),
      guiContext_(std::make_unique<QObject>()),
      endpoint_([this](std::span<const std::uint8_t> datagram, std::uint32_t ip, std::uint16_t port) {
          HandleUDPRead(datagram, ip, port);
      }) {}

BacnetIpLayer::~BacnetIpLayer() {
    endpoint_.Close();
}

void BacnetIpLayer::SetSettings(const BacnetIpSettings& settings) {
    std::lock_guard guard(settingsLock_);
    settings_ = settings;
}

BacnetIpSettings BacnetIpLayer::Settings() const {
    std::lock_guard guard(settingsLock_);
    return settings_;
}

bool BacnetIpLayer::Open() {
    // Copied once under the settings lock, so the whole open uses one consistent set of settings.
    const BacnetIpSettings settings = Settings();
    std::uint32_t ip = 0;
    // An empty localInterface keeps ip at 0, for which GetNetmask finds no mask, so the broadcast
    // becomes 255.255.255.255.
    if (!settings.localInterface.isEmpty()) {
        in_addr parsed{};
        if (inet_pton(AF_INET, settings.localInterface.toLatin1().constData(), &parsed) != 1) {
            lastError_.set(QStringLiteral("Interface local inválida: %1").arg(settings.localInterface));
            return false;
        }
        ip = ntohl(parsed.s_addr);
    }
    // An address that no interface has gives mask 0, hence the limited broadcast.
    const std::uint32_t mask = GetNetmask(ip);
    const std::uint32_t broadcast = (ip & mask) | ~mask;
    std::string error;
    if (!endpoint_.Open(ip, settings.udpPort, broadcast, error)) {
        lastError_.set(QStringLiteral("Não foi possível abrir a porta UDP %1: %2")
                           .arg(settings.udpPort)
                           .arg(QString::fromStdString(error)));
        return false;
    }
    // Stored only after a successful open; global broadcasts and Who-Is-Router go to this address
    // at the same UDP port.
    broadcastIp_ = broadcast;
    broadcastPort_ = settings.udpPort;
    return true;
}

void BacnetIpLayer::Close() {
    endpoint_.Close();
}

bool BacnetIpLayer::IsOpen() const {
    return endpoint_.IsOpen();
}

void BacnetIpLayer::SetSearchIAmHandler(SearchIAmHandler handler) {
    std::lock_guard guard(handlerLock_);
    searchIAm_ = std::move(handler);
}

// ---- Receiving ----

void BacnetIpLayer::HandleUDPRead(std::span<const std::uint8_t> datagram, std::uint32_t peerIp,
                                  std::uint16_t peerPort) {
    if (datagram.empty()) return;
    ReceiveBvlc(peerIp, peerPort, datagram);
}

void BacnetIpLayer::ReceiveBvlc(std::uint32_t sourceIp, std::uint16_t sourcePort,
                                std::span<const std::uint8_t> datagram) {
    BvlcView bvlc;
    if (!ParseBvlc(datagram, sourceIp, sourcePort, bvlc)) return;
    // For a Forwarded-NPDU the node passed on is the originator named inside, not the forwarding
    // host.
    ReceiveNpdu(bvlc.sourceIp, bvlc.sourcePort, bvlc.npdu, bvlc.forwarded);
}

void BacnetIpLayer::ReceiveNpdu(std::uint32_t bipIp, std::uint16_t bipPort,
                                std::span<const std::uint8_t> npdu, bool forwarded) {
    NpduView view;
    if (!ParseNpdu(npdu, bipIp, bipPort, view)) return;
    if (view.networkMessage) {
        // Router announcements are tied to the B/IP node that sent them, which later requests to
        // those networks go through.
        ReceiveNetworkMessage(BipNode{bipIp, bipPort}, view.payload);
    } else {
        ReceiveApdu(view.source, view.payload, forwarded);
    }
}

void BacnetIpLayer::ReceiveNetworkMessage(BipNode from, std::span<const std::uint8_t> message) {
    // ParseNpdu leaves at least one octet, so message[0] exists; network messages other than
    // I-Am-Router-To-Network are ignored.
    if (message[0] == kNetIAmRouterToNetwork) HandleIAmRouter(message.subspan(1), from);
}

void BacnetIpLayer::HandleIAmRouter(std::span<const std::uint8_t> networks, BipNode from) {
    // Only networks that a lookup is asking for have entries; the others are not recorded.
    for (std::size_t at = 0; at + 2 <= networks.size(); at += 2)
        routingTable_.SetRouter(ReadUInt16BE(networks.data() + at), from.ip, from.port);
}

void BacnetIpLayer::ReceiveApdu(const BacnetAddress& source, std::span<const std::uint8_t> apdu,
                                bool forwarded) {
    // apdu[0] exists because ParseNpdu refuses an empty payload.
    switch (PduType(apdu[0])) {
        case kPduUnconfirmedRequest:
            ReceiveUnconfirmed(source, apdu);
            break;
        case kPduSimpleAck:
        case kPduComplexAck:
        case kPduError:
        case kPduReject:
        case kPduAbort:
            // A device answers a request by unicast from its own address. A Forwarded-NPDU
            // carries what was broadcast elsewhere, and any host may send one naming the device.
            if (!forwarded) DeliverResponse(source, apdu);
            break;
        default:  // requests to us, segment acknowledgements, unknown types
            break;
    }
}

void BacnetIpLayer::ReceiveUnconfirmed(const BacnetAddress& source, std::span<const std::uint8_t> apdu) {
    // Our own broadcast Who-Is comes back too, and is ignored here.
    if (apdu.size() < kUnconfirmedHeaderSize || apdu[1] != kServiceIAm) return;
    HandleIAm(source, apdu.subspan(kUnconfirmedHeaderSize));
}

void BacnetIpLayer::HandleIAm(const BacnetAddress& source, std::span<const std::uint8_t> serviceData) {
    IAmView iAm;
    if (!ParseIAm(serviceData, iAm)) return;
    // The instance is the key under which BindDevice later looks the device up.
    const auto instance = static_cast<std::int32_t>(ObjectIdInstance(iAm.objectId));
    // Any node may announce a device: rebinding from any sender is how B/IP finds moved devices.
    bindingTable_.SetAddress(instance, source);
    // The binding is updated before this check, so lookups see the address even when no search
    // runs.
    if (!searching_) return;
    // Any I-Am keeps the search alive; only a whole one of the maker's reports a device.
    const bool reported = iAm.complete && iAm.vendorId == kMakerVendorId;
    SearchIAmHandler handler;
    {
        std::lock_guard guard(handlerLock_);
        // The handler is copied under its lock and called outside it, so SetSearchIAmHandler may
        // replace it meanwhile.
        handler = searchIAm_;
    }
    if (!handler) return;
    // Never waits for the GUI thread, which may itself wait for a reply this thread delivers.
    platform::queue(guiContext_.get(),
                    [handler = std::move(handler), instance, reported] { handler(instance, reported); });
}

void BacnetIpLayer::DeliverResponse(const BacnetAddress& source, std::span<const std::uint8_t> apdu) {
    if (apdu.size() < 2) return;
    const std::uint8_t invokeId = apdu[1];
    std::lock_guard guard(awaitedLock_);
    // Each invoke id has its own slot; one that was never awaited or was stopped has active false.
    const AwaitedReply& awaited = awaited_[invokeId];
    // A reply passes only if its id is awaited, it names the request's service, and it came from
    // the device (and router) the request went to; anything else is dropped before the invoke
    // table sees it.
    if (!awaited.active || !ReplyFitsService(apdu, awaited.service) ||
        !ReplyFromDestination(source, awaited.destination, awaited.sentTo.ip, awaited.sentTo.port))
        return;
    // The source was checked above, so the table entry needs no peer; awaitedLock_ is held across
    // Deliver, so StopAwaiting cannot end the slot midway.
    invokeTable_.Deliver(invokeId, apdu);
}

void BacnetIpLayer::Await(std::uint8_t invokeId, const AwaitedReply& awaited) {
    std::lock_guard guard(awaitedLock_);
    awaited_[invokeId] = awaited;
}

void BacnetIpLayer::StopAwaiting(std::uint8_t invokeId) {
    std::lock_guard guard(awaitedLock_);
    // Only the flag is cleared; the rest of the slot stays until the next Await of that id
    // overwrites it.
    awaited_[invokeId].active = false;
}

std::unique_ptr<BacnetPacket> BacnetIpLayer::WaitForReply(std::uint8_t invokeId, int timeoutMs,
                                                          bool receivingHere) {
    // One deadline covers both the receiving and the waiting, so receiving here does not lengthen
    // the total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Receiving stops as soon as the table holds the reply, or at the deadline.
    if (receivingHere) endpoint_.ReceiveUntil(deadline, [&] { return invokeTable_.HasReply(invokeId); });
    // With 3000 ms and a reply stored after 1200 ms, Wait gets about 1800 ms and returns at once;
    // after the deadline it gets 0, never a negative time-out.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return invokeTable_.Wait(invokeId, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
}

// ---- Sending ----

bool BacnetIpLayer::SendUdp(BipNode to, const BacnetPacket& chain) {
    // The chained headers and data are copied into one contiguous buffer; a Gather short of
    // TotalLength sends nothing.
    std::vector<std::uint8_t> datagram(chain.TotalLength());
    if (chain.Gather(datagram) != datagram.size()) return false;
    return endpoint_.Send(to.ip, to.port, datagram);
}

bool BacnetIpLayer::SendBvlc(BipNode to, BacnetPacket& npdu, bool broadcast) {
    std::uint8_t header[kBvlcHeaderSize];
    // The BVLC length counts its own 4 octets plus the whole NPDU chain, which is measured before
    // the header goes in front.
    if (EncodeBvlcHeader(header, broadcast, npdu.TotalLength()) == 0) return false;
    return SendUdp(to, BacnetPacket(header, &npdu));
}

bool BacnetIpLayer::PickBipDestination(const BacnetAddress& destination, BipNode& to, bool& broadcast) {
    // Cases in order: a global broadcast goes to the subnet broadcast address, an address learnt
    // through a router goes to that router, another network looks up its router, and a local
    // device's MAC is its own IP and port.
    broadcast = destination.network == BacnetAddress::kGlobalBroadcast;
    if (broadcast) {
        to = BipNode{broadcastIp_, broadcastPort_};
        return true;
    }
    if (destination.viaIp != 0) {
        to = BipNode{destination.viaIp, destination.viaPort};
        return true;
    }
    if (destination.network != BacnetAddress::kLocalNetwork) return ResolveRouter(destination.network, to);
    destination.GetBip(to.ip, to.port);
    return true;
}

bool BacnetIpLayer::SendNpduTo(BipNode to, bool broadcast, const BacnetAddress& destination,
                               BacnetPacket& apdu, bool expectingReply) {
    // Sized for the longest destination, so any remote address fits in this stack buffer.
    std::uint8_t header[kNpduMaxHeaderSize];
    const std::size_t size = EncodeNpduHeader(header, destination, expectingReply);
    if (size == 0) return false;
    BacnetPacket npdu(std::span(header, size), &apdu);
    return SendBvlc(to, npdu, broadcast);
}

bool BacnetIpLayer::SendNpdu(const BacnetAddress& destination, BacnetPacket& apdu, bool expectingReply) {
    BipNode to;
    bool broadcast = false;
    return PickBipDestination(destination, to, broadcast) &&
           SendNpduTo(to, broadcast, destination, apdu, expectingReply);
}

bool BacnetIpLayer::SendWhoIsRouter(std::uint16_t network) {
    std::uint8_t message[5];
    // The buffer is exactly the 5 octets of this message, so the encoder cannot run out of room.
    EncodeWhoIsRouter(message, network);
    BacnetPacket npdu(message);
    return SendBvlc(BipNode{broadcastIp_, broadcastPort_}, npdu, true);
}

bool BacnetIpLayer::ResolveRouter(std::uint16_t network, BipNode& router) {
    std::lock_guard device(deviceLock_);
    bool added = false;
    BacnetRoutingEntry* entry = routingTable_.FindOrAdd(network, &added);
    if (entry == nullptr) return false;
    // Only the call that created the entry broadcasts Who-Is-Router; a later caller for the same
    // network waits on the same entry.
    if (added) SendWhoIsRouter(network);
    if (routingTable_.CopyRouter(entry, router.ip, router.port)) return true;
    // A router silent for kRouterWaitMs has its entry removed, so the next lookup broadcasts again
    // instead of waiting on a stale entry.
    if (!entry->knownEvent.Wait(kRouterWaitMs)) {
        routingTable_.Remove(entry);
        return false;
    }
    return routingTable_.CopyRouter(entry, router.ip, router.port);
}

bool BacnetIpLayer::BroadcastUnconfirmed(std::uint8_t service, BacnetPacket& data) {
    std::uint8_t header[kUnconfirmedHeaderSize];
    EncodeUnconfirmedHeader(header, service);
    BacnetPacket apdu(header, &data);
    BacnetAddress everyone;
    everyone.Clear();
    everyone.SetGlobalBroadcast();
    return SendNpdu(everyone, apdu, false);
}

bool BacnetIpLayer::SendWhoIs(std::int32_t instance) {
    // A single device is asked for with equal low and high limits.
    return SendWhoIsRange(static_cast<std::uint32_t>(instance), static_cast<std::uint32_t>(instance));
}

bool BacnetIpLayer::SendWhoIsRange(std::uint32_t low, std::uint32_t high) {
    std::uint8_t limits[12];
    // Context tags 0 and 1 carry the low and high instance limits; size accumulates so the high
    // limit is written after the low.
    std::size_t size = EncodeCtxUnsigned(limits, 0, low);
    size += EncodeCtxUnsigned(std::span(limits).subspan(size), 1, high);
    BacnetPacket data(std::span(limits, size));
    return BroadcastUnconfirmed(kServiceWhoIs, data);
}

bool BacnetIpLayer::BindDevice(std::int32_t instance, BacnetAddress& address) {
    std::lock_guard device(deviceLock_);
    bool added = false;
    BacnetBindingEntry* entry = bindingTable_.FindOrAdd(instance, &added);
    if (entry == nullptr) return false;
    // As in ResolveRouter, only the creator of the entry broadcasts Who-Is, and an unanswered
    // lookup is removed after the configured timeout so a later call asks again.
    if (added) SendWhoIs(instance);
    if (bindingTable_.CopyAddress(entry, address)) return true;
    if (!entry->boundEvent.Wait(Settings().timeoutMs)) {
        bindingTable_.Remove(entry);
        return false;
    }
    return bindingTable_.CopyAddress(entry, address);
}

bool BacnetIpLayer::ConfirmedRequest(std::int32_t instance, std::uint8_t service, BacnetPacket* data,
                                     std::unique_ptr<BacnetPacket>& reply) {
    reply.reset();
    // An instance that cannot be looked up fails as a timeout without sending anything.
    if (!BacnetBindingTable::Findable(instance)) {
        lastError_.set(Timeout());
        return false;
    }
    std::lock_guard device(deviceLock_);
    const BacnetIpSettings settings = Settings();
    // The id is taken once, so every retry of this request carries the same invoke id.
    const std::uint8_t invokeId = nextInvokeId_++;  // wraps from 255 to 0
    std::uint8_t header[kConfirmedHeaderSize];
    EncodeConfirmedHeader(header, invokeId, service);
    BacnetPacket apdu(header, data);

    // Each attempt binds, registers, sends and waits; a failure moves on to the next attempt.
    for (int attempt = 0; attempt < settings.retries; ++attempt) {
        BacnetAddress address;
        if (!BindDevice(instance, address) || !invokeTable_.Register(invokeId)) {
            lastError_.set(Timeout());
            continue;
        }
        // sentTo is filled by PickBipDestination next; destination and service are what
        // DeliverResponse checks replies against.
        AwaitedReply awaited{true, address, {}, service};
        bool broadcast = false;
        if (!PickBipDestination(address, awaited.sentTo, broadcast)) {
            invokeTable_.Cancel(invokeId);
            continue;
        }
        // The slot is filled before the send so that a reply arriving at once passes
        // DeliverResponse's filters.
        Await(invokeId, awaited);
        // This thread takes in what arrives from before the send until its reply, so the reply
        // wakes it alone. When it cannot, the receiving thread delivers the reply to its wait.
        const bool receivingHere = endpoint_.TakeIn();
        const bool sent = SendNpduTo(awaited.sentTo, broadcast, address, apdu, true);
        std::unique_ptr<BacnetPacket> answer;
        if (sent) {
            answer = WaitForReply(invokeId, settings.timeoutMs, receivingHere);
        } else {
            // Cancel ends the entry that Register made, so the next attempt can register the same
            // id.
            invokeTable_.Cancel(invokeId);
        }
        if (receivingHere) endpoint_.GiveBack();
        // Stopped after the wait, so a late reply for this id is dropped in DeliverResponse.
        StopAwaiting(invokeId);
        if (!sent) continue;
        if (!answer) {
            lastError_.set(Timeout());
            continue;
        }
        // Any answer shows the device is reachable at its binding, even an error, so its failure
        // count restarts.
        bindingTable_.ResetFailures(instance);
        // answer->data[0] exists since ReplyFitsService needed two octets; a SimpleAck carries no
        // data, so reply stays null.
        switch (PduType(answer->data[0])) {
            case kPduSimpleAck:
                return true;
            case kPduComplexAck:
                reply = std::move(answer);
                return true;
            case kPduError:
                lastError_.set(QStringLiteral("Device respond with error"));
                return false;
            case kPduReject:
                lastError_.set(QStringLiteral("Device reject"));
                return false;
            case kPduAbort:
                lastError_.set(QStringLiteral("Device Abort"));
                return false;
            default:
                break;
        }
    }
    // Reached when no attempt ended in one of the answers above.
    CountBindingFailure(instance);
    return false;
}

bool BacnetIpLayer::UnconfirmedRequest(std::int32_t instance, std::uint8_t service, BacnetPacket* data) {
    // Unconfirmed requests get no reply, so success means a send went out; the attempts only retry
    // binding and sending failures.
    if (BacnetBindingTable::Findable(instance)) {
        std::lock_guard device(deviceLock_);
        const int retries = Settings().retries;
        std::uint8_t header[kUnconfirmedHeaderSize];
        EncodeUnconfirmedHeader(header, service);
        BacnetPacket apdu(header, data);
        for (int attempt = 0; attempt < retries; ++attempt) {
            BacnetAddress address;
            if (BindDevice(instance, address) && SendNpdu(address, apdu, false)) return true;
        }
    }
    lastError_.set(Timeout());
    return false;
}

void BacnetIpLayer::CountBindingFailure(std::int32_t instance) {
    // A device that stopped answering may have moved: the next request asks with Who-Is again.
    if (bindingTable_.IncFailures(instance) >= 3) bindingTable_.Remove(instance);
}

std::uint32_t BacnetIpLayer::GetNetmask(std::uint32_t ipv4) {
    ifaddrs* list = nullptr;
    // When the interfaces cannot be listed the mask is 0, which Open turns into the limited
    // broadcast.
    if (getifaddrs(&list) != 0) return 0;
    std::uint32_t mask = 0;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        // Compared in host order, as Open converts ip with ntohl.
        if (ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) != ipv4) continue;
        mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        break;
    }
    freeifaddrs(list);
    return mask;
}
