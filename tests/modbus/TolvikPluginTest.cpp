#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/HandOver.h"
#include "platform/TDateTime.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "plugins/modbus/TolvikConfig.h"
#include "tests/modbus/PluginDeviceChecks.h"
#include "tests/sim/ModbusTcpSim.h"
#include "tests/support/InterruptingSignal.h"
#include "tests/support/QtTestApp.h"

#ifndef RURI_PLUGIN_DIR
#error "RURI_PLUGIN_DIR names the folder where the build puts the plug-in packages"
#endif

// The Modbus/TCP gateway plug-in as the program sees it: the package loaded from the build's
// program folder, its interface object driving simulated devices behind a simulated gateway on
// loopback.
using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<Bytes>;
using F = sim::ModbusSimFault;
using namespace std::chrono_literals;

using plugin_checks::controller;
using plugin_checks::dateTime;

namespace {

constexpr int kUnit = 17;

const PluginPackage& package() {
    // Loaded once per process, as the program does; a loaded package is never unmapped.
    static const PluginPackage loaded(QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl"));
    return loaded;
}

std::unique_ptr<InterfaceConfigs> record(const Bytes& block) {
    const auto size = static_cast<std::int32_t>(block.size());
    auto data = InterfaceConfigs::NewBlock(size);
    if (!block.empty()) std::memcpy(data.get(), block.data(), block.size());
    return std::make_unique<InterfaceConfigs>(std::move(data), size);
}

std::unique_ptr<InterfaceConfigs> settings(std::uint16_t port, bool keep, int timeoutMs = 1000,
                                           std::uint32_t gateway = sim::ModbusTcpSim::kAddress) {
    modbus::TolvikConfig config;
    config.gatewayIp = gateway;
    config.tcpPort = port;
    config.keepConnection = keep ? 1 : 0;
    config.timeoutMs = timeoutMs;
    const auto bytes = config.toBytes();
    return record(Bytes(bytes.begin(), bytes.end()));
}

bool identify(BrInterface& iface, int address = kUnit) {
    EQUIPINFO info;
    return iface.ReadInfo(address, &info);
}

// A listening socket on 127.0.0.1 that accepts and never answers: a gateway whose devices are
// all silent, whose connections the test can watch end.
class SilentGateway {
public:
    SilentGateway() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size), 0);
        port_ = ntohs(at.sin_port);
    }
    ~SilentGateway() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    SilentGateway(const SilentGateway&) = delete;
    SilentGateway& operator=(const SilentGateway&) = delete;

    std::uint16_t Port() const { return port_; }

    // Takes the next connection; false when none comes within limit.
    bool Accept(std::chrono::milliseconds limit) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }

    bool PendingConnection() const {
        pollfd p{listener_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

    // Reads what the accepted connection carries until `octets` have come (true) or the peer
    // closes it (false); throws nothing away.
    bool ReadUntil(std::size_t octets, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (received_.size() < octets) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{peer_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
            std::uint8_t buf[512];
            const ssize_t k = ::recv(peer_, buf, sizeof buf, 0);
            if (k <= 0) {
                ended_ = true;
                return false;
            }
            received_.insert(received_.end(), buf, buf + k);
        }
        return true;
    }

    // Whether the peer closed the connection within limit (reading on to the end).
    bool Ended(std::chrono::milliseconds limit) {
        ReadUntil(SIZE_MAX, limit);
        return ended_;
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
    Bytes received_;
    bool ended_ = false;
};

// The search callback is a plain function: the tests reach what it saw through this.
std::vector<int> reported;

void onFound(int address) {
    reported.push_back(address);
}

// Serves hand-overs to the GUI thread until done() or until limit has passed; returns done().
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    platform::waitServing([&] { return done() || std::chrono::steady_clock::now() >= end; });
    return done();
}

class TolvikPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        reported.clear();
        device.AddUnit(kUnit, controller());
    }

    void open(bool keep, int timeoutMs = 1000) {
        ASSERT_TRUE(iface->SetConfigs(settings(gateway.Port(), keep, timeoutMs).get()));
        ASSERT_TRUE(iface->Open());
        ASSERT_TRUE(iface->lastError.get().isEmpty()) << iface->lastError.get().toStdString();
    }

    // Request frames the gateway received since the last call, once at least `expected` are in: on
    // a busy machine the gateway's thread may log a request after the call that sent it gave up.
    Frames takeFrames(std::size_t expected = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gateway.Frames().size() < expected && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto frames = gateway.Frames();
        gateway.ClearFrames();
        return frames;
    }

    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    sim::ModbusTcpSim gateway{device};
    // Released before the gateway goes away.
    BrInterfacePtr iface = package().CreateInterface();
};

}  // namespace

