/*
 * Drives the fake plug-in's search through an interface made by PluginPackage. SetUp clears the
 * fake's shared control and this file's globals, sets the package's default configs, then opens
 * the interface. Each test sets the addresses the fake will report, starts a search with onFound,
 * and serves the GUI thread with waitServing until the expected reports arrive. onFound records
 * each address and whether it ran on the GUI thread. It can also stop the search from inside
 * itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <vector>

#include "platform/HandOver.h"
#include "plugins/contract/PluginPackage.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"

// The fake's search, which the program's search dialog will be tested against, follows the
// contract: callbacks on the GUI thread, -1 at the end, none after StopSearch.
namespace {

// onFound is a plain function with no context, so what it sees is kept in these globals, which
// SetUp resets.
std::vector<int> reported;
bool allOnGuiThread = true;
BrInterface* stopFromCallbackAt = nullptr;
int stopAddress = 0;

void onFound(int address) {
    reported.push_back(address);
    allOnGuiThread = allOnGuiThread && platform::isGuiThread();
    // stopAddress is not reset between tests, but it is ignored while stopFromCallbackAt is null.
    if (stopFromCallbackAt != nullptr && address == stopAddress) {
        EXPECT_TRUE(stopFromCallbackAt->StopSearch());
    }
}

class FakeSearch : public testing::Test {
protected:
    void SetUp() override {
        fake::Control::instance().clear();
        reported.clear();
        allOnGuiThread = true;
        stopFromCallbackAt = nullptr;
        ASSERT_TRUE(iface->SetConfigs(package.GetDefaultConfigs().get()));
        ASSERT_TRUE(iface->Open());
    }

    PluginPackage package{fake::modulePath(fake::kComplete)};
    BrInterfacePtr iface = package.CreateInterface();
};

}  // namespace

TEST_F(FakeSearch, ReportsEachAddressThenTheEnd) {
    fake::Control::instance().setSearch({1, 253});
    ASSERT_TRUE(iface->StartSearch(onFound));
    // Waiting for the -1 end mark, and not only for the addresses, ensures the whole report
    // sequence is compared.
    platform::waitServing([] { return !reported.empty() && reported.back() == -1; });
    EXPECT_EQ(reported, (std::vector<int>{1, 253, -1}));
    EXPECT_TRUE(allOnGuiThread);
    // Ended by itself but not stopped: no second search yet.
    EXPECT_FALSE(iface->StartSearch(onFound));
    // Stopping succeeds both on an ended search and on one already stopped, and only after a stop
    // does StartSearch accept again.
    EXPECT_TRUE(iface->StopSearch());
    EXPECT_TRUE(iface->StopSearch());
    EXPECT_TRUE(iface->StartSearch(onFound));
    EXPECT_TRUE(iface->StopSearch());
}

TEST_F(FakeSearch, StopFromInsideTheCallbackEndsEverything) {
    fake::Control::instance().setSearch({3, 4, 5});
    stopFromCallbackAt = iface.get();
    stopAddress = 4;
    ASSERT_TRUE(iface->StartSearch(onFound));
    platform::waitServing([] { return reported.size() >= 2; });
    // Any callback for 5 or -1 still queued after the stop at 4 would run here and show up in
    // reported.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reported, (std::vector<int>{3, 4}));
    EXPECT_TRUE(iface->StartSearch(onFound));
    EXPECT_TRUE(iface->StopSearch());
}

TEST_F(FakeSearch, ReleaseStopsARunningSearch) {
    fake::Control::instance().setSearch({9}, false);
    ASSERT_TRUE(iface->StartSearch(onFound));
    platform::waitServing([] { return !reported.empty(); });
    iface->Close();
    iface.reset();
    // Only 9 was reported before Close and reset, and no fake interface object is left alive
    // afterwards.
    EXPECT_EQ(reported, (std::vector<int>{9}));
    EXPECT_EQ(fake::Control::instance().liveInterfaces(), 0);
}
