#pragma once

// The simulated devices behind each kind of network of the end-to-end test, seen through one
// interface: how the plug-in's settings dialog is filled for them, and what a device holds.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "plugins/bacnet/BacnetVendor.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/app/WidgetTestSupport.h"
#include "tests/sim/BacnetDeviceSim.h"
#include "tests/sim/ModbusRtuSim.h"
#include "tests/sim/ModbusTcpSim.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

// Generous: the test never measures speed, and a loaded machine must not fail it.
constexpr int kTimeoutMs = 1500;

// Every device's clock before the program sets it: 05/12/2024 14:30:15.
constexpr int kDeviceYear = 2024;

class SimulatedLine {
public:
    virtual ~SimulatedLine() = default;

    // The plug-in's description in the add-network dialog and its package.
    virtual QString Description() const = 0;
    virtual QString Package() const = 0;
    // Fills the plug-in's own settings dialog for these devices.
    virtual void Configure(QWidget* dialog) = 0;
    // Another place on the wire when the network could not connect (a port taken meanwhile).
    virtual bool Move() { return false; }

    virtual std::vector<int> Addresses() const = 0;
    virtual Bytes Block(int address) const = 0;
    virtual void SetBlock(int address, const Bytes& block) = 0;
    // Sets the device's clock to 05/12/2024 14:30:15.
    virtual void ResetClock(int address) = 0;
    virtual int ClockYear(int address) const = 0;
    // From now on the device stays silent whenever its block is written.
    virtual void SilenceBlockWrites(int address) = 0;
    // Whether a silenced device took the block before it fell silent (its answer is what is lost).
    virtual bool TakesSilencedWrite() const = 0;
};

// Devices behind a Modbus front-end; the unit byte of a request frame sits at unitAt.
class ModbusLine : public SimulatedLine {
public:
    ModbusLine(std::vector<int> addresses, const Bytes& block, std::size_t unitAt)
        : addresses_(std::move(addresses)), unitAt_(unitAt) {
        for (int a : addresses_) {
            sim::ModbusSimUnit unit;
            unit.equipId = 65537;
            unit.dataVersion = 1;
            unit.model = "Controlador de exemplo";
            unit.firmware = "1,00";
            unit.location = "Unidade " + std::to_string(a);
            unit.block = block;
            device_.AddUnit(static_cast<std::uint8_t>(a), unit);
            ResetClock(a);
        }
    }

    std::vector<int> Addresses() const override { return addresses_; }
    Bytes Block(int address) const override { return device_.Unit(unit(address)).block; }
    void SetBlock(int address, const Bytes& block) override {
        device_.UpdateUnit(unit(address), [&](sim::ModbusSimUnit& u) { u.block = block; });
    }
    void ResetClock(int address) override {
        device_.UpdateUnit(unit(address), [](sim::ModbusSimUnit& u) {
            u.clock = {5, 12, kDeviceYear, 14, 30, 15};
            u.clockWritten = {};
        });
    }
    int ClockYear(int address) const override { return device_.Unit(unit(address)).clock[2]; }
    void SilenceBlockWrites(int address) override {
        std::lock_guard guard(lock_);
        silenced_.insert(unit(address));
    }
    bool TakesSilencedWrite() const override { return false; }

protected:
    static std::uint8_t unit(int address) { return static_cast<std::uint8_t>(address); }

    // Called by the front-end's thread before each request is handled: a block write (0x67) to a
    // silenced unit gets a silence fault of its own.
    void Watch(char direction, std::span<const std::uint8_t> frame) {
        if (direction != '<' || frame.size() <= unitAt_ + 1 || frame[unitAt_ + 1] != 0x67) return;
        std::lock_guard guard(lock_);
        if (silenced_.contains(frame[unitAt_])) device_.QueueFault(sim::ModbusSimFault::silence());
    }

    const std::vector<int> addresses_;
    const std::size_t unitAt_;
    sim::ModbusSimDevice device_{modbus::kResetGuard, modbus::kClockGuard};
    std::mutex lock_;
    std::set<std::uint8_t> silenced_;
};

// Modbus RTU on a pty, mapped to COM1.
class RtuLine : public ModbusLine {
public:
    explicit RtuLine(const Bytes& block) : ModbusLine({1, 2}, block, 0) {
        rtu_.SetTrace([this](char d, std::span<const std::uint8_t> f) { Watch(d, f); });
    }
    ~RtuLine() override { rtu_.SetTrace({}); }

    const std::string& SlavePath() const { return rtu_.SlavePath(); }
    QString Description() const override { return QStringLiteral("Modbus RTU"); }
    QString Package() const override { return QStringLiteral("Sarpen.bpl"); }
    void Configure(QWidget* d) override {
        child<QComboBox>(d, "cmbPorta")->setCurrentIndex(0);  // COM1
        auto* baud = child<QComboBox>(d, "cmbBaud");
        baud->setCurrentIndex(baud->findText(QStringLiteral("115200")));
        child<QComboBox>(d, "cmbParidade")->setCurrentIndex(0);
        child<QComboBox>(d, "cmbStops")->setCurrentIndex(0);
        child<QSpinBox>(d, "edtTimeout")->setValue(kTimeoutMs);
    }

private:
    sim::ModbusRtuSim rtu_{device_, 0};
};

