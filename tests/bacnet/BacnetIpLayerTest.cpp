// The BACnet/IP layer against the simulated devices and router on loopback: binding, attempts,
// time-outs, replies and their faults, routing, the search's hand-over to the GUI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "platform/HandOver.h"
#include "plugins/bacnet/BacnetIpLayer.h"
#include "plugins/bacnet/BacnetVendor.h"
#include "plugins/contract/LockedText.h"
#include "tests/bacnet/BacnetIpTestSupport.h"
#include "tests/bacnet/HexBytes.h"
#include "tests/sim/BacnetDeviceSim.h"
#include "tests/sim/BacnetRouterSim.h"

namespace {

using namespace std::chrono_literals;
using Octets = std::vector<std::uint8_t>;
using sim::BacnetSimFault;
using Kind = sim::BacnetSimFault::Kind;

// ReinitializeDevice, warm start: the simplest confirmed request, answered with a Simple-ACK.
constexpr std::uint8_t kReinitialize = 20;
constexpr std::uint8_t kReadPropertyMultiple = 14;

class BacnetIpLayerSim : public BacnetIpFixture {
protected:
    // Reinitializes the device; lastError as the layer leaves it.
    bool reinitialize(std::int32_t instance) {
        Octets warm = {0x09, 0x01};
        BacnetPacket data(warm);
        std::unique_ptr<BacnetPacket> reply;
        const bool ok = layer.ConfirmedRequest(instance, kReinitialize, &data, reply);
        EXPECT_EQ(reply, nullptr);
        return ok;
    }

    sim::BacnetSimDevice device{identity(1234)};
};

TEST_F(BacnetIpLayerSim, OpenListensOnTheInterfaceAndItsBroadcastAddress) {
    // The expected broadcast is the loopback address 0x7F000001 with the host part of its
    // 0xFF000000 mask set, which gives 0x7FFFFFFF.
    EXPECT_EQ(layer.BroadcastIp(), 0x7FFFFFFFu);
    EXPECT_EQ(BacnetIpLayer::GetNetmask(0x7F000001), 0xFF000000u);
    EXPECT_EQ(BacnetIpLayer::GetNetmask(0xCB007107), 0u);  // 203.0.113.7: no interface has it

    // Only a device that answers by broadcast tells whether the broadcast address is heard.
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    // The sim answers Who-Is by broadcast, so binding, and with it this reinitialize, succeeds
    // only if the layer also receives on the broadcast address.
    sim.SetIAmMode(sim::BacnetIAmMode::Broadcast);
    EXPECT_TRUE(reinitialize(1234));
    EXPECT_EQ(device.Reinitializations(), 1);

    // The port is taken now: a second layer on it fails, and says why.
    LockedText otherError;
    // A second layer with the first layer's settings tries the same UDP port while the fixture's
    // layer still holds it.
    BacnetIpLayer other(otherError);
    other.SetSettings(layer.Settings());
    EXPECT_FALSE(other.Open());
    // Only the prefix with the port number is compared, because the rest of the message is the
    // system's reason.
    EXPECT_TRUE(
        otherError.get().startsWith(QStringLiteral("Não foi possível abrir a porta UDP %1: ").arg(port)))
        << otherError.get().toStdString();
    // The other layer's failed Open must leave the fixture's layer open.
    EXPECT_TRUE(layer.IsOpen());

    BacnetIpSettings bad = layer.Settings();
    // An interface text that is not a bare address is refused by Open, and the error repeats the
    // text exactly as given.
    bad.localInterface = QStringLiteral("127.0.0.1; rm -rf /");
    other.SetSettings(bad);
    EXPECT_FALSE(other.Open());
    EXPECT_EQ(otherError.get(), QStringLiteral("Interface local inválida: 127.0.0.1; rm -rf /"));
}

TEST_F(BacnetIpLayerSim, IAmByEveryRouteBindsTheDevice) {
    const sim::BacnetIAmMode modes[] = {sim::BacnetIAmMode::Unicast, sim::BacnetIAmMode::Broadcast,
                                        sim::BacnetIAmMode::Forwarded};
    for (const auto mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        // A fresh sim on each pass. The second address is used by the forwarded mode, and the
        // checks below still expect the binding to name the first address.
        sim::BacnetDeviceSim sim(device, simAddress(0x7F000002, 0x7F000009));
        sim.SetIAmMode(mode);
        ASSERT_TRUE(reinitialize(1234)) << lastError.get().toStdString();
        BacnetAddress bound;
        ASSERT_TRUE(layer.BindDevice(1234, bound));
        // A forwarded I-Am names the device, not the node that forwarded it.
        std::uint32_t ip = 0;
        std::uint16_t boundPort = 0;
        bound.GetBip(ip, boundPort);
        EXPECT_EQ(bound.network, 0);
        EXPECT_EQ(ip, 0x7F000002u);
        EXPECT_EQ(boundPort, port);
        // Dropping the binding makes the next pass bind again through its own mode instead of
        // reusing this one.
        layer.BindingTable().Remove(1234);
    }
}

TEST_F(BacnetIpLayerSim, RepliesComeBackWithTheirData) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    Octets ask = hexBytes("0C 02 00 04 D2 1E 09 78 09 46 1F");
    BacnetPacket data(ask);
    std::unique_ptr<BacnetPacket> reply;
    ASSERT_TRUE(layer.ConfirmedRequest(1234, kReadPropertyMultiple, &data, reply));
    ASSERT_NE(reply, nullptr);
    // The expected answer embeds the simulated device's model string, so it is built from the
    // identity instead of being spelled out in hex.
    const std::string model = device.Identity().model;
    EXPECT_EQ(hexText(reply->Octets()), "30 00 0E 0C 02 00 04 D2 1E 29 78 4E 22 01 04 4F 29 46 4E 75 17 00 " +
                                            hexText(Octets(model.begin(), model.end())) + " 4F 1F");
    // A request that succeeds leaves lastError empty.
    EXPECT_TRUE(lastError.get().isEmpty());

