#pragma once

#include <memory>
#include <mutex>

#include "plugins/contract/BrInterface.h"
#include "tests/contract/fake/FakeConfig.h"
#include "tests/contract/fake/FakeControl.h"

// The fake plug-in's interface object: devices and failures come from fake::Control.
class FakeInterface : public BrInterface {
public:
    FakeInterface();

    void Release() override;
    bool SetConfigs(InterfaceConfigs* cfg) override;
    bool Open() override;
    bool Close() override;
    bool ReadInfo(int address, EQUIPINFO* info) override;
    bool ReadBlock(int address, int offset, int count, std::uint8_t* dst) override;
    bool WriteBlock(int address, int offset, const std::uint8_t* src, int count) override;
    bool Reset(int address) override;
    bool GetClock(int address, platform::TDateTime* out) override;
    bool SetClock(int address, platform::TDateTime value) override;
    bool StartSearch(SearchCallback cb) override;
    bool StopSearch() override;
    int MaxBlockSize() override;

protected:
    ~FakeInterface() override;

private:
    class SearchRun;

    // The common start of a device operation, with the device lock held: logs the call, passes
    // the gate, checks that the object is open and applies a scripted failure.
    bool Begin(fake::Op op, int address, int offset = 0, int count = 0);
    bool Fail(const QString& text);

    std::mutex deviceLock_;
    std::mutex configLock_;
    fake::FakeSettings config_;
    bool configured_ = false;
    // Touched on the GUI thread only.
    std::unique_ptr<SearchRun> search_;
};
