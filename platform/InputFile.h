#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A file read through its own descriptor, for readers that tell the user why a file could not be
// read: a failure keeps the system's error number, which gives the reason in Portuguese
// (systemErrorText). QFile keeps only the C library's text for it, in the system's language.
// As QFile does, a folder is refused at the open (EISDIR).
class InputFile {
public:
    // Opens the file for reading; Error() tells why when it could not be opened.
    explicit InputFile(const QString& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The file's size when it was opened (0 for what is no regular file).
    qint64 Size() const { return size_; }

    // Up to `max` bytes into `data`, fewer only at the end of the file; -1 when the read fails.
    // After a failure every read fails again with the same error.
    qint64 Read(char* data, qint64 max);
    // Up to `max` bytes, fewer at the end of the file; none when the read fails.
    QByteArray Read(qint64 max);
    // The rest of the file; none when a read fails.
    QByteArray ReadAll();

    // The system's error number of the failed open or read; 0 when none failed.
    int Error() const { return error_; }
    // Why, in Portuguese.
    QString ErrorText() const;

private:
    int fd_ = -1;
    qint64 size_ = 0;
    int error_ = 0;
};

}  // namespace platform
