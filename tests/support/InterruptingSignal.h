#pragma once

#include <csignal>
#include <stdexcept>

namespace test_support {

// While alive, a signal to a thread ends the blocking call it is in with EINTR: its handler does
// nothing and is installed without SA_RESTART.
class InterruptingSignal {
public:
    static constexpr int kSignal = SIGUSR1;

    InterruptingSignal() {
        struct sigaction act {};
        act.sa_handler = [](int) {};
        sigemptyset(&act.sa_mask);
        if (sigaction(kSignal, &act, &previous_) != 0) throw std::runtime_error("sigaction");
    }
    ~InterruptingSignal() { sigaction(kSignal, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction previous_ {};
};

}  // namespace test_support
