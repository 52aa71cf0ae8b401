#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/ModbusSimDevice.h"

namespace sim {

// CRC-16/MODBUS computed bit by bit, the simulator's own.
std::uint16_t rtuCrc(std::span<const std::uint8_t> bytes);

// A Modbus RTU slave line on a pseudo-terminal pair: the master opens SlavePath() as its serial
// port; the simulator reads requests on the master side and answers through its device.
class ModbusRtuSim {
public:
    // baudRate 0 answers as soon as a request is complete; another value lets each request and
    // reply take its time on a line of that speed (10 bits an octet, 3.5 octets of silence).
    explicit ModbusRtuSim(ModbusSimDevice& device, int baudRate = 0);
    ~ModbusRtuSim();
    ModbusRtuSim(const ModbusRtuSim&) = delete;
    ModbusRtuSim& operator=(const ModbusRtuSim&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    // The pty's line settings are shared by both sides: tcgetattr() here shows what the master set.
    int MasterDescriptor() const { return master_; }

    // Every request frame received, as it arrived (CRC included, damaged ones too).
    std::vector<std::vector<std::uint8_t>> Frames() const;
    void ClearFrames();
    // Waits until at least n frames have arrived; false when limit passes first.
    bool WaitForFrames(std::size_t n, std::chrono::milliseconds limit) const;

    // Called on the simulator's thread for every frame in ("<") and out (">").
    void SetTrace(std::function<void(char direction, std::span<const std::uint8_t>)> trace);

private:
    void run();
    void serve(std::vector<std::uint8_t> frame);
    void send(std::span<const std::uint8_t> bytes);
    std::chrono::microseconds lineTime(std::size_t octets) const;

    ModbusSimDevice& device_;
    const int baudRate_;
    std::atomic<int> master_{-1};
    std::atomic<int> slave_{-1};  // held open so the pty lives while no master has it open
    int wake_ = -1;               // eventfd that ends the thread
    std::string slavePath_;
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<std::vector<std::uint8_t>> frames_;
    std::function<void(char, std::span<const std::uint8_t>)> trace_;
    std::thread thread_;
};

}  // namespace sim
