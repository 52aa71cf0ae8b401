#include "plugins/bacnet/AutoResetEvent.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A device on the local network answers within tens of microseconds. Watching the event that
// long before sleeping spares the waiter a sleep and a wake-up on every such reply; a slower
// reply costs no more than this much of one core.
constexpr auto kSpin = std::chrono::microseconds(50);

}  // namespace

void AutoResetEvent::Set() {
    {
        std::lock_guard guard(mutex_);
        signalled_.store(true, std::memory_order_release);
    }
    changed_.notify_one();
}

bool AutoResetEvent::Wait(int timeoutMs) {
    const auto timeout = std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto spinEnd =
        std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(kSpin, timeout);
    while (!signalled_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinEnd)
        std::this_thread::yield();
    std::unique_lock guard(mutex_);
    if (!changed_.wait_for(guard, timeout, [this] { return signalled_.load(std::memory_order_relaxed); }))
        return false;
    signalled_.store(false, std::memory_order_relaxed);
    return true;
}
