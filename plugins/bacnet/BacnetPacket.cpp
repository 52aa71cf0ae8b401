/*
 * Builds and flattens chains of octet runs. A node made by the constructor only points at the
 * caller's octets, while CopyOf gives it a private copy kept alive by owned_. TotalLength and
 * Gather follow the next links from this node to measure the chain and copy it into one buffer.
 */
#include "plugins/bacnet/BacnetPacket.h"

#include <algorithm>
#include <limits>

BacnetPacket::BacnetPacket(std::span<std::uint8_t> run, BacnetPacket* follow)
    : data(run.data()), length(static_cast<std::int32_t>(run.size())), next(follow) {}

std::unique_ptr<BacnetPacket> BacnetPacket::CopyOf(std::span<const std::uint8_t> octets) {
    auto node = std::make_unique<BacnetPacket>();
    // length is an int32_t, so longer input is cut to its first 2^31-1 octets; empty input leaves
    // the node with null data and length 0.
    const std::size_t count = std::min<std::size_t>(octets.size(), std::numeric_limits<std::int32_t>::max());
    if (count > 0) {
        node->owned_ = std::make_unique_for_overwrite<std::uint8_t[]>(count);
        std::copy_n(octets.begin(), count, node->owned_.get());
        node->data = node->owned_.get();
        node->length = static_cast<std::int32_t>(count);
    }
    return node;
}

void BacnetPacket::Clear() {
    data = nullptr;
    length = 0;
    next = nullptr;
}

std::span<std::uint8_t> BacnetPacket::Octets() const {
    if (data == nullptr || length <= 0) return {};
    return {data, static_cast<std::size_t>(length)};
}

std::size_t BacnetPacket::TotalLength() const {
    std::size_t total = 0;
    for (const BacnetPacket* p = this; p != nullptr; p = p->next)
        total += p->Octets().size();
    return total;
}

std::size_t BacnetPacket::Gather(std::span<std::uint8_t> out) const {
    // Checking the whole length first means out is never left half written.
    if (out.size() < TotalLength()) return 0;
    std::size_t pos = 0;
    for (const BacnetPacket* p = this; p != nullptr; p = p->next) {
        const auto run = p->Octets();
        std::copy(run.begin(), run.end(), out.begin() + pos);
        pos += run.size();
    }
    return pos;
}
