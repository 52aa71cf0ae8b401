// The BACnet/IP plug-in loaded as the program loads it, its interface object driving simulated
// devices (and a router) on loopback.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/TDateTime.h"
#include "tests/bacnet/HexBytes.h"
#include "tests/bacnet/VelnorTestSupport.h"
#include "tests/sim/BacnetDeviceSim.h"
#include "tests/sim/BacnetRouterSim.h"

namespace {

using namespace std::chrono_literals;
using Octets = std::vector<std::uint8_t>;

constexpr int kDevice = 1234;

platform::TDateTime dateTime(int year, int month, int day, int hour, int minute, int second) {
    return *platform::tryEncodeDateTime({year, month, day}, {hour, minute, second, 0});
}

class VelnorDevice : public VelnorFixture {
protected:
    sim::BacnetSimIdentity identityWith(const std::function<void(sim::BacnetSimIdentity&)>& change) {
        sim::BacnetSimIdentity id = identity(kDevice);
        change(id);
        return id;
    }

    void SetUp() override {
        VelnorFixture::SetUp();
        // With a side address, from which the simulator can forward as another host.
        deviceSim = std::make_unique<sim::BacnetDeviceSim>(
            device, sim::BacnetSimAddress{0x7F000002, config.udpPort, 0x7FFFFFFF, 0x7F000009});
    }

    sim::BacnetSimDevice device{identity(kDevice)};
    // Made once the fixture has its port.
    std::unique_ptr<sim::BacnetDeviceSim> deviceSim;
};

}  // namespace

TEST(VelnorPackage, EntryPointsAndDefaults) {
    const PluginPackage& package = velnorPackage();
    EXPECT_EQ(package.GetInterfaceDescription(), u"BACnet/IP");
    EXPECT_EQ(package.GetInterfaceVersion(), u"1.08");
    EXPECT_EQ(package.FormatAddress(4194303), u"4194303");
    EXPECT_EQ(package.FormatAddress(-1), u"-1");

    const auto defaults = package.GetDefaultConfigs();
    ASSERT_EQ(defaults->GetSize(), 136);
    EXPECT_EQ(defaults->ToHex(), QStringLiteral("B80B0000C0BA0300") + QString(256, u'0'));

    const BrInterfacePtr iface = package.CreateInterface();
    EXPECT_FALSE(iface->IsOpen());
    EXPECT_EQ(iface->MaxBlockSize(), 128);
    // Not configured yet: nothing opens.
    EXPECT_FALSE(iface->Open());
    EXPECT_EQ(iface->lastError.get(), u"Configurações inválidas!");
    EXPECT_TRUE(iface->SetConfigs(defaults.get()));
}

