/*
 * Set stores the signal under the mutex and wakes one waiter; Wait clears it on success, so each
 * Set satisfies at most one Wait.
 */
#include "plugins/bacnet/AutoResetEvent.h"

#include <algorithm>
#include <chrono>

void AutoResetEvent::Set() {
    {
        std::lock_guard guard(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

bool AutoResetEvent::Wait(int timeoutMs) {
    const auto timeout = std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock guard(mutex_);
    if (!changed_.wait_for(guard, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
}
