#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

// A settings file in the Windows profile format: "[section]" lines and "key=value" lines below them,
// sections and keys compared without case. Writing one value replaces that value alone and keeps
// every other byte of the file (comments, blank lines, line ends, other sections); a new key goes at
// the end of its section, a new section at the end of the file. The file is read and written as UTF-8.
class IniFile {
public:
    explicit IniFile(QString path);  // reads the file now when it exists; an absent file reads as empty

    // The value of key in section, or defaultValue when either is absent.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Sets key in section and writes the whole file at once through a temporary file and a rename.
    // Throws platform::Error for a name or value that would break a line or the section header, and
    // when the file cannot be written (the file on disk and this object then stay as they were).
    void WriteString(const QString& section, const QString& key, const QString& value);
    const QString& FileName() const;

private:
    struct Found {
        qsizetype section = -1;   // index of the section's header line
        qsizetype key = -1;       // index of the key's line
        qsizetype insertAt = -1;  // where a new key of the section goes
    };
    Found Find(const QString& section, const QString& key) const;

    QString path_;
    // The file's lines as stored, each with its own line end, so untouched lines are written back byte
    // for byte whatever their encoding.
    QList<QByteArray> lines_;
    bool unreadable_ = false;  // the file exists but could not be read: never overwrite it
};

}  // namespace platform