    // A Simple-ACK is success without data.
    EXPECT_TRUE(reinitialize(1234));
}

TEST_F(BacnetIpLayerSim, NoDeviceAsksWithWhoIsInEveryAttempt) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    // Instance 4321 matches no simulated device, so every attempt's Who-Is goes unanswered. The
    // attempt count that setTimeout leaves by default produces the three frames expected below.
    setTimeout(kShortWaitMs);
    // Seeding lastError shows that the time-out overwrites it rather than leaving the old text.
    lastError.set(QStringLiteral("before"));
    EXPECT_FALSE(reinitialize(4321));
    EXPECT_EQ(lastError.get(), QStringLiteral("Timeout"));
    // The simulator's thread may still be taking the last one in on a loaded machine.
    EXPECT_TRUE(sim.WaitForFrames(3, std::chrono::seconds(10)));
    const auto frames = sim.Frames();
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames)
        EXPECT_EQ(hexText(f.octets), "81 0B 00 12 01 20 FF FF 00 FF 10 08 0A 10 E1 1A 10 E1");
    // A failed lookup leaves no binding entry and no outstanding invoke id behind.
    EXPECT_EQ(layer.BindingTable().Count(), 0u);
    EXPECT_EQ(layer.InvokeTable().Count(), 0u);
}

TEST_F(BacnetIpLayerSim, BoundButSilentRepeatsTheSameInvokeId) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    ASSERT_TRUE(reinitialize(1234));
    // Forgetting the binding's Who-Is and the first request leaves only the failing request's
    // frames to count.
    sim.ClearFrames();
    setTimeout(kShortWaitMs);
    // Three dropped answers, one for each attempt of the next request.
    device.QueueFault({Kind::Drop}, 3);
    EXPECT_FALSE(reinitialize(1234));
    EXPECT_EQ(lastError.get(), QStringLiteral("Timeout"));
    EXPECT_TRUE(sim.WaitForFrames(3, std::chrono::seconds(10)));
    const auto frames = sim.Frames();
    ASSERT_EQ(frames.size(), 3u);  // no Who-Is: the binding holds
    // All three attempts are byte-identical, so the invoke id is reused across the retries.
    for (const auto& f : frames)
        EXPECT_EQ(hexText(f.octets), "81 0A 00 0C 01 04 00 03 01 14 09 01");
    EXPECT_NE(layer.BindingTable().Find(1234), nullptr);
    // IncFailures increments and returns the count. Getting 2 means the whole three-attempt
    // failure added only one before this call.
    EXPECT_EQ(layer.BindingTable().IncFailures(1234), 2);  // this request counted once
}