TEST_F(TolvikPlugin, ExportsAndSettings) {
    EXPECT_EQ(package().GetInterfaceDescription(), u"Modbus/TCP Gateway");
    EXPECT_EQ(package().GetInterfaceVersion(), u"1.01");
    EXPECT_EQ(package().FormatAddress(-1), u"-1");
    EXPECT_EQ(package().FormatAddress(255), u"255");
    // 3000 ms, port 5000, gateway 0.0.0.0, a connection per exchange.
    const auto defaults = package().GetDefaultConfigs();
    ASSERT_NE(defaults, nullptr);
    const auto block = defaults->Bytes();
    EXPECT_EQ(Bytes(block.begin(), block.end()),
              (Bytes{0xB8, 0x0B, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    EXPECT_FALSE(iface->IsOpen());
    EXPECT_TRUE(iface->lastError.get().isEmpty());
    EXPECT_EQ(iface->MaxBlockSize(), 128);
    EXPECT_FALSE(iface->Open());
    EXPECT_EQ(iface->lastError.get(), u"Configurações inválidas");
    for (const Bytes& wrong : {Bytes{}, Bytes(15, 0), Bytes(20, 0)}) {
        iface->lastError.set(QString());
        EXPECT_FALSE(iface->SetConfigs(record(wrong).get())) << wrong.size();
        EXPECT_EQ(iface->lastError.get(), u"Configurações inválidas");
    }
    EXPECT_FALSE(iface->Open());

    // The defaults name no gateway: Open succeeds, and every request fails without sending.
    iface->lastError.set(QString());
    ASSERT_TRUE(iface->SetConfigs(defaults.get()));
    EXPECT_TRUE(iface->Open());
    EXPECT_TRUE(iface->IsOpen());
    EXPECT_TRUE(iface->lastError.get().isEmpty());
    EXPECT_FALSE(identify(*iface));
    EXPECT_EQ(iface->lastError.get(), u"Timeout conexão");
    EXPECT_TRUE(iface->Close());
    EXPECT_FALSE(iface->IsOpen());
    EXPECT_EQ(gateway.Accepts(), 0);
}

// The dialogs as the program shows them, offscreen; their controls have tests of their own.
TEST_F(TolvikPlugin, DialogsThroughTheExports) {
    QWidget owner;
    struct Shown {
        QString title;
        std::vector<int> ip;
        int port = -1, timeout = -1;
        bool keep = true;
    } shown;
    // Found by name and Qt's own types: the plug-in's widget classes are its own.
    const auto settingsForm = [&shown](const char* button) {
        return [&shown, button](QWidget* dialog) {
            auto* ip = dialog->findChild<QWidget*>(QStringLiteral("edtIP"));
            auto* port = dialog->findChild<QSpinBox*>(QStringLiteral("edtPorta"));
            auto* timeout = dialog->findChild<QSpinBox*>(QStringLiteral("edtTimeout"));
            auto* keep = dialog->findChild<QCheckBox*>(QStringLiteral("chkManterConexao"));
            ASSERT_TRUE(ip && port && timeout && keep);
            shown = {dialog->windowTitle(), {}, port->value(), timeout->value(), keep->isChecked()};
            for (const auto* field : ip->findChildren<QSpinBox*>())
                shown.ip.push_back(field->value());
            dialog->findChild<QPushButton*>(QLatin1String(button))->click();
        };
    };
    // A block of another size shows the defaults; Cancel leaves it, Salvar replaces it.
    const auto cfg = record(Bytes(20, 0x5A));
    {
        ModalDriver driver(settingsForm("btnCancelar"));
        EXPECT_FALSE(package().ShowConfigDialog(&owner, cfg.get()));
    }
    EXPECT_EQ(shown.title, u"Interface Modbus TCP Gateway");
    EXPECT_EQ(shown.ip, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(shown.port, 5000);
    EXPECT_EQ(shown.timeout, 3000);
    EXPECT_FALSE(shown.keep);
    EXPECT_EQ(Bytes(cfg->Bytes().begin(), cfg->Bytes().end()), Bytes(20, 0x5A));
    {
        ModalDriver driver(settingsForm("btnSalvar"));
        EXPECT_TRUE(package().ShowConfigDialog(&owner, cfg.get()));
    }
    const auto defaults = package().GetDefaultConfigs();
    EXPECT_EQ(Bytes(cfg->Bytes().begin(), cfg->Bytes().end()),
              Bytes(defaults->Bytes().begin(), defaults->Bytes().end()));

    for (const char* button : {"btnCancelar", "btnSalvar"}) {
        int address = 7;
        int shownAddress = 0;
        {
            ModalDriver driver([&](QWidget* dialog) {
                auto* edit = dialog->findChild<QSpinBox*>(QStringLiteral("edtEndereco"));
                ASSERT_NE(edit, nullptr);
                shownAddress = edit->value();
                edit->setValue(200);
                dialog->findChild<QPushButton*>(QLatin1String(button))->click();
            });
            EXPECT_EQ(package().ShowAddressDialog(&owner, &address), button[3] == 'S') << button;
        }
        EXPECT_EQ(shownAddress, 7);
        EXPECT_EQ(address, button[3] == 'S' ? 200 : 7) << button;
    }
}

// Settings from a project or interfaces.ini that the dialog could not have saved are taken as they
// are and kept byte for byte: any time-out (the wait itself is bounded by the line), and any
// connection mode but 0 keeps the connection.
TEST_F(TolvikPlugin, SettingsTheDialogDoesNotOfferAreTaken) {
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
        bool kept;
        bool talks = true;  // time-outs below 1 s are not asked to hold on a busy machine
    } cases[] = {
        {"time-out 99 ms", [](Bytes& b) { b[0] = 99, b[1] = 0; }, false, false},
        {"time-out 30001 ms", [](Bytes& b) { b[0] = 0x31, b[1] = 0x75; }, false},
        {"time-out 0", [](Bytes& b) { b[0] = b[1] = 0; }, false, false},
        {"time-out -1", [](Bytes& b) { std::fill(b.begin(), b.begin() + 4, 0xFF); }, false, false},
        {"time-out 2147483647 ms", [](Bytes& b) { b[0] = b[1] = b[2] = 0xFF, b[3] = 0x7F; }, false},
        {"time-out 65536 + 3000 ms", [](Bytes& b) { b[2] = 1; }, false},
        {"connection kept", [](Bytes& b) { b[12] = 1; }, true},
        {"connection mode 2", [](Bytes& b) { b[12] = 2; }, true},
        {"connection mode 255", [](Bytes& b) { b[12] = 0xFF; }, true},
        // Nothing reads them.
        {"reserved octets", [](Bytes& b) { b[6] = b[7] = b[13] = b[14] = b[15] = 0xA5; }, false},
    };
    const auto good = settings(gateway.Port(), false, 3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block(good->Bytes().begin(), good->Bytes().end());
        c.change(block);
        const auto cfg = record(block);
        const BrInterfacePtr fresh = package().CreateInterface();
        ASSERT_TRUE(fresh->SetConfigs(cfg.get()));
        const int acceptsBefore = gateway.Accepts();
        ASSERT_TRUE(fresh->Open());
        EXPECT_TRUE(fresh->lastError.get().isEmpty()) << fresh->lastError.get().toStdString();
        if (c.talks) {
            EXPECT_TRUE(identify(*fresh));
            EXPECT_TRUE(identify(*fresh));
            EXPECT_EQ(gateway.Accepts() - acceptsBefore, c.kept ? 1 : 2);
        }
        EXPECT_TRUE(fresh->Close());
        EXPECT_EQ(Bytes(cfg->Bytes().begin(), cfg->Bytes().end()), block);
    }
    // The ports and addresses the dialog can type are taken as well.
    for (const auto& taken : {settings(0, false), settings(65535, true), settings(1, false, 100, 0),
                              settings(1, false, 100, 0xFFFFFFFF)}) {
        const BrInterfacePtr fresh = package().CreateInterface();
        EXPECT_TRUE(fresh->SetConfigs(taken.get()));
    }
}

TEST_F(TolvikPlugin, KeptGatewayThatCannotBeReachedStillOpens) {
    std::uint16_t port = 0;
    {
        // Taken, then let go: nothing listens there until the gateway below comes up.
        SilentGateway gone;
        port = gone.Port();
    }
    ASSERT_TRUE(iface->SetConfigs(settings(port, true).get()));
    EXPECT_TRUE(iface->Open());
    EXPECT_TRUE(iface->IsOpen());
    EXPECT_EQ(iface->lastError.get(), u"Timeout conexão");
    iface->lastError.set(QString());
    EXPECT_FALSE(identify(*iface));
    EXPECT_EQ(iface->lastError.get(), u"Timeout conexão");

    // Every request tries again.
    sim::ModbusTcpSim later(device, port);
    EXPECT_TRUE(identify(*iface)) << iface->lastError.get().toStdString();
    EXPECT_EQ(later.Accepts(), 1);
}

TEST_F(TolvikPlugin, DeviceOperations) {
    open(true);
    plugin_checks::checkDeviceOperations(*iface, device, kUnit);
    // All of it on the one kept connection.
    EXPECT_EQ(gateway.Accepts(), 1);

    // Registers that form no date raise out of this module as the program catches them, and the
    // value asked for is left alone.
    platform::TDateTime clock = 123.0;
    device.UpdateUnit(kUnit, [](sim::ModbusSimUnit& u) { u.clock = {1, 13, 2024, 0, 0, 0}; });
    try {
        iface->GetClock(kUnit, &clock);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Argumento inválido para codificar data");
    }
    EXPECT_EQ(clock, 123.0);
    EXPECT_TRUE(iface->Reset(kUnit));  // the device lock went with it
}

TEST_F(TolvikPlugin, RepliesOfAnotherUnitArePassedOver) {
    constexpr std::uint8_t kOther = 7;
    device.AddUnit(kOther, plugin_checks::otherController());
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "connection kept" : "a connection per exchange");
        const auto useTimeout = [&](int timeoutMs) {
            iface->Close();
            iface->lastError.set(QString());
            open(keep, timeoutMs);
        };
        // The stream keeps the two replies apart: the right one follows at once.
        plugin_checks::checkRepliesOfAnotherUnitArePassedOver(*iface, device, gateway, kUnit, kOther,
                                                              useTimeout, 0);
    }
}

// Each failure leaves its text; a failure without one, and a success, leave the text there.
TEST_F(TolvikPlugin, FailureTexts) {
    open(true, 200);
    std::uint8_t data[241] = {};
    using Call = std::function<bool(BrInterface&)>;
    const Call readInfo = [](BrInterface& i) { return identify(i); };
    const Call readBlock = [&](BrInterface& i) { return i.ReadBlock(kUnit, 8, 4, data); };
    const Call writeBlock = [&](BrInterface& i) { return i.WriteBlock(kUnit, 8, data, 4); };
    const Call getClock = [](BrInterface& i) {
        platform::TDateTime t = 0;
        return i.GetClock(kUnit, &t);
    };
    struct Case {
        const char* name;
        std::vector<F> faults;
        std::optional<sim::ModbusTcpFault> gatewayFault;
        Call call;
        bool ok;
        std::size_t frames;
        const char16_t* text;
    };
    const Case cases[] = {
        {"three silences", {F::silence(), F::silence(), F::silence()}, {}, readBlock, false, 3, u"anterior"},
        {"late reply first", {}, sim::ModbusTcpFault::StaleReplyFirst, readInfo, true, 1, u"anterior"},
        {"exception", {F::exception(2)}, {}, readBlock, false, 1, u"Device exception"},
        {"write offset echo", {F::wrongEcho()}, {}, writeBlock, false, 1, u"Resposta inválida"},
        {"register byte count", {F::wrongEcho()}, {}, getClock, false, 1, u"Resposta com tamanho inválido"},
        {"short identification", {F::shortBy(31)}, {}, readInfo, false, 1, u"Resposta inválida"},
        {"read beyond MaxBlockSize",
         {},
         {},
         [&](BrInterface& i) { return i.ReadBlock(kUnit, 0, 129, data); },
         false,
         0,
         u"Tamanho inválido do frame"},
        {"write beyond one frame",
         {},
         {},
         [&](BrInterface& i) { return i.WriteBlock(kUnit, 0, data, 241); },
         false,
         0,
         u"Tamanho inválido do frame"},
        {"success", {}, {}, writeBlock, true, 1, u"anterior"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : c.faults)
            device.QueueFault(f);
        if (c.gatewayFault) gateway.QueueFault(*c.gatewayFault);
        iface->lastError.set(QStringLiteral("anterior"));
        EXPECT_EQ(c.call(*iface), c.ok);
        EXPECT_EQ(iface->lastError.get(), c.text);
        EXPECT_EQ(takeFrames(c.frames).size(), c.frames);
    }
}

TEST_F(TolvikPlugin, RegisterReplySizes) {
    open(true);
    plugin_checks::checkRegisterReplySizes(*iface, device, gateway, kUnit, u"Resposta com tamanho inválido");
}

TEST_F(TolvikPlugin, RefusalsDoNotWaitForTheLine) {
    // Three attempts of 10 s: the held request outlasts the checks by far.
    open(true, 10000);
    plugin_checks::checkRefusalsDoNotWaitForTheLine(*iface, device, gateway, kUnit);
}

// A gateway that streams replies to other exchanges without pause holds neither StopSearch nor
// Close beyond the exchange in progress, whose attempts each end with their time-out.
TEST_F(TolvikPlugin, GatewayStreamingStaleRepliesHoldsNeitherStopNorClose) {
    gateway.StreamStaleReplies(30s);
    open(false, 300);
    ASSERT_TRUE(iface->StartSearch(onFound));
    ASSERT_TRUE(gateway.WaitForFrames(1, 10s));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(iface->StopSearch());
    // Bounded, not timed: one probe of 300 ms against a stream of 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(reported.empty());

    // Another thread's request, three attempts long, and a close that comes during it.
    gateway.ClearFrames();
    // Declared before the thread that writes it.
    bool answered = true;
    std::thread request([&] { answered = identify(*iface); });
    EXPECT_TRUE(gateway.WaitForFrames(1, 10s));
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(iface->Close());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    request.join();
    EXPECT_FALSE(answered);
}

// However long the time-out, an attempt without a reply ends with it, and the request's next
// attempt is answered: a silent device, a gateway that stalls inside a reply's header (the
// pieces that come do not move the end), and signals that interrupt the wait. A long socket
// time-out would end up to an eighth late, by an amount set by when the wait began, so each case
// runs on four lines started a quarter of that step (2 s at 20 s) apart, in parallel: one line
// could be lucky, not four.
TEST(TolvikPluginLongWaits, EachAttemptEndsWithItsTimeOut) {
    constexpr auto kTimeOut = 20000ms;
    // Generous against load, and short of what the kernel adds to a socket wait this long.
    constexpr auto kSlack = 500ms;
    enum class Wait { Silence, StalledHeader, Signals };
    struct Line {
        Wait wait;
        bool keep;
        std::chrono::milliseconds start;
        sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
        sim::ModbusTcpSim gateway{device};
        BrInterfacePtr iface = package().CreateInterface();
        bool answered = false;
        std::chrono::steady_clock::duration waited{};
    };
    const test_support::InterruptingSignal signal;
    std::vector<std::unique_ptr<Line>> lines;
    for (Wait wait : {Wait::Silence, Wait::StalledHeader, Wait::Signals}) {
        for (int i = 0; i < 4; ++i) {
            // Kept and per-exchange connections alike.
            lines.push_back(std::unique_ptr<Line>(new Line{wait, i % 2 == 0, i * 512ms}));
            Line& line = *lines.back();
            line.device.AddUnit(kUnit, controller());
            ASSERT_TRUE(line.iface->SetConfigs(
                settings(line.gateway.Port(), line.keep, static_cast<int>(kTimeOut.count())).get()));
            ASSERT_TRUE(line.iface->Open());
            if (wait == Wait::StalledHeader)
                line.gateway.QueueFault(sim::ModbusTcpFault::StallInHeader);
            else
                line.device.QueueFault(F::silence());
        }
    }
    std::vector<std::thread> threads;
    for (auto& l : lines) {
        threads.emplace_back([&line = *l] {
            std::this_thread::sleep_for(line.start);
            std::thread signaller;
            if (line.wait == Wait::Signals) {
                signaller = std::thread([waiting = pthread_self()] {
                    for (int i = 0; i < 3; ++i) {
                        std::this_thread::sleep_for(400ms);
                        pthread_kill(waiting, test_support::InterruptingSignal::kSignal);
                    }
                });
            }
            const auto start = std::chrono::steady_clock::now();
            line.answered = identify(*line.iface);
            line.waited = std::chrono::steady_clock::now() - start;
            if (signaller.joinable()) signaller.join();
        });
    }
    for (auto& t : threads)
        t.join();
    for (const auto& l : lines) {
        SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(l->wait) << (l->keep ? ", kept" : "")
                                        << ", started at " << l->start.count() << " ms");
        EXPECT_TRUE(l->answered);
        EXPECT_GE(l->waited, kTimeOut);
        EXPECT_LT(l->waited, kTimeOut + kSlack)
            << std::chrono::duration_cast<std::chrono::milliseconds>(l->waited).count() << " ms";
        EXPECT_EQ(l->gateway.Frames().size(), 2u);
    }
}

