#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "plugins/bacnet/VelnorConfig.h"
#include "plugins/contract/PluginPackage.h"
#include "tests/bacnet/BacnetIpTestSupport.h"

#ifndef RURI_PLUGIN_DIR
#error "RURI_PLUGIN_DIR names the folder where the build puts the plug-in packages"
#endif

// The BACnet/IP plug-in as the program sees it: the package loaded from the build's program
// folder, once per process, as the program does.
inline const PluginPackage& velnorPackage() {
    static const PluginPackage loaded(QStringLiteral(RURI_PLUGIN_DIR "/Velnor.bpl"));
    return loaded;
}

inline std::unique_ptr<InterfaceConfigs> velnorRecord(const VelnorConfig& config) {
    const auto bytes = config.toBytes();
    return std::make_unique<InterfaceConfigs>(std::span<const std::uint8_t>(bytes));
}

// Runs the GUI thread's events, the plug-in's hand-overs and timers included, until done() or
// the limit; whether done() came.
inline bool serveUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(kLongWaitMs)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An interface object of the loaded package, open on 127.0.0.1 at a port of its own; simulated
// devices take other loopback addresses with that port, where the search's broadcasts go.
class VelnorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        iface = velnorPackage().CreateInterface();
        ASSERT_NE(iface, nullptr);
        std::random_device seed;
        std::mt19937 pick(seed());
        // Below the ephemeral range, so no client socket of the machine takes it meanwhile.
        std::uniform_int_distribution<int> ports(20000, 32000);
        for (int attempt = 0; attempt < 200 && !iface->IsOpen(); ++attempt) {
            config.udpPort = static_cast<std::uint16_t>(ports(pick));
            config.timeoutMs = VelnorConfig::kMaxTimeoutMs;
            config.SetInterfaceText(QStringLiteral("127.0.0.1"));
            ASSERT_TRUE(iface->SetConfigs(velnorRecord(config).get()));
            iface->Open();
        }
        ASSERT_TRUE(iface->IsOpen()) << iface->lastError.get().toStdString();
        iface->lastError.set(QString());
    }

    sim::BacnetSimAddress simAddress(std::uint32_t ip) const { return {ip, config.udpPort, 0x7FFFFFFF, 0}; }

    VelnorConfig config;
    BrInterfacePtr iface;
};
