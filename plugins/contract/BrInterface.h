#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/TDateTime.h"
#include "plugins/contract/EQUIPINFO.h"
#include "plugins/contract/InterfaceConfigs.h"
#include "plugins/contract/LockedText.h"
#include "plugins/contract/SearchCallback.h"

// The interface object that a plug-in creates for each network, shared by the program and every
// plug-in in this one header. No base class: the fourteen operations come first, in this slot
// order, then the destructor.
//
// Operations report failure by returning false and may leave a text in lastError; they never
// show messages and never throw, except GetClock of a device whose clock fields form no valid
// date or time, which raises platform::ConvertError (a std::runtime_error), the object's lock
// already released. Calls come from several threads at once (the GUI thread, the operations
// engine, the identification threads of a search, the plug-in's own threads): the device
// operations (ReadInfo to SetClock) are serialised by the object's own lock, held for a whole
// request and its reply and never across a hand-over to the GUI thread; IsOpen, SetConfigs and
// MaxBlockSize take no lock.
class BrInterface {
public:
    BrInterface() = default;
    BrInterface(const BrInterface&) = delete;
    BrInterface& operator=(const BrInterface&) = delete;

    // Ends the object's life, the last call made on it: a subclass releases what it holds (a
    // running search first) and ends with BrInterface::Release(), which deletes the object. The
    // program closes an open object first and releases it only while no operation, dialog or
    // search of its network is active.
    virtual void Release() = 0;
    // Copies the block (the record stays the caller's) when its size is the plug-in's; otherwise,
    // a null record included, the plug-in's invalid-settings text and false, the previous copy
    // kept. Takes effect at the next Open.
    virtual bool SetConfigs(InterfaceConfigs* cfg) = 0;
    // Open: true at once. Not configured: the invalid-settings text, false.
    virtual bool Open() = 0;
    virtual bool Close() = 0;  // always true
    virtual bool ReadInfo(int address, EQUIPINFO* info) = 0;
    // The caller passes at most MaxBlockSize octets; a plug-in refuses (false) a count its
    // protocol cannot carry and never trusts it with its own buffers. Mind the order of the last
    // two arguments of each.
    virtual bool ReadBlock(int address, int offset, int count, std::uint8_t* dst) = 0;
    virtual bool WriteBlock(int address, int offset, const std::uint8_t* src, int count) = 0;
    virtual bool Reset(int address) = 0;
    virtual bool GetClock(int address, platform::TDateTime* out) = 0;
    virtual bool SetClock(int address, platform::TDateTime value) = 0;
    virtual bool IsOpen();
    // False when a search already exists (running, or ended by itself and not yet stopped).
    virtual bool StartSearch(SearchCallback cb) = 0;
    // After it returns the callback is not called again; callable from inside the callback;
    // always true.
    virtual bool StopSearch() = 0;
    virtual int MaxBlockSize() = 0;

    // True between a successful Open and Close.
    std::atomic<bool> opened{false};
    // The text of the last failure; a success leaves it as it was.
    LockedText lastError;

protected:
    virtual ~BrInterface();
};

// Ownership of an interface object on the program's side: dropping it calls Release.
struct BrInterfaceReleaser {
    void operator()(BrInterface* iface) const;
};
using BrInterfacePtr = std::unique_ptr<BrInterface, BrInterfaceReleaser>;
