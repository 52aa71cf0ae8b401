/*
 * BacnetPacket chains runs of octets through next pointers, and these tests pin down its rules.
 * TotalLength sums the runs from a node to the end of the chain. Gather copies them in order into
 * a buffer, and only when the buffer can hold all of them. Clear empties a node, and CopyOf makes
 * a packet that owns its octets.
 */
#include <gtest/gtest.h>

#include "plugins/bacnet/BacnetPacket.h"
#include "tests/bacnet/HexBytes.h"

namespace {

using Octets = std::vector<std::uint8_t>;

TEST(BacnetPacket, GatherCopiesTheRunsInOrder) {
    Octets header = hexBytes("81 0A 00 0E");
    Octets payload = hexBytes("01 04 00 03 05 0E");
    BacnetPacket tail(payload);
    // An empty run in the middle adds nothing, so the chain from here counts only the tail's 6
    // octets.
    BacnetPacket empty({}, &tail);
    BacnetPacket head(header, &empty);
    EXPECT_EQ(head.TotalLength(), 10u);
    EXPECT_EQ(empty.TotalLength(), 6u);

    Octets out(10);
    EXPECT_EQ(head.Gather(out), 10u);
    EXPECT_EQ(hexText(out), "81 0A 00 0E 01 04 00 03 05 0E");

    Octets larger(12, 0xEE);
    // Two spare octets stay as they were, and Gather still reports 10.
    EXPECT_EQ(head.Gather(larger), 10u);
    EXPECT_EQ(hexText(larger), "81 0A 00 0E 01 04 00 03 05 0E EE EE");
}

TEST(BacnetPacket, GatherWithoutRoomCopiesNothing) {
    Octets header = hexBytes("81 0A 00 0E");
    Octets payload = hexBytes("01 04 00 03 05 0E");
    BacnetPacket tail(payload);
    BacnetPacket head(header, &tail);
    // Nine octets of room for ten: the buffer is left wholly untouched, not filled partway.
    Octets out(9, 0xEE);
    EXPECT_EQ(head.Gather(out), 0u);
    EXPECT_EQ(out, Octets(9, 0xEE));
}

TEST(BacnetPacket, ClearAndOddRuns) {
    Octets run = hexBytes("01 02");
    BacnetPacket tail(run);
    BacnetPacket node(run, &tail);
    node.Clear();
    EXPECT_EQ(node.data, nullptr);
    EXPECT_EQ(node.length, 0);
    EXPECT_EQ(node.next, nullptr);
    EXPECT_EQ(node.TotalLength(), 0u);

    // A negative length counts as an empty run, never as a huge one.
    BacnetPacket bad;
    bad.data = run.data();
    bad.length = -5;
    bad.next = &tail;
    // The bad node's run counts as zero, so only the tail's 2 octets are summed and gathered.
    EXPECT_EQ(bad.TotalLength(), 2u);
    Octets out(2);
    EXPECT_EQ(bad.Gather(out), 2u);
    EXPECT_EQ(hexText(out), "01 02");
}

TEST(BacnetPacket, CopyOfOwnsItsOctets) {
    // The source vector is gone before the reply is read, so the reply can only pass these checks
    // if CopyOf kept its own copy.
    auto reply = [] {
        Octets received = hexBytes("30 05 06 11");
        return BacnetPacket::CopyOf(received);
    }();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->length, 4);
    EXPECT_EQ(reply->next, nullptr);
    EXPECT_EQ(hexText(reply->Octets()), "30 05 06 11");
    reply->Octets()[3] = 0x10;  // replies are decoded in place
    EXPECT_EQ(reply->data[3], 0x10);

    auto empty = BacnetPacket::CopyOf({});
    EXPECT_EQ(empty->length, 0);
    EXPECT_EQ(empty->TotalLength(), 0u);
}

}  // namespace
