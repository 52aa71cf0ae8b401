#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "plugins/bacnet/BacnetBindingEntry.h"

// Device instance to the address its I-Am came from. Every operation holds the table's lock for
// its whole duration and never waits while holding it. The receiving thread only updates entries
// that exist; entries are added and removed by the operation thread, so the entry it waits on
// stays alive while it waits.
class BacnetBindingTable {
public:
    BacnetBindingTable() = default;
    BacnetBindingTable(const BacnetBindingTable&) = delete;
    BacnetBindingTable& operator=(const BacnetBindingTable&) = delete;

    // Whether a device can have that instance: 0..4194302. The wildcard 4194303 names none.
    static bool Findable(std::int32_t instance);

    // The first entry of that instance in insertion order; null for an instance no device has.
    BacnetBindingEntry* Find(std::int32_t instance);
    // Find's entry, or a new one appended; added (when given) tells which. Null, and nothing
    // added, for an instance no device has: such an entry could never be found, bound or removed
    // by its instance. A caller that adds an entry for one request removes it when the request
    // gives up on it.
    BacnetBindingEntry* FindOrAdd(std::int32_t instance, bool* added = nullptr);
    // Copies the whole address into Find's entry, marks it bound and sets its event; false (and
    // nothing added) when there is no such entry, as for an I-Am nobody asked for.
    bool SetAddress(std::int32_t instance, const BacnetAddress& address);
    void Remove(std::int32_t instance);
    void Remove(const BacnetBindingEntry* entry);
    // The new count, or 0 when there is no entry.
    std::int32_t IncFailures(std::int32_t instance);
    void ResetFailures(std::int32_t instance);
    // Whether the entry is bound, read together with its address, which is copied out when it is.
    bool CopyAddress(const BacnetBindingEntry* entry, BacnetAddress& address) const;

    std::size_t Count() const;

private:
    BacnetBindingEntry* findLocked(std::int32_t instance) const;

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<BacnetBindingEntry>> entries_;
};
