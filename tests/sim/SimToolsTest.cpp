#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "plugins/modbus/ModbusGuards.h"
#include "tests/sim/SimClock.h"
#include "tests/sim/TemplateDefaults.h"

// The simulator tools as a user starts them: their help, the default values of the example
// template in every device's block and their devices' running clocks, read back over the wire with
// requests laid out here by hand.

namespace {

using Bytes = std::vector<std::uint8_t>;

// Generous, for a loaded machine; nothing here measures speed.
constexpr int kWaitMs = 30000;

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The example template's defaults where a zeroed block would differ, from the template file:
// "Sala 1" at 34, IP 192.168.0.10 at 58, "Atraso de partida" 30 at 69 high octet first,
// "Temperatura desejada" 22,5 at 73 as a float low octet first.
void expectExampleDefaults(const Bytes& block) {
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(slice(block, 34, 7), (Bytes{'S', 'a', 'l', 'a', ' ', '1', 0}));
    EXPECT_EQ(slice(block, 58, 4), (Bytes{192, 168, 0, 10}));
    EXPECT_EQ(slice(block, 69, 2), (Bytes{0x00, 0x1E}));
    EXPECT_EQ(slice(block, 73, 4), (Bytes{0x00, 0x00, 0xB4, 0x41}));
}

struct ToolRun {
    int status = -1;
    QByteArray out;
};

ToolRun runTool(const char* path, const QStringList& arguments) {
    QProcess process;
    process.start(QString::fromUtf8(path), arguments);
    process.waitForFinished(kWaitMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

// A tool left running; its first line of output tells where it listens.
class RunningTool {
public:
    RunningTool(const char* path, const QStringList& arguments) {
        process_.start(QString::fromUtf8(path), arguments);
        while (process_.state() != QProcess::NotRunning && !process_.canReadLine())
            process_.waitForReadyRead(kWaitMs);
        line_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~RunningTool() {
        process_.terminate();
        if (!process_.waitForFinished(kWaitMs)) process_.kill();
        process_.waitForFinished(kWaitMs);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    const QString& line() const { return line_; }

private:
    QProcess process_;
    QString line_;
};

class Socket {
public:
    explicit Socket(int type) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

    // Octets until `enough` of them came or the wait ended.
    Bytes receive(std::size_t enough) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (got.size() < enough && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            std::uint8_t buffer[2048];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int fd_;
};

sockaddr_in loopback(std::uint32_t host, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(host);
    a.sin_port = htons(port);
    return a;
}

// Function 0x66 of one unit through the gateway: the whole block, 128 octets from offset 0.
Bytes readModbusBlock(std::uint16_t port, std::uint8_t unit) {
    Socket s(SOCK_STREAM);
    const sockaddr_in gateway = loopback(INADDR_LOOPBACK, port);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway) != 0) return {};
    const Bytes request = {0x00, 0x01, 0x00, 0x00, 0x00, 0x08, unit, 0x66, 0, 0, 0, 0, 0x00, 0x80};
    if (::send(s.fd(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    // MBAP head (7), function, offset echo (4), then the data.
    const Bytes reply = s.receive(7 + 1 + 4 + 128);
    if (reply.size() != 140 || reply[7] != 0x66) return {};
    return slice(reply, 12, 128);
}

// AtomicReadFile of file 0, 128 octets from the start, straight to the device.
Bytes readBacnetFile(std::uint32_t device, std::uint16_t port) {
    Socket s(SOCK_DGRAM);
    const sockaddr_in self = loopback(INADDR_LOOPBACK, 0);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) return {};
    const Bytes request = {0x81, 0x0A, 0x00, 0x16,                     // BVLC unicast, 22 octets
                           0x01, 0x04,                                 // NPDU, a reply expected
                           0x00, 0x05, 0x01, 0x06,                     // confirmed AtomicReadFile
                           0xC4, 0x02, 0x80, 0x00, 0x00,               // file 0
                           0x0E, 0x31, 0x00, 0x22, 0x00, 0x80, 0x0F};  // stream: from 0, 128 octets
    const sockaddr_in to = loopback(device, port);
    if (::sendto(s.fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) != static_cast<ssize_t>(request.size()))
        return {};
    const Bytes reply = s.receive(1);
    // Complex ACK of the service, then the file's octet string (tag 6, length 128 in the next octet).
    if (reply.size() < 6 + 128 || reply[6] != 0x30 || reply[8] != 0x06) return {};
    for (std::size_t at = 9; at + 2 + 128 <= reply.size(); ++at)
        if (reply[at] == 0x65 && reply[at + 1] == 0x80) return slice(reply, at + 2, 128);
    return {};
}

// Lexicographic: the fields run from the year down.
bool before(const sim::SimDateTime& a, const sim::SimDateTime& b) {
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second, a.hundredths) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second, b.hundredths);
}

std::string text(const std::optional<sim::SimDateTime>& t) {
    if (!t) return "none";
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%02d", t->year, t->month, t->day, t->hour,
                  t->minute, t->second, t->hundredths);
    return out;
}

// An hour: more than any pause of a loaded machine between setting a clock and reading it.
bool within(const sim::SimDateTime& from, const sim::SimDateTime& read) {
    const auto hourLater = sim::ClockAfter(from, std::chrono::hours(1));
    return hourLater && !before(read, from) && before(read, *hourLater);
}

// A Modbus/TCP request to one unit of the gateway and its reply, on a connection of its own.
Bytes modbusExchange(std::uint16_t port, const Bytes& pdu, std::size_t replyPdu) {
    Socket s(SOCK_STREAM);
    const sockaddr_in gateway = loopback(INADDR_LOOPBACK, port);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway) != 0) return {};
    Bytes request = {0x00, 0x07, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(pdu.size())};
    request.insert(request.end(), pdu.begin(), pdu.end());
    if (::send(s.fd(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    const Bytes reply = s.receive(6 + replyPdu);
    if (reply.size() != 6 + replyPdu) return {};
    return slice(reply, 6, replyPdu);
}

// Holding registers 500..505 of unit 1: day, month, year, hour, minute, second.
std::optional<sim::SimDateTime> readModbusClock(std::uint16_t port) {
    const Bytes r = modbusExchange(port, {0x01, 0x03, 0x01, 0xF4, 0x00, 0x06}, 3 + 12);
    if (r.size() != 15 || r[1] != 0x03 || r[2] != 12) return std::nullopt;
    const auto reg = [&](int i) { return (r[3 + 2 * i] << 8) | r[4 + 2 * i]; };
    return sim::SimDateTime{reg(2), reg(1), reg(0), reg(3), reg(4), reg(5), 0};
}

// Registers 600..606 of unit 1: the time, then the guard the device checks.
bool setModbusClock(std::uint16_t port, const sim::SimDateTime& t) {
    Bytes pdu = {0x01, 0x10, 0x02, 0x58, 0x00, 0x07, 14};
    for (const int v : {t.day, t.month, t.year, t.hour, t.minute, t.second, int{modbus::kClockGuard}}) {
        pdu.push_back(static_cast<std::uint8_t>(v >> 8));
        pdu.push_back(static_cast<std::uint8_t>(v));
    }
    return modbusExchange(port, pdu, 6) == Bytes{0x01, 0x10, 0x02, 0x58, 0x00, 0x07};
}

// A BACnet/IP device that answers on 127.0.0.2 (instance 1234) and its socket for requests.
class BacnetClockPeer {
public:
    explicit BacnetClockPeer(std::uint16_t port) : port_(port), socket_(SOCK_DGRAM) {
        const sockaddr_in self = loopback(INADDR_LOOPBACK, 0);
        bound_ = ::bind(socket_.fd(), reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0;
    }

    // ReadPropertyMultiple of the device's local-date and local-time; the weekday in `weekday`.
    std::optional<sim::SimDateTime> read(int* weekday = nullptr) {
        const Bytes request = {0x01, 0x04, 0x00, 0x05, ++invokeId_, 0x0E,   // NPDU, confirmed RPM
                               0x0C, 0x02, 0x00, 0x04, 0xD2,                // device 1234
                               0x1E, 0x09, 0x38, 0x09, 0x39,        0x1F};  // local-date, local-time
        if (!send(request)) return std::nullopt;
        const Bytes reply = socket_.receive(1);
        // 4 BVLC, 2 NPDU, then the acknowledgement: 30 id 0E 0C <4> 1E, then each value as
        // 29 <property> 4E <tag and 4 octets> 4F.
        const std::size_t at = 4 + 2 + 3 + 5 + 1;
        if (reply.size() != at + 9 + 9 + 1 || reply[6] != 0x30 || reply[at + 2] != 0x4E ||
            reply[at + 3] != 0xA4 || reply[at + 9 + 3] != 0xB4)
            return std::nullopt;
        const Bytes date = slice(reply, at + 4, 4);
        const Bytes time = slice(reply, at + 9 + 4, 4);
        if (weekday) *weekday = date[3];
        return sim::SimDateTime{1900 + date[0], date[1], date[2], time[0], time[1], time[2], time[3]};
    }

    // TimeSynchronization, unconfirmed: nothing comes back.
    bool set(const sim::SimDateTime& t, int weekday) {
        return send({0x01, 0x00, 0x10, 0x06, 0xA4, static_cast<std::uint8_t>(t.year - 1900),
                     static_cast<std::uint8_t>(t.month), static_cast<std::uint8_t>(t.day),
                     static_cast<std::uint8_t>(weekday), 0xB4, static_cast<std::uint8_t>(t.hour),
                     static_cast<std::uint8_t>(t.minute), static_cast<std::uint8_t>(t.second),
                     static_cast<std::uint8_t>(t.hundredths)});
    }

private:
    bool send(const Bytes& npdu) {
        Bytes datagram = {0x81, 0x0A, 0x00, static_cast<std::uint8_t>(4 + npdu.size())};
        datagram.insert(datagram.end(), npdu.begin(), npdu.end());
        const sockaddr_in to = loopback(0x7F000002, port_);
        return bound_ && ::sendto(socket_.fd(), datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&to),
                                  sizeof to) == static_cast<ssize_t>(datagram.size());
    }

    std::uint16_t port_;
    Socket socket_;
    bool bound_ = false;
    std::uint8_t invokeId_ = 0;
};

// The Modbus tool as a gateway on a free port of 127.0.0.1, and that port (0 when it did not start).
std::unique_ptr<RunningTool> startModbusTool(const char* units, std::uint16_t& port) {
    auto tool = std::make_unique<RunningTool>(
        RURI_MODBUS_SIM,
        QStringList{QStringLiteral("--tcp"), QStringLiteral("--port"), QStringLiteral("0"),
                    QStringLiteral("--units"), QString::fromLatin1(units), QStringLiteral("--quiet")});
    const auto where = QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:(\\d+)$")).match(tool->line());
    port = tool->running() && where.hasMatch() ? static_cast<std::uint16_t>(where.captured(1).toUInt()) : 0;
    return tool;
}

// The BACnet tool with two devices on a port below the ephemeral range, another when it is taken.
std::unique_ptr<RunningTool> startBacnetTool(std::uint16_t& port) {
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int attempt = 0; attempt < 20; ++attempt) {
        port = static_cast<std::uint16_t>(ports(pick));
        auto tool = std::make_unique<RunningTool>(
            RURI_BACNET_SIM, QStringList{QStringLiteral("--port"), QString::number(port),
                                         QStringLiteral("--devices"), QStringLiteral("2")});
        if (tool->running()) return tool;
    }
    return nullptr;
}

// The PC's local time now, as the tools take it at start.
sim::SimDateTime localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return {
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0};
}

}  // namespace

TEST(SimTools, HelpEndsWellAndAWrongArgumentDoesNot) {
    for (const char* tool : {RURI_MODBUS_SIM, RURI_BACNET_SIM}) {
        const ToolRun help = runTool(tool, {QStringLiteral("--help")});
        EXPECT_EQ(help.status, 0) << tool;
        EXPECT_TRUE(help.out.startsWith("usage: ")) << tool;
        EXPECT_TRUE(help.out.contains("--templates")) << tool;
        EXPECT_EQ(runTool(tool, {QStringLiteral("--no-such-option")}).status, 2) << tool;
    }
}

TEST(SimTools, TheBlockAtStartHoldsTheTemplatesDefaults) {
    std::string why;
    const auto v1 = sim_tool::DefaultBlock(RURI_EXAMPLE_TEMPLATES, 65537, 1, why);
    ASSERT_TRUE(v1) << why;
    expectExampleDefaults(*v1);
    const auto v2 = sim_tool::DefaultBlock(RURI_EXAMPLE_TEMPLATES, 65537, 2, why);
    ASSERT_TRUE(v2) << why;
    EXPECT_NE(*v2, Bytes(v2->size(), 0));

    // A folder of any name will do.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(RURI_EXAMPLE_TEMPLATES "/ExemploTodosOsTipos_v1.eqp"),
                            QDir(other.path()).filePath(QStringLiteral("modelo.eqp"))));
    EXPECT_EQ(sim_tool::DefaultBlock(other.path().toStdString(), 65537, 1, why), v1) << why;

    // No template of that identity: nothing, and why.
    why.clear();
    EXPECT_FALSE(sim_tool::DefaultBlock(RURI_EXAMPLE_TEMPLATES, 65537, 3, why));
    EXPECT_NE(why.find("data version 3"), std::string::npos) << why;
    EXPECT_EQ(sim_tool::StartingBlock("test", -1, RURI_EXAMPLE_TEMPLATES, 65537, 3), Bytes(128, 0));
    EXPECT_EQ(sim_tool::StartingBlock("test", 40, RURI_EXAMPLE_TEMPLATES, 65537, 1), Bytes(40, 0));
}

