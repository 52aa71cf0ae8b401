// The UDP endpoint of the BACnet/IP layer on loopback: its receiving thread, and a waiting thread
// that takes the socket in while it waits for a reply.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "plugins/bacnet/UdpEndpoint.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLoopback = 0x7F000001;
// Generous: only a fault makes a test wait this long.
constexpr auto kLongWait = 60s;

// What the endpoint hands over: datagrams carry a 32-bit sequence number.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::multiset<std::uint32_t> numbers;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    void take(std::span<const std::uint8_t> datagram) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::uint32_t n = 0;
        if (datagram.size() == sizeof n) std::memcpy(&n, datagram.data(), sizeof n);
        {
            std::lock_guard guard(lock);
            numbers.insert(n);
            threads.insert(std::this_thread::get_id());
        }
        inside.fetch_sub(1);
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, kLongWait, [&] { return numbers.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return numbers.size();
    }
    // Until `n` threads have handed datagrams over, or the wait runs out.
    bool waitForThreads(std::size_t n, Clock::duration wait) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, wait, [&] { return threads.size() >= n; });
    }
};

class Sender {
public:
    explicit Sender(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(kLoopback);
    }
    ~Sender() { ::close(fd_); }
    void send(std::uint32_t n) {
        ::sendto(fd_, &n, sizeof n, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

private:
    int fd_;
    sockaddr_in to_{};
};

class UdpEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(endpoint.Open(kLoopback, 0, 0xFFFFFFFF, error)) << error;
    }

    Heard heard;
    UdpEndpoint endpoint{
        [this](std::span<const std::uint8_t> d, std::uint32_t, std::uint16_t) { heard.take(d); }};
};

}  // namespace

TEST_F(UdpEndpointTest, ATakerAndTheReceivingThreadNeverReadAtOnceAndLoseNothing) {
    constexpr std::uint32_t kCount = 20000;
    // Few enough in flight that the socket's buffer never overflows, however slow the receiver.
    constexpr std::uint32_t kWindow = 16;
    std::atomic<bool> sent{false};
    // Takes the socket in and gives it back over and over, now and then long enough for the
    // receiving thread to take it back, while datagrams pour in.
    std::thread taker([&] {
        for (int round = 0; !sent; ++round) {
            EXPECT_TRUE(endpoint.TakeIn());
            EXPECT_FALSE(endpoint.ReceiveUntil(Clock::now() + 1ms, [] { return false; }));
            endpoint.GiveBack();
            // Now and then it stays away until the receiving thread has taken the socket back and
            // read, however slowly a loaded machine lets that come.
            if (round % 50 == 49) {
                std::this_thread::sleep_for(30ms);
                heard.waitForThreads(2, sent ? 0s : 5s);
            }
        }
    });
    Sender sender(endpoint.LocalPort());
    bool flowed = true;
    for (std::uint32_t n = 0; n < kCount && flowed; ++n) {
        if (n % kWindow == 0) flowed = heard.waitFor(n);
        sender.send(n);
    }
    flowed = flowed && heard.waitFor(kCount);
    sent = true;
    taker.join();
    ASSERT_TRUE(flowed) << heard.count();
    EXPECT_FALSE(heard.overlapped);
    std::lock_guard guard(heard.lock);
    EXPECT_EQ(heard.numbers.size(), kCount);
    EXPECT_EQ(std::set<std::uint32_t>(heard.numbers.begin(), heard.numbers.end()).size(), kCount);
    // Both took part.
    EXPECT_EQ(heard.threads.size(), 2u);
}

TEST_F(UdpEndpointTest, OneTakerAtATimeAndTheSocketComesBackWhenLeftIdle) {
    ASSERT_TRUE(endpoint.TakeIn());
    bool otherTook = true;
    std::thread([&] {
        otherTook = endpoint.TakeIn();
        endpoint.GiveBack();  // not the taker's: changes nothing
    }).join();
    EXPECT_FALSE(otherTook);
    Sender sender(endpoint.LocalPort());
    sender.send(1);
    EXPECT_TRUE(endpoint.ReceiveUntil(Clock::now() + kLongWait, [&] { return heard.count() == 1; }));
    endpoint.GiveBack();
    EXPECT_FALSE(endpoint.ReceiveUntil(Clock::now() + kLongWait, [] { return true; }));

    // Nobody takes it in again: what comes next must not wait for the next request.
    sender.send(2);
    ASSERT_TRUE(heard.waitFor(2));
    std::lock_guard guard(heard.lock);
    EXPECT_EQ(heard.threads.size(), 2u);
}

TEST_F(UdpEndpointTest, CloseEndsATakersWait) {
    ASSERT_TRUE(endpoint.TakeIn());
    auto waiting = std::async(std::launch::async, [&] {
        return endpoint.ReceiveUntil(Clock::now() + 10min, [] { return false; });
    });
    // Whether or not the wait has begun, Close ends it rather than waiting ten minutes for it.
    std::this_thread::sleep_for(20ms);
    auto closing = std::async(std::launch::async, [&] { endpoint.Close(); });
    ASSERT_EQ(closing.wait_for(kLongWait), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(kLongWait), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(endpoint.TakeIn());
    endpoint.GiveBack();
}