// A block of the right size from a project or an ini file is taken whatever its numbers hold and
// kept byte for byte; only a block of another size is refused, and the settings before stay.
TEST_F(VelnorDevice, SettingsOfTheRightSizeAreTakenWhateverTheyHold) {
    const struct {
        const char* name;
        std::function<void(VelnorConfig&)> change;
    } cases[] = {
        {"time-out 299", [](auto& c) { c.timeoutMs = 299; }},
        {"time-out 5001", [](auto& c) { c.timeoutMs = 5001; }},
        {"time-out 2147483647", [](auto& c) { c.timeoutMs = INT32_MAX; }},
        {"time-out 0", [](auto& c) { c.timeoutMs = 0; }},
        {"time-out INT32_MIN", [](auto& c) { c.timeoutMs = INT32_MIN; }},
        {"retries 0", [](auto& c) { c.retries = 0; }},
        {"retries 6", [](auto& c) { c.retries = 6; }},
        {"retries 255", [](auto& c) { c.retries = 255; }},
        {"port 0", [](auto& c) { c.udpPort = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VelnorConfig changed;
        c.change(changed);
        const auto record = velnorRecord(changed);
        const QString stored = record->ToHex();
        const BrInterfacePtr fresh = velnorPackage().CreateInterface();
        EXPECT_TRUE(fresh->SetConfigs(record.get()));
        EXPECT_EQ(record->ToHex(), stored);
    }

    InterfaceConfigs wrong(std::span<const std::uint8_t>(Octets(20, 0xFF)));
    EXPECT_FALSE(iface->SetConfigs(&wrong));
    EXPECT_EQ(iface->lastError.get(), u"Configurações inválidas!");
    EXPECT_FALSE(iface->SetConfigs(nullptr));
    // The port, interface and time-out accepted before still hold: the device answers there.
    iface->Close();
    ASSERT_TRUE(iface->Open()) << iface->lastError.get().toStdString();
    EXPECT_TRUE(iface->Reset(kDevice)) << iface->lastError.get().toStdString();
}

// Attempts and time-outs beyond what the dialog offers are made as its longest: 255 attempts send
// five requests, and a time-out of 24 days ends after 5 s.
TEST_F(VelnorDevice, StoredAttemptsAndTimeOutBeyondTheDialogAreBounded) {
    ASSERT_TRUE(iface->Reset(kDevice)) << iface->lastError.get().toStdString();  // bound
    VelnorConfig changed = config;
    changed.retries = 255;
    changed.timeoutMs = 300;
    ASSERT_TRUE(iface->SetConfigs(velnorRecord(changed).get()));
    device.QueueFault({sim::BacnetSimFault::Kind::Drop}, VelnorConfig::kMaxRetries);
    const int before = device.Reinitializations();
    // Had a sixth request gone out, the device would have answered it.
    EXPECT_FALSE(iface->Reset(kDevice));
    EXPECT_EQ(iface->lastError.get(), u"Timeout");
    // The device counts every request it gets, dropped or not; its thread may count the last late.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (device.Reinitializations() - before < VelnorConfig::kMaxRetries &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(device.Reinitializations() - before, VelnorConfig::kMaxRetries);
    EXPECT_TRUE(iface->Reset(kDevice)) << iface->lastError.get().toStdString();

    changed.retries = 1;
    changed.timeoutMs = INT32_MAX;
    ASSERT_TRUE(iface->SetConfigs(velnorRecord(changed).get()));
    device.QueueFault({sim::BacnetSimFault::Kind::Drop});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(iface->Reset(kDevice));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(VelnorConfig::kMaxTimeoutMs));
    // Far above the bound, so load cannot reach it; far below the stored value.
    EXPECT_LT(waited, 60s);
}

TEST_F(VelnorDevice, OpenOnAPortInUseFailsAndLeavesNothingBound) {
    const BrInterfacePtr other = velnorPackage().CreateInterface();
    ASSERT_TRUE(other->SetConfigs(velnorRecord(config).get()));
    EXPECT_FALSE(other->Open());
    EXPECT_FALSE(other->IsOpen());
    EXPECT_TRUE(other->lastError.get().contains(QString::number(config.udpPort)))
        << other->lastError.get().toStdString();

    VelnorConfig notLocal = config;
    notLocal.SetInterfaceText(QStringLiteral("not an address"));
    ASSERT_TRUE(other->SetConfigs(velnorRecord(notLocal).get()));
    EXPECT_FALSE(other->Open());
    EXPECT_FALSE(other->lastError.get().isEmpty());

    // Once the port is free, the same object opens afresh.
    iface->Close();
    EXPECT_FALSE(iface->IsOpen());
    ASSERT_TRUE(other->SetConfigs(velnorRecord(config).get()));
    EXPECT_TRUE(other->Open()) << other->lastError.get().toStdString();
    EXPECT_TRUE(other->Reset(kDevice)) << other->lastError.get().toStdString();
    EXPECT_EQ(device.Reinitializations(), 1);
}

// A time-out below what the dialog offers waits the dialog's shortest. Without a wait, every
// attempt went out at once: the device carried out a reset or a write once per attempt, and the
// request still ended as "Timeout".
TEST_F(VelnorDevice, StoredTimeOutBelowTheDialogWaitsItsShortest) {
    const auto writes = [this] {
        const auto frames = deviceSim->Frames();
        // Octets 6 and 9: a confirmed request's PDU type and service (7, AtomicWriteFile).
        return std::count_if(frames.begin(), frames.end(), [](const sim::BacnetSimFrame& f) {
            return f.octets.size() > 9 && f.octets[6] == 0x00 && f.octets[9] == 0x07;
        });
    };
    iface->Close();
    for (const std::int32_t stored : {0, -1, INT32_MIN, 1, 299}) {
        SCOPED_TRACE(stored);
        VelnorConfig changed = config;
        changed.timeoutMs = stored;
        changed.retries = VelnorConfig::kMaxRetries;
        // A new object binds the device first: its wait for the I-Am is bounded the same way.
        const BrInterfacePtr fresh = velnorPackage().CreateInterface();
        ASSERT_TRUE(fresh->SetConfigs(velnorRecord(changed).get()));
        ASSERT_TRUE(fresh->Open()) << fresh->lastError.get().toStdString();
        const int resets = device.Reinitializations();
        const auto written = writes();
        EXPECT_TRUE(fresh->Reset(kDevice)) << fresh->lastError.get().toStdString();
        EXPECT_EQ(device.Reinitializations() - resets, 1);
        Octets block = countingOctets(128);
        block[0] = static_cast<std::uint8_t>(stored);
        EXPECT_TRUE(fresh->WriteBlock(kDevice, 0, block.data(), 128)) << fresh->lastError.get().toStdString();
        EXPECT_EQ(writes() - written, 1);
        EXPECT_EQ(device.Identity().file, block);

        // An answer that never comes is waited for before the next attempt.
        device.QueueFault({sim::BacnetSimFault::Kind::Drop});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(fresh->Reset(kDevice)) << fresh->lastError.get().toStdString();
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(VelnorConfig::kMinTimeoutMs));
        EXPECT_EQ(device.Reinitializations() - resets, 3);
        fresh->Close();
    }
}

