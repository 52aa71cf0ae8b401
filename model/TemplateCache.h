#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class Equipamento;

// Templates already built, shared by the equipment loaded from the same unchanged file: a project
// holds hundreds of controllers of a few kinds, and reading a large template for each would take
// seconds. An entry is keyed by the file and the version of it that was read, so a file that
// changed is read again. Used from the GUI thread and the operations thread at once.
namespace template_cache {

// Which version of a file: rewriting or replacing it changes the stamp.
struct Stamp {
    QString path;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const Stamp&) const = default;
};

// The most templates kept; the least recently used goes first.
inline constexpr std::size_t kCapacity = 16;

// None when the file cannot be examined.
std::optional<Stamp> StampOf(const QString& path);

// The equipment built from that version of the file, with or without its defaults applied; null
// when none is kept. What is returned is never changed again, so any thread may read it.
std::shared_ptr<const Equipamento> Find(const Stamp& stamp, bool applyDefaults);
void Insert(const Stamp& stamp, bool applyDefaults, std::shared_ptr<const Equipamento> built);
void Clear();

// How many times an equipment had to read a template file: what the cache saves, for tests.
std::uint64_t ParseCount();
void CountParse();

}  // namespace template_cache