TEST_F(BacnetIpLayerSim, ThreeSilentRequestsDropTheBinding) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    ASSERT_TRUE(reinitialize(1234));
    // One attempt per request, so each request is a single frame and a single failure.
    setTimeout(kShortWaitMs, 1);
    // A frame whose byte 11 is 0x08 counts as a Who-Is. The size check guards the index.
    auto whoIs = [](const sim::BacnetSimFrame& f) { return f.octets.size() > 11 && f.octets[11] == 0x08; };

    // A Reject in between resets the count, as every reply does.
    const std::vector<Kind> faults = {Kind::Drop, Kind::Drop, Kind::Reject, Kind::Drop, Kind::Drop};
    // Faults are taken in queue order, one per request.
    for (const Kind k : faults)
        device.QueueFault({k});
    // All five requests fail. The Reject resets the count, so the two drops after it count from
    // zero and the binding survives.
    for (std::size_t i = 0; i < faults.size(); ++i)
        EXPECT_FALSE(reinitialize(1234));
    EXPECT_NE(layer.BindingTable().Find(1234), nullptr);

    // A third silent request in a row removes the binding.
    device.QueueFault({Kind::Drop});
    EXPECT_FALSE(reinitialize(1234));
    EXPECT_EQ(layer.BindingTable().Find(1234), nullptr);
    // Every request above has reached the simulator before its frames are forgotten: one taken in
    // late would count as sent by the request below.
    ASSERT_TRUE(sim.WaitForFrames(8, std::chrono::seconds(10)));
    sim.ClearFrames();
    // With the binding gone, the next request must look the device up again, so exactly one Who-Is
    // goes out, followed by the request.
    setTimeout(kLongWaitMs, 1);
    EXPECT_TRUE(reinitialize(1234));
    const auto frames = sim.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(whoIs(frames[0]));
    EXPECT_FALSE(whoIs(frames[1]));
}

TEST_F(BacnetIpLayerSim, ErrorRejectAndAbortEndAfterOneAttempt) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    ASSERT_TRUE(reinitialize(1234));
    // The expected texts are the exact strings the layer writes into lastError for each reply
    // kind.
    const std::pair<Kind, const char*> cases[] = {{Kind::Error, "Device respond with error"},
                                                  {Kind::Reject, "Device reject"},
                                                  {Kind::Abort, "Device Abort"}};
    for (const auto& [kind, text] : cases) {
        SCOPED_TRACE(text);
        sim.ClearFrames();
        device.QueueFault({kind});
        EXPECT_FALSE(reinitialize(1234));
        EXPECT_EQ(lastError.get(), QString::fromUtf8(text));
        // Each case sends one frame, because these replies end the request without a retry.
        EXPECT_EQ(sim.Frames().size(), 1u);
    }
}

