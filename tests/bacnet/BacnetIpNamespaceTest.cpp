// The layer bound to one interface of a real subnet: two network namespaces joined by a veth pair,
// the layer on 192.168.1.20/24 in one, a device on 192.168.1.30/24 in the other. Needs the right
// to create network namespaces (root in CI); skipped otherwise. Nothing leaves the namespaces.
// The plug-in, asked to open on a broadcast address of such an interface, does not.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "plugins/bacnet/BacnetIpLayer.h"
#include "plugins/contract/LockedText.h"
#include "tests/bacnet/BacnetIpTestSupport.h"
#include "tests/bacnet/VelnorTestSupport.h"
#include "tests/sim/BacnetDeviceSim.h"

namespace {

using Octets = std::vector<std::uint8_t>;

// A thread in a network namespace of its own, running what it is given. Sockets keep the
// namespace they were made in, so whatever opens one runs here.
class NamespaceThread {
public:
    NamespaceThread() : thread_([this] { loop(); }) {
        run([this] {
            entered_ = unshare(CLONE_NEWNET) == 0;
            tid_ = static_cast<int>(syscall(SYS_gettid));
        });
    }
    ~NamespaceThread() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool Entered() const { return entered_; }
    int Tid() const { return tid_; }

    void run(const std::function<void()>& fn) {
        std::unique_lock guard(lock_);
        task_ = fn;
        changed_.notify_all();
        changed_.wait(guard, [this] { return !task_; });
    }

    // A command of our own making, run in the namespace.
    bool shell(const std::string& command) {
        bool ok = false;
        run([&] { ok = std::system((command + " >/dev/null 2>&1").c_str()) == 0; });
        return ok;
    }

private:
    void loop() {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return stop_ || task_; });
            if (stop_) return;
            task_();
            task_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool stop_ = false;
    bool entered_ = false;
    int tid_ = 0;
    std::thread thread_;
};

TEST(BacnetIpNamespace, BoundToOneInterfaceItBroadcastsOnItsSubnetAndHearsBroadcasts) {
    NamespaceThread pc;
    NamespaceThread field;
    if (!pc.Entered() || !field.Entered()) GTEST_SKIP() << "no right to create network namespaces";
    if (!pc.shell("ip link add h17pc type veth peer name h17dev netns " + std::to_string(field.Tid())))
        GTEST_SKIP() << "veth interfaces are not available";
    ASSERT_TRUE(
        pc.shell("ip addr add 192.168.1.20/24 brd + dev h17pc && ip link set h17pc up && ip link set lo up"));
    ASSERT_TRUE(field.shell(
        "ip addr add 192.168.1.30/24 brd + dev h17dev && ip link set h17dev up && ip link set lo up"));

    sim::BacnetSimDevice device(identity(1234));
    std::optional<sim::BacnetDeviceSim> sim;
    field.run([&] { sim.emplace(device, sim::BacnetSimAddress{0xC0A8011E, 47808, 0xC0A801FF, 0}); });
    // Only a broadcast I-Am reaches the layer through its broadcast socket.
    sim->SetIAmMode(sim::BacnetIAmMode::Broadcast);

    LockedText lastError;
    BacnetIpLayer layer(lastError);
    BacnetIpSettings settings;
    settings.timeoutMs = kLongWaitMs;
    settings.localInterface = QStringLiteral("192.168.1.20");
    layer.SetSettings(settings);
    bool opened = false;
    std::uint32_t mask = 0;
    pc.run([&] {
        opened = layer.Open();
        mask = BacnetIpLayer::GetNetmask(0xC0A80114);
    });
    ASSERT_TRUE(opened) << lastError.get().toStdString();
    EXPECT_EQ(mask, 0xFFFFFF00u);
    EXPECT_EQ(layer.BroadcastIp(), 0xC0A801FFu);

    Octets warm = {0x09, 0x01};
    BacnetPacket data(warm);
    std::unique_ptr<BacnetPacket> reply;
    EXPECT_TRUE(layer.ConfirmedRequest(1234, 20, &data, reply)) << lastError.get().toStdString();
    EXPECT_EQ(device.Reinitializations(), 1);
    // The Who-Is went to the subnet's broadcast address, not to 255.255.255.255.
    const auto frames = sim->Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].fromIp, 0xC0A80114u);
    EXPECT_EQ(frames[0].octets[1], 0x0B);

    layer.Close();
    sim.reset();
}

// The broadcast addresses of a real interface, the one it names and the one its netmask gives,
// are not the machine's own: the plug-in does not open on them, as the system would let it, and
// sends nothing. Its unicast address opens.
TEST(BacnetIpNamespace, ThePluginDoesNotOpenOnAnInterfacesBroadcastAddress) {
    NamespaceThread pc;
    if (!pc.Entered()) GTEST_SKIP() << "no right to create network namespaces";
    if (!pc.shell("ip link add h17pc type veth peer name h17dev"))
        GTEST_SKIP() << "veth interfaces are not available";
    ASSERT_TRUE(
        pc.shell("ip addr add 192.168.1.20/24 brd + dev h17pc && "
                 "ip addr add 10.1.2.3/16 brd 10.1.2.127 dev h17pc && "
                 "ip link set h17pc up && ip link set h17dev up && ip link set lo up"));

    const BrInterfacePtr iface = velnorPackage().CreateInterface();
    VelnorConfig config;
    const auto openOn = [&](const char* address) {
        config.SetInterfaceText(QString::fromLatin1(address));
        bool opened = false;
        pc.run([&] { opened = iface->SetConfigs(velnorRecord(config).get()) && iface->Open(); });
        return opened;
    };
    for (const char* address : {"192.168.1.255", "10.1.2.127", "10.1.255.255"}) {
        SCOPED_TRACE(address);
        ASSERT_FALSE(openOn(address));
        EXPECT_EQ(
            iface->lastError.get().toStdString(),
            "Não foi possível abrir a porta UDP 47808: o endereço não é de uma interface desta máquina");
    }
    EXPECT_TRUE(openOn("192.168.1.20")) << iface->lastError.get().toStdString();
    iface->Close();
}

}  // namespace
