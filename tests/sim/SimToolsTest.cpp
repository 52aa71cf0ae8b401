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
#include <vector>

#include "tests/sim/TemplateDefaults.h"

// The simulator tools as a user starts them: their help, and the default values of the example
// template in every device's block, read back over the wire with requests laid out here by hand.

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
    RunningTool tool(RURI_MODBUS_SIM,
                     {QStringLiteral("--tcp"), QStringLiteral("--port"), QStringLiteral("0"),
                      QStringLiteral("--units"), QStringLiteral("1,5"), QStringLiteral("--quiet")});
    ASSERT_TRUE(tool.running()) << tool.line().toStdString();
    const auto where = QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:(\\d+)$")).match(tool.line());
    ASSERT_TRUE(where.hasMatch()) << tool.line().toStdString();
    const auto port = static_cast<std::uint16_t>(where.captured(1).toUInt());
    for (const std::uint8_t unit : {1, 5}) {
        SCOPED_TRACE(unit);
        expectExampleDefaults(readModbusBlock(port, unit));
    }
}

TEST(SimTools, BacnetDevicesStartWithTheExampleDefaults) {
    std::mt19937 pick(std::random_device{}());
    // Below the ephemeral range; another port when this one is taken.
    std::uniform_int_distribution<int> ports(20000, 32000);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto port = static_cast<std::uint16_t>(ports(pick));
        RunningTool tool(RURI_BACNET_SIM, {QStringLiteral("--port"), QString::number(port),
                                           QStringLiteral("--devices"), QStringLiteral("2")});
        if (!tool.running()) continue;
        ASSERT_TRUE(tool.line().startsWith(QStringLiteral("device 1234 on 127.0.0.2:")))
            << tool.line().toStdString();
        expectExampleDefaults(readBacnetFile(0x7F000002, port));
        return;
    }
    FAIL() << "no free port";
}
