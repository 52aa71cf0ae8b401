#pragma once

#include <QString>
#include <mutex>

// The updater's log: an append-only text file in Windows-1252, one record a line, each stamped
// with the local time. Records of several threads never interleave; a file that reaches
// kMaxSize starts afresh, at most once a record, and when it cannot be started afresh the records
// that follow are lost.
class TFileLog {
public:
    static constexpr qint64 kMaxSize = 5242880;

    // Opens or creates the file and writes the start marker. Raises platform::Error when the
    // file can be neither opened nor created, or another writer holds it.
    explicit TFileLog(const QString& fileName);
    // Writes the stop marker and its dashed line.
    virtual ~TFileLog();
    TFileLog(const TFileLog&) = delete;
    TFileLog& operator=(const TFileLog&) = delete;

    // One record. A record that cannot be written is lost; nothing is reported.
    virtual void Write(const QString& text);

private:
    void Open();
    void Close();
    void Restart();

    QString fileName_;
    int fd_ = -1;
    // Re-entrant: the restart at the size limit writes its marker inside the write that caused it.
    std::recursive_mutex lock_;
    bool restarting_ = false;  // under the lock
};
