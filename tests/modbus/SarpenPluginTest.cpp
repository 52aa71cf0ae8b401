#include <gtest/gtest.h>

#include <QFile>
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include <termios.h>

#include "platform/TDateTime.h"
#include "tests/modbus/PluginDeviceChecks.h"
#include "tests/modbus/SarpenFixture.h"

// The Modbus RTU plug-in as the program sees it: the package loaded from a program folder, its
// interface object driving a simulated device through a pty.
using sarpen_test::Bytes;
using F = sim::ModbusSimFault;

using plugin_checks::controller;
using plugin_checks::dateTime;

namespace {

constexpr int kUnit = 17;

class SarpenPlugin : public SarpenFixture {
protected:
    void SetUp() override {
        SarpenFixture::SetUp();
        device.AddUnit(kUnit, controller());
    }
};

}  // namespace

TEST_F(SarpenPlugin, Exports) {
    EXPECT_EQ(package().GetInterfaceDescription(), u"Modbus RTU");
    EXPECT_EQ(package().GetInterfaceVersion(), u"1.01");
    EXPECT_EQ(package().FormatAddress(-1), u"-1");
    EXPECT_EQ(package().FormatAddress(255), u"255");
    // COM1, 19200 bit/s, no parity, one stop bit, 200 ms.
    const auto defaults = package().GetDefaultConfigs();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(sarpen_test::bytesOf(*defaults),
              (Bytes{1, 0, 0, 0, 0x00, 0x4B, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xC8, 0, 0, 0}));

    const BrInterfacePtr fresh = package().CreateInterface();
    EXPECT_FALSE(fresh->IsOpen());
    EXPECT_TRUE(fresh->lastError.get().isEmpty());
    EXPECT_EQ(fresh->MaxBlockSize(), 128);
    // Accepted as they come from the plug-in.
    EXPECT_TRUE(fresh->SetConfigs(defaults.get()));
}

