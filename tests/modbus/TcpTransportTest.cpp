#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "plugins/modbus/ModbusGuards.h"
#include "plugins/modbus/ModbusRequests.h"
#include "plugins/modbus/TcpConnection.h"
#include "plugins/modbus/TcpTransport.h"
#include "tests/sim/ModbusTcpSim.h"

using namespace modbus;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using F = sim::ModbusSimFault;
using sim::ModbusTcpFault;

namespace {

constexpr std::uint8_t kUnit = 17;

unsigned transactionIdOf(const Bytes& frame) {
    return (unsigned{frame.at(0)} << 8) | frame.at(1);
}

// A port of 127.0.0.1 on which nothing listens.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size), 0);
    ::close(fd);
    return ntohs(at.sin_port);
}

}  // namespace

// A gateway on loopback in front of one device with a 4 KiB block, reached through the line and
// the request layer as the gateway plug-in uses them.
class TcpTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ModbusSimUnit unit;
        unit.equipId = 0x01020304;
        unit.dataVersion = 0x00010002;
        unit.extra = 0xA0B0C0D0;
        unit.model = "Controlador";
        unit.firmware = "2.10";
        unit.location =
            "Sala t\xE9"
            "cnica";  // "Sala técnica" in Windows-1252
        unit.block.assign(4096, 0);
        device.AddUnit(kUnit, unit);
        config.gatewayIp = sim::ModbusTcpSim::kAddress;
        config.tcpPort = gateway.Port();
        // Generous, so a busy machine never turns a slow reply into a missing one; tests of
        // silence shorten it.
        config.timeoutMs = kGenerousMs;
    }

    static constexpr int kGenerousMs = 5000;

    void open(bool keep, int timeoutMs = kGenerousMs) {
        config.keepConnection = keep ? 1 : 0;
        config.timeoutMs = timeoutMs;
        QString error;
        transport.Close();
        ASSERT_TRUE(transport.Open(config, error));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    bool identify(QString& error, std::uint8_t unit = kUnit) {
        ModbusIdentification info;
        return requests.ReadInfo(unit, info, error);
    }

    bool identify() {
        QString error;
        return identify(error);
    }

    // Request frames the gateway received since the last call, once at least `expected` are in: on
    // a busy machine the gateway's thread may log a request after the call that sent it gave up.
    std::vector<Bytes> takeFrames(std::size_t expected = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gateway.Frames().size() < expected && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto frames = gateway.Frames();
        gateway.ClearFrames();
        return frames;
    }

    sim::ModbusSimDevice device{kResetGuard, kClockGuard};
    sim::ModbusTcpSim gateway{device};
    TolvikConfig config;
    TcpTransport transport{40};
    ModbusRequests requests{transport, Dialect::Tolvik};
};

TEST_F(TcpTransportTest, RequestsThroughTheGateway) {
    open(true);
    ModbusIdentification info;
    QString error;
    ASSERT_TRUE(requests.ReadInfo(kUnit, info, error)) << error.toStdString();
    EXPECT_EQ(info.equipId, 0x01020304u);
    EXPECT_EQ(info.dataVersion, 2);
    EXPECT_EQ(info.extra, 0xA0B0C0D0u);
    EXPECT_EQ(info.model, u"Controlador");
    EXPECT_EQ(info.firmware, u"2.10");
    EXPECT_EQ(info.location, u"Sala técnica");

    // Every octet value crosses, in whole chunks at the far end of the block.
    Bytes data(kMaxBlockSize);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(255 - i * 7);
    ASSERT_TRUE(requests.WriteBlock(kUnit, 4096 - kMaxBlockSize, data.data(), kMaxBlockSize, error));
    Bytes back(kMaxBlockSize);
    ASSERT_TRUE(requests.ReadBlock(kUnit, 4096 - kMaxBlockSize, kMaxBlockSize, back.data(), error));
    EXPECT_EQ(back, data);
    EXPECT_TRUE(requests.Reset(kUnit, error));
    EXPECT_EQ(device.Unit(kUnit).resets, 1);
    EXPECT_EQ(gateway.Accepts(), 1);
}

