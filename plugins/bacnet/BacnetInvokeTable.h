#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "plugins/bacnet/BacnetAddress.h"
#include "plugins/bacnet/BacnetInvokeEntry.h"
#include "plugins/bacnet/BacnetPacket.h"

// The confirmed requests that wait for their reply, by invoke id. One attempt is Register, send,
// then Wait; Cancel takes Wait's place when the send fails. Registering before sending lets a
// reply that comes at once find its entry. Deliver runs in the receiving thread.
class BacnetInvokeTable {
public:
    BacnetInvokeTable() = default;
    BacnetInvokeTable(const BacnetInvokeTable&) = delete;
    BacnetInvokeTable& operator=(const BacnetInvokeTable&) = delete;

    // False when that id is still pending. With a peer, only a reply from that node (network and
    // MAC) is taken, so another node that happens to use the same id cannot answer for it.
    bool Register(std::uint8_t invokeId);
    bool Register(std::uint8_t invokeId, const BacnetAddress& peer);
    // Waits up to timeoutMs for the reply, without holding the mutex, then ends the entry. The
    // reply, or null after a time-out or for an id that is not pending; the caller owns it.
    std::unique_ptr<BacnetPacket> Wait(std::uint8_t invokeId, int timeoutMs);
    // Whether the pending entry of that id holds its reply, which Wait then returns at once.
    bool HasReply(std::uint8_t invokeId) const;
    // Ends the entry of a request that was not sent; a stored reply goes with it.
    void Cancel(std::uint8_t invokeId);
    // Stores a copy of the APDU as the pending entry's reply and sets its event. A reply that no
    // entry waits for (late, for another client, from another node) is dropped without allocating;
    // so is a second reply before the first was taken: the first stays.
    void Deliver(std::uint8_t invokeId, std::span<const std::uint8_t> apdu);
    void Deliver(std::uint8_t invokeId, const BacnetAddress& source, std::span<const std::uint8_t> apdu);

    std::size_t Count() const;

private:
    // Called with the mutex held.
    BacnetInvokeEntry* Find(std::uint8_t invokeId) const;
    bool registerEntry(std::uint8_t invokeId, const BacnetAddress* peer);
    void deliver(std::uint8_t invokeId, const BacnetAddress* source, std::span<const std::uint8_t> apdu);
    std::unique_ptr<BacnetInvokeEntry> unlinkLocked(std::uint8_t invokeId);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<BacnetInvokeEntry>> entries_;
};
