#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/FairMutex.h"
#include "plugins/contract/BrInterface.h"
#include "plugins/contract/SearchSlot.h"
#include "plugins/modbus/ModbusLine.h"
#include "plugins/modbus/ModbusRequests.h"

// The interface object of both Modbus plug-ins: the device operations over the plug-in's line,
// the settings copy, the open state, the address search and the end of the object's life. A
// plug-in adds only its settings block (size and meaning), its line and what opening and
// closing that line takes.
//
// Locks: the device lock is held by Open, Close and each exchange of a device request, never
// across a hand-over to the GUI thread; a request's argument checks fail before it, so they never
// wait behind another caller's exchange, and a request keeps no state of the line between its
// exchange and the checks of the reply. SetConfigs, IsOpen and MaxBlockSize take no device lock.
// An object that is not open sends nothing: the check is made under the device lock at the moment
// of each exchange, so a Close never races a request onto the line.
class BrInterfaceModbus : public BrInterface {
public:
    // Stops a running search, closes an open line, then deletes the object.
    void Release() final;
    bool SetConfigs(InterfaceConfigs* cfg) final;
    bool Open() final;
    bool Close() final;
    bool ReadInfo(int address, EQUIPINFO* info) final;
    bool ReadBlock(int address, int offset, int count, std::uint8_t* dst) final;
    bool WriteBlock(int address, int offset, const std::uint8_t* src, int count) final;
    bool Reset(int address) final;
    // Registers that form no date or time raise platform::ConvertError once the device lock is
    // released; *out is then left as it was.
    bool GetClock(int address, platform::TDateTime* out) final;
    bool SetClock(int address, platform::TDateTime value) final;
    // GUI thread only, as the search they drive.
    bool StartSearch(SearchCallback cb) final;
    bool StopSearch() final;
    int MaxBlockSize() final;

protected:
    explicit BrInterfaceModbus(modbus::Dialect dialect);
    // Reached only through Release, which has stopped the search and closed the line: the
    // search thread and the line of the subclass are gone before the subclass is.
    ~BrInterfaceModbus() override;

    // The plug-in's line. Called only once the object is fully built.
    virtual modbus::ModbusLine& Line() = 0;
    // The one size of the plug-in's settings block: SetConfigs takes any block of it, whatever
    // its fields hold, and keeps it byte for byte.
    virtual int ConfigSize() const = 0;
    // Opens the line with the block last accepted by SetConfigs. Runs with the device
    // lock held. True: the object is open. A text left in error goes to lastError, whatever the
    // result (a line may open yet report what it could not do).
    virtual bool OpenLine(std::span<const std::uint8_t> config, QString& error) = 0;
    // Closes the line. Runs with the device lock held.
    virtual void CloseLine() = 0;
    // A block was accepted by SetConfigs (GUI thread, no device lock).
    // Settings that take effect before the next Open are applied here; nothing by default.
    virtual void ConfigsAccepted(std::span<const std::uint8_t> config);

private:
    // The line as the requests see it: one exchange at a time under the device lock, and nothing
    // sent by an object that is not open.
    class OpenLineGate final : public modbus::ModbusLine {
    public:
        explicit OpenLineGate(BrInterfaceModbus& owner) : owner_(owner) {}
        bool Transact(std::span<const std::uint8_t> request, int attempts, modbus::ModbusReply& reply,
                      QString& error) override;

    private:
        BrInterfaceModbus& owner_;
    };

    // Runs one request; fn(error) leaves its failure text in error.
    template <class Fn>
    bool Request(Fn&& fn);
    bool Fail(const QString& text);
    // Passes a text that an operation left on to lastError.
    void Report(const QString& error);

    std::mutex configLock_;
    std::vector<std::uint8_t> config_;  // empty until a block is accepted
    // Fair, so a caller waiting while a search probes gets the line after the probe in progress.
    platform::FairMutex deviceLock_;
    OpenLineGate gate_{*this};
    modbus::ModbusRequests requests_;
    SearchSlot search_{this};
};
