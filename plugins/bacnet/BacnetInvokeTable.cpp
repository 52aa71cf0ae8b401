/*
 * Keeps the pending confirmed requests as heap entries in a vector under one mutex, found by
 * scanning their invoke ids. A sending thread registers an id and then blocks on that entry's
 * event outside the lock. Meanwhile the receiving thread stores a copied reply and sets the event.
 * The waiter then unlinks the entry and takes the reply. Entries leave the vector only through
 * unlinkLocked, which hands ownership to the caller so the entry is destroyed after the lock is
 * released.
 */
#include "plugins/bacnet/BacnetInvokeTable.h"

#include <algorithm>

// Linear scan over the entries; registerEntry refuses a duplicate id, so at most one entry
// matches.
BacnetInvokeEntry* BacnetInvokeTable::Find(std::uint8_t invokeId) const {
    for (const auto& e : entries_)
        if (e->invokeId == invokeId) return e.get();
    return nullptr;
}

std::unique_ptr<BacnetInvokeEntry> BacnetInvokeTable::unlinkLocked(std::uint8_t invokeId) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [invokeId](const auto& e) { return e->invokeId == invokeId; });
    if (it == entries_.end()) return nullptr;
    // Ownership moves out before the erase, so the caller's unique_ptr destroys the entry, and
    // Wait and Cancel let that happen after their guard is gone.
    std::unique_ptr<BacnetInvokeEntry> entry = std::move(*it);
    entries_.erase(it);
    return entry;
}

bool BacnetInvokeTable::registerEntry(std::uint8_t invokeId, const BacnetAddress* peer) {
    std::lock_guard guard(mutex_);
    // A second Register of a pending id fails, so two requests never share an entry and a reply
    // reaches one waiter.
    if (Find(invokeId) != nullptr) return false;
    auto entry = std::make_unique<BacnetInvokeEntry>();
    entry->invokeId = invokeId;
    if (peer != nullptr) entry->peer = *peer;
    entries_.push_back(std::move(entry));
    return true;
}

bool BacnetInvokeTable::Register(std::uint8_t invokeId) {
    return registerEntry(invokeId, nullptr);
}

bool BacnetInvokeTable::Register(std::uint8_t invokeId, const BacnetAddress& peer) {
    return registerEntry(invokeId, &peer);
}

std::unique_ptr<BacnetPacket> BacnetInvokeTable::Wait(std::uint8_t invokeId, int timeoutMs) {
    BacnetInvokeEntry* entry = nullptr;
    {
        std::lock_guard guard(mutex_);
        entry = Find(invokeId);
    }
    // An id never registered, or already ended by Cancel or an earlier Wait, returns null without
    // waiting.
    if (entry == nullptr) return nullptr;
    // Only this thread removes the entry, so it outlives the wait.
    const bool signalled = entry->event.Wait(timeoutMs);
    std::unique_ptr<BacnetInvokeEntry> ended;
    {
        std::lock_guard guard(mutex_);
        // The entry is unlinked even when the wait timed out, so a time-out frees the id for the
        // next Register.
        ended = unlinkLocked(invokeId);
    }
    // A reply stored after the time-out goes with the entry.
    return signalled && ended ? std::move(ended->response) : nullptr;
}

bool BacnetInvokeTable::HasReply(std::uint8_t invokeId) const {
    std::lock_guard guard(mutex_);
    const BacnetInvokeEntry* entry = Find(invokeId);
    return entry != nullptr && entry->response != nullptr;
}

void BacnetInvokeTable::Cancel(std::uint8_t invokeId) {
    std::unique_ptr<BacnetInvokeEntry> ended;
    {
        std::lock_guard guard(mutex_);
        ended = unlinkLocked(invokeId);
    }
}

void BacnetInvokeTable::deliver(std::uint8_t invokeId, const BacnetAddress* source,
                                std::span<const std::uint8_t> apdu) {
    std::lock_guard guard(mutex_);
    BacnetInvokeEntry* entry = Find(invokeId);
    // Checked before CopyOf, so a duplicate or unexpected reply costs no allocation and the first
    // stored reply stays.
    if (entry == nullptr || entry->response) return;
    // An entry registered with a peer takes only replies from that node; a Deliver without a
    // source never fills it.
    if (entry->peer && (source == nullptr || !entry->peer->SameNode(*source))) return;
    entry->response = BacnetPacket::CopyOf(apdu);
    entry->event.Set();
}

void BacnetInvokeTable::Deliver(std::uint8_t invokeId, std::span<const std::uint8_t> apdu) {
    deliver(invokeId, nullptr, apdu);
}

void BacnetInvokeTable::Deliver(std::uint8_t invokeId, const BacnetAddress& source,
                                std::span<const std::uint8_t> apdu) {
    deliver(invokeId, &source, apdu);
}

std::size_t BacnetInvokeTable::Count() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}