TEST(SimTools, ModbusUnitsStartWithTheExampleDefaults) {
    std::uint16_t port = 0;
    const auto tool = startModbusTool("1,5", port);
    ASSERT_NE(port, 0) << tool->line().toStdString();
    for (const std::uint8_t unit : {1, 5}) {
        SCOPED_TRACE(unit);
        expectExampleDefaults(readModbusBlock(port, unit));
    }
}

TEST(SimTools, BacnetDevicesStartWithTheExampleDefaults) {
    std::uint16_t port = 0;
    const auto tool = startBacnetTool(port);
    ASSERT_TRUE(tool) << "no free port";
    ASSERT_TRUE(tool->line().startsWith(QStringLiteral("device 1234 on 127.0.0.2:")))
        << tool->line().toStdString();
    expectExampleDefaults(readBacnetFile(0x7F000002, port));
}

TEST(SimTools, AClockRunsByTheCalendarAndNotFromWhatFormsNoDate) {
    using namespace std::chrono_literals;
    struct Case {
        sim::SimDateTime from;
        std::chrono::milliseconds elapsed;
        std::optional<sim::SimDateTime> read;
    };
    const Case cases[] = {
        {{2024, 6, 1, 10, 0, 0, 0}, 0ms, sim::SimDateTime{2024, 6, 1, 10, 0, 0, 0}},
        {{2024, 6, 1, 10, 0, 0, 0}, 9ms, sim::SimDateTime{2024, 6, 1, 10, 0, 0, 0}},  // whole hundredths
        {{2023, 12, 31, 23, 59, 59, 0}, 1000ms, sim::SimDateTime{2024, 1, 1, 0, 0, 0, 0}},
        {{2024, 2, 28, 23, 59, 59, 90}, 200ms, sim::SimDateTime{2024, 2, 29, 0, 0, 0, 10}},
        {{2023, 2, 28, 23, 59, 59, 0}, 1000ms, sim::SimDateTime{2023, 3, 1, 0, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0, 0},
         std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::days(366)),
         sim::SimDateTime{2025, 1, 1, 0, 0, 0, 0}},
        {{2024, 13, 1, 0, 0, 0, 0}, 1000ms, std::nullopt},
        {{2024, 2, 30, 0, 0, 0, 0}, 1000ms, std::nullopt},
        {{2024, 1, 0, 0, 0, 0, 0}, 1000ms, std::nullopt},
        {{2024, 1, 1, 24, 0, 0, 0}, 1000ms, std::nullopt},
        {{2024, 1, 1, 0, 60, 0, 0}, 1000ms, std::nullopt},
        {{2024, 1, 1, 0, 0, 60, 0}, 1000ms, std::nullopt},
        {{2024, 1, 1, 0, 0, 0, 100}, 1000ms, std::nullopt},
        {{65535, 1, 1, 0, 0, 0, 0}, 1000ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.from));
        EXPECT_EQ(text(sim::ClockAfter(c.from, c.elapsed)), text(c.read));
    }
    EXPECT_EQ(sim::IsoWeekday({2024, 2, 29}), 4);
    EXPECT_EQ(sim::IsoWeekday({2024, 3, 3}), 7);
}

