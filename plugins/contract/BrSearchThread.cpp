#include "plugins/contract/BrSearchThread.h"

#include <atomic>

#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"
#include "platform/JoinAtExit.h"
#include "plugins/contract/BrInterface.h"

namespace {

constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 253;

}  // namespace

// Shared with the thread, so that a thread left to end by itself still has it.
struct BrSearchThread::State {
    BrInterface* iface = nullptr;
    SearchCallback callback = nullptr;
    std::atomic<bool> terminated{false};
    std::atomic<bool> finished{false};
    bool inCallback = false;  // GUI thread only

    // Runs on the GUI thread; a stop that came first drops the address.
    void InvokeCallback(int foundAddress) {
        platform::synchronize([this, foundAddress] {
            if (terminated) return;
            inCallback = true;
            platform::runGuarded([&] { callback(foundAddress); });
            inCallback = false;
        });
    }

    void Execute() {
        try {
            for (int address = kFirstAddress; address <= kLastAddress && !terminated; ++address) {
                EQUIPINFO info;
                if (iface->ReadInfo(address, &info)) InvokeCallback(address);
            }
            if (!terminated) InvokeCallback(-1);
        } catch (...) {
            // The application went away under the search: nobody is left to report to.
        }
        finished = true;
    }
};

BrSearchThread::BrSearchThread(BrInterface* iface, SearchCallback cb) : state_(std::make_shared<State>()) {
    state_->iface = iface;
    state_->callback = cb;
    thread_ = std::thread([state = state_] { state->Execute(); });
}

BrSearchThread::~BrSearchThread() {
    if (thread_.joinable()) Stop();
}

void BrSearchThread::Stop() {
    if (!thread_.joinable()) return;
    state_->terminated = true;
    if (state_->inCallback) {
        platform::joinAtExit(std::move(thread_));
        return;
    }
    // A plain join here would deadlock against a thread waiting in synchronize.
    platform::waitServing([state = state_] { return state->finished.load(); });
    thread_.join();
}
