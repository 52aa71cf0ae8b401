#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

// The process's resident memory as the kernel counts it, for benchmarks that set a peak beside
// what stays.
namespace bench_support {

// A field of /proc/self/status in KiB ("VmRSS:" now, "VmHWM:" the peak since the last reset);
// -1 when unreadable.
inline std::int64_t residentKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak again from the present size; false when the kernel does not allow it.
inline bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}  // namespace bench_support
