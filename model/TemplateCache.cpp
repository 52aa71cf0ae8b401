/*
 * Keeps up to kCapacity built equipment in a process-wide list ordered by last use, guarded by one
 * mutex, beside an atomic parse counter. Entries match by path and the applyDefaults flag; a
 * lookup whose stamp differs evicts that entry, and an insert replaces any entry of the same path
 * and flag before trimming the tail. Evicted entries move into a local list, which is destroyed
 * after the lock is released.
 */
#include "model/TemplateCache.h"

#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>

namespace template_cache {

namespace {

struct Entry {
    Stamp stamp;
    bool applyDefaults;
    std::shared_ptr<const Equipamento> built;
};

std::mutex mutex;
// Most recently used first.
std::list<Entry> entries;
std::atomic<std::uint64_t> parses{0};

std::int64_t nanoseconds(const timespec& t) {
    // Seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::optional<Stamp> StampOf(const QString& path) {
    struct stat st {};
    // Only regular files get a stamp, so a folder or a missing path gives none.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Stamp s;
    s.path = path;
    s.size = st.st_size;
    // The change time too: a rewrite that keeps size and modification time still moves it.
    s.modifiedNs = nanoseconds(st.st_mtim);
    s.changedNs = nanoseconds(st.st_ctim);
    s.inode = st.st_ino;
    s.device = st.st_dev;
    return s;
}

std::shared_ptr<const Equipamento> Find(const Stamp& stamp, bool applyDefaults) {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex);
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.applyDefaults == applyDefaults && e.stamp.path == stamp.path;
    });
    if (it == entries.end()) return nullptr;
    if (it->stamp != stamp) {
        dropped.splice(dropped.end(), entries, it);
        return nullptr;
    }
    // Moving the hit to the front keeps the tail, which Insert trims, the least recently used.
    entries.splice(entries.begin(), entries, it);
    return it->built;
}

void Insert(const Stamp& stamp, bool applyDefaults, std::shared_ptr<const Equipamento> built) {
    // Dropped outside the lock: the last owner of an equipment frees thousands of objects.
    std::list<Entry> dropped;
    {
        std::lock_guard lock(mutex);
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.applyDefaults == applyDefaults && e.stamp.path == stamp.path;
        });
        if (same != entries.end()) dropped.splice(dropped.end(), entries, same);
        entries.push_front({stamp, applyDefaults, std::move(built)});
        while (entries.size() > kCapacity)
            dropped.splice(dropped.end(), entries, std::prev(entries.end()));
    }
}

void Clear() {
    std::list<Entry> dropped;
    std::lock_guard lock(mutex);
    dropped.swap(entries);
}

std::uint64_t ParseCount() {
    return parses.load();
}

void CountParse() {
    ++parses;
}

}  // namespace template_cache
