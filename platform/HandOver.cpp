#include "platform/HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"

namespace platform {

bool isGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void synchronize(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    bool ran = false;
    const bool posted = QMetaObject::invokeMethod(
        app,
        [&] {
            ran = true;
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // Qt releases a blocked caller without running the call when the application goes away.
    if (!posted || !ran) throw Error(QStringLiteral("A aplicação terminou antes de atender a thread."));
    if (error) std::rethrow_exception(error);
}

void queue(QObject* context, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // Posted to the application object so that it runs on the GUI thread whatever thread
    // posts it; the guard drops it when the context is gone by then.
    QMetaObject::invokeMethod(
        app,
        [hasContext = context != nullptr, guard = QPointer<QObject>(context), fn = std::move(fn)] {
            if (hasContext && guard.isNull()) return;
            runGuarded(fn);
        },
        Qt::QueuedConnection);
}

void waitServing(const std::function<bool()>& done) {
    const bool serve = isGuiThread();
    while (!done()) {
        if (serve) QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        if (done()) break;
        // Each module posts with its own copy of this code, so nothing here can wake the wait;
        // a short sleep bounds how late a hand-over is served.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace platform