// The reason a socket cannot be had, in Portuguese. A broadcast or multicast address is none of
// the machine's own: the system would bind it, but the Who-Is would leave from another address and
// no reply could arrive. Each fails before anything is sent.
TEST_F(VelnorDevice, OpenSaysWhyTheSocketCannotBeHad) {
    const QString notLocal = u"o endereço não é de uma interface desta máquina"_qs;
    const struct {
        const char* address;
        QString reason;
    } cases[] = {
        {"127.0.0.1", u"a porta já está em uso"_qs},  // the fixture's
        {"203.0.113.7", notLocal},                    // no interface has it
        {"255.255.255.255", notLocal},
        {"127.255.255.255", notLocal},  // the loopback interface's broadcast
        {"224.0.0.1", notLocal},
        {"239.255.255.250", notLocal},
    };
    const BrInterfacePtr other = velnorPackage().CreateInterface();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        VelnorConfig changed = config;
        changed.SetInterfaceText(QString::fromLatin1(c.address));
        ASSERT_TRUE(other->SetConfigs(velnorRecord(changed).get()));
        ASSERT_FALSE(other->Open());
        EXPECT_FALSE(other->IsOpen());
        EXPECT_EQ(
            other->lastError.get().toStdString(),
            u"Não foi possível abrir a porta UDP %1: %2"_qs.arg(config.udpPort).arg(c.reason).toStdString());
    }
    EXPECT_TRUE(deviceSim->Frames().empty());
}

