/*
 * Keeps one entry per remote network behind a single mutex. Entries live in unique_ptrs, so
 * pointers handed out stay valid while the vector grows, until Remove drops them. SetRouter fills
 * an entry in and wakes its event's waiters; CopyRouter reads the result back under the same lock.
 */
#include "plugins/bacnet/BacnetRoutingTable.h"

#include <algorithm>

#include "plugins/bacnet/BacnetAddress.h"

bool BacnetRoutingTable::Findable(std::uint16_t network) {
    return network != BacnetAddress::kLocalNetwork && network != BacnetAddress::kGlobalBroadcast;
}

// Callers must hold lock_. The pointer is non-const even though the table is const, because the
// entry is reached through its unique_ptr.
BacnetRoutingEntry* BacnetRoutingTable::findLocked(std::uint16_t network) const {
    if (!Findable(network)) return nullptr;
    for (const auto& e : entries_)
        if (e->network == network) return e.get();
    return nullptr;
}

BacnetRoutingEntry* BacnetRoutingTable::Find(std::uint16_t network) {
    std::lock_guard guard(lock_);
    return findLocked(network);
}

BacnetRoutingEntry* BacnetRoutingTable::FindOrAdd(std::uint16_t network, bool* added) {
    // added is cleared first so that it reads false on every return without a new entry, including
    // the two networks Findable refuses.
    if (added != nullptr) *added = false;
    if (!Findable(network)) return nullptr;
    std::lock_guard guard(lock_);
    BacnetRoutingEntry* entry = findLocked(network);
    if (added != nullptr) *added = entry == nullptr;
    if (entry != nullptr) return entry;
    auto fresh = std::make_unique<BacnetRoutingEntry>();
    fresh->network = network;
    entries_.push_back(std::move(fresh));
    return entries_.back().get();
}

bool BacnetRoutingTable::SetRouter(std::uint16_t network, std::uint32_t ipv4, std::uint16_t port) {
    std::lock_guard guard(lock_);
    BacnetRoutingEntry* entry = findLocked(network);
    if (entry == nullptr) return false;
    entry->routerIp = ipv4;
    entry->routerPort = port;
    entry->known = true;
    entry->knownEvent.Set();
    return true;
}

void BacnetRoutingTable::Remove(std::uint16_t network) {
    std::lock_guard guard(lock_);
    const BacnetRoutingEntry* entry = findLocked(network);
    // When no entry has the network, entry is null and no stored pointer equals it, so nothing is
    // erased.
    std::erase_if(entries_, [entry](const auto& e) { return e.get() == entry; });
}

void BacnetRoutingTable::Remove(const BacnetRoutingEntry* entry) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [entry](const auto& e) { return e.get() == entry; });
}

bool BacnetRoutingTable::CopyRouter(const BacnetRoutingEntry* entry, std::uint32_t& ipv4,
                                    std::uint16_t& port) const {
    std::lock_guard guard(lock_);
    // Matches by address and never dereferences entry, so a pointer to an entry already removed
    // just returns false.
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it == entries_.end() || !(*it)->known) return false;
    ipv4 = (*it)->routerIp;
    port = (*it)->routerPort;
    return true;
}

std::size_t BacnetRoutingTable::Count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}