TEST_F(BacnetIpLayerSim, SpoiltRepliesAreNotTaken) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    ASSERT_TRUE(reinitialize(1234));
    setTimeout(kShortWaitMs, 1);
    // Each spoilt reply is ignored, so the single attempt times out. The invoke id is released
    // anyway.
    for (const Kind kind : {Kind::WrongInvokeId, Kind::WrongService, Kind::ShortAck}) {
        SCOPED_TRACE(static_cast<int>(kind));
        device.QueueFault({kind});
        EXPECT_FALSE(reinitialize(1234));
        EXPECT_EQ(lastError.get(), QStringLiteral("Timeout"));
        EXPECT_EQ(layer.InvokeTable().Count(), 0u);
    }
    // A reply after the time-out is dropped and does not answer the next request.
    device.QueueFault({Kind::Delay, 3 * kShortWaitMs});
    EXPECT_FALSE(reinitialize(1234));
    // The next request gets the queued Error. Had the late answer been taken for it, the Error
    // would not show.
    setTimeout(kLongWaitMs, 1);
    device.QueueFault({Kind::Error});
    EXPECT_FALSE(reinitialize(1234));
    EXPECT_EQ(lastError.get(), QStringLiteral("Device respond with error"));
    // A reply that comes twice is taken once; the next request gets its own.
    device.QueueFault({Kind::Duplicate});
    EXPECT_TRUE(reinitialize(1234));
    // The Abort is seen, which proves the leftover copy was not matched to this request.
    device.QueueFault({Kind::Abort});
    EXPECT_FALSE(reinitialize(1234));
    EXPECT_EQ(lastError.get(), QStringLiteral("Device Abort"));
}

TEST_F(BacnetIpLayerSim, ForgedReplyFromAnotherAddressIsIgnored) {
    // The second address is the one the forged reply comes from.
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002, 0x7F000009));
    ASSERT_TRUE(reinitialize(1234));
    // The forger answers first, with an error; the device then answers for real.
    device.QueueFault({Kind::ForgedFirst});
    // Success shows that the forged error was ignored, because it came from an address other than
    // the bound one.
    EXPECT_TRUE(reinitialize(1234)) << lastError.get().toStdString();
    EXPECT_TRUE(lastError.get().isEmpty());
}

TEST_F(BacnetIpLayerSim, RetriesZeroSendsNothing) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    // Zero attempts: no request and no Who-Is leave the layer.
    setTimeout(kLongWaitMs, 0);
    lastError.set(QStringLiteral("before"));
    EXPECT_FALSE(reinitialize(1234));
    // ConfirmedRequest with no attempts fails and leaves lastError untouched, while
    // UnconfirmedRequest, just below, sets it to Timeout.
    EXPECT_EQ(lastError.get(), QStringLiteral("before"));
    EXPECT_FALSE(layer.UnconfirmedRequest(1234, 6, nullptr));
    EXPECT_EQ(lastError.get(), QStringLiteral("Timeout"));
    // The device would answer a Who-Is at once: had anything gone out, it would be bound now.
    EXPECT_EQ(layer.BindingTable().Count(), 0u);
    EXPECT_TRUE(sim.Frames().empty());
}

TEST_F(BacnetIpLayerSim, InstancesOutsideTheRangeFailAtOnce) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    // Negative values, 4194303 and anything above it are refused. The top instance the tests
    // search up to is 4194302.
    for (const std::int32_t instance : {-1, 4194303, 4194304, INT32_MIN}) {
        lastError.set(QString());
        EXPECT_FALSE(reinitialize(instance)) << instance;
        EXPECT_EQ(lastError.get(), QStringLiteral("Timeout"));
        lastError.set(QString());
        EXPECT_FALSE(layer.UnconfirmedRequest(instance, 6, nullptr));
        EXPECT_EQ(lastError.get(), QStringLiteral("Timeout"));
        BacnetAddress address;
        EXPECT_FALSE(layer.BindDevice(instance, address));
    }
    // Nothing was bound and no frame reached the simulator for any of these instances.
    EXPECT_EQ(layer.BindingTable().Count(), 0u);
    EXPECT_TRUE(sim.Frames().empty());
}

TEST_F(BacnetIpLayerSim, InvokeIdsWrapOverSuccessiveRequests) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    // 258 requests show the invoke id wrapping from 255 back to 0.
    for (int i = 0; i < 258; ++i)
        ASSERT_TRUE(reinitialize(1234)) << i;
    std::vector<int> ids;
    for (const auto& f : sim.Frames())
        if (f.octets.size() > 8 && f.octets[6] == 0x00) ids.push_back(f.octets[8]);
    ASSERT_EQ(ids.size(), 258u);
    for (int i = 0; i < 258; ++i)
        EXPECT_EQ(ids[i], i % 256);
}

