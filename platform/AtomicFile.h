#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

// Replaces a file as a whole or not at all. The bytes go to a new temporary file in the target's
// folder, under a short name of its own so that any name the file system takes can be saved; every write, the
// flush to disk and the close are checked, and only a complete file is renamed over the old one. Any failure
// throws platform::Error with the user's message "Não foi possível gravar o arquivo '<path>': <reason>" (the
// reason in Portuguese); the old file then stays as it was and the temporary file is removed.
//
// As with the file dialogs' own saves: a link is followed and the file it leads to is replaced; an
// existing file keeps its permissions, a new one gets 0666 less the umask; an existing file that
// this process may not write is not replaced.
class AtomicFile {
public:
    // Creates the temporary file. Throws platform::Error.
    explicit AtomicFile(const QString& path);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes (buffered). Throws platform::Error; after a failure every call throws it again.
    void Write(QByteArrayView bytes);
    // Writes what is buffered, flushes the file to disk and puts it in place of the target. Throws
    // platform::Error.
    void Commit();

    const QString& FileName() const { return path_; }

private:
    [[noreturn]] void Fail(int error);
    void Flush();
    void Discard() noexcept;

    QString path_;
    QByteArray target_;  // the file replaced, links followed
    QByteArray temp_;
    int fd_ = -1;
    QByteArray buffer_;
    QString error_;  // the first failure, thrown again by later calls
    bool committed_ = false;
};

// The whole file at once; throws platform::Error as AtomicFile does.
void writeFileAtomically(const QString& path, QByteArrayView bytes);

}  // namespace platform
