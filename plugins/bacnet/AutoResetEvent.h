#pragma once

#include <condition_variable>
#include <mutex>

// An event that one thread sets and another waits for. A set made before the wait is kept and
// satisfies the next wait; a wait that is satisfied clears the event again. The waiter sleeps
// until the set or the time-out: it never watches the event in a loop.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    // True when the event was set within timeoutMs milliseconds (a negative time-out counts as 0).
    bool Wait(int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};