TEST_F(VelnorDevice, ReadInfoFillsAllSixFields) {
    device.SetIdentity(identityWith([](sim::BacnetSimIdentity& id) {
        id.model = "Controlador VAV";
        id.firmware = "2,07";
        id.location = "Sala \xE7";  // Windows-1252
        id.equipId = 65537;
        id.dataVersion = 70000;  // only the low 16 bits are the data version
        id.extra = 0xDEADBEEF;
    }));
    EQUIPINFO info;
    ASSERT_TRUE(iface->ReadInfo(kDevice, &info)) << iface->lastError.get().toStdString();
    EXPECT_EQ(info.model, u"Controlador VAV");
    EXPECT_EQ(info.firmware, u"2,07");
    EXPECT_EQ(info.location, u"Sala ç");
    EXPECT_EQ(info.equipId, 65537u);
    EXPECT_EQ(info.dataVersion, 4464);
    EXPECT_EQ(info.extra, 0xDEADBEEFu);

    // The request of the identification, byte for byte.
    const auto frames = deviceSim->Frames();
    ASSERT_FALSE(frames.empty());
    const std::string request = hexText(frames.back().octets);
    EXPECT_TRUE(
        request.ends_with("0E 0C 02 00 04 D2 1E 09 78 09 46 09 2C 09 3A 0A FF FF 0A FF FE 0A FF FD 1F"))
        << request;
}

TEST_F(VelnorDevice, ReadInfoRefusesWhatIsNotTheMakersDevice) {
    const Octets unsignedSeven = {0x21, 0x07};
    const Octets text = {0x75, 0x03, 0x00, 'a', 'b'};
    const struct {
        const char* name;
        std::function<void(sim::BacnetSimIdentity&)> change;
        const char* error;
        bool modelFilled;
    } cases[] = {
        {"model and firmware swapped",
         [](auto& id) {
             id.answeredAs = {{70, 44}, {44, 70}};
         },
         "Invalid property ID", false},
        {"another vendor", [](auto& id) { id.vendorId = kMakerVendorId + 1; }, "Invalid vendor ID", false},
        {"a File object", [](auto& id) { id.ackObjectType = 10; }, "Objeto não é do tipo Device", false},
        {"a number for the model",
         [=](auto& id) {
             id.rawValues = {{70, unsignedSeven}};
         },
         "BACnet decode error", false},
        {"a text for the data version",
         [=](auto& id) {
             id.rawValues = {{65534, text}};
         },
         "BACnet decode error", true},
        {"a text for the vendor",
         [=](auto& id) {
             id.rawValues = {{120, text}};
         },
         "BACnet decode error", false},
        {"an unknown property",
         [](auto& id) {
             id.answeredAs = {{58, 9999}};
         },
         "BACnet decode error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.SetIdentity(identityWith(c.change));
        EQUIPINFO info;
        info.model = QStringLiteral("antes");
        EXPECT_FALSE(iface->ReadInfo(kDevice, &info));
        EXPECT_EQ(iface->lastError.get(), QString::fromUtf8(c.error));
        EXPECT_EQ(info.model, c.modelFilled ? u"Controlador de exemplo" : u"antes");
        EXPECT_EQ(info.dataVersion, 0);
    }
}

TEST_F(VelnorDevice, ReadBlockTakesEitherSignOfTheStartAndNothingShort) {
    const Octets file = countingOctets(384);
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative);
        device.SetIdentity(identityWith([&](auto& id) {
            id.file = file;
            id.negativeFileStart = negative;
        }));
        Octets read(128);
        ASSERT_TRUE(iface->ReadBlock(kDevice, 256, 128, read.data())) << iface->lastError.get().toStdString();
        EXPECT_EQ(read, Octets(file.begin() + 256, file.end()));
    }
    const std::string request = hexText(deviceSim->Frames().back().octets);
    EXPECT_TRUE(request.ends_with("06 C4 02 80 00 00 0E 32 01 00 21 80 0F")) << request;

    // 127 octets where 128 were asked: refused, the destination and lastError untouched.
    device.SetIdentity(identityWith([&](auto& id) { id.file = countingOctets(383); }));
    iface->lastError.set(QStringLiteral("antes"));
    Octets read(128, 0xEE);
    EXPECT_FALSE(iface->ReadBlock(kDevice, 256, 128, read.data()));
    EXPECT_EQ(read, Octets(128, 0xEE));
    EXPECT_EQ(iface->lastError.get(), u"antes");

    // A count the acknowledgement cannot carry is never asked for.
    const auto before = deviceSim->Frames().size();
    EXPECT_FALSE(iface->ReadBlock(kDevice, 0, 129, read.data()));
    EXPECT_FALSE(iface->ReadBlock(kDevice, 0, 0, read.data()));
    EXPECT_FALSE(iface->WriteBlock(kDevice, 0, read.data(), 129));
    EXPECT_EQ(deviceSim->Frames().size(), before);
}

