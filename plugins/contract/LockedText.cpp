/*
 * Each read and write of the text holds the mutex.
 */
#include "plugins/contract/LockedText.h"

QString LockedText::get() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void LockedText::set(const QString& text) {
    std::lock_guard lock(mutex_);
    text_ = text;
}