// Read twice across a pause, set, read again: the clock never stands still nor goes back, and a
// setting is where it runs on from. How far it ran is not asserted: a loaded machine may pause.
TEST(SimTools, ModbusClocksRunFromThePcsTimeAndFromEverySetting) {
    const sim::SimDateTime startedAt = localNow();
    std::uint16_t port = 0;
    const auto tool = startModbusTool("1", port);
    ASSERT_NE(port, 0) << tool->line().toStdString();

    const auto first = readModbusClock(port);
    ASSERT_TRUE(first);
    EXPECT_TRUE(within(startedAt, *first)) << text(startedAt) << " / " << text(first);
    // The registers count whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto second = readModbusClock(port);
    ASSERT_TRUE(second);
    EXPECT_TRUE(before(*first, *second)) << text(first) << " / " << text(second);

    const sim::SimDateTime set{2023, 12, 31, 23, 59, 59, 0};
    ASSERT_TRUE(setModbusClock(port, set));
    const auto afterSet = readModbusClock(port);
    ASSERT_TRUE(afterSet);
    EXPECT_TRUE(within(set, *afterSet)) << text(afterSet);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto nextYear = readModbusClock(port);
    ASSERT_TRUE(nextYear);
    EXPECT_TRUE(within(sim::SimDateTime{2024, 1, 1, 0, 0, 0, 0}, *nextYear)) << text(nextYear);

    // Registers that form no date stand as they were set.
    const sim::SimDateTime noDate{2024, 2, 30, 12, 0, 0, 0};
    ASSERT_TRUE(setModbusClock(port, noDate));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(text(readModbusClock(port)), text(noDate));
}

