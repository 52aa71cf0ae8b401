#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "plugins/bacnet/BacnetRoutingEntry.h"

// Remote network number to the B/IP address of the router that announced it. Locked and owned
// as the binding table is.
class BacnetRoutingTable {
public:
    BacnetRoutingTable() = default;
    BacnetRoutingTable(const BacnetRoutingTable&) = delete;
    BacnetRoutingTable& operator=(const BacnetRoutingTable&) = delete;

    // Whether a router can stand in front of that network: not the local network (0), not the
    // global broadcast (0xFFFF).
    static bool Findable(std::uint16_t network);

    // Null for the local network and the global broadcast.
    BacnetRoutingEntry* Find(std::uint16_t network);
    // Find's entry, or a new one appended; null, and nothing added, for a network no router has.
    BacnetRoutingEntry* FindOrAdd(std::uint16_t network, bool* added = nullptr);
    // Records the router of Find's entry and sets its event; false (nothing added) without one.
    bool SetRouter(std::uint16_t network, std::uint32_t ipv4, std::uint16_t port);
    void Remove(std::uint16_t network);
    void Remove(const BacnetRoutingEntry* entry);
    // Whether the router of the entry is known, read together with its address.
    bool CopyRouter(const BacnetRoutingEntry* entry, std::uint32_t& ipv4, std::uint16_t& port) const;

    std::size_t Count() const;

private:
    BacnetRoutingEntry* findLocked(std::uint16_t network) const;

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<BacnetRoutingEntry>> entries_;
};
