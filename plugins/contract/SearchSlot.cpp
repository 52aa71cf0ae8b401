#include "plugins/contract/SearchSlot.h"

bool SearchSlot::Start(SearchCallback cb) {
    if (searchThread_ != nullptr || cb == nullptr) return false;
    searching_ = true;
    searchThread_ = std::make_unique<BrSearchThread>(iface_, cb);
    return true;
}

bool SearchSlot::Stop() {
    // Taken before the wait, so a StopSearch from a callback served during it finds no thread.
    const std::unique_ptr<BrSearchThread> thread = std::move(searchThread_);
    if (thread != nullptr) thread->Stop();
    searching_ = false;
    return true;
}
