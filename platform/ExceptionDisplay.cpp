/*
 * exceptionMessage rethrows the pointer to sort the exception by type. showException turns it into
 * text and hands that to the installed display, copied under the mutex, or to qCritical when no
 * display is set or the display throws. ExceptionDisplayOverride swaps and restores the display
 * the same way ClockOverride does.
 */
#include "platform/ExceptionDisplay.h"

#include <QDebug>
#include <mutex>
#include <utility>

#include "platform/Errors.h"

namespace platform {

namespace {

std::mutex displayMutex;
std::function<void(const QString&)> display;

}  // namespace

QString exceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

void showException(std::exception_ptr error) {
    const QString message = exceptionMessage(std::move(error));
    std::function<void(const QString&)> d;
    {
        std::lock_guard lock(displayMutex);
        d = display;
    }
    if (d) {
        try {
            // The display is called outside the lock, so it may itself install or remove an
            // override.
            d(message);
            return;
        } catch (...) {
            // A display that fails itself still leaves the message somewhere.
        }
    }
    // noquote keeps the message free of added quotes and escapes.
    qCritical().noquote() << message;
}

void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        showException(std::current_exception());
    }
}

ExceptionDisplayOverride::ExceptionDisplayOverride(std::function<void(const QString&)> replacement) {
    std::lock_guard lock(displayMutex);
    previous_ = std::exchange(display, std::move(replacement));
}

ExceptionDisplayOverride::~ExceptionDisplayOverride() {
    std::lock_guard lock(displayMutex);
    display = std::move(previous_);
}

}  // namespace platform