TEST_F(SarpenPlugin, SettingsAndOpening) {
    const BrInterfacePtr other = package().CreateInterface();
    EXPECT_FALSE(other->Open());
    EXPECT_EQ(other->lastError.get(), u"Configurações inválidas");

    // A refused block keeps what the object had: nothing here, COM1 below.
    for (const Bytes& wrong : {Bytes{}, Bytes(16, 0), Bytes(21, 0)}) {
        other->lastError.set(QString());
        EXPECT_FALSE(other->SetConfigs(sarpen_test::record(wrong).get()));
        EXPECT_EQ(other->lastError.get(), u"Configurações inválidas");
    }
    EXPECT_FALSE(other->SetConfigs(nullptr));
    EXPECT_FALSE(other->Open());
    EXPECT_FALSE(iface->SetConfigs(sarpen_test::record(Bytes(16, 0)).get()));

    open();
    EXPECT_TRUE(iface->IsOpen());
    EXPECT_TRUE(iface->Open());
    // The port is not shared: a second network on it is refused until the first closes.
    ASSERT_TRUE(other->SetConfigs(settings().get()));
    EXPECT_FALSE(other->Open());
    EXPECT_EQ(other->lastError.get(), u"Porta COM inválida!");
    EXPECT_TRUE(iface->Close());
    EXPECT_FALSE(iface->IsOpen());
    EXPECT_TRUE(iface->Close());
    EXPECT_TRUE(other->Open());
    EXPECT_TRUE(other->Close());

    // New settings take effect at the next Open.
    QFile plain(folder().path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    folder().mapCom({{1, QString::fromStdString(line.SlavePath())}, {2, plain.fileName()}});
    struct Case {
        int comPort;
        const char16_t* text;
    };
    for (const Case& c : {Case{0, u"Porta COM inválida!"}, Case{3, u"Porta COM inválida!"},
                          Case{2, u"Erro ajustando parâmetros da porta COM"}}) {
        ASSERT_TRUE(iface->SetConfigs(settings(1000, c.comPort).get()));
        EXPECT_FALSE(iface->Open()) << c.comPort;
        EXPECT_EQ(iface->lastError.get(), c.text);
        EXPECT_FALSE(iface->IsOpen());
    }
}

// Settings from a project or interfaces.ini that the dialog could not have saved are taken as
// they are and used as the port maps them: an unknown baud rate opens at 9600, an unknown parity
// without parity, any stop bits but 1 give two, and COM17 is port 17. The block stays as it was.
TEST_F(SarpenPlugin, SettingsTheDialogDoesNotOfferAreUsedAsMapped) {
    folder().mapCom({{17, QString::fromStdString(line.SlavePath())}});
    struct Case {
        std::int32_t baud, parity, stopBits, timeoutMs;
        speed_t speed;
        bool parityCheck, twoStops;
    };
    const Case cases[] = {
        {4800, 3, 3, INT32_MAX, B9600, false, true},
        {-9600, -1, 0, 5001, B9600, false, true},
        {115200, INT32_MIN, 2, 99, B115200, false, true},
        {57600, 1, 1, -1, B57600, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.baud << " " << c.parity << " " << c.stopBits << " " << c.timeoutMs);
        const Bytes block = sarpen_test::settingsBlock({17, c.baud, c.parity, c.stopBits, c.timeoutMs});
        const auto cfg = sarpen_test::record(block);
        const BrInterfacePtr fresh = package().CreateInterface();
        ASSERT_TRUE(fresh->SetConfigs(cfg.get()));
        ASSERT_TRUE(fresh->Open()) << fresh->lastError.get().toStdString();
        termios t{};
        ASSERT_EQ(tcgetattr(line.MasterDescriptor(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parityCheck);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        // Short time-outs are not asked to hold on a busy machine.
        if (c.timeoutMs >= 1000) {
            EXPECT_TRUE(fresh->Reset(kUnit)) << fresh->lastError.get().toStdString();
        }
        EXPECT_TRUE(fresh->Close());
        EXPECT_EQ(sarpen_test::bytesOf(*cfg), block);
    }
}

TEST_F(SarpenPlugin, DeviceOperations) {
    open();
    plugin_checks::checkDeviceOperations(*iface, device, kUnit);
}

TEST_F(SarpenPlugin, RepliesOfAnotherUnitArePassedOver) {
    constexpr std::uint8_t kOther = 7;
    device.AddUnit(kOther, plugin_checks::otherController());
    const auto useTimeout = [&](int timeoutMs) {
        iface->Close();
        ASSERT_TRUE(iface->SetConfigs(settings(timeoutMs).get()));
        open();
    };
    // Far beyond the silence that ends a frame, so the two replies are two frames however late
    // the master reads the first: a master held off the processor for 200 ms on a loaded machine
    // has been seen to take both as one. Still well within the 2 s time-out of that case.
    plugin_checks::checkRepliesOfAnotherUnitArePassedOver(*iface, device, line, kUnit, kOther, useTimeout,
                                                          1000);
}

// Each failure leaves its text for the program; a failure without one, and a success, leave the
// text that was there.
TEST_F(SarpenPlugin, FailureTexts) {
    // Silence costs the whole time-out at each attempt.
    ASSERT_TRUE(iface->SetConfigs(settings(200).get()));
    open();
    std::uint8_t data[241] = {};
    using Call = std::function<bool(BrInterface&)>;
    const Call readInfo = [](BrInterface& i) {
        EQUIPINFO info;
        return i.ReadInfo(kUnit, &info);
    };
    const Call readBlock = [&](BrInterface& i) { return i.ReadBlock(kUnit, 8, 4, data); };
    const Call writeBlock = [&](BrInterface& i) { return i.WriteBlock(kUnit, 8, data, 4); };
    const Call getClock = [](BrInterface& i) {
        platform::TDateTime t = 0;
        return i.GetClock(kUnit, &t);
    };
    const Call setClock = [](BrInterface& i) { return i.SetClock(kUnit, 45000.5); };
    struct Case {
        const char* name;
        std::vector<F> faults;
        Call call;
        bool ok;
        std::size_t frames;
        const char16_t* text;
    };
    const Case cases[] = {
        {"bad CRC, then a good reply", {F::badCrc()}, readInfo, true, 2, u"Erro de CRC"},
        {"three bad CRCs", {F::badCrc(), F::badCrc(), F::badCrc()}, readInfo, false, 3, u"Erro de CRC"},
        {"three silences", {F::silence(), F::silence(), F::silence()}, readBlock, false, 3, u"anterior"},
        {"exception", {F::exception(2)}, readBlock, false, 1, u"Device exception"},
        {"read offset echo", {F::wrongEcho()}, readBlock, false, 1, u"Resposta inválida"},
        {"write offset echo", {F::wrongEcho()}, writeBlock, false, 1, u"Resposta inválida!"},
        {"register byte count", {F::wrongEcho()}, getClock, false, 1, u"Tamanho da resposta inválido"},
        {"short identification", {F::shortBy(31)}, readInfo, false, 1, u"Resposta inválida"},
        {"exception to a clock setting", {F::exception(4)}, setClock, false, 1, u"Device exception"},
        {"read beyond MaxBlockSize",
         {},
         [&](BrInterface& i) { return i.ReadBlock(kUnit, 0, 129, data); },
         false,
         0,
         u"Tamanho inválido do frame"},
        {"write beyond one frame",
         {},
         [&](BrInterface& i) { return i.WriteBlock(kUnit, 0, data, 241); },
         false,
         0,
         u"Tamanho inválido do frame"},
        {"negative write",
         {},
         [&](BrInterface& i) { return i.WriteBlock(kUnit, 0, data, -1); },
         false,
         0,
         u"Tamanho inválido do frame"},
        {"success", {}, writeBlock, true, 1, u"anterior"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : c.faults)
            device.QueueFault(f);
        iface->lastError.set(QStringLiteral("anterior"));
        EXPECT_EQ(c.call(*iface), c.ok);
        EXPECT_EQ(iface->lastError.get(), c.text);
        EXPECT_EQ(takeFrameCount(c.frames), c.frames);
    }
}

TEST_F(SarpenPlugin, RegisterReplySizes) {
    open();
    plugin_checks::checkRegisterReplySizes(*iface, device, line, kUnit, u"Tamanho da resposta inválido");
}

TEST_F(SarpenPlugin, RefusalsDoNotWaitForTheLine) {
    // Three attempts of 5 s and more: the held request outlasts the checks by far.
    ASSERT_TRUE(iface->SetConfigs(settings(5000).get()));
    open();
    plugin_checks::checkRefusalsDoNotWaitForTheLine(*iface, device, line, kUnit);
}

TEST_F(SarpenPlugin, LineThatGoesAwayIsATimeout) {
    open();
    device.QueueFault(F::hangUp());
    EXPECT_FALSE(iface->Reset(kUnit));
    EXPECT_EQ(iface->lastError.get(), u"Timeout");
    EXPECT_TRUE(iface->Close());
}

// Only 1..255 reaches the line: -1 would be unit 255, 256 the broadcast unit 0, and a block
// written there would reach other devices.
TEST_F(SarpenPlugin, Addresses) {
    device.AddUnit(1, controller());
    device.AddUnit(255, controller());
    open();
    std::uint8_t data[8] = {};
    const auto operations = plugin_checks::deviceOperations(data);
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        for (int address : {1, 255}) {
            EXPECT_TRUE(op.call(*iface, address)) << address;
            const auto frames = line.Frames();
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0][0], address);
            line.ClearFrames();
        }
        for (int address : {0, 256, -1}) {
            iface->lastError.set(QString());
            EXPECT_FALSE(op.call(*iface, address)) << address;
            EXPECT_EQ(iface->lastError.get(), op.badAddress) << address;
            EXPECT_EQ(takeFrameCount(0u), 0u) << address;
        }
    }
}

