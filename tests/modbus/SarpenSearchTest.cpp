#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "platform/HandOver.h"
#include "tests/modbus/SarpenFixture.h"

// The address search of the Modbus RTU plug-in against simulated devices: callbacks on the GUI
// thread, served here as the program's event loop would.
using F = sim::ModbusSimFault;
using Frames = std::vector<std::vector<std::uint8_t>>;

namespace {

// The callback is a plain function: the test reaches its state through these.
std::vector<int> reported;
BrInterface* stopper = nullptr;
int stopAt = 0;

void onFound(int address) {
    reported.push_back(address);
    if (stopper != nullptr && address == stopAt) {
        EXPECT_TRUE(stopper->StopSearch());
    }
}

// Serves hand-overs until done() or until limit has passed; returns done().
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    platform::waitServing([&] { return done() || std::chrono::steady_clock::now() >= end; });
    return done();
}

std::size_t requestsTo(const Frames& frames, std::uint8_t unit, std::uint8_t function) {
    std::size_t n = 0;
    for (const auto& f : frames)
        n += f.size() >= 2 && f[0] == unit && f[1] == function;
    return n;
}

class SarpenSearch : public SarpenFixture {
protected:
    void SetUp() override {
        SarpenFixture::SetUp();
        reported.clear();
        stopper = nullptr;
        stopAt = 0;
        sim::ModbusSimUnit unit;
        unit.block.assign(64, 0);
        unit.model = "Controlador";
        device.AddUnit(kUnit, unit);
    }
    void TearDown() override { stopper = nullptr; }

    static constexpr std::uint8_t kUnit = 17;
};

}  // namespace

TEST_F(SarpenSearch, FoundAddressesThenTheEnd) {
    // Every address answers at once, all but 1 and 253 with an exception (a probe that finds
    // nothing), so the 253 probes cost only the protocol's own pauses.
    for (int a = 1; a <= 253; ++a)
        device.AddUnit(static_cast<std::uint8_t>(a), device.Unit(kUnit));
    device.QueueFault(F{});
    device.QueueFault(F::exception(11), 251);
    device.QueueFault(F{});
    open();
    ASSERT_TRUE(iface->StartSearch(onFound));
    ASSERT_TRUE(
        serveUntil([] { return !reported.empty() && reported.back() == -1; }, std::chrono::minutes(2)));
    EXPECT_EQ(reported, (std::vector<int>{1, 253, -1}));
    const Frames frames = line.Frames();
    ASSERT_EQ(frames.size(), 253u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i][0], i + 1);
        EXPECT_EQ(frames[i][1], 0x69);
    }
    // Ended by itself, it still holds its place until stopped.
    EXPECT_FALSE(iface->StartSearch(onFound));
    EXPECT_TRUE(iface->StopSearch());
    EXPECT_TRUE(iface->StopSearch());
    EXPECT_TRUE(iface->StartSearch(onFound));
    EXPECT_TRUE(iface->StopSearch());
}

TEST_F(SarpenSearch, StopFromInsideACallback) {
    for (int a = 1; a <= 5; ++a)
        device.AddUnit(static_cast<std::uint8_t>(a), device.Unit(kUnit));
    open();
    stopper = iface.get();
    stopAt = 2;
    ASSERT_TRUE(iface->StartSearch(onFound));
    ASSERT_TRUE(serveUntil([] { return reported.size() >= 2; }, std::chrono::seconds(30)));
    // Give the thread every chance to go on; nothing more may come.
    serveUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(reported, (std::vector<int>{1, 2}));
    EXPECT_EQ(line.Frames().size(), 2u);
    stopper = nullptr;
    EXPECT_TRUE(iface->StartSearch(onFound));
    EXPECT_TRUE(iface->StopSearch());
}

// A probe's late answer, arriving while the next address is probed, finds nothing there.
TEST_F(SarpenSearch, LateAnswerToAProbeIsNotTheNextAddress) {
    device.AddUnit(1, device.Unit(kUnit));
    device.AddUnit(3, device.Unit(kUnit));
    device.QueueFault(F::late(0));
    open();
    ASSERT_TRUE(iface->StartSearch(onFound));
    ASSERT_TRUE(serveUntil([] { return !reported.empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(iface->StopSearch());
    // 1 answered too late to be found; the first address reported is the next one there.
    EXPECT_EQ(reported, (std::vector<int>{3}));
    const Frames frames = line.Frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[1][0], 2);
}

// A request of another caller while the search runs (the program's identification reads of the
// devices found, for one) makes one attempt; after the search, three again.
TEST_F(SarpenSearch, ExchangesDuringASearchMakeOneAttempt) {
    ASSERT_TRUE(iface->SetConfigs(settings(100).get()));
    open();
    ASSERT_TRUE(iface->StartSearch(onFound));
    // Addresses 1 to 16 are silent: the search stays busy with them for seconds.
    ASSERT_TRUE(line.WaitForFrames(1, std::chrono::seconds(10)));
    device.QueueFault(F::silence(), 3);
    std::uint8_t data[4];
    EXPECT_FALSE(iface->ReadBlock(kUnit, 0, 4, data));
    EXPECT_EQ(requestsTo(line.Frames(), kUnit, 0x66), 1u);
    EXPECT_TRUE(iface->StopSearch());
    EXPECT_TRUE(reported.empty());

    line.ClearFrames();
    EXPECT_TRUE(iface->ReadBlock(kUnit, 0, 4, data));
    EXPECT_EQ(requestsTo(line.Frames(), kUnit, 0x66), 3u);
}

TEST_F(SarpenSearch, ReleaseStopsTheSearchAndClosesThePort) {
    ASSERT_TRUE(iface->SetConfigs(settings(100).get()));
    open();
    ASSERT_TRUE(iface->StartSearch(onFound));
    ASSERT_TRUE(line.WaitForFrames(2, std::chrono::seconds(10)));
    iface.reset();
    const auto frames = line.Frames().size();
    serveUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(line.Frames().size(), frames);
    EXPECT_TRUE(reported.empty());

    const BrInterfacePtr other = package().CreateInterface();
    ASSERT_TRUE(other->SetConfigs(settings().get()));
    EXPECT_TRUE(other->Open()) << other->lastError.get().toStdString();
}
