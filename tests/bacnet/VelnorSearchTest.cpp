// The search of the loaded BACnet/IP plug-in: a Who-Is to the network, the maker's devices
// reported on the GUI thread, and the end after 5 s without an I-Am.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "tests/bacnet/HexBytes.h"
#include "tests/bacnet/VelnorTestSupport.h"
#include "tests/sim/BacnetDeviceSim.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the search callback, a plain function, heard.
struct Heard {
    std::vector<int> addresses;
    std::thread::id thread;
    std::vector<Clock::time_point> at;
    BrInterface* stopFrom = nullptr;  // StopSearch is called from inside the callback on this
};
Heard heard;

void record(int address) {
    heard.addresses.push_back(address);
    heard.thread = std::this_thread::get_id();
    heard.at.push_back(Clock::now());
    if (heard.stopFrom != nullptr) {
        EXPECT_TRUE(heard.stopFrom->StopSearch());
    }
}

bool ended() {
    return std::find(heard.addresses.begin(), heard.addresses.end(), -1) != heard.addresses.end();
}

class VelnorSearch : public VelnorFixture {
protected:
    void SetUp() override {
        VelnorFixture::SetUp();
        heard = Heard{};
        foreign.vendorId = kMakerVendorId + 1;
        stranger.SetIdentity(foreign);
        a = std::make_unique<sim::BacnetDeviceSim>(first, simAddress(0x7F000002));
        b = std::make_unique<sim::BacnetDeviceSim>(second, simAddress(0x7F000003));
        c = std::make_unique<sim::BacnetDeviceSim>(stranger, simAddress(0x7F000004));
    }

    sim::BacnetSimDevice first{identity(1234)};
    sim::BacnetSimDevice second{identity(4194302)};
    sim::BacnetSimIdentity foreign = identity(999);
    sim::BacnetSimDevice stranger{foreign};
    // Made once the fixture has its port.
    std::unique_ptr<sim::BacnetDeviceSim> a, b, c;
};

}  // namespace

TEST_F(VelnorSearch, ReportsTheMakersDevicesAndEndsFiveSecondsAfterTheLastIAm) {
    b->SetIAmMode(sim::BacnetIAmMode::Broadcast);
    ASSERT_TRUE(iface->StartSearch(record));
    EXPECT_FALSE(iface->StartSearch(record));  // one search at a time
    ASSERT_TRUE(a->WaitForFrames(1, std::chrono::milliseconds(kLongWaitMs)));
    EXPECT_EQ(hexText(a->Frames()[0].octets), "81 0B 00 12 01 20 FF FF 00 FF 10 08 09 00 1B 3F FF FE");

    // The foreign device's I-Am restarts the quiet time too, but is not reported.
    ASSERT_TRUE(serveUntil(ended, std::chrono::milliseconds(kLongWaitMs + 10000)));
    const auto reported = std::set<int>(heard.addresses.begin(), heard.addresses.end());
    EXPECT_EQ(reported, (std::set<int>{-1, 1234, 4194302}));
    EXPECT_EQ(heard.addresses.back(), -1);
    EXPECT_EQ(heard.thread, std::this_thread::get_id());
    // Generous on the far side only: a loaded machine may serve the timer late, never early.
    ASSERT_GE(heard.at.size(), 2u);
    EXPECT_GE(heard.at.back() - heard.at[heard.at.size() - 2], 4900ms);

    // The search has ended: nothing more comes, and a new one may start.
    const std::size_t count = heard.addresses.size();
    a->SendIAm(0x7F000001, config.udpPort);
    serveUntil([] { return false; }, 300ms);
    EXPECT_EQ(heard.addresses.size(), count);
    EXPECT_TRUE(iface->StartSearch(record));
    EXPECT_TRUE(iface->StopSearch());
    EXPECT_TRUE(iface->StopSearch());
}

TEST_F(VelnorSearch, AnIAmWithOnlyTheIdentifierKeepsTheSearchAlive) {
    for (sim::BacnetSimDevice* quiet : {&first, &second, &stranger})
        quiet->SetAnswerWhoIs(false);
    sim::BacnetSimIdentity bareIdentity = identity(1236);
    bareIdentity.bareIAm = true;
    sim::BacnetSimDevice bare{bareIdentity};
    sim::BacnetDeviceSim d(bare, simAddress(0x7F000005));
    // Late enough to tell a restarted quiet time from the first one, and far from its end.
    d.SetIAmDelay(1500ms);

    const auto start = Clock::now();
    ASSERT_TRUE(iface->StartSearch(record));
    ASSERT_TRUE(serveUntil(ended, std::chrono::milliseconds(kLongWaitMs + 10000)));
    // Nothing reported, and the end came a whole quiet time after the I-Am, never before.
    EXPECT_EQ(heard.addresses, std::vector<int>{-1});
    EXPECT_GE(heard.at.back() - start, 1500ms + 4900ms);
}

TEST_F(VelnorSearch, StopSearchFromInsideTheCallbackEndsIt) {
    heard.stopFrom = iface.get();
    ASSERT_TRUE(iface->StartSearch(record));
    ASSERT_TRUE(serveUntil([] { return !heard.addresses.empty(); }));
    // The other device's I-Am and any late one arrive after the stop and are not reported.
    b->SendIAm(0x7F000001, config.udpPort);
    serveUntil([] { return false; }, 500ms);
    ASSERT_EQ(heard.addresses.size(), 1u);
    EXPECT_NE(heard.addresses[0], -1);
    EXPECT_TRUE(iface->StartSearch(record));
    iface->StopSearch();
}

TEST_F(VelnorSearch, NoReportRunsAfterRelease) {
    ASSERT_TRUE(iface->StartSearch(record));
    // The I-Ams are queued for the GUI thread, which does not serve them before the release.
    ASSERT_TRUE(a->WaitForFrames(1, std::chrono::milliseconds(kLongWaitMs)));
    ASSERT_TRUE(b->WaitForFrames(1, std::chrono::milliseconds(kLongWaitMs)));
    std::this_thread::sleep_for(200ms);
    iface.reset();
    serveUntil([] { return false; }, 300ms);
    EXPECT_TRUE(heard.addresses.empty());
}
