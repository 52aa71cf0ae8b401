#pragma once

#include <thread>

namespace platform {

// Keeps a thread that can no longer be joined where it is (it waits for the very call that gives
// it up, such as a hand-over on the GUI thread) and joins it when this module ends, before the
// libraries it uses are torn down. A detached thread could still be running then.
void joinAtExit(std::thread thread);

}  // namespace platform
