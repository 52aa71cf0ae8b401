#pragma once

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>

#include "plugins/bacnet/BacnetIpLayer.h"
#include "plugins/bacnet/VelnorConfig.h"
#include "plugins/contract/BrInterface.h"

// The interface object of a BACnet/IP network. A device address is a BACnet device instance;
// the identification is a ReadPropertyMultiple of the Device object, the data block is File 0
// moved in pieces of at most 128 octets, a reset is a warm start, the clock is read as
// local-date and local-time and set with TimeSynchronization, and a search is a Who-Is to the
// whole network that ends after 5 s without an I-Am.
//
// Created, configured, opened, closed and released on the GUI thread, where the search and its
// timer live too. Device operations come from any thread and run one at a time under the
// layer's device lock, held for each whole operation, waits included.
class BrInterfaceVelnor final : public BrInterface {
public:
    // The quiet time that ends a search.
    static constexpr int kSearchIdleMs = 5000;

    BrInterfaceVelnor();

    // Stops a running search and closes the socket, then deletes the object; I-Ams of the
    // search still waiting for the GUI thread are dropped with it.
    void Release() override;
    bool SetConfigs(InterfaceConfigs* cfg) override;
    bool Open() override;
    bool Close() override;
    bool ReadInfo(int address, EQUIPINFO* info) override;
    bool ReadBlock(int address, int offset, int count, std::uint8_t* dst) override;
    bool WriteBlock(int address, int offset, const std::uint8_t* src, int count) override;
    bool Reset(int address) override;
    // A date or time that the device leaves unspecified, or that is no calendar value, gives
    // false; nothing is raised.
    bool GetClock(int address, platform::TDateTime* out) override;
    bool SetClock(int address, platform::TDateTime value) override;
    bool StartSearch(SearchCallback cb) override;
    bool StopSearch() override;
    int MaxBlockSize() override;

    // The directed broadcast address of the bound interface, first octet high.
    std::uint32_t BroadcastIp() const { return layer_.BroadcastIp(); }

private:
    ~BrInterfaceVelnor() override;

    // GUI thread: 5 s passed without an I-Am.
    void OnSearchTimer();
    // GUI thread: an I-Am that arrived while the search ran.
    void OnSearchIAm(std::int32_t instance, bool reported);
    // One confirmed request whose service data encode writes into the span it is given; a
    // Complex-ACK's APDU in reply, null after a Simple-ACK.
    template <class Encode>
    bool Exchange(int address, std::uint8_t service, Encode&& encode, std::unique_ptr<BacnetPacket>& reply);
    static std::span<std::uint8_t> ServiceData(const BacnetPacket& reply);

    VelnorConfig config_;  // GUI thread
    std::atomic<bool> configured_{false};
    BacnetIpLayer layer_{lastError};

    // The search, GUI thread only but for searching, which the layer's thread reads.
    SearchCallback searchCallback_ = nullptr;
    std::unique_ptr<QTimer> searchTimer_;
};