TEST_F(TcpTransportTest, TransactionIdentifiers) {
    {
        // The first exchange carries the next identifier after the starting one.
        TcpTransport seeded(6);
        ModbusRequests r(seeded, Dialect::Tolvik);
        device.AddUnit(1, {});
        QString error;
        ASSERT_TRUE(seeded.Open(config, error));
        ModbusIdentification info;
        ASSERT_TRUE(r.ReadInfo(1, info, error));
        EXPECT_EQ(takeFrames(), (std::vector<Bytes>{{0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x69}}));
    }
    {
        // 65535 is followed by 0; the attempts of one exchange share its identifier.
        TcpTransport wrapping(65534);
        ModbusRequests r(wrapping, Dialect::Tolvik);
        config.timeoutMs = 500;
        QString error;
        ASSERT_TRUE(wrapping.Open(config, error));
        ModbusIdentification info;
        EXPECT_TRUE(r.ReadInfo(kUnit, info, error));
        device.QueueFault(F::silence(), 2);
        EXPECT_TRUE(r.ReadInfo(kUnit, info, error));
        EXPECT_TRUE(r.ReadInfo(kUnit, info, error));
        std::vector<unsigned> ids;
        for (const auto& f : takeFrames())
            ids.push_back(transactionIdOf(f));
        EXPECT_EQ(ids, (std::vector<unsigned>{65535, 0, 0, 0, 1}));
    }
}

TEST_F(TcpTransportTest, ConnectionPerExchangeOrKept) {
    open(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(identify());
    EXPECT_EQ(gateway.Accepts(), 3);

    // Kept from the next exchange on.
    transport.SetKeepConnection(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(identify());
    EXPECT_EQ(gateway.Accepts(), 4);

    transport.SetKeepConnection(false);
    ASSERT_TRUE(identify());
    ASSERT_TRUE(identify());
    EXPECT_EQ(gateway.Accepts(), 6);

    // With the connection kept, Open connects, and every exchange uses that connection.
    open(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(identify());
    EXPECT_EQ(gateway.Accepts(), 7);
}

TEST_F(TcpTransportTest, LateReplyWithAnOldIdentifierIsSkipped) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "per exchange");
        open(keep);
        gateway.QueueFault(ModbusTcpFault::StaleReplyFirst);
        QString error;
        EXPECT_TRUE(identify(error)) << error.toStdString();
        EXPECT_EQ(takeFrames(1u).size(), 1u);  // read on, never sent again
    }
}

// Late replies that never pause cannot stretch an attempt: everything read in it shares one
// deadline, checked before every read, so each attempt ends with its time-out and the request is
// sent again.
TEST_F(TcpTransportTest, StaleRepliesWithoutPauseEndEachAttemptWithItsTimeOut) {
    gateway.StreamStaleReplies(30s);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "per exchange");
        open(keep, 300);
        QString error = QStringLiteral("anterior");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(identify(error));
        // Bounded, not timed: three attempts of 300 ms against streams of 30 s each.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(error, u"anterior");
        EXPECT_EQ(takeFrames(3u).size(), 3u);
    }
}

TEST_F(TcpTransportTest, OverlongLengthClosesTheConnectionAndTheRequestGoesAgain) {
    open(true);
    gateway.QueueFault(ModbusTcpFault::OverlongLength);
    QString error;
    ASSERT_TRUE(identify(error)) << error.toStdString();
    const auto frames = takeFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], frames[1]);
    // The 300 octets behind the header were never read as replies: the connection was dropped.
    EXPECT_EQ(gateway.Accepts(), 2);
    EXPECT_TRUE(identify());
    EXPECT_EQ(gateway.Accepts(), 2);

    // Three times: the request fails without a text.
    gateway.QueueFault(ModbusTcpFault::OverlongLength, 3);
    error = QStringLiteral("anterior");
    EXPECT_FALSE(identify(error));
    EXPECT_EQ(error, u"anterior");
    EXPECT_TRUE(identify());
}

TEST_F(TcpTransportTest, SilenceFailsWithoutAText) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "per exchange");
        const int acceptsBefore = gateway.Accepts();
        open(keep, 200);
        device.QueueFault(F::silence(), 3);
        QString error = QStringLiteral("anterior");
        EXPECT_FALSE(identify(error));
        EXPECT_EQ(error, u"anterior");
        EXPECT_EQ(takeFrames(3u).size(), 3u);
        // Silence leaves the stream in step: the kept connection stays.
        EXPECT_EQ(gateway.Accepts() - acceptsBefore, 1);

        requests.SetSearching(true);
        device.QueueFault(F::silence());
        EXPECT_FALSE(identify(error));
        EXPECT_EQ(takeFrames(1u).size(), 1u);
        requests.SetSearching(false);
    }
}

TEST_F(TcpTransportTest, TimeOutOfZeroIsNoEndlessWait) {
    open(true, 0);
    device.QueueFault(F::silence());
    requests.SetSearching(true);
    QString error;
    EXPECT_FALSE(identify(error));
    EXPECT_TRUE(error.isEmpty());
}

