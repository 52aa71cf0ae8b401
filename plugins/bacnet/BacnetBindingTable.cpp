/*
 * Keeps one entry per device instance as unique_ptrs in a vector behind one mutex, so an entry's
 * pointer stays valid while others are added or removed. Each public member except Findable takes
 * the lock and then either looks the entry up linearly by instance with findLocked or, for the
 * pointer forms, compares stored pointers. Only FindOrAdd appends, and only after a failed lookup,
 * so an instance never has two entries.
 */
#include "plugins/bacnet/BacnetBindingTable.h"

#include <algorithm>

bool BacnetBindingTable::Findable(std::int32_t instance) {
    return instance >= 0 && instance < static_cast<std::int32_t>(kBacnetMaxInstance);
}

// The caller holds lock_. The wildcard and negative instances return null before the scan.
BacnetBindingEntry* BacnetBindingTable::findLocked(std::int32_t instance) const {
    if (!Findable(instance)) return nullptr;
    for (const auto& e : entries_)
        if (e->deviceInstance == instance) return e.get();
    return nullptr;
}

BacnetBindingEntry* BacnetBindingTable::Find(std::int32_t instance) {
    std::lock_guard guard(lock_);
    return findLocked(instance);
}

BacnetBindingEntry* BacnetBindingTable::FindOrAdd(std::int32_t instance, bool* added) {
    if (added != nullptr) *added = false;
    // This is checked before locking, because Findable reads no shared state.
    if (!Findable(instance)) return nullptr;
    std::lock_guard guard(lock_);
    BacnetBindingEntry* entry = findLocked(instance);
    if (added != nullptr) *added = entry == nullptr;
    if (entry != nullptr) return entry;
    auto fresh = std::make_unique<BacnetBindingEntry>();
    fresh->deviceInstance = instance;
    fresh->address.Clear();
    entries_.push_back(std::move(fresh));
    return entries_.back().get();
}

bool BacnetBindingTable::SetAddress(std::int32_t instance, const BacnetAddress& address) {
    std::lock_guard guard(lock_);
    BacnetBindingEntry* entry = findLocked(instance);
    if (entry == nullptr) return false;
    entry->address = address;
    entry->bound = true;
    // The event is set after address and bound are written, so a woken waiter's CopyAddress finds
    // the entry bound.
    entry->boundEvent.Set();
    return true;
}

void BacnetBindingTable::Remove(std::int32_t instance) {
    std::lock_guard guard(lock_);
    // With no match, entry is null and the erase removes nothing, since no stored pointer is null.
    const BacnetBindingEntry* entry = findLocked(instance);
    std::erase_if(entries_, [entry](const auto& e) { return e.get() == entry; });
}

void BacnetBindingTable::Remove(const BacnetBindingEntry* entry) {
    std::lock_guard guard(lock_);
    std::erase_if(entries_, [entry](const auto& e) { return e.get() == entry; });
}

std::int32_t BacnetBindingTable::IncFailures(std::int32_t instance) {
    std::lock_guard guard(lock_);
    BacnetBindingEntry* entry = findLocked(instance);
    // Pre-increment returns the new count: the third failure in a row returns 3.
    return entry == nullptr ? 0 : ++entry->failures;
}

void BacnetBindingTable::ResetFailures(std::int32_t instance) {
    std::lock_guard guard(lock_);
    if (BacnetBindingEntry* entry = findLocked(instance)) entry->failures = 0;
}

bool BacnetBindingTable::CopyAddress(const BacnetBindingEntry* entry, BacnetAddress& address) const {
    std::lock_guard guard(lock_);
    // The search is by pointer and not by instance, so an entry that has already been removed
    // yields false instead of being dereferenced.
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it == entries_.end() || !(*it)->bound) return false;
    address = (*it)->address;
    return true;
}

std::size_t BacnetBindingTable::Count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}