TEST_F(VelnorDevice, AForwardedNpduNeverAnswersARequestButStillCarriesAnIAm) {
    const Octets file = countingOctets(256);
    device.SetIdentity(identityWith([&](auto& id) { id.file = file; }));
    // Another host sends, as a Forwarded-NPDU naming the device, an acknowledgement with every
    // octet inverted, 20 ms before the device's own; then a forged Error before a reset.
    device.QueueFault({sim::BacnetSimFault::Kind::ForwardedForgery, 20});
    Octets read(128);
    ASSERT_TRUE(iface->ReadBlock(kDevice, 128, 128, read.data())) << iface->lastError.get().toStdString();
    EXPECT_EQ(read, Octets(file.begin() + 128, file.end()));
    device.QueueFault({sim::BacnetSimFault::Kind::ForwardedForgery, 20});
    EXPECT_TRUE(iface->Reset(kDevice)) << iface->lastError.get().toStdString();

    // An I-Am forwarded the same way is a broadcast from elsewhere: the search hears it.
    deviceSim->SetIAmMode(sim::BacnetIAmMode::Forwarded);
    static std::vector<int> found;
    found.clear();
    ASSERT_TRUE(iface->StartSearch([](int address) { found.push_back(address); }));
    EXPECT_TRUE(serveUntil([] { return std::find(found.begin(), found.end(), kDevice) != found.end(); }));
    iface->StopSearch();
}

TEST_F(VelnorDevice, FourKiBBlockIsWrittenAndReadInPieces) {
    device.SetIdentity(identityWith([](auto& id) { id.file = Octets(4096, 0); }));
    Octets block = countingOctets(4096);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(block[i] ^ (i >> 8));
    const int chunk = iface->MaxBlockSize();
    for (int at = 0; at < 4096; at += chunk)
        ASSERT_TRUE(iface->WriteBlock(kDevice, at, block.data() + at, chunk)) << at;
    EXPECT_EQ(device.Identity().file, block);
    Octets read(4096);
    for (int at = 0; at < 4096; at += chunk)
        ASSERT_TRUE(iface->ReadBlock(kDevice, at, chunk, read.data() + at)) << at;
    EXPECT_EQ(read, block);
}

TEST_F(VelnorDevice, ResetIsAWarmStart) {
    ASSERT_TRUE(iface->Reset(kDevice)) << iface->lastError.get().toStdString();
    EXPECT_EQ(device.Reinitializations(), 1);
    EXPECT_TRUE(hexText(deviceSim->Frames().back().octets).ends_with("14 09 01"));
}

TEST_F(VelnorDevice, GetClockDropsTheHundredths) {
    platform::TDateTime clock = 0;
    ASSERT_TRUE(iface->GetClock(kDevice, &clock)) << iface->lastError.get().toStdString();
    EXPECT_EQ(clock, dateTime(2024, 12, 5, 14, 30, 15));
    EXPECT_EQ(platform::decodeTime(clock), (platform::TimeFields{14, 30, 15, 0}));
}

