#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "platform/HandOver.h"
#include "plugins/contract/BrInterface.h"
#include "plugins/contract/SearchSlot.h"

// The address scan of the Modbus plug-ins, over an interface object whose devices answer from a
// set of addresses.
namespace {

class ScanTarget : public BrInterface {
public:
    explicit ScanTarget(std::set<int> present) : present_(std::move(present)) {}
    ~ScanTarget() override = default;

    void Release() override {}
    bool SetConfigs(InterfaceConfigs*) override { return true; }
    bool Open() override { return true; }
    bool Close() override { return true; }
    bool ReadInfo(int address, EQUIPINFO* info) override {
        std::lock_guard lock(mutex_);
        probed_.push_back(address);
        info->equipId = 7;
        oneAttemptEach_ = oneAttemptEach_ && slot.Searching();
        return present_.count(address) > 0;
    }
    bool ReadBlock(int, int, int, std::uint8_t*) override { return false; }
    bool WriteBlock(int, int, const std::uint8_t*, int) override { return false; }
    bool Reset(int) override { return false; }
    bool GetClock(int, platform::TDateTime*) override { return false; }
    bool SetClock(int, platform::TDateTime) override { return false; }
    bool StartSearch(SearchCallback cb) override { return slot.Start(cb); }
    bool StopSearch() override { return slot.Stop(); }
    int MaxBlockSize() override { return 128; }

    std::vector<int> probed() {
        std::lock_guard lock(mutex_);
        return probed_;
    }
    bool oneAttemptEach() {
        std::lock_guard lock(mutex_);
        return oneAttemptEach_;
    }

private:
    std::set<int> present_;
    std::mutex mutex_;
    std::vector<int> probed_;
    bool oneAttemptEach_ = true;

public:
    // Declared last, so it is destroyed first: its search thread writes into the members above.
    SearchSlot slot{this};
};

// The callback is a plain function: the test reaches its state through these.
std::vector<int> reported;
bool onGuiThread = true;
ScanTarget* target = nullptr;
int stopAt = 0;  // an address whose callback stops the search; 0 for none

void onFound(int address) {
    reported.push_back(address);
    onGuiThread = onGuiThread && platform::isGuiThread();
    if (address == stopAt) {
        EXPECT_TRUE(target->StopSearch());
    }
}

class SearchThread : public testing::Test {
protected:
    void TearDown() override {
        target = nullptr;
        stopAt = 0;
    }
    void Begin(ScanTarget& t) {
        reported.clear();
        onGuiThread = true;
        target = &t;
        ASSERT_TRUE(t.StartSearch(onFound));
    }
    static void WaitForReports(std::size_t count) {
        platform::waitServing([&] { return reported.size() >= count; });
    }
};

}  // namespace

TEST_F(SearchThread, FoundAddressesThenTheEnd) {
    struct Case {
        std::set<int> present;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{1, 253}, {1, 253, -1}}, {{}, {-1}}, {{254, 255, 7}, {7, -1}},  // 254 and 255 are never probed
    };
    for (const auto& c : cases) {
        ScanTarget t(c.present);
        Begin(t);
        WaitForReports(c.expected.size());
        EXPECT_EQ(reported, c.expected);
        EXPECT_TRUE(onGuiThread);
        EXPECT_EQ(t.probed().size(), 253u);
        EXPECT_EQ(t.probed().back(), 253);
        EXPECT_TRUE(t.oneAttemptEach());
        // Ended by itself, the search still exists until stopped.
        EXPECT_FALSE(t.StartSearch(onFound));
        EXPECT_TRUE(t.StopSearch());
        EXPECT_FALSE(t.slot.Searching());
        EXPECT_TRUE(t.StopSearch());
    }
}

TEST_F(SearchThread, StopFromInsideAFoundCallbackEndsIt) {
    ScanTarget t({3, 9, 20});
    stopAt = 9;
    Begin(t);
    WaitForReports(2);
    EXPECT_FALSE(t.slot.Searching());
    // Give the detached thread every chance to report more; nothing may come.
    platform::waitServing([&] { return t.probed().size() >= 9; });
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reported, (std::vector<int>{3, 9}));
    EXPECT_TRUE(t.StartSearch(onFound));
    EXPECT_TRUE(t.StopSearch());
}

TEST_F(SearchThread, StopFromInsideTheEndCallbackThenAgain) {
    ScanTarget t({5});
    stopAt = -1;
    Begin(t);
    WaitForReports(2);
    EXPECT_EQ(reported, (std::vector<int>{5, -1}));
    EXPECT_TRUE(t.StopSearch());
}

TEST_F(SearchThread, StopFromTheGuiThreadWhileAHandOverIsPending) {
    std::set<int> all;
    for (int a = 1; a <= 253; ++a)
        all.insert(a);
    ScanTarget t(all);
    Begin(t);
    // The thread blocks in its first hand-over, which only the wait inside StopSearch serves.
    platform::waitServing([&] { return !t.probed().empty(); });
    EXPECT_TRUE(t.StopSearch());
    const auto before = reported;
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reported, before);
    EXPECT_TRUE(reported.empty() || reported.back() != -1);
}

TEST_F(SearchThread, ReleasingTheSlotStopsARunningSearch) {
    auto t = std::make_unique<ScanTarget>(std::set<int>{1, 2, 3});
    Begin(*t);
    t.reset();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    SUCCEED();
}