// Only 1..255 reaches the gateway: -1 would be unit 255, 256 the broadcast unit 0, and a block
// written there would reach other devices.
TEST_F(TolvikPlugin, Addresses) {
    device.AddUnit(1, controller());
    device.AddUnit(255, controller());
    open(false);
    std::uint8_t data[8] = {};
    const auto operations = plugin_checks::deviceOperations(data);
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        for (int address : {1, 255}) {
            EXPECT_TRUE(op.call(*iface, address)) << address;
            const Frames frames = takeFrames();
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].at(6), address);  // the unit identifier behind the MBAP header
        }
        const int accepts = gateway.Accepts();
        for (int address : {0, 256, -1}) {
            iface->lastError.set(QString());
            EXPECT_FALSE(op.call(*iface, address)) << address;
            EXPECT_EQ(iface->lastError.get(), op.badAddress) << address;
            EXPECT_TRUE(takeFrames().empty()) << address;
        }
        // Refused before the line: not even a connection.
        EXPECT_EQ(gateway.Accepts(), accepts);
    }
}

TEST_F(TolvikPlugin, ConnectionPerExchangeOrKept) {
    open(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(identify(*iface));
    EXPECT_EQ(gateway.Accepts(), 3);

    // Accepted settings keep the connection from the next exchange on, without a new Open.
    ASSERT_TRUE(iface->SetConfigs(settings(gateway.Port(), true).get()));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(identify(*iface));
    EXPECT_EQ(gateway.Accepts(), 4);
    ASSERT_TRUE(iface->SetConfigs(settings(gateway.Port(), false).get()));
    ASSERT_TRUE(identify(*iface));
    ASSERT_TRUE(identify(*iface));
    EXPECT_EQ(gateway.Accepts(), 6);

    // Kept from Open on: Open connects, and every exchange uses that connection.
    EXPECT_TRUE(iface->Close());
    open(true);
    // The handshake completes before the gateway's thread takes the connection.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (gateway.Accepts() < 7 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(gateway.Accepts(), 7);
    EXPECT_EQ(takeFrames().size(), 8u);  // Open connects and sends nothing
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(identify(*iface));
    EXPECT_EQ(gateway.Accepts(), 7);

    // A closed object sends nothing and connects nowhere.
    EXPECT_EQ(takeFrames().size(), 3u);
    EXPECT_TRUE(iface->Close());
    EXPECT_FALSE(identify(*iface));
    EXPECT_TRUE(takeFrames().empty());
    EXPECT_EQ(gateway.Accepts(), 7);
}

// A gateway that answers for absent units with exception 0x0B: each probe ends at once, and only
// the units that are there are reported.
TEST_F(TolvikPlugin, SearchFindsOnlyThePresentUnits) {
    device.AddUnit(1, controller());
    device.AddUnit(253, controller());
    device.AddUnit(254, controller());  // never probed
    gateway.SetAnswerAbsentUnits(true);
    open(false);
    ASSERT_TRUE(iface->StartSearch(onFound));
    ASSERT_TRUE(serveUntil([] { return !reported.empty() && reported.back() == -1; }, 2min));
    EXPECT_EQ(reported, (std::vector<int>{1, kUnit, 253, -1}));
    const Frames frames = takeFrames();
    ASSERT_EQ(frames.size(), 253u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].size(), 8u);
        EXPECT_EQ(frames[i][6], i + 1);
        EXPECT_EQ(frames[i][7], 0x69);
    }
    // One attempt per probe, one connection per exchange.
    EXPECT_EQ(gateway.Accepts(), 253);
    EXPECT_FALSE(iface->StartSearch(onFound));
    EXPECT_TRUE(iface->StopSearch());
}

