#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A lock taken in the order it was asked for. A thread that releases and at once asks again (a
// search probing address after address) cannot keep others waiting: each waiter gets its turn
// after the holder it queued behind. Usable with std::lock_guard and std::unique_lock.
class FairMutex {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace platform