// A stored time-out of 24 days waits no longer than the dialog's longest, 30 s: a silent gateway
// fails the attempt then, as it would with the dialog's own setting, and not seconds later as a
// socket time-out of that length would.
TEST_F(TcpTransportTest, StoredTimeOutBeyondTheDialogIsBounded) {
    open(true, INT32_MAX);
    device.QueueFault(F::silence());
    requests.SetSearching(true);
    QString error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(identify(error));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(error.isEmpty());
    EXPECT_GE(waited, std::chrono::milliseconds(TolvikConfig::kMaxTimeoutMs));
    // Generous against load, and short of what the kernel adds to a socket wait this long.
    EXPECT_LT(waited, std::chrono::milliseconds(TolvikConfig::kMaxTimeoutMs + 500));
    EXPECT_EQ(takeFrames(1u).size(), 1u);
}

TEST_F(TcpTransportTest, GatewayClosingAKeptConnection) {
    open(true);
    ASSERT_TRUE(identify());
    // Closed while idle: found before the request, so even a single attempt succeeds.
    gateway.CloseConnections();
    requests.SetSearching(true);
    QString error;
    EXPECT_TRUE(identify(error)) << error.toStdString();
    requests.SetSearching(false);
    EXPECT_EQ(gateway.Accepts(), 2);
    takeFrames();

    // Closed instead of an answer: the next attempt connects again.
    gateway.QueueFault(ModbusTcpFault::CloseConnection);
    EXPECT_TRUE(identify(error)) << error.toStdString();
    EXPECT_EQ(takeFrames(2u).size(), 2u);
    EXPECT_EQ(gateway.Accepts(), 3);

    // A device on a serial line behind the gateway that goes away ends the connection too.
    device.QueueFault(F::hangUp());
    EXPECT_TRUE(identify(error)) << error.toStdString();
    EXPECT_EQ(gateway.Accepts(), 4);
}

// Only the first use of a kept connection may be made again without costing an attempt: a gateway
// that closes every connection instead of answering gets one request more, never an endless run.
TEST_F(TcpTransportTest, GatewayClosingEveryConnectionCostsAtMostOneRequestMore) {
    const struct {
        bool keep, searching;
        std::size_t frames;
    } cases[] = {{true, false, 4}, {true, true, 2}, {false, false, 3}, {false, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.keep ? "kept" : "per exchange") << (c.searching ? ", searching" : ""));
        open(c.keep);
        ASSERT_TRUE(identify());
        takeFrames(1u);
        // As many as the requests it may make: one more would be answered.
        gateway.QueueFault(ModbusTcpFault::CloseConnection, static_cast<int>(c.frames));
        requests.SetSearching(c.searching);
        QString error = QStringLiteral("anterior");
        EXPECT_FALSE(identify(error));
        requests.SetSearching(false);
        EXPECT_EQ(error, u"anterior");
        EXPECT_EQ(takeFrames(c.frames).size(), c.frames);
    }
}