// A probe's late answer, which the gateway hands on as the answer to the next probe, finds
// nothing at that next address.
TEST_F(TolvikPlugin, LateAnswerToAProbeIsNotTheNextAddress) {
    device.AddUnit(1, controller());
    device.AddUnit(3, controller());
    device.QueueFault(F::late(0));
    gateway.SetAnswerAbsentUnits(true);
    open(false);
    ASSERT_TRUE(iface->StartSearch(onFound));
    ASSERT_TRUE(serveUntil([] { return !reported.empty() && reported.back() == -1; }, 2min));
    // 1 answered too late to be found.
    EXPECT_EQ(reported, (std::vector<int>{3, kUnit, -1}));
    EXPECT_TRUE(iface->StopSearch());
}

// The program releases an object only once its search is over and it is closed; released anyway,
// the search stops and the kept connection is closed.
TEST_F(TolvikPlugin, ReleaseDuringASearchWithAnOpenConnection) {
    SilentGateway silent;
    ASSERT_TRUE(iface->SetConfigs(settings(silent.Port(), true, 100).get()));
    ASSERT_TRUE(iface->Open());
    ASSERT_TRUE(silent.Accept(10s));
    ASSERT_TRUE(iface->StartSearch(onFound));
    // Two probes of 8 octets, each waiting out its time-out on the one kept connection.
    ASSERT_TRUE(silent.ReadUntil(16, 10s));
    iface.reset();
    EXPECT_TRUE(silent.Ended(10s));
    // Give a search that outlived the object every chance to show itself.
    serveUntil([] { return false; }, 300ms);
    EXPECT_FALSE(silent.PendingConnection());
    EXPECT_TRUE(reported.empty());
}