TEST(SimTools, BacnetClocksRunFromThePcsTimeAndFromEverySynchronization) {
    const sim::SimDateTime startedAt = localNow();
    std::uint16_t port = 0;
    const auto tool = startBacnetTool(port);
    ASSERT_TRUE(tool) << "no free port";
    BacnetClockPeer device(port);

    const auto first = device.read();
    ASSERT_TRUE(first);
    EXPECT_TRUE(within(startedAt, *first)) << text(startedAt) << " / " << text(first);
    // The local time counts hundredths.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto second = device.read();
    ASSERT_TRUE(second);
    EXPECT_TRUE(before(*first, *second)) << text(first) << " / " << text(second);

    // A leap day's eve, a Wednesday; the next day is a Thursday (4).
    const sim::SimDateTime set{2024, 2, 28, 23, 59, 59, 90};
    ASSERT_TRUE(device.set(set, 3));
    int weekday = 0;
    const auto afterSet = device.read(&weekday);
    ASSERT_TRUE(afterSet);
    EXPECT_TRUE(within(set, *afterSet)) << text(afterSet);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto leapDay = device.read(&weekday);
    ASSERT_TRUE(leapDay);
    EXPECT_TRUE(within(sim::SimDateTime{2024, 2, 29, 0, 0, 0, 0}, *leapDay)) << text(leapDay);
    EXPECT_EQ(weekday, 4);
}