// A Modbus/TCP gateway on 127.0.0.1; units it does not have answer at once with an exception,
// so a search passes over them quickly.
class TcpLine : public ModbusLine {
public:
    explicit TcpLine(const Bytes& block) : ModbusLine({3, 4}, block, 6) {
        tcp_.SetAnswerAbsentUnits(true);
        tcp_.SetTrace([this](char d, std::span<const std::uint8_t> f) { Watch(d, f); });
    }
    ~TcpLine() override { tcp_.SetTrace({}); }

    QString Description() const override { return QStringLiteral("Modbus/TCP Gateway"); }
    QString Package() const override { return QStringLiteral("Tolvik.bpl"); }
    void Configure(QWidget* d) override {
        // The address edit is the plug-in's own class: its four fields are Qt's.
        const QList<QSpinBox*> fields = child<QWidget>(d, "edtIP")->findChildren<QSpinBox*>();
        const int octets[] = {127, 0, 0, 1};
        EXPECT_EQ(fields.size(), 4);
        for (int k = 0; k < 4 && k < fields.size(); ++k)
            fields[k]->setValue(octets[k]);
        child<QSpinBox>(d, "edtPorta")->setValue(tcp_.Port());
        child<QSpinBox>(d, "edtTimeout")->setValue(kTimeoutMs);
        child<QCheckBox>(d, "chkManterConexao")->setChecked(true);
    }

private:
    sim::ModbusTcpSim tcp_{device_};
};

// BACnet/IP: the network on 127.0.0.1, the devices on 127.0.0.2 and .3, all at one port picked
// at random below the ephemeral range (broadcasts go to the network's own port).
class BacnetLine : public SimulatedLine {
public:
    explicit BacnetLine(const Bytes& block) : block_(block) { Move(); }

    QString Description() const override { return QStringLiteral("BACnet/IP"); }
    QString Package() const override { return QStringLiteral("Velnor.bpl"); }
    void Configure(QWidget* d) override {
        child<QSpinBox>(d, "edtTimeout")->setValue(kTimeoutMs);
        child<QSpinBox>(d, "edtPorta")->setValue(port_);
        child<QSpinBox>(d, "edtRetries")->setValue(kRetries);
        child<QComboBox>(d, "comboInterfaces")->setCurrentText(QStringLiteral("127.0.0.1"));
    }
    bool Move() override {
        nodes_.clear();
        devices_.clear();
        std::random_device seed;
        std::mt19937 pick(seed());
        std::uniform_int_distribution<int> ports(20000, 32000);
        for (int attempt = 0; attempt < 50; ++attempt) {
            port_ = static_cast<std::uint16_t>(ports(pick));
            try {
                for (std::uint32_t i = 0; i < kInstances.size(); ++i) {
                    sim::BacnetSimIdentity id;
                    id.instance = kInstances[i];
                    id.vendorId = kMakerVendorId;
                    id.location = "Unidade " + std::to_string(kInstances[i]);
                    id.file = block_;
                    devices_.push_back(std::make_unique<sim::BacnetSimDevice>(id));
                    nodes_.push_back(std::make_unique<sim::BacnetDeviceSim>(
                        *devices_.back(), sim::BacnetSimAddress{0x7F000002 + i, port_, 0x7FFFFFFF, 0}));
                    ResetClock(static_cast<int>(kInstances[i]));
                }
                return true;
            } catch (const std::system_error&) {
                nodes_.clear();
                devices_.clear();
            }
        }
        return false;
    }

    std::vector<int> Addresses() const override { return {kInstances.begin(), kInstances.end()}; }
    Bytes Block(int address) const override { return device(address).Identity().file; }
    void SetBlock(int address, const Bytes& block) override {
        sim::BacnetSimIdentity id = device(address).Identity();
        id.file = block;
        device(address).SetIdentity(id);
    }
    void ResetClock(int address) override {
        sim::BacnetSimIdentity id = device(address).Identity();
        const std::uint8_t date[4] = {kDeviceYear - 1900, 12, 5, 4}, time[4] = {14, 30, 15, 0};
        std::copy(std::begin(date), std::end(date), id.date);
        std::copy(std::begin(time), std::end(time), id.time);
        device(address).SetIdentity(id);
    }
    int ClockYear(int address) const override { return 1900 + device(address).Identity().date[0]; }
    // The identification of a write goes through; every try of the block itself gets no answer.
    void SilenceBlockWrites(int address) override {
        device(address).QueueFault({sim::BacnetSimFault::Kind::Delay, 0});
        device(address).QueueFault({sim::BacnetSimFault::Kind::Drop, 0}, kRetries);
    }
    bool TakesSilencedWrite() const override { return true; }

private:
    static constexpr std::array<std::uint32_t, 2> kInstances = {101, 102};
    static constexpr int kRetries = 2;

    sim::BacnetSimDevice& device(int address) const {
        for (std::size_t i = 0; i < kInstances.size(); ++i)
            if (static_cast<int>(kInstances[i]) == address) return *devices_[i];
        throw std::out_of_range("no simulated BACnet device at this address");
    }

    const Bytes block_;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<sim::BacnetSimDevice>> devices_;
    std::vector<std::unique_ptr<sim::BacnetDeviceSim>> nodes_;  // before their devices go
};

}  // namespace e2e
