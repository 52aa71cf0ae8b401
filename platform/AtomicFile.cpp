#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <stdexcept>

#include "platform/Errors.h"

namespace platform {

namespace {

// Large enough that a project is written in few calls, small enough to cost nothing.
constexpr qsizetype kBufferSize = 256 * 1024;
// Links leading to links are followed this far; a loop leaves the path as given.
constexpr int kMaxLinks = 40;

QByteArray finalTarget(const QString& path) {
    QFileInfo info(path);
    int left = kMaxLinks;
    while (left > 0 && info.isSymLink()) {
        info.setFile(info.symLinkTarget());
        --left;
    }
    return QFile::encodeName(left > 0 ? info.filePath() : path);
}

// Writes everything or gives the error; a write of 0 bytes counts as a full disk.
int writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= n;
    }
    return 0;
}

// A name of its own beside the target, short whatever the target's length: a target named with
// all the bytes the file system allows leaves no room for a suffix. Same folder, so the rename
// stays within one file system.
QByteArray temporaryName(const QByteArray& target) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target.left(target.lastIndexOf('/') + 1) + ".ruri-";
    for (int i = 0; i < 10; ++i)
        name += kChars[QRandomGenerator::global()->bounded(int(sizeof(kChars) - 1))];
    return name + ".tmp";
}

}  // namespace

AtomicFile::AtomicFile(const QString& path) : path_(path), target_(finalTarget(path)) {
    struct stat st {};
    const bool exists = ::stat(target_.constData(), &st) == 0;
    // Known before a byte is written: the rename would refuse it at the end.
    if (!exists && errno == ENAMETOOLONG) Fail(errno);
    // A file the user made read-only is protected from being replaced, as it would be from a write.
    if (exists && !S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, target_.constData(), W_OK, AT_EACCESS) != 0)
        Fail(errno);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_ = temporaryName(target_);
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            temp_.clear();
            Fail(errno);
        }
    }
    // Where the file system cannot keep modes, the file is written all the same.
    if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
    buffer_.reserve(kBufferSize);
}

AtomicFile::~AtomicFile() {
    if (!committed_) Discard();
}

void AtomicFile::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
}

void AtomicFile::Fail(int error) {
    if (error_.isEmpty()) {
        error_ =
            QStringLiteral("Não foi possível gravar o arquivo '%1': %2").arg(path_, systemErrorText(error));
    }
    Discard();
    throw Error(error_);
}

void AtomicFile::Flush() {
    if (buffer_.isEmpty()) return;
    if (const int error = writeAll(fd_, buffer_.constData(), buffer_.size())) Fail(error);
    buffer_.clear();
}

void AtomicFile::Write(QByteArrayView bytes) {
    if (committed_) throw std::logic_error("write after commit");
    if (!error_.isEmpty()) throw Error(error_);
    if (buffer_.size() + bytes.size() > kBufferSize) {
        Flush();
        if (bytes.size() >= kBufferSize) {
            if (const int error = writeAll(fd_, bytes.data(), bytes.size())) Fail(error);
            return;
        }
    }
    buffer_.append(bytes);
}

void AtomicFile::Commit() {
    if (!error_.isEmpty()) throw Error(error_);
    if (committed_) return;
    Flush();
    // Data not yet on the disk could still be lost after the rename made it the only copy.
    if (::fsync(fd_) != 0 && errno != EINVAL) Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    // Some file systems report a failed write only here.
    if (::close(fd) != 0 && errno != EINTR) Fail(errno);
    if (::rename(temp_.constData(), target_.constData()) != 0) Fail(errno);
    temp_.clear();
    committed_ = true;
    // The rename itself reaches the disk with the folder; the file is in place whatever this gives.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target_)).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

void writeFileAtomically(const QString& path, QByteArrayView bytes) {
    AtomicFile file(path);
    file.Write(bytes);
    file.Commit();
}

}  // namespace platform
