/*
 * Keeps the handed-over threads in one function-local static that is destroyed at program exit;
 * its destructor takes the whole list out under the lock and then joins each joinable thread.
 */
#include "platform/JoinAtExit.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {

class ThreadsToJoin {
public:
    ~ThreadsToJoin() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
    void add(std::thread thread) {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace

void joinAtExit(std::thread thread) {
    // Built on the first call, so it lives until static destruction at exit.
    static ThreadsToJoin threads;
    threads.add(std::move(thread));
}

}  // namespace platform
