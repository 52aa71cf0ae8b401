#pragma once

#include <QObject>
#include <functional>

// The only way a worker thread reaches the GUI thread. Widgets belong to the GUI thread; a
// worker hands the work over and, with synchronize, waits for it.
namespace platform {

bool isGuiThread();

// Runs fn on the GUI thread and waits for it; runs it at once when called there. An exception
// thrown by fn is rethrown here, in the caller. Without an application object fn runs at once.
// Never call it while holding a lock that the GUI thread may take.
void synchronize(const std::function<void()>& fn);

// Runs fn later on the GUI thread without waiting. It is dropped when context, an object of the
// GUI thread that must still exist at this call, is destroyed first; a null context never drops
// it. An exception thrown by fn goes to the exception display.
void queue(QObject* context, std::function<void()> fn);

// Waits on the GUI thread until done() is true while still running the hand-overs of workers,
// so a worker blocked in synchronize can finish. A plain join there would deadlock. Off the GUI
// thread it only waits.
void waitServing(const std::function<bool()>& done);

}  // namespace platform