TEST_F(SarpenPlugin, ClockRegistersThatFormNoDateRaiseAcrossTheBoundary) {
    open();
    device.UpdateUnit(kUnit, [](sim::ModbusSimUnit& u) { u.clock = {1, 13, 2024, 0, 0, 0}; });
    platform::TDateTime clock = 123.0;
    // The program catches what a plug-in raises as std::exception: the type is the plug-in's.
    try {
        iface->GetClock(kUnit, &clock);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Argumento inválido para codificar data");
    }
    EXPECT_EQ(clock, 123.0);
    // The device lock went with it.
    EXPECT_TRUE(iface->Reset(kUnit));
}

TEST_F(SarpenPlugin, AClosedObjectSendsNothing) {
    EQUIPINFO info;
    EXPECT_FALSE(iface->ReadInfo(kUnit, &info));
    open();
    EXPECT_TRUE(iface->ReadInfo(kUnit, &info));
    EXPECT_TRUE(iface->Close());
    iface->lastError.set(QStringLiteral("anterior"));
    EXPECT_FALSE(iface->ReadInfo(kUnit, &info));
    EXPECT_FALSE(iface->Reset(kUnit));
    EXPECT_EQ(iface->lastError.get(), u"anterior");
    EXPECT_EQ(takeFrameCount(1u), 1u);
}

TEST_F(SarpenPlugin, ReleaseClosesAnOpenPort) {
    open();
    iface.reset();
    const BrInterfacePtr other = package().CreateInterface();
    ASSERT_TRUE(other->SetConfigs(settings().get()));
    EXPECT_TRUE(other->Open()) << other->lastError.get().toStdString();
}