namespace {

// The program's way with a search: each found unit is identified at once from a thread of its
// own while the search goes on, and the search is stopped from inside its last callback.
BrInterface* searched = nullptr;
std::vector<std::thread> identifying;
std::atomic<int> identified{0};

void onFoundIdentify(int address) {
    reported.push_back(address);
    if (address == -1) {
        searched->StopSearch();
        return;
    }
    identifying.emplace_back([address] {
        if (identify(*searched, address)) ++identified;
    });
}

}  // namespace

// Search after search over one kept connection, several units each time: every search finds
// every unit there, in order, and each is identified, on that one connection.
TEST_F(TolvikPlugin, RepeatedSearchesOverAKeptConnectionFindEveryUnit) {
    const std::vector<int> units = {1, 2, kUnit, 18, 128, 252, 253};
    for (int unit : units)
        if (unit != kUnit) device.AddUnit(unit, controller());
    gateway.SetAnswerAbsentUnits(true);
    open(true);
    searched = iface.get();
    std::vector<int> expected = units;
    expected.push_back(-1);
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        reported.clear();
        identified = 0;
        // Gateways close idle connections: every other search finds it closed.
        if (round % 2 == 0) gateway.CloseConnections();
        ASSERT_TRUE(iface->StartSearch(onFoundIdentify));
        ASSERT_TRUE(serveUntil([] { return !reported.empty() && reported.back() == -1; }, 2min));
        for (std::thread& t : identifying)
            t.join();
        identifying.clear();
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(identified, static_cast<int>(units.size()));
    }
    EXPECT_EQ(gateway.Accepts(), 1 + 10);
    searched = nullptr;
}