TEST_F(TcpTransportTest, WritingToAClosedPeerFailsWithoutASignal) {
    auto connection = TcpConnection::Connect(sim::ModbusTcpSim::kAddress, gateway.Port(), 1000ms);
    ASSERT_TRUE(connection);
    // One exchange first, so the gateway holds the connection when it closes it.
    const Bytes frame = {0, 1, 0, 0, 0, 2, kUnit, 0x69};
    ASSERT_TRUE(connection->Write(frame, std::chrono::steady_clock::now() + 1000ms));
    Bytes reply(6 + 44);
    ASSERT_EQ(connection->ReadExact(reply, std::chrono::steady_clock::now() + 1000ms).got, reply.size());
    gateway.CloseConnections();
    // The first write may still be taken by the kernel; the peer's reset fails a later one.
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !connection->Write(frame, std::chrono::steady_clock::now() + 200ms);
        if (!failed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(failed);
    const auto end = connection->ReadExact(reply, std::chrono::steady_clock::now() + 1000ms);
    EXPECT_EQ(end.got, 0u);
    EXPECT_TRUE(end.ended);
}

TEST_F(TcpTransportTest, SplitReplyIsOneReply) {
    open(true);
    device.QueueFault(F::split(50));
    requests.SetSearching(true);
    EXPECT_TRUE(identify());
}

TEST_F(TcpTransportTest, GatewaysThatCannotBeReached) {
    const struct {
        const char* name;
        std::uint32_t address;
        std::uint16_t port;
    } cases[] = {
        // On Linux a connect to 0.0.0.0 would reach the gateway listening on this machine.
        {"0.0.0.0", 0, gateway.Port()},
        {"255.255.255.255", 0xFFFFFFFF, gateway.Port()},
        {"nothing listening", sim::ModbusTcpSim::kAddress, closedPort()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.gatewayIp = c.address;
        config.tcpPort = c.port;

        // With the connection kept, Open still succeeds, leaving the text.
        config.keepConnection = 1;
        transport.Close();
        QString error;
        EXPECT_TRUE(transport.Open(config, error));
        EXPECT_EQ(error, u"Timeout conexão");
        EXPECT_TRUE(transport.IsOpen());
        error.clear();
        EXPECT_FALSE(identify(error));
        EXPECT_EQ(error, u"Timeout conexão");

        config.keepConnection = 0;
        transport.Close();
        error.clear();
        EXPECT_TRUE(transport.Open(config, error));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_FALSE(identify(error));
        EXPECT_EQ(error, u"Timeout conexão");
    }
    EXPECT_EQ(gateway.Accepts(), 0);
    EXPECT_TRUE(gateway.Frames().empty());
}

TEST_F(TcpTransportTest, GatewayThatComesUpLaterIsReachedByTheNextRequest) {
    config.tcpPort = closedPort();
    config.keepConnection = 1;
    QString error;
    ASSERT_TRUE(transport.Open(config, error));
    EXPECT_EQ(error, u"Timeout conexão");
    sim::ModbusTcpSim later(device, config.tcpPort);
    error.clear();
    EXPECT_TRUE(identify(error)) << error.toStdString();
    EXPECT_EQ(later.Accepts(), 1);
}

TEST_F(TcpTransportTest, ConnectThatNeverCompletesEndsWithTheTimeOut) {
    // A listener whose backlog is full drops further connection requests, so a connect to it
    // stays pending.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    std::vector<int> fillers;
    bool full = false;
    for (int i = 0; i < 16 && !full; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(fd);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        pollfd p{fd, POLLOUT, 0};
        full = poll(&p, 1, 300) == 0;
    }
    if (!full) {
        for (int fd : fillers)
            ::close(fd);
        ::close(listener);
        GTEST_SKIP() << "this system completes every connection to a full backlog";
    }

    config.tcpPort = ntohs(at.sin_port);
    open(false, 300);
    const auto start = std::chrono::steady_clock::now();
    QString error;
    EXPECT_FALSE(identify(error));
    EXPECT_EQ(error, u"Timeout conexão");
    // Bounded, not timed: the wait ends with the time-out, never with the system's own.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(TcpTransportTest, ClosedLineSendsNothing) {
    QString error;
    EXPECT_FALSE(identify(error));  // never opened
    open(true);
    // Open on an open line keeps it as it is.
    TolvikConfig other = config;
    other.gatewayIp = 0;
    EXPECT_TRUE(transport.Open(other, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(identify());

    transport.Close();
    EXPECT_FALSE(transport.IsOpen());
    error.clear();
    EXPECT_FALSE(identify(error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(takeFrames(1u).size(), 1u);
    open(true);
    EXPECT_TRUE(identify());
    EXPECT_EQ(gateway.Accepts(), 2);
}

TEST_F(TcpTransportTest, RepliesTheRequestsRefuse) {
    open(true);
    gateway.SetAnswerAbsentUnits(true);
    const struct {
        const char* name;
        std::uint8_t unit;
        std::vector<F> faults;
        const char16_t* error;
    } cases[] = {
        {"an absent unit, answered by the gateway", 99, {}, u"Device exception"},
        {"the device's exception", kUnit, {F::exception(2)}, u"Device exception"},
        // 44 octets of identification: a reply of its unit identifier alone, and one cut in
        // its fixed fields.
        {"a reply of one octet", kUnit, {F::shortBy(43)}, u"Resposta inválida"},
        {"a reply cut short", kUnit, {F::shortBy(31)}, u"Resposta inválida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : c.faults)
            device.QueueFault(f);
        QString error;
        EXPECT_FALSE(identify(error, c.unit));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(takeFrames(1u).size(), 1u);
    }

    // An address that is no unit is refused before anything is sent.
    QString error;
    ModbusIdentification info;
    EXPECT_FALSE(requests.ReadInfo(256, info, error));
    EXPECT_EQ(error, u"Endereço inválido!");
    EXPECT_TRUE(takeFrames().empty());
}

TEST_F(TcpTransportTest, ExchangesFromSeveralThreadsShareTheConnection) {
    open(true);
    Bytes block(4096);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 31 + 7);
    device.UpdateUnit(kUnit, [&](sim::ModbusSimUnit& u) { u.block = block; });
    // Declared before the threads that write into it.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                const int at = (t * 8 + i) * kMaxBlockSize;
                Bytes got(kMaxBlockSize);
                QString error;
                if (!requests.ReadBlock(kUnit, at, kMaxBlockSize, got.data(), error) ||
                    !std::equal(got.begin(), got.end(), block.begin() + at))
                    ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    EXPECT_EQ(gateway.Accepts(), 1);
    EXPECT_EQ(takeFrames(32u).size(), 32u);
}
