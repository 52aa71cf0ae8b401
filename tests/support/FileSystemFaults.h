#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <csignal>
#include <cstdint>

// File systems that refuse writes, for the tests of every writer. Mounting a small file system
// needs privileges a test may not have, so a full disk is a file size limit instead, and a
// read-only folder is one without write permission: a test running as root also gives up the
// capabilities that let root write there anyway.
namespace test_support {

// A file's bytes; "<absent>" when it cannot be read, which no file a test compares holds.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// Bytes that tell every offset apart, so a cut or a shifted piece shows.
inline QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// Past `bytes`, a write that would make any file of this process larger fails (EFBIG) as on a full
// disk, instead of raising SIGXFSZ. Holds for root too. The old limit and handler come back at the
// end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

// The folder or file without write permission until the end of the scope. As root, the calling thread
// (and every thread it starts meanwhile) also drops the capabilities that override file
// permissions; capabilities belong to threads, so nothing else of the process is affected.
class ReadOnlyPath {
public:
    explicit ReadOnlyPath(const QString& path) : path_(path) {
        permissions_ = QFile::permissions(path_);
        QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        if (QFileInfo(path_).isDir()) readOnly |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        if (!QFile::setPermissions(path_, readOnly)) {
            problem_ = QStringLiteral("cannot change the permissions of ") + path_;
            return;
        }
        if (geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            problem_ = QStringLiteral("capget failed");
            return;
        }
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        if (syscall(SYS_capset, &header_, reduced) != 0) {
            problem_ = QStringLiteral("capset failed");
            return;
        }
        dropped_ = true;
    }
    ~ReadOnlyPath() {
        if (dropped_) syscall(SYS_capset, &header_, saved_);
        QFile::setPermissions(path_, permissions_);
    }
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

    // Why the path could not be made read-only; empty when it is.
    const QString& Problem() const { return problem_; }

private:
    QString path_;
    QFile::Permissions permissions_;
    QString problem_;
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace test_support