TEST_F(BacnetIpLayerSim, UnconfirmedRequestBindsAndSends) {
    sim::BacnetDeviceSim sim(device, simAddress(0x7F000002));
    Octets timeSync = hexBytes("A4 7C 0C 05 04 B4 0E 1E 0F 00");
    BacnetPacket data(timeSync);
    EXPECT_TRUE(layer.UnconfirmedRequest(1234, 6, &data));
    // Two frames: the Who-Is that binds 1234, then the unconfirmed request itself, checked at
    // index 1.
    ASSERT_TRUE(sim.WaitForFrames(2, std::chrono::milliseconds(kLongWaitMs)));
    EXPECT_EQ(hexText(sim.Frames()[1].octets), "81 0A 00 12 01 00 10 06 A4 7C 0C 05 04 B4 0E 1E 0F 00");
}

class BacnetIpRouted : public BacnetIpFixture {
protected:
    // Instances 77 and 78 are reached only through the router sim each test builds.
    sim::BacnetSimDevice behind{identity(77)};
    sim::BacnetSimDevice other{identity(78)};
};

TEST_F(BacnetIpRouted, RequestsGoThroughTheRouterItWasHeardThrough) {
    // Network 5 holds 77 behind a one-octet MAC, and network 7 holds 78 behind a six-octet MAC.
    // The router sits at the first address and uses the second as well.
    sim::BacnetRouterSim router({{5, {0x0A}, &behind}, {7, {0xC0, 0xA8, 0x01, 0x05, 0xBA, 0xC0}, &other}},
                                simAddress(0x7F000003, 0x7F000009));
    Octets warm = {0x09, 0x01};
    BacnetPacket data(warm);
    std::unique_ptr<BacnetPacket> reply;
    ASSERT_TRUE(layer.ConfirmedRequest(77, kReinitialize, &data, reply)) << lastError.get().toStdString();
    ASSERT_TRUE(layer.ConfirmedRequest(78, kReinitialize, &data, reply)) << lastError.get().toStdString();
    // Each device is reinitialized once, through the router.
    EXPECT_EQ(behind.Reinitializations(), 1);
    EXPECT_EQ(other.Reinitializations(), 1);
    BacnetAddress bound;
    // The binding keeps the device's network and MAC together with the router it was heard
    // through.
    ASSERT_TRUE(layer.BindDevice(77, bound));
    EXPECT_EQ(bound.network, 5);
    EXPECT_EQ(bound.macLen, 1);
    EXPECT_EQ(bound.mac[0], 0x0A);
    EXPECT_EQ(bound.viaIp, 0x7F000003u);
    EXPECT_EQ(bound.viaPort, port);
    const auto frames = router.Frames();
    // Four frames: a Who-Is and a request for each device.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(hexText(frames[1].octets), "81 0A 00 11 01 24 00 05 01 0A FF 00 03 00 14 09 01");
    EXPECT_EQ(hexText(frames[3].octets), "81 0A 00 16 01 24 00 07 06 C0 A8 01 05 BA C0 FF 00 03 01 14 09 01");

    // The router's answer counts only from the router, for that device.
    behind.QueueFault({Kind::ForgedFirst});
    EXPECT_TRUE(layer.ConfirmedRequest(77, kReinitialize, &data, reply)) << lastError.get().toStdString();
}

