#pragma once

#include <QString>
#include <mutex>

// A text written and read by several threads, each access under its own small lock.
class LockedText {
public:
    QString get() const;
    void set(const QString& text);

private:
    mutable std::mutex mutex_;
    QString text_;
};
