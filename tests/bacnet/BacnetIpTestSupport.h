#pragma once

#include <gtest/gtest.h>

#include <random>

#include "plugins/bacnet/BacnetIpLayer.h"
#include "plugins/bacnet/BacnetVendor.h"
#include "plugins/contract/LockedText.h"
#include "tests/sim/BacnetSimDevice.h"
#include "tests/sim/BacnetSimNode.h"

// Waits that a reply ends are generous, so a loaded machine never fails a test; waits that
// nothing ends are short, since they only have to pass.
inline constexpr int kLongWaitMs = 10000;
inline constexpr int kShortWaitMs = 150;

inline sim::BacnetSimIdentity identity(std::uint32_t instance) {
    sim::BacnetSimIdentity id;
    id.instance = instance;
    id.vendorId = kMakerVendorId;
    return id;
}

// A layer open on 127.0.0.1 at a port of its own; simulators take other loopback addresses with
// the same port, since broadcasts go to the layer's port. The layer's socket is bound without
// address reuse, so a port that it gets is no other test's.
class BacnetIpFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        std::mt19937 pick(seed());
        // Below the ephemeral range, so no client socket of the machine takes it meanwhile.
        std::uniform_int_distribution<int> ports(20000, 32000);
        for (int attempt = 0; attempt < 200 && !layer.IsOpen(); ++attempt) {
            port = static_cast<std::uint16_t>(ports(pick));
            BacnetIpSettings settings;
            settings.timeoutMs = kLongWaitMs;
            settings.udpPort = port;
            settings.retries = 3;
            settings.localInterface = QStringLiteral("127.0.0.1");
            layer.SetSettings(settings);
            layer.Open();
        }
        ASSERT_TRUE(layer.IsOpen()) << lastError.get().toStdString();
        lastError.set(QString());
    }

    sim::BacnetSimAddress simAddress(std::uint32_t ip, std::uint32_t sideIp = 0) const {
        return {ip, port, 0x7FFFFFFF, sideIp};
    }

    void setTimeout(int timeoutMs, int retries = 3) {
        BacnetIpSettings settings = layer.Settings();
        settings.timeoutMs = timeoutMs;
        settings.retries = static_cast<std::uint8_t>(retries);
        layer.SetSettings(settings);
    }

    LockedText lastError;
    BacnetIpLayer layer{lastError};
    std::uint16_t port = 0;
};