TEST_F(VelnorDevice, GetClockOfAnUnspecifiedOrInvalidClockFailsWithoutBlocking) {
    const struct {
        std::uint8_t date[4];
        std::uint8_t time[4];
    } cases[] = {
        {{255, 255, 255, 255}, {14, 30, 15, 50}}, {{124, 12, 5, 4}, {255, 255, 255, 255}},
        {{255, 12, 5, 4}, {14, 30, 15, 50}},  // the year alone unspecified
        {{124, 13, 5, 4}, {14, 30, 15, 50}},      {{124, 2, 30, 4}, {14, 30, 15, 50}},
        {{124, 12, 5, 4}, {24, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        device.SetIdentity(identityWith([&](auto& id) {
            std::copy(std::begin(c.date), std::end(c.date), id.date);
            std::copy(std::begin(c.time), std::end(c.time), id.time);
        }));
        platform::TDateTime clock = 12.5;
        EXPECT_FALSE(iface->GetClock(kDevice, &clock));
        EXPECT_EQ(clock, 12.5);
    }
    // The lock is free again: another thread's operation goes ahead.
    std::atomic<bool> reset{false};
    std::thread other([&] { reset = iface->Reset(kDevice); });
    other.join();
    EXPECT_TRUE(reset);
}

TEST_F(VelnorDevice, SetClockSendsTheDayOfTheWeek) {
    // Thursday 5 December 2024.
    ASSERT_TRUE(iface->SetClock(kDevice, dateTime(2024, 12, 5, 14, 30, 15)));
    ASSERT_TRUE(deviceSim->WaitForFrames(1, std::chrono::milliseconds(kLongWaitMs), [](const auto& f) {
        return hexText(f.octets).ends_with("10 06 A4 7C 0C 05 04 B4 0E 1E 0F 00");
    }));
    // Sunday 8 December 2024 is day 7.
    ASSERT_TRUE(iface->SetClock(kDevice, dateTime(2024, 12, 8, 23, 59, 59) + 0.4 / 86400));
    ASSERT_TRUE(serveUntil([&] { return device.TimeSynchronizations() == 2; }));
    const auto id = device.Identity();
    EXPECT_EQ(hexText(Octets(id.date, id.date + 4)), "7C 0C 08 07");
    EXPECT_EQ(hexText(Octets(id.time, id.time + 4)), "17 3B 3B 00");

    // A year a BACnet date cannot hold is not sent as another one.
    iface->lastError.set(QString());
    EXPECT_FALSE(iface->SetClock(kDevice, dateTime(2200, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(iface->lastError.get().isEmpty());
}

TEST_F(VelnorDevice, ADeviceBehindARouterIsFoundIdentifiedAndRead) {
    sim::BacnetSimIdentity routed = identity(77);
    routed.file = countingOctets(256);
    sim::BacnetSimDevice behind{routed};
    sim::BacnetRouterSim router({{5, {0x0A}, &behind}}, simAddress(0x7F000003));

    static std::vector<int> found;
    found.clear();
    ASSERT_TRUE(iface->StartSearch([](int address) { found.push_back(address); }));
    EXPECT_TRUE(serveUntil([] { return std::find(found.begin(), found.end(), 77) != found.end(); }));
    iface->StopSearch();

    EQUIPINFO info;
    ASSERT_TRUE(iface->ReadInfo(77, &info)) << iface->lastError.get().toStdString();
    EXPECT_EQ(info.model, u"Controlador de exemplo");
    Octets read(128);
    ASSERT_TRUE(iface->ReadBlock(77, 128, 128, read.data())) << iface->lastError.get().toStdString();
    EXPECT_EQ(read, Octets(routed.file.begin() + 128, routed.file.end()));
    // Every request went to the router, addressed to network 5, MAC 0A.
    for (const auto& frame : router.Frames()) {
        const std::string text = hexText(frame.octets);
        if (frame.fromIp == 0x7F000001 && text.starts_with("81 0A")) {
            EXPECT_NE(text.find("01 24 00 05 01 0A"), std::string::npos) << text;
        }
    }
}