TEST_F(BacnetIpRouted, RouterOfANetworkIsLearntOnce) {
    sim::BacnetRouterSim router({{5, {0x0A}, &behind}}, simAddress(0x7F000003));
    BipNode found;
    ASSERT_TRUE(layer.ResolveRouter(5, found));
    EXPECT_EQ(found.ip, 0x7F000003u);
    EXPECT_EQ(found.port, port);
    // The second lookup is answered from the routing table, so the router sees only one frame.
    ASSERT_TRUE(layer.ResolveRouter(5, found));
    const auto frames = router.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hexText(frames[0].octets), "81 0B 00 09 01 80 00 00 05");

    // A network nobody routes to: asked once, then forgotten.
    EXPECT_FALSE(layer.ResolveRouter(9, found));
    EXPECT_FALSE(layer.ResolveRouter(0, found));
    EXPECT_FALSE(layer.ResolveRouter(0xFFFF, found));
    EXPECT_EQ(layer.RoutingTable().Count(), 1u);

    // A device address without the router it was heard through is sent to the router learnt.
    BacnetAddress address;
    // Clear leaves no router address, so SendNpdu must take the router learnt for network 5.
    address.Clear();
    address.network = 5;
    address.macLen = 1;
    address.mac[0] = 0x0A;
    Octets warm = hexBytes("00 03 09 14 09 01");
    BacnetPacket apdu(warm);
    ASSERT_TRUE(layer.SendNpdu(address, apdu, true));
    // The third frame the router sees is the one SendNpdu sent. The earlier frames come from the
    // lookups above.
    ASSERT_TRUE(router.WaitForFrames(3, std::chrono::milliseconds(kLongWaitMs)));
    EXPECT_EQ(hexText(router.Frames()[2].octets), "81 0A 00 11 01 24 00 05 01 0A FF 00 03 09 14 09 01");
}

TEST_F(BacnetIpLayerSim, SearchIAmsReachTheGuiThreadWithoutWaiting) {
    sim::BacnetSimDevice second{identity(1235)};
    sim::BacnetSimIdentity foreign = identity(999);
    // A vendor other than kMakerVendorId: it is heard but not reported.
    foreign.vendorId = kMakerVendorId + 1;
    sim::BacnetSimDevice stranger{foreign};
    sim::BacnetSimIdentity identifierOnly = identity(1236);
    identifierOnly.bareIAm = true;
    sim::BacnetSimDevice bare{identifierOnly};
    sim::BacnetDeviceSim a(device, simAddress(0x7F000002));
    sim::BacnetDeviceSim b(second, simAddress(0x7F000003));
    sim::BacnetDeviceSim c(stranger, simAddress(0x7F000004));
    sim::BacnetDeviceSim d(bare, simAddress(0x7F000005));
    b.SetIAmMode(sim::BacnetIAmMode::Broadcast);

    // The test thread acts as the GUI thread. Hand-overs must run here and nowhere else.
    const auto gui = std::this_thread::get_id();
    std::map<std::int32_t, bool> heard;
    bool onGui = true;
    // The handler records the reported flag per instance and clears onGui if any call runs on
    // another thread.
    layer.SetSearchIAmHandler([&](std::int32_t instance, bool reported) {
        onGui = onGui && std::this_thread::get_id() == gui;
        heard[instance] = reported;
    });
    layer.SetSearching(true);
    EXPECT_TRUE(layer.SendWhoIsRange(0, 4194302));
    ASSERT_TRUE(a.WaitForFrames(1, std::chrono::milliseconds(kLongWaitMs)));
    // The search's Who-Is, byte for byte.
    EXPECT_EQ(hexText(a.Frames()[0].octets), "81 0B 00 12 01 20 FF FF 00 FF 10 08 09 00 1B 3F FF FE");
    // The GUI thread waits for a reply while its hand-overs are pending: the receiving thread
    // never waits for them, so the reply still comes.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(reinitialize(1234 + i % 2)) << lastError.get().toStdString();
    // No hand-over has run yet, because the test thread has not served its queue.
    EXPECT_TRUE(heard.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWaitMs);
    // Serves queued hand-overs until all four instances are heard or the long wait passes.
    platform::waitServing([&] { return heard.size() >= 4 || std::chrono::steady_clock::now() > deadline; });
    // An I-Am that holds only the identifier is a sign of life, though no device to report.
    EXPECT_EQ(heard, (std::map<std::int32_t, bool>{{999, false}, {1234, true}, {1235, true}, {1236, false}}));
    EXPECT_TRUE(onGui);

    // Once the search is over, I-Ams only bind.
    layer.SetSearching(false);
    heard.clear();
    // The entry's boundEvent signals when the I-Am has bound the device, so the wait below knows
    // the I-Am arrived.
    BacnetBindingEntry* entry = layer.BindingTable().FindOrAdd(1234);
    layer.SendWhoIs(1234);
    ASSERT_TRUE(entry->boundEvent.Wait(kLongWaitMs));
    // Draining both queues would run any hand-over the I-Am produced, and none must exist.
    QCoreApplication::processEvents();
    platform::waitServing([] { return true; });
    EXPECT_TRUE(heard.empty());
}

