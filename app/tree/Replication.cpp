/*
 * Limits how many copies one replication may make, by the memory budget per copy, and counts the
 * copies a range of addresses yields.
 */
#include "app/tree/Replication.h"

#include <algorithm>
#include <limits>

namespace replication {

std::int64_t MaxCopies(std::uint32_t blockSize) {
    // For example, a 4096-byte block gives 268435456 / 5120 = 52428, clamped to 10000; a 1 MiB
    // block gives 255; any block larger than the budget gives 0, raised to 1.
    const auto byMemory = static_cast<std::int64_t>(kMemoryBudget / (blockSize + kCopyOverhead));
    return std::clamp<std::int64_t>(byMemory, 1, kMaxCopies);
}

std::optional<std::int64_t> CopiesFrom(int first, int quantity, const std::unordered_set<int>& inUse) {
    // The sum is done in 64 bits, so it cannot overflow; for example, INT_MAX as first with
    // quantity 2 goes past the limit and yields nothing.
    const std::int64_t last = std::int64_t{first} + quantity - 1;
    if (last > std::numeric_limits<int>::max()) return std::nullopt;
    // The addresses in use are fewer than the passes may be.
    const auto taken = std::count_if(inUse.begin(), inUse.end(),
                                     [&](int address) { return address >= first && address <= last; });
    // For example, first 10 and quantity 5 cover addresses 10 to 14; with 11 and 13 in use, that
    // gives 3 copies.
    return quantity - static_cast<std::int64_t>(taken);
}

}  // namespace replication
