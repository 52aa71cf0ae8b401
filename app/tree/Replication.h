#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

// How far one replication of an equipment may go. Its copies are all made on the window's thread
// before any joins the network, so a count beyond what memory holds would end the program and
// lose the unsaved project. The limits keep the work to a fraction of a second and the memory to
// a fraction of a desktop's: as many copies as the largest network the tree is built for, fewer
// when their blocks are large.
namespace replication {

// What one copy holds besides its data block: the equipment with its texts and CRC field, its
// place in the network's list and its node in the tree (about 0.7 KiB measured, rounded up).
inline constexpr std::uint64_t kCopyOverhead = 1024;
// The most memory the copies of one replication may take.
inline constexpr std::uint64_t kMemoryBudget = std::uint64_t{256} << 20;
// The most copies of one replication, whatever their size.
inline constexpr std::int64_t kMaxCopies = 10000;

// The most copies of an equipment whose block has that many bytes: at least one.
std::int64_t MaxCopies(std::uint32_t blockSize);

// How many copies `quantity` passes from the address `first` make, each pass taking the next
// address and making no copy on one in use; none when the passes would run past the largest
// address there is.
std::optional<std::int64_t> CopiesFrom(int first, int quantity, const std::unordered_set<int>& inUse);

}  // namespace replication
