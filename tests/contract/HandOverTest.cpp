/*
 * Tests the hand-over calls from the GUI thread, which is the thread the test bodies run on.
 * synchronize runs a callable on the GUI thread and blocks the caller, rethrowing any exception
 * there with its own type. waitServing keeps the GUI thread serving pending hand-overs until a
 * condition holds, even inside another hand-over. queue posts a call that runs only when posted
 * events are dispatched, and is dropped if its context object is gone. An exception from a queued
 * call goes to the exception display.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"

using namespace platform;

TEST(HandOver, SynchronizeRunsOnTheGuiThreadAndRethrowsInTheWorker) {
    const auto gui = std::this_thread::get_id();
    // Pushed only inside hand-overs, so only on the GUI thread, and read only after the worker is
    // joined.
    std::vector<std::thread::id> ranOn;
    QString caught;
    bool sameType = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Many hand-overs, each waiting for the GUI thread, which is inside waitServing.
        for (int i = 0; i < 50; ++i)
            synchronize([&] { ranOn.push_back(std::this_thread::get_id()); });
        try {
            synchronize([] { throw ConvertError(QStringLiteral("Mês inválido")); });
        } catch (const ConvertError& e) {
            sameType = true;
            caught = e.message();
        }
        done = true;
    });
    // Without waitServing, each synchronize in the worker would wait on a GUI thread that is
    // blocked in join.
    waitServing([&] { return done.load(); });
    worker.join();
    ASSERT_EQ(ranOn.size(), 50u);
    for (const auto id : ranOn)
        EXPECT_EQ(id, gui);
    EXPECT_TRUE(sameType);
    EXPECT_EQ(caught, QStringLiteral("Mês inválido"));
}

TEST(HandOver, SynchronizeOnTheGuiThreadRunsAtOnce) {
    bool ran = false;
    synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    // On the GUI thread the call runs directly, so its exception comes straight out of
    // synchronize.
    EXPECT_THROW(synchronize([] { throw Error(QStringLiteral("x")); }), Error);
}

TEST(HandOver, WaitServingInsideAHandOverServesAnotherWorker) {
    // A GUI-thread wait that runs inside a hand-over (a search stopped from its callback, say)
    // still serves the other workers.
    std::atomic<bool> innerDone{false};
    std::atomic<bool> outerDone{false};
    std::thread outer([&] {
        synchronize([&] {
            std::thread inner([&] {
                synchronize([] {});
                innerDone = true;
            });
            // outer's hand-over cannot finish until inner's does, so this nested wait must serve
            // inner's hand-over or both threads deadlock.
            waitServing([&] { return innerDone.load(); });
            inner.join();
        });
        outerDone = true;
    });
    waitServing([&] { return outerDone.load(); });
    outer.join();
    EXPECT_TRUE(innerDone);
}

TEST(HandOver, QueueRunsLaterOnTheGuiThreadUnlessItsContextIsGone) {
    auto live = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    std::vector<QString> ran;
    std::thread worker([&] {
        queue(live.get(), [&] { ran.push_back(QStringLiteral("live")); });
        queue(gone.get(), [&] { ran.push_back(QStringLiteral("gone")); });
        queue(nullptr, [&] { ran.push_back(QStringLiteral("none")); });
    });
    worker.join();
    // The worker has ended, yet no queued call has run, because none runs before events are
    // dispatched.
    EXPECT_TRUE(ran.empty());
    // Destroying the context before dispatch drops its call, while a null context never drops one.
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("live"), QStringLiteral("none")}));
}

TEST(HandOver, AnExceptionOfAQueuedCallGoesToTheExceptionDisplay) {
    std::vector<QString> shown;
    ExceptionDisplayOverride display([&](const QString& message) { shown.push_back(message); });
    queue(nullptr, [] { throw Error(QStringLiteral("Erro na fila")); });
    // A thrown value that is not an Error still reaches the display, as an empty message.
    queue(nullptr, [] { throw 42; });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Erro na fila"), QString()}));
}
