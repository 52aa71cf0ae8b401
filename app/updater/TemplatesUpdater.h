#pragma once

#include <QProgressBar>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The template updater as the main window drives it: started once at start-up, asked to end when
// the window closes, and waited for on the GUI thread while that thread keeps serving the
// updater's hand-overs (a plain join there could deadlock against a synchronize).
class TemplatesUpdater {
public:
    virtual ~TemplatesUpdater() = default;
    virtual void Start() = 0;
    // Asks the updater to end; returns at once.
    virtual void Terminate() = 0;
    // Returns once the updater has ended, serving the GUI thread's hand-overs meanwhile. Nothing
    // happens when it never started or was already waited for.
    virtual void WaitFor() = 0;
    virtual bool Finished() const = 0;
};

// Makes the updater, not yet started, given the window's progress bar.
using TemplatesUpdaterFactory = std::function<std::unique_ptr<TemplatesUpdater>(QProgressBar* progress)>;

// An updater that runs body on a thread of its own. The body polls the flag it is given and ends
// soon after it turns true. Destroying the object terminates and waits for it.
class UpdaterThread : public TemplatesUpdater {
public:
    using Body = std::function<void(const std::atomic<bool>& terminated)>;

    explicit UpdaterThread(Body body);
    ~UpdaterThread() override;
    UpdaterThread(const UpdaterThread&) = delete;
    UpdaterThread& operator=(const UpdaterThread&) = delete;

    void Start() override;
    void Terminate() override;
    void WaitFor() override;
    bool Finished() const override;

private:
    Body body_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// The program's updater: TemplatesThread.
TemplatesUpdaterFactory DefaultUpdaterFactory();
