/*
 * Gives the updater interface a thread: Start runs the body once on a new std::thread, Terminate
 * only sets the flag the body polls, and WaitFor blocks on the GUI thread until finished_ is set
 * while serving hand-overs, then joins. An exception leaving the body is queued to the GUI thread
 * for display.
 */
#include "app/updater/TemplatesUpdater.h"

#include <utility>

#include "app/updater/TemplatesThread.h"
#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"

UpdaterThread::UpdaterThread(Body body) : body_(std::move(body)) {}

UpdaterThread::~UpdaterThread() {
    Terminate();
    WaitFor();
}

void UpdaterThread::Start() {
    // Runs at most once: after a join the thread is no longer joinable, but finished_ stays true.
    if (thread_.joinable() || finished_.load()) return;
    thread_ = std::thread([this] {
        try {
            if (body_) body_(terminated_);
        } catch (...) {
            // The thread ends with its error; nothing may escape a thread.
            const std::exception_ptr error = std::current_exception();
            platform::queue(nullptr, [error] { platform::showException(error); });
        }
        finished_.store(true);
    });
}

void UpdaterThread::Terminate() {
    terminated_.store(true);
}

void UpdaterThread::WaitFor() {
    if (!thread_.joinable()) return;
    // Hand-overs keep being served until the body ends, so a synchronize from the body cannot
    // block the join.
    platform::waitServing([this] { return finished_.load(); });
    thread_.join();
}

bool UpdaterThread::Finished() const {
    return finished_.load();
}

TemplatesUpdaterFactory DefaultUpdaterFactory() {
    return [](QProgressBar* progress) { return std::make_unique<TemplatesThread>(progress); };
}
