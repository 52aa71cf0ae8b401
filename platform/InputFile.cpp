#include "platform/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "platform/Errors.h"

namespace platform {

InputFile::InputFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // No file has such a name; the system would open the one named by the bytes before the null.
    if (name.contains('\0')) {
        error_ = ENOENT;
        return;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    struct stat st {};
    const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        ::close(fd);
        error_ = error;
        return;
    }
    fd_ = fd;
    size_ = st.st_size;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

qint64 InputFile::Read(char* data, qint64 max) {
    if (error_ != 0) return -1;
    qint64 total = 0;
    while (total < max) {
        const ssize_t n = ::read(fd_, data + total, static_cast<size_t>(max - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return -1;
        }
        if (n == 0) break;
        total += n;
    }
    return total;
}

QByteArray InputFile::Read(qint64 max) {
    QByteArray bytes;
    if (max <= 0) return bytes;
    bytes.resize(max);
    const qint64 n = Read(bytes.data(), max);
    bytes.resize(std::max<qint64>(n, 0));
    return bytes;
}

QByteArray InputFile::ReadAll() {
    // At least the whole file at once when it did not grow, so its end is found in one more read.
    constexpr qint64 kPiece = 64 * 1024;
    QByteArray all;
    for (;;) {
        const qsizetype at = all.size();
        const qint64 wanted = std::max<qint64>(kPiece, size_ + 1 - at);
        all.resize(at + wanted);
        const qint64 n = Read(all.data() + at, wanted);
        if (n < 0) return {};
        all.resize(at + n);
        if (n < wanted) return all;
    }
}

QString InputFile::ErrorText() const {
    return systemErrorText(error_);
}

}  // namespace platform
