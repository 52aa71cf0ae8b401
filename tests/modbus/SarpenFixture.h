#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/sim/ModbusRtuSim.h"

#ifndef RURI_PLUGIN_DIR
#error "RURI_PLUGIN_DIR names the folder where the build puts the plug-in packages"
#endif

namespace sarpen_test {

using Bytes = std::vector<std::uint8_t>;

// A settings block as it is stored: little-endian signed 32-bit fields in order (port, baud
// rate, parity, stop bits, time-out).
inline Bytes settingsBlock(std::initializer_list<std::int32_t> fields) {
    Bytes out;
    for (std::int32_t f : fields) {
        const auto u = static_cast<std::uint32_t>(f);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    return out;
}

inline std::unique_ptr<InterfaceConfigs> record(const Bytes& block) {
    const auto size = static_cast<std::int32_t>(block.size());
    auto data = InterfaceConfigs::NewBlock(size);
    if (!block.empty()) std::memcpy(data.get(), block.data(), block.size());
    return std::make_unique<InterfaceConfigs>(std::move(data), size);
}

inline Bytes bytesOf(const InterfaceConfigs& cfg) {
    const auto b = cfg.Bytes();
    return Bytes(b.begin(), b.end());
}

// A temporary program folder holding a copy of the built Sarpen.bpl in its Interfaces folder,
// loaded as the program loads it: the plug-in then finds Interfaces/serialports.ini there.
// One per test process, kept to its end (a loaded package is never unmapped).
class SarpenFolder {
public:
    static SarpenFolder& instance() {
        static SarpenFolder folder;
        return folder;
    }

    const PluginPackage& package() const { return *package_; }

    // COM<n> = path, replacing every mapping made before.
    void mapCom(const std::vector<std::pair<int, QString>>& ports) const {
        QFile ini(dir_.path() + QStringLiteral("/Interfaces/serialports.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[ports]\n");
        for (const auto& [n, path] : ports)
            ini.write(QStringLiteral("COM%1=%2\n").arg(n).arg(path).toUtf8());
    }

    QString path() const { return dir_.path(); }

private:
    SarpenFolder() {
        QDir(dir_.path()).mkpath(QStringLiteral("Interfaces"));
        const QString copy = dir_.path() + QStringLiteral("/Interfaces/Sarpen.bpl");
        QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"), copy);
        package_ = std::make_unique<PluginPackage>(copy);
    }

    QTemporaryDir dir_;
    std::unique_ptr<PluginPackage> package_;
};

}  // namespace sarpen_test

// The loaded plug-in's interface object, configured for COM1, which reaches a simulated device
// on a pty. Units are added by each test.
class SarpenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder().mapCom({{1, QString::fromStdString(line.SlavePath())}});
        ASSERT_TRUE(iface->SetConfigs(settings().get()));
    }

    static sarpen_test::SarpenFolder& folder() { return sarpen_test::SarpenFolder::instance(); }
    static const PluginPackage& package() { return folder().package(); }

    // COM1 at 19200 bit/s, no parity, one stop bit; a generous reply time-out, so a busy machine
    // never turns a slow reply into a missing one.
    std::unique_ptr<InterfaceConfigs> settings(int timeoutMs = 1000, int comPort = 1) const {
        return sarpen_test::record(sarpen_test::settingsBlock({comPort, 19200, 0, 1, timeoutMs}));
    }

    void open() { ASSERT_TRUE(iface->Open()) << iface->lastError.get().toStdString(); }

    // Request frames seen by the device since the last call, once at least `expected` are in: on a
    // busy machine the simulator's thread may log a request after the call that sent it gave up.
    std::size_t takeFrameCount(std::size_t expected = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.Frames().size() < expected && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto n = line.Frames().size();
        line.ClearFrames();
        return n;
    }

    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    sim::ModbusRtuSim line{device};
    // Released before the line goes away.
    BrInterfacePtr iface = package().CreateInterface();
};
