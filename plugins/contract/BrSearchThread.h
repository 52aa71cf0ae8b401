#pragma once

#include <memory>
#include <thread>

#include "plugins/contract/SearchCallback.h"

class BrInterface;

// Finds the devices of a Modbus network: asks unit addresses 1 to 253 in turn for their
// identification and hands each that answers to the callback on the GUI thread, then -1.
// Modbus has no discovery service; 254 and 255 are never probed.
class BrSearchThread {
public:
    // Starts probing at once.
    BrSearchThread(BrInterface* iface, SearchCallback cb);
    ~BrSearchThread();
    BrSearchThread(const BrSearchThread&) = delete;
    BrSearchThread& operator=(const BrSearchThread&) = delete;

    // Tells the thread to end; afterwards the callback is not called again. From inside the
    // callback the thread is left to end by itself once the callback returns (it is blocked in
    // that very hand-over) and joined when the module ends; otherwise this waits for the probe in
    // progress, serving hand-overs.
    // GUI thread only.
    void Stop();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