TEST_F(BacnetIpLayerSim, HandOversOfALayerThatIsGoneAreDropped) {
    sim::BacnetDeviceSim a(device, simAddress(0x7F000002));
    int calls = 0;
    {
        LockedText text;
        BacnetIpLayer gone(text);
        gone.SetSettings(layer.Settings());
        // Closing the fixture's layer frees the port for the layer that will be destroyed.
        layer.Close();
        ASSERT_TRUE(gone.Open());
        gone.SetSearchIAmHandler([&](std::int32_t, bool) { ++calls; });
        gone.SetSearching(true);
        gone.SendWhoIsRange(0, 4194302);
        // The I-Am arrives and is queued; the layer goes before the GUI thread runs it.
        ASSERT_TRUE(a.WaitForFrames(1, std::chrono::milliseconds(kLongWaitMs)));
        BacnetBindingEntry* entry = gone.BindingTable().FindOrAdd(1234);
        gone.SendWhoIs(1234);
        // The I-Am has been received, and its hand-over is queued, before the layer leaves scope.
        EXPECT_TRUE(entry->boundEvent.Wait(kLongWaitMs));
    }
    // Running the queue after the layer is destroyed must not call its handler.
    QCoreApplication::processEvents();
    platform::waitServing([] { return true; });
    EXPECT_EQ(calls, 0);
}

TEST_F(BacnetIpLayerSim, OperationsSearchAndReceivingAtOnce) {
    std::vector<std::unique_ptr<sim::BacnetSimDevice>> devices;
    std::vector<std::unique_ptr<sim::BacnetDeviceSim>> sims;
    for (std::uint32_t i = 0; i < 4; ++i) {
        devices.push_back(std::make_unique<sim::BacnetSimDevice>(identity(100 + i)));
        // Devices 100 to 103 sit on consecutive loopback addresses.
        sims.push_back(std::make_unique<sim::BacnetDeviceSim>(*devices.back(), simAddress(0x7F000002 + i)));
    }
    std::atomic<int> heard{0};
    layer.SetSearchIAmHandler([&](std::int32_t, bool) { ++heard; });
    layer.SetSearching(true);
    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (std::int32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // For a fixed t, (t + i) % 4 cycles through all four devices five times in 20
                // requests. Four threads therefore give each device 20 and the total 80 checked
                // below.
                if (!reinitialize(100 + (t + i) % 4)) ++failures;
                if (i == 10) layer.SetSettings(layer.Settings());  // the GUI thread may do this any time
            }
            ++done;
        });
    }
    std::thread searcher([&] {
        for (int i = 0; i < 10; ++i)
            layer.SendWhoIsRange(0, 4194302);
        ++done;
    });
    // The test thread serves hand-overs while the workers run, until all four request threads and
    // the searcher have finished.
    platform::waitServing([&] { return done.load() == 5; });
    for (auto& t : threads)
        t.join();
    searcher.join();
    layer.SetSearching(false);
    EXPECT_EQ(failures.load(), 0) << lastError.get().toStdString();
    int total = 0;
    for (const auto& d : devices)
        total += d->Reinitializations();
    EXPECT_EQ(total, 80);
    // Every request, including the ones that overlapped, released its invoke id.
    EXPECT_EQ(layer.InvokeTable().Count(), 0u);
    layer.Close();  // joins the receiving thread while hand-overs may still be queued
    platform::waitServing([] { return true; });
    // At least one search I-Am reached the handler despite the concurrent traffic.
    EXPECT_GT(heard.load(), 0);
}

}  // namespace
