#include "platform/HandOver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace platform {

namespace {

// Qt is not built for the thread checker, so the lock that guards its list of posted events is
// invisible to it: a worker's posting looks unordered with the GUI thread's own postings. Our
// hand-overs never rely on that list for ordering (the job mutex does that), so the checker is
// told to look away from it while a worker posts.
class QtPostingUnchecked {
public:
#if defined(__SANITIZE_THREAD__)
    QtPostingUnchecked() {
        __tsan_ignore_thread_begin();
    }
    ~QtPostingUnchecked() {
        __tsan_ignore_thread_end();
    }
#else
    QtPostingUnchecked() = default;
#endif
    QtPostingUnchecked(const QtPostingUnchecked&) = delete;
    QtPostingUnchecked& operator=(const QtPostingUnchecked&) = delete;
};

// A synchronize call's outcome, waited for by the worker. Only the mutex orders what the GUI
// thread leaves here before the worker reads it.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;

    void finish(bool hasRun, std::exception_ptr e) {
        {
            std::lock_guard lock(mutex);
            done = true;
            ran = hasRun;
            error = std::move(e);
        }
        finished.notify_all();
    }
};

// One type for the wake-ups of every module, so a wait in any module can deliver them all.
constexpr auto kWakeType = static_cast<QEvent::Type>(QEvent::User + 0x4B1);

struct Job {
    std::function<void()> fn;
    std::shared_ptr<Completion> completion;  // null for a queued call
};

// The hand-overs of this module waiting for the GUI thread. Each loaded module links its own
// copy, so every module has its own queue; a posted Qt event only wakes the GUI thread, and all
// that passes between the threads goes through this mutex, where thread checkers can see it.
class JobQueue {
public:
    bool runOne() {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return false;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        run(job);
        return true;
    }

    void runAll() {
        while (runOne()) {
        }
    }

    // Waits a little for a job of this module; the caller polls other modules' wake-ups between.
    void awaitArrival(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, timeout, [this] { return !jobs_.empty(); });
    }

    // Adds the job and wakes the GUI thread. The waker is held until the wake-up is posted, so the
    // application cannot take it away in between, even when the job is done before that. The
    // event is made before the job is published: the GUI thread, which takes the job mutex before
    // it looks at the event, sees it whole.
    void post(QCoreApplication* app, Job job) {
        auto* wake = new QEvent(kWakeType);
        std::lock_guard wakerLock(wakerMutex_);
        if (applicationGone_) {
            delete wake;
            if (job.completion != nullptr) job.completion->finish(false, nullptr);
            return;
        }
        QObject* receiver = waker(app);
        {
            // Notified under the lock, so that whoever takes the job is ordered after all of it.
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            arrived_.notify_all();
        }
        [[maybe_unused]] const QtPostingUnchecked unchecked;
        QCoreApplication::postEvent(receiver, wake);
    }

    // For the receiver: whether the event is a wake-up, read once the poster's writes are seen.
    bool isWake(const QEvent* e) {
        std::lock_guard lock(mutex_);
        return e->type() == kWakeType;
    }

private:
    // Receives the wake-ups on the GUI thread. It keeps no state, so the GUI thread reads nothing
    // that the thread which made it wrote.
    class Waker final : public QObject {
    public:
        bool event(QEvent* e) override;
    };

    // Made on first use, whatever thread that is, and handed to the GUI thread. With the waker
    // mutex held, never the job mutex: moving it sends it an event at once, which takes that.
    QObject* waker(QCoreApplication* app) {
        if (waker_ != nullptr) return waker_;
        waker_ = new Waker;
        if (waker_->thread() != app->thread()) waker_->moveToThread(app->thread());
        // Without a context object the call is direct: it runs on the GUI thread as the
        // application is destroyed, when undelivered wake-ups will never be delivered.
        QObject::connect(app, &QObject::destroyed, [this] { applicationGone(); });
        return waker_;
    }

    // A process has one application: once it is gone, what is handed over is refused at once.
    void applicationGone() {
        std::deque<Job> jobs;  // released after the locks: a job's captures may hand over again
        {
            std::lock_guard wakerLock(wakerMutex_);
            applicationGone_ = true;
            delete std::exchange(waker_, nullptr);
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (Job& job : jobs)
            if (job.completion != nullptr) job.completion->finish(false, nullptr);
    }

    static void run(Job& job) {
        if (job.completion == nullptr) {
            runGuarded(job.fn);
            return;
        }
        std::exception_ptr error;
        try {
            job.fn();
        } catch (...) {
            error = std::current_exception();
        }
        job.completion->finish(true, std::move(error));
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Job> jobs_;
    std::mutex wakerMutex_;
    QObject* waker_ = nullptr;  // lives on the GUI thread until the application goes
    bool applicationGone_ = false;
};

JobQueue& jobQueue() {
    static JobQueue queue;
    return queue;
}

bool JobQueue::Waker::event(QEvent* e) {
    if (!jobQueue().isWake(e)) return QObject::event(e);
    jobQueue().runAll();
    return true;
}

}  // namespace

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
    auto completion = std::make_shared<Completion>();
    jobQueue().post(app, Job{fn, completion});
    std::unique_lock lock(completion->mutex);
    completion->finished.wait(lock, [&] { return completion->done; });
    if (!completion->ran) throw Error(QStringLiteral("A aplicação terminou antes de atender a thread."));
    if (completion->error) std::rethrow_exception(completion->error);
}

void queue(QObject* context, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // The guard drops the call when the context is gone by the time it runs.
    jobQueue().post(
        app, Job{[hasContext = context != nullptr, guard = QPointer<QObject>(context), fn = std::move(fn)] {
                     if (hasContext && guard.isNull()) return;
                     fn();
                 },
                 nullptr});
}

void waitServing(const std::function<bool()>& done) {
    const bool serve = isGuiThread();
    while (!done()) {
        if (serve) {
            jobQueue().runAll();
            // Other modules queue their own hand-overs; their wake-ups reach them through Qt.
            QCoreApplication::sendPostedEvents(nullptr, kWakeType);
        }
        if (done()) break;
        // This module's workers wake the wait at once; other modules' within a millisecond.
        if (serve) {
            jobQueue().awaitArrival(std::chrono::milliseconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace platform
