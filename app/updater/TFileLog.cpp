#include "app/updater/TFileLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/Errors.h"

namespace {

QString timeStamp() {
    const platform::TDateTime now = platform::now();
    return platform::formatDate(platform::decodeDate(now)) + u' ' +
           platform::formatTime(platform::decodeTime(now));
}

void writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= n;
    }
}

}  // namespace

TFileLog::TFileLog(const QString& fileName) : fileName_(fileName) {
    Open();
    Write(QStringLiteral("[ LOG STARTED! ]"));
}

TFileLog::~TFileLog() {
    Write(QStringLiteral("[ LOG STOPPED! ]\n") + QString(80, u'-'));
    Close();
}

void TFileLog::Open() {
    const QByteArray path = QFile::encodeName(fileName_);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw platform::Error(QStringLiteral("Não foi possível abrir o arquivo de log '%1': %2")
                                  .arg(QFileInfo(fileName_).fileName(), platform::systemErrorText(errno)));
    }
    // Others may read the log but not write it while it is open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw platform::Error(QStringLiteral("O arquivo de log '%1' está em uso por outro programa")
                                  .arg(QFileInfo(fileName_).fileName()));
    }
    fd_ = fd;
}

void TFileLog::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TFileLog::Write(const QString& text) {
    std::lock_guard guard(lock_);
    if (fd_ < 0) return;
    writeAll(fd_, platform::toAnsi(timeStamp() + u'\t' + text + u'\n'));
    // The restart's own marker never restarts the file again.
    if (restarting_) return;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size >= kMaxSize) Restart();
}

void TFileLog::Restart() {
    Close();
    const bool deleted = QFile::remove(fileName_);
    try {
        Open();
    } catch (const platform::Error&) {
        return;  // the records that follow are lost, as any that cannot be written
    }
    // A file that cannot be deleted is emptied instead, so the log never grows without bound; one
    // that cannot be emptied either (append-only) is given up, as a log that cannot be opened.
    if (!deleted && ::ftruncate(fd_, 0) != 0) {
        Close();
        return;
    }
    restarting_ = true;
    Write(QStringLiteral("[ LOG RE-STARTED! ]"));
    restarting_ = false;
}
