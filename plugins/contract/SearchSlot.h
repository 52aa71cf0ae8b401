#pragma once

#include <atomic>
#include <memory>

#include "plugins/contract/BrSearchThread.h"

class BrInterface;

// StartSearch and StopSearch of a Modbus interface object: at most one search at a time, and the
// `searching` flag that makes every exchange of the object use one attempt while it runs.
class SearchSlot {
public:
    explicit SearchSlot(BrInterface* iface) : iface_(iface) {}
    ~SearchSlot() { Stop(); }
    SearchSlot(const SearchSlot&) = delete;
    SearchSlot& operator=(const SearchSlot&) = delete;

    // False while a search exists, even one that ended by itself and was not yet stopped.
    bool Start(SearchCallback cb);
    // Always true. A second call, or one made while another waits, finds no search.
    bool Stop();
    bool Searching() const { return searching_; }

private:
    BrInterface* iface_;
    std::unique_ptr<BrSearchThread> searchThread_;
    std::atomic<bool> searching_{false};
};
