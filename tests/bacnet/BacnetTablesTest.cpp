/*
 * Tests the tables that pass results between a requesting thread and a receiving thread, and the
 * one-shot event they signal through. The AutoResetEvent tests establish that a Set is latched
 * until exactly one Wait consumes it, and that repeated Sets do not add up. The binding and
 * routing tables follow one pattern: a requester creates an entry with FindOrAdd and waits on its
 * event, and a receiver later fills that entry with SetAddress or SetRouter. Updates for entries
 * nobody created are refused. The invoke table tests cover the order of Register, Deliver, Wait
 * and Cancel, reply copies, source filtering and the dropping of unclaimed replies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "plugins/bacnet/AutoResetEvent.h"
#include "plugins/bacnet/BacnetBindingTable.h"
#include "plugins/bacnet/BacnetInvokeTable.h"
#include "plugins/bacnet/BacnetRoutingTable.h"
#include "tests/bacnet/HexBytes.h"

namespace {

using Octets = std::vector<std::uint8_t>;

// Generous bound for a wait that another thread ends; a test never measures a speed.
constexpr int kLongWaitMs = 20000;

// Builds an address for a device with a one-octet MAC on a remote network, reached through the
// B/IP node routerIp on port 47808.
BacnetAddress routed(std::uint16_t network, std::uint8_t mac, std::uint32_t routerIp) {
    BacnetAddress a;
    a.network = network;
    a.macLen = 1;
    a.mac[0] = mac;
    a.viaIp = routerIp;
    a.viaPort = 47808;
    return a;
}

TEST(AutoResetEvent, SetBeforeWaitPersistsAndAWaitConsumesIt) {
    AutoResetEvent event;
    // A new event starts unset, so a zero timeout only polls and returns false.
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Set();  // sets do not add up
    EXPECT_TRUE(event.Wait(0));
    // The two Sets above left a single signal, and the first Wait consumed it.
    EXPECT_FALSE(event.Wait(0));
    // A negative timeout is expected to return false when nothing is set, so it is not treated as
    // waiting forever.
    EXPECT_FALSE(event.Wait(-1));
    event.Set();
    EXPECT_TRUE(event.Wait(10));
    EXPECT_FALSE(event.Wait(10));
}

TEST(AutoResetEvent, WaiterIsWokenByAnotherThread) {
    // The waiter sets ready only once it is running. Because event latches, its Set may land
    // before or after the waiter's Wait, and the Wait still returns true.
    AutoResetEvent ready;
    AutoResetEvent event;
    bool woken = false;
    std::thread waiter([&] {
        ready.Set();
        woken = event.Wait(kLongWaitMs);
    });
    ASSERT_TRUE(ready.Wait(kLongWaitMs));
    event.Set();
    waiter.join();
    EXPECT_TRUE(woken);
    // The waiter's Wait consumed the signal, so nothing is left over.
    EXPECT_FALSE(event.Wait(0));
}

TEST(BacnetBindingTable, BindRebindAndRemove) {
    BacnetBindingTable table;
    // An I-Am nobody asked for changes nothing.
    EXPECT_FALSE(table.SetAddress(1234, routed(5, 0x0A, 0xC0A8000A)));
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Find(1234), nullptr);

    bool added = false;
    // The added flag tells a new entry apart from an existing one. A new entry has no address yet,
    // so CopyAddress fails until SetAddress runs.
    BacnetBindingEntry* entry = table.FindOrAdd(1234, &added);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(added);
    EXPECT_EQ(entry->deviceInstance, 1234);
    BacnetAddress out;
    EXPECT_FALSE(table.CopyAddress(entry, out));

    // The address is accepted only now, because an entry for 1234 exists.
    EXPECT_TRUE(table.SetAddress(1234, routed(5, 0x0A, 0xC0A8000A)));
    ASSERT_TRUE(table.CopyAddress(entry, out));
    EXPECT_EQ(out.network, 5);
    EXPECT_EQ(out.mac[0], 0x0A);
    EXPECT_EQ(out.viaIp, 0xC0A8000Au);
    EXPECT_EQ(out.viaPort, 47808);

    // A later I-Am rebinds the device; the entry and its lookups stay.
    BacnetAddress local;
    local.SetBip(0, 0x7F000002, 47809);
    // Rebinding to a local B/IP node is expected to clear the router fields, as the viaIp check
    // below shows.
    EXPECT_TRUE(table.SetAddress(1234, local));
    ASSERT_TRUE(table.CopyAddress(entry, out));
    EXPECT_TRUE(out.SameNode(local));
    EXPECT_EQ(out.viaIp, 0u);
    // The entry pointer stays the same across rebinding, so a waiter holding it keeps seeing the
    // current address.
    EXPECT_EQ(table.FindOrAdd(1234, &added), entry);
    EXPECT_FALSE(added);
    EXPECT_EQ(table.Find(1234), entry);
    EXPECT_EQ(table.Count(), 1u);

    // FindOrAdd is called without the out-parameter, so the added flag is optional.
    table.FindOrAdd(77);
    table.Remove(1234);
    EXPECT_EQ(table.Find(1234), nullptr);
    EXPECT_NE(table.Find(77), nullptr);
    // Removing an absent instance does nothing and leaves the other entry in place.
    table.Remove(1234);
    EXPECT_EQ(table.Count(), 1u);
}

TEST(BacnetBindingTable, FailureCounts) {
    BacnetBindingTable table;
    // Neither IncFailures nor ResetFailures creates an entry. On an unknown instance, IncFailures
    // reports 0.
    EXPECT_EQ(table.IncFailures(1234), 0);
    EXPECT_EQ(table.Count(), 0u);
    table.ResetFailures(1234);
    EXPECT_EQ(table.Count(), 0u);

    table.FindOrAdd(1234);
    // Counting starts at 1 for a bound entry. After ResetFailures, the count starts again from 1.
    EXPECT_EQ(table.IncFailures(1234), 1);
    EXPECT_EQ(table.IncFailures(1234), 2);
    table.ResetFailures(1234);
    EXPECT_EQ(table.IncFailures(1234), 1);
}

TEST(BacnetBindingTable, InstancesNoDeviceHasAreNeverAdded) {
    BacnetBindingTable table;
    // 4194302 is the highest instance accepted here, and 0 is the lowest (checked below). Both
    // must be stored.
    BacnetBindingEntry* kept = table.FindOrAdd(4194302);
    ASSERT_NE(kept, nullptr);
    // The wildcard, and what no 22-bit instance is, over and over: an entry of theirs could be
    // neither found, nor bound, nor removed by its instance.
    for (int i = 0; i < 200000; ++i) {
        // A million refused attempts leave Count at 1, so no refused call leaves anything behind
        // in the table.
        for (const std::int32_t instance : {4194303, 4194304, -1, INT32_MIN, INT32_MAX}) {
            bool added = true;
            ASSERT_EQ(table.FindOrAdd(instance, &added), nullptr) << instance;
            ASSERT_FALSE(added);
        }
    }
    EXPECT_EQ(table.Count(), 1u);
    for (const std::int32_t instance : {4194303, -1}) {
        EXPECT_EQ(table.Find(instance), nullptr);
        EXPECT_FALSE(table.SetAddress(instance, routed(5, 1, 1)));
        EXPECT_EQ(table.IncFailures(instance), 0);
        table.Remove(instance);
    }
    EXPECT_EQ(table.Find(4194302), kept);
    BacnetBindingEntry* lowest = table.FindOrAdd(0);
    EXPECT_NE(lowest, nullptr);
    EXPECT_EQ(table.Find(0), lowest);
    EXPECT_EQ(table.Count(), 2u);
}

TEST(BacnetBindingTable, IAmBeforeTheWaitLetsItReturnAtOnce) {
    BacnetBindingTable table;
    BacnetBindingEntry* entry = table.FindOrAdd(1234);
    EXPECT_FALSE(entry->boundEvent.Wait(0));
    // SetAddress sets the entry's boundEvent. Because the event latches, a wait that starts after
    // the I-Am still returns at once, and only once.
    table.SetAddress(1234, routed(5, 0x0A, 1));
    EXPECT_TRUE(entry->boundEvent.Wait(0));
    EXPECT_FALSE(entry->boundEvent.Wait(0));
}

TEST(BacnetBindingTable, WaiterIsWokenByTheReceivingThread) {
    BacnetBindingTable table;
    BacnetBindingEntry* entry = table.FindOrAdd(1234);
    std::thread receiver([&] {
        // Unrelated I-Ams first; they must neither wake the waiter nor add entries.
        for (int i = 0; i < 100; ++i)
            table.SetAddress(1000 + i * 7 % 200, routed(5, 1, 1));
        table.SetAddress(1234, routed(5, 0x0A, 0xC0A8000A));
    });
    const bool signalled = entry->boundEvent.Wait(kLongWaitMs);
    receiver.join();
    ASSERT_TRUE(signalled);
    BacnetAddress out;
    ASSERT_TRUE(table.CopyAddress(entry, out));
    EXPECT_EQ(out.mac[0], 0x0A);
    // Count stays 1, which confirms that the unrelated I-Ams added nothing.
    EXPECT_EQ(table.Count(), 1u);
}

TEST(BacnetRoutingTable, LearnAndForgetRouters) {
    BacnetRoutingTable table;
    EXPECT_FALSE(table.SetRouter(5, 0xC0A8000A, 47808));
    EXPECT_EQ(table.Count(), 0u);

    bool added = false;
    BacnetRoutingEntry* entry = table.FindOrAdd(5, &added);
    EXPECT_TRUE(added);
    EXPECT_EQ(entry->network, 5);
    std::uint32_t ip = 1;
    std::uint16_t port = 1;
    // When no router is known, CopyRouter returns false and leaves ip and port as they were (both
    // still 1).
    EXPECT_FALSE(table.CopyRouter(entry, ip, port));
    EXPECT_EQ(ip, 1u);

    EXPECT_TRUE(table.SetRouter(5, 0xC0A8000A, 47808));
    // SetRouter sets knownEvent, in the same way SetAddress sets boundEvent.
    EXPECT_TRUE(entry->knownEvent.Wait(0));
    ASSERT_TRUE(table.CopyRouter(entry, ip, port));
    EXPECT_EQ(ip, 0xC0A8000Au);
    EXPECT_EQ(port, 47808);
    EXPECT_EQ(table.FindOrAdd(5, &added), entry);
    EXPECT_FALSE(added);

    table.Remove(5);
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_EQ(table.Count(), 0u);
}

TEST(BacnetRoutingTable, LocalAndBroadcastNetworksAreNeverAdded) {
    BacnetRoutingTable table;
    for (int i = 0; i < 200000; ++i) {
        // Networks 0 and 0xFFFF are refused by FindOrAdd, Find and SetRouter. Their neighbours 1
        // and 0xFFFE are accepted.
        for (const std::uint16_t network : {std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
            bool added = true;
            ASSERT_EQ(table.FindOrAdd(network, &added), nullptr);
            ASSERT_FALSE(added);
        }
    }
    EXPECT_EQ(table.Count(), 0u);
    for (const std::uint16_t network : {std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
        EXPECT_EQ(table.Find(network), nullptr);
        EXPECT_FALSE(table.SetRouter(network, 1, 1));
    }
    // The networks next to them are ordinary.
    EXPECT_NE(table.FindOrAdd(1), nullptr);
    EXPECT_NE(table.FindOrAdd(0xFFFE), nullptr);
    EXPECT_EQ(table.Count(), 2u);
}

TEST(BacnetInvokeTable, RegisterRefusesAPendingId) {
    BacnetInvokeTable table;
    EXPECT_TRUE(table.Register(5));
    // A second Register of an id that is still pending is refused. A timed-out Wait releases the
    // id, which is why Register(5) succeeds again afterwards.
    EXPECT_FALSE(table.Register(5));
    EXPECT_TRUE(table.Register(6));
    EXPECT_EQ(table.Wait(5, 0), nullptr);
    EXPECT_TRUE(table.Register(5));
    // Cancel releases a registration in the same way, so Count ends at 0.
    table.Cancel(5);
    EXPECT_TRUE(table.Register(5));
    table.Cancel(5);
    table.Cancel(6);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Wait(7, 0), nullptr);  // never registered
}

TEST(BacnetInvokeTable, ReplyBeforeTheWaitIsReturnedAtOnce) {
    BacnetInvokeTable table;
    ASSERT_TRUE(table.Register(5));
    Octets apdu = hexBytes("20 05 14");
    table.Deliver(5, apdu);
    // The reply is read after the caller's buffer has changed, so Deliver must have stored a copy.
    apdu[0] = 0;  // the table keeps its own copy
    auto reply = table.Wait(5, 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(hexText(reply->Octets()), "20 05 14");
    // Only one reply was delivered, so nothing is chained behind it. Taking the reply also removes
    // the entry.
    EXPECT_EQ(reply->next, nullptr);
    EXPECT_EQ(table.Count(), 0u);
}

TEST(BacnetInvokeTable, UnawaitedRepliesAreDropped) {
    BacnetInvokeTable table;
    // A reply for an id that is not registered is not stored, so a later Register of the same id
    // starts empty.
    table.Deliver(5, hexBytes("20 05 14"));  // nobody waits
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_TRUE(table.Register(5));
    EXPECT_EQ(table.Wait(5, 0), nullptr);

    // A reply stored after the time-out goes with the entry, and the next attempt starts clean.
    ASSERT_TRUE(table.Register(6));
    table.Deliver(6, hexBytes("30 06 0E"));
    // Cancel discards a reply that was stored but not taken, so the next Register of 6 sees
    // nothing.
    table.Cancel(6);
    ASSERT_TRUE(table.Register(6));
    EXPECT_EQ(table.Wait(6, 0), nullptr);
}

TEST(BacnetInvokeTable, SecondReplyBeforeTheTakeIsDropped) {
    BacnetInvokeTable table;
    ASSERT_TRUE(table.Register(9));
    table.Deliver(9, hexBytes("20 09 07"));
    // Only the first delivered reply is kept, and later ones for the same pending id are dropped.
    table.Deliver(9, hexBytes("50 09 07 91 01 91 1F"));
    auto reply = table.Wait(9, 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(hexText(reply->Octets()), "20 09 07");
}

TEST(BacnetInvokeTable, RepliesFromAnotherNodeAreDropped) {
    BacnetAddress device;
    device.SetBip(0, 0x7F000002, 47808);
    BacnetAddress other;
    other.SetBip(0, 0x7F000003, 47808);

    BacnetInvokeTable table;
    // Registering with an expected source makes Deliver drop replies from any other node, and also
    // replies with no source given.
    ASSERT_TRUE(table.Register(1, device));
    table.Deliver(1, other, hexBytes("20 01 14"));
    table.Deliver(1, hexBytes("20 01 14"));  // source unknown
    EXPECT_EQ(table.Wait(1, 0), nullptr);

    ASSERT_TRUE(table.Register(1, device));
    table.Deliver(1, other, hexBytes("20 01 14"));
    table.Deliver(1, device, hexBytes("30 01 14 AA"));
    auto reply = table.Wait(1, 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(hexText(reply->Octets()), "30 01 14 AA");

    // A routed device answers through whichever router; its network and MAC decide.
    ASSERT_TRUE(table.Register(2, routed(5, 0x0A, 0xC0A8000A)));
    table.Deliver(2, routed(5, 0x0A, 0xC0A8000B), hexBytes("20 02 14"));
    EXPECT_NE(table.Wait(2, 0), nullptr);
}

TEST(BacnetInvokeTable, WaiterIsWokenByTheReceivingThread) {
    BacnetInvokeTable table;
    ASSERT_TRUE(table.Register(42));
    std::thread receiver([&] {
        for (int id = 0; id < 256; ++id)
            if (id != 42) table.Deliver(static_cast<std::uint8_t>(id), hexBytes("20 00 14"));
        table.Deliver(42, hexBytes("30 2A 0E 0C 02 00 04 D2"));
    });
    auto reply = table.Wait(42, kLongWaitMs);
    receiver.join();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(hexText(reply->Octets()), "30 2A 0E 0C 02 00 04 D2");
    EXPECT_EQ(table.Count(), 0u);
}

TEST(BacnetInvokeTable, RequestsOneAfterAnotherUnderConcurrentDelivery) {
    // Replies arrive from another thread while a series of requests registers, waits and cancels:
    // every reply is either taken by its request or released with its entry.
    BacnetInvokeTable table;
    // The receiver's uint8_t id wraps from 255 to 0, so it keeps delivering to every id,
    // registered or not, until stop is set.
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::uint8_t id = 0;
        while (!stop)
            table.Deliver(id++, hexBytes("20 00 14"));
    });
    int replies = 0;
    for (int i = 0; i < 2000; ++i) {
        // The cast reuses each id every 256 requests. Register must still succeed each time, so
        // every earlier Cancel or Wait must have fully released its id.
        const auto id = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(table.Register(id));
        if (i % 3 == 0)
            table.Cancel(id);
        else if (table.Wait(id, 1) != nullptr)
            ++replies;
    }
    stop = true;
    receiver.join();
    // Whatever replies landed for cancelled or timed-out requests, no entry may survive them.
    EXPECT_EQ(table.Count(), 0u);
    SUCCEED() << replies << " replies taken";
}

}  // namespace
