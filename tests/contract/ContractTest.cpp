/*
 * Drives the plug-in contract through PluginPackage against fake modules, whose devices, injected
 * failures, holds and call log live in the process-wide fake::Control. Tests load a package,
 * create interface objects, and check which settings are accepted, how open and close behave, how
 * device operations reach the module, and how errors surface: through lastError or as thrown
 * exceptions. The Contract fixture clears the Control singleton before and after each test, so
 * state from one test cannot leak into the next.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/Errors.h"
#include "plugins/contract/PluginPackage.h"
#include "tests/contract/fake/FakeConfig.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"

namespace {

// Returns the message of a platform::Error thrown by fn, or an empty string when fn returns
// normally. Any other exception type propagates to the test.
QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const platform::Error& e) {
        return e.message();
    }
    return {};
}

// Builds a record of size octets, each set to fill, so a test can offer a block whose size differs
// from the plug-in's. size must not be negative, because it is cast to size_t for memset.
std::unique_ptr<InterfaceConfigs> recordOf(std::int32_t size, std::uint8_t fill) {
    auto block = InterfaceConfigs::NewBlock(size);
    std::memset(block.get(), fill, static_cast<std::size_t>(size));
    return std::make_unique<InterfaceConfigs>(std::move(block), size);
}

// Octet i of the block holds i truncated to 8 bits. So in a 300-octet block, octet 256 holds 0 and
// octet 299 holds 43, which is what the ReadBlock checks below rely on.
fake::Device deviceWithBlock(std::size_t size) {
    fake::Device d;
    d.info.equipId = 0x01020304;
    d.info.dataVersion = 7;
    d.info.model = QStringLiteral("Controlador Ω");
    d.info.firmware = QStringLiteral("2.10");
    d.info.location = QStringLiteral("Sala de máquinas");
    d.info.extra = 99;
    for (std::size_t i = 0; i < size; ++i)
        d.block.push_back(static_cast<std::uint8_t>(i));
    return d;
}

class Contract : public testing::Test {
protected:
    void SetUp() override { fake::Control::instance().clear(); }
    void TearDown() override { fake::Control::instance().clear(); }

    // This is the same singleton the fake module reports into, so setDevice, fail and hold here
    // decide what the plug-in's calls see.
    fake::Control& control = fake::Control::instance();
    PluginPackage package{fake::modulePath(fake::kComplete)};
};

}  // namespace

// A missing ShowConfigDialog makes the constructor throw, with a message naming both the function
// and the file. A missing file gives a read error naming the file.
TEST(PluginPackageLoad, MissingExportsAreReportedByName) {
    EXPECT_EQ(errorOf([] { PluginPackage p(fake::modulePath(fake::kNoConfigDialog)); }),
              QStringLiteral("Função ShowConfigDialog não encontrada em 'FakeNoConfigDialog.bpl'"));

    // Only three exports are required at load; the others are reported when used.
    PluginPackage noDescription(fake::modulePath(fake::kNoDescription));
    // GetInterfaceDescription is missing from this module, yet loading succeeded; the error
    // appears only when the function is called, while FormatAddress still works.
    EXPECT_EQ(errorOf([&] { noDescription.GetInterfaceDescription(); }),
              QStringLiteral("Função GetInterfaceDescription não encontrada em 'FakeNoDescription.bpl'"));
    EXPECT_EQ(noDescription.FormatAddress(12), QStringLiteral("12"));

    EXPECT_EQ(errorOf([] { PluginPackage p(fake::modulePath("Ausente.bpl")); }),
              QStringLiteral("Erro ao ler arquivo 'Ausente.bpl'"));
}

TEST_F(Contract, PackageTexts) {
    // Only the file part of the path is kept, not the folder.
    EXPECT_EQ(package.FileName(), QStringLiteral("FakeInterface.bpl"));
    // Narrow texts are in the ANSI code page, not UTF-8.
    EXPECT_EQ(package.GetInterfaceDescription(), QStringLiteral("Simulação"));
    EXPECT_EQ(package.GetInterfaceVersion(), QStringLiteral("0.01"));
}

TEST_F(Contract, FormatAddressReusesOneBuffer) {
    const platform::Library library(fake::modulePath(fake::kComplete));
    // The export is called directly, bypassing PluginPackage, to see the raw pointer it returns.
    const auto format = library.function<contract::FormatAddressFn>(contract::kFormatAddress);
    ASSERT_NE(format, nullptr);
    const char* first = format(-1);
    EXPECT_STREQ(first, "-1");
    const char* second = format(4194303);
    // Both calls return the same buffer, so the text first points to is overwritten: after
    // format(4194303) it reads "4194303". A caller must copy the text before the next call.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "4194303");
    // INT_MIN, whose magnitude has no positive int counterpart, still formats with its sign.
    EXPECT_STREQ(format(INT_MIN), "-2147483648");
    EXPECT_EQ(package.FormatAddress(-1), QStringLiteral("-1"));
}

TEST_F(Contract, DefaultRecordCrossesTheBoundary) {
    // Made by the plug-in, replaced and released by the program: one allocator on both sides.
    std::unique_ptr<InterfaceConfigs> cfg = package.GetDefaultConfigs();
    ASSERT_NE(cfg, nullptr);
    ASSERT_EQ(cfg->GetSize(), fake::kConfigSize);
    const fake::FakeSettings s = fake::decodeSettings(cfg->Bytes());
    EXPECT_EQ(s.value, fake::kDefaultValue);
    EXPECT_EQ(s.port, fake::kDefaultPort);
    // Set swaps in a block allocated by the program, and the size follows the new block.
    cfg->Set(InterfaceConfigs::NewBlock(3), 3);
    EXPECT_EQ(cfg->GetSize(), 3);
    // Free leaves the record empty: null data and size 0.
    cfg->Free();
    EXPECT_EQ(cfg->GetData(), nullptr);
    EXPECT_EQ(cfg->GetSize(), 0);
}

TEST_F(Contract, NewObjectIsClosedAndNeedsSettings) {
    BrInterfacePtr iface = package.CreateInterface();
    ASSERT_NE(iface, nullptr);
    // liveInterfaces counts objects the module created and has not yet released; reset below
    // brings it back to 0.
    EXPECT_EQ(control.liveInterfaces(), 1);
    EXPECT_FALSE(iface->IsOpen());
    EXPECT_TRUE(iface->lastError.get().isEmpty());
    EXPECT_EQ(iface->MaxBlockSize(), 128);
    // Without SetConfigs, Open fails, records the invalid-settings text and leaves the object
    // closed.
    EXPECT_FALSE(iface->Open());
    EXPECT_EQ(iface->lastError.get(), fake::invalidSettingsText());
    EXPECT_FALSE(iface->IsOpen());
    iface.reset();
    EXPECT_EQ(control.liveInterfaces(), 0);
}

TEST_F(Contract, RefusedSettingsKeepThePreviousCopy) {
    BrInterfacePtr iface = package.CreateInterface();
    auto good = package.GetDefaultConfigs();
    // Only the first 8 octets are written, holding value 42 and port 502.
    fake::encodeSettings({42, 502}, std::span(good->GetData(), 8));
    ASSERT_TRUE(iface->SetConfigs(good.get()));

    InterfaceConfigs empty;
    auto otherSize = recordOf(20, 0xAA);
    // An empty record, a 20-octet record and null are each refused. lastError is cleared on every
    // pass, so each check sees the error from its own call.
    for (InterfaceConfigs* bad : {&empty, otherSize.get(), static_cast<InterfaceConfigs*>(nullptr)}) {
        iface->lastError.set({});
        EXPECT_FALSE(iface->SetConfigs(bad));
        EXPECT_EQ(iface->lastError.get(), fake::invalidSettingsText());
    }
    // Still configured, with the block accepted first.
    ASSERT_TRUE(iface->Open());
    // The first 8 octets of what the module received at Open decode to 42 and 502, which are the
    // values of the first accepted block.
    const QByteArray used = control.lastOpenSettings();
    const fake::FakeSettings s =
        fake::decodeSettings(std::span(reinterpret_cast<const std::uint8_t*>(used.constData()), 8));
    EXPECT_EQ(s.value, 42);
    EXPECT_EQ(s.port, 502);
    // The record stays the caller's.
    good.reset();
    EXPECT_TRUE(iface->IsOpen());
    iface->Close();
}

TEST_F(Contract, OpenTwiceOpensOnceAndSuccessKeepsTheLastError) {
    BrInterfacePtr iface = package.CreateInterface();
    // This sets lastError, and nothing later in the test clears it.
    EXPECT_FALSE(iface->SetConfigs(nullptr));
    ASSERT_TRUE(iface->SetConfigs(package.GetDefaultConfigs().get()));
    ASSERT_TRUE(iface->Open());
    // The second Open returns true without reaching the module, as the Open count of 1 shows.
    ASSERT_TRUE(iface->Open());
    EXPECT_TRUE(iface->IsOpen());
    int opens = 0;
    for (const fake::Call& c : control.calls())
        opens += c.op == fake::Op::Open;
    EXPECT_EQ(opens, 1);
    // A successful SetConfigs and Open leave the earlier error text in place.
    EXPECT_EQ(iface->lastError.get(), fake::invalidSettingsText());
    EXPECT_TRUE(iface->Close());
    EXPECT_FALSE(iface->IsOpen());
    // Closing an interface that is already closed still reports success.
    EXPECT_TRUE(iface->Close());
}

TEST_F(Contract, DeviceOperationsThroughTheModule) {
    control.setDevice(5, deviceWithBlock(300));
    BrInterfacePtr iface = package.CreateInterface();
    ASSERT_TRUE(iface->SetConfigs(package.GetDefaultConfigs().get()));

    EQUIPINFO info;
    // Before Open, every operation fails with the closed-interface text.
    EXPECT_FALSE(iface->ReadInfo(5, &info));
    EXPECT_EQ(iface->lastError.get(), QStringLiteral("Interface fechada"));
    ASSERT_TRUE(iface->Open());

    ASSERT_TRUE(iface->ReadInfo(5, &info));
    EXPECT_EQ(info.equipId, 0x01020304u);
    EXPECT_EQ(info.dataVersion, 7);
    EXPECT_EQ(info.model, QStringLiteral("Controlador Ω"));
    EXPECT_EQ(info.location, QStringLiteral("Sala de máquinas"));
    EXPECT_EQ(info.extra, 99u);
    // No device is set at address 6.
    EXPECT_FALSE(iface->ReadInfo(6, &info));
    EXPECT_EQ(iface->lastError.get(), QStringLiteral("Sem resposta"));

    std::uint8_t chunk[128] = {};
    // Offset 256 plus 44 octets ends exactly at the 300-octet end of the block.
    ASSERT_TRUE(iface->ReadBlock(5, 256, 44, chunk));
    EXPECT_EQ(chunk[0], 0);  // octet 256 of the block
    EXPECT_EQ(chunk[43], 43);
    // Offset 257 plus 44 octets runs one octet past the end, and 129 octets exceeds MaxBlockSize
    // (128); both are refused.
    EXPECT_FALSE(iface->ReadBlock(5, 257, 44, chunk));
    EXPECT_FALSE(iface->ReadBlock(5, 0, 129, chunk));

    const std::uint8_t data[] = {0xDE, 0xAD};
    ASSERT_TRUE(iface->WriteBlock(5, 10, data, 2));
    EXPECT_EQ(control.device(5)->block[10], 0xDE);
    EXPECT_EQ(control.device(5)->block[11], 0xAD);

    // Exactly one Reset fails, with this text. The next one reaches the device, so resets counts
    // only that one.
    control.fail(fake::Op::Reset, QStringLiteral("Device exception"), 1);
    EXPECT_FALSE(iface->Reset(5));
    EXPECT_EQ(iface->lastError.get(), QStringLiteral("Device exception"));
    EXPECT_TRUE(iface->Reset(5));
    EXPECT_EQ(control.device(5)->resets, 1);
    iface->Close();
}

TEST_F(Contract, AnInvalidDeviceClockRaisesOutsideTheLock) {
    fake::Device d = deviceWithBlock(4);
    // Month 13 cannot be converted to a date-time.
    d.clock = {2023, 13, 1, 0, 0, 0};
    control.setDevice(1, d);
    BrInterfacePtr iface = package.CreateInterface();
    ASSERT_TRUE(iface->SetConfigs(package.GetDefaultConfigs().get()));
    ASSERT_TRUE(iface->Open());
    platform::TDateTime value = -1;
    // The program catches std::exception here; the type is the platform's conversion error.
    EXPECT_THROW(iface->GetClock(1, &value), platform::ConvertError);
    // ConvertError is also a std::runtime_error, so a handler for std::exception catches it. value
    // is left at -1 on the throw.
    EXPECT_THROW(iface->GetClock(1, &value), std::runtime_error);
    EXPECT_EQ(value, -1);

    // The lock was released: another thread's operation goes through.
    bool set = false;
    // If the throw had left the device lock held, this thread would block and join would never
    // return. The whole part 45351 counts days, and the .5 is half a day, so hour 12.
    std::thread other([&] { set = iface->SetClock(1, 45351.5); });  // 2024-02-29 12:00
    other.join();
    EXPECT_TRUE(set);
    EXPECT_EQ(control.device(1)->clock, (contract::ClockFields{2024, 2, 29, 12, 0, 0}));
    ASSERT_TRUE(iface->GetClock(1, &value));
    EXPECT_EQ(value, 45351.5);
    iface->Close();
}

TEST_F(Contract, TheGateHoldsAnOperationInsideTheDeviceLock) {
    control.setDevice(2, deviceWithBlock(16));
    BrInterfacePtr iface = package.CreateInterface();
    ASSERT_TRUE(iface->SetConfigs(package.GetDefaultConfigs().get()));
    ASSERT_TRUE(iface->Open());
    // The fake module stops inside ReadBlock until release(), and waitHeld confirms the reader has
    // got that far.
    control.hold(fake::Op::ReadBlock);
    std::uint8_t buffer[4] = {};
    std::thread reader([&] { iface->ReadBlock(2, 0, 4, buffer); });
    ASSERT_TRUE(control.waitHeld(std::chrono::minutes(1)));
    EQUIPINFO info;
    std::thread identifier([&] { iface->ReadInfo(2, &info); });
    // Held inside the lock: the identification cannot start until the read is let go.
    control.release();
    reader.join();
    identifier.join();
    const auto calls = control.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].op, fake::Op::ReadBlock);
    EXPECT_EQ(calls.back().op, fake::Op::ReadInfo);
    // ReadInfo ran on the thread that called it, not on the GUI thread.
    EXPECT_FALSE(calls.back().guiThread);
    EXPECT_FALSE(control.isHeld());
    iface->Close();
}
