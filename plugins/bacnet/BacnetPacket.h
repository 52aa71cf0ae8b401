#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// One run of octets in a chain. A layer puts its header in front of a payload by making a node
// for the header whose next is the payload's first node; the octets are copied once, by Gather,
// when the datagram is sent. A node built over octets does not own them; a node made by CopyOf
// (a received reply) owns its copy.
struct BacnetPacket {
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    BacnetPacket* next = nullptr;

    BacnetPacket() = default;
    BacnetPacket(std::span<std::uint8_t> run, BacnetPacket* follow = nullptr);
    BacnetPacket(const BacnetPacket&) = delete;
    BacnetPacket& operator=(const BacnetPacket&) = delete;

    static std::unique_ptr<BacnetPacket> CopyOf(std::span<const std::uint8_t> octets);

    void Clear();
    // This node's run.
    std::span<std::uint8_t> Octets() const;
    // Octets of the chain from this node on.
    std::size_t TotalLength() const;
    // Copies the chain's runs in order to the start of out and returns the octets copied; copies
    // nothing and returns 0 when out is shorter than TotalLength.
    std::size_t Gather(std::span<std::uint8_t> out) const;

private:
    std::unique_ptr<std::uint8_t[]> owned_;
};
