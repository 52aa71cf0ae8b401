/*
 * Tests the serial side of the Modbus RTU plug-in. It covers how COM numbers map to device paths
 * through serialports.ini, and how SerialPort splits frames at a silent gap on a bare pty. It also
 * covers how RtuTransport opens, sets up the line, retries and times out against the simulated
 * device of RtuSimFixture. Each fixture test gets a fresh temporary folder where COM1 maps to the
 * simulator's pty; tests call open() or reopen() before Transact. The requests the device received
 * are checked through line.Frames() or takeFrameCount, which also clears them between cases.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "plugins/modbus/SerialPort.h"
#include "plugins/modbus/SerialPortPath.h"
#include "tests/modbus/RtuSimFixture.h"

using namespace modbus;
using Bytes = std::vector<std::uint8_t>;

namespace {

// reply.data can be longer than the message; only its first reply.size octets are the reply.
Bytes messageOf(const ModbusReply& reply) {
    return Bytes(reply.data.begin(), reply.data.begin() + static_cast<std::ptrdiff_t>(reply.size));
}

// The octets a frame carries before its CRC.
Bytes withoutCrc(const Bytes& frame) {
    return Bytes(frame.begin(), frame.end() - 2);
}

}  // namespace

TEST(SerialPortPath, ComNumbersMapToDevices) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // With no ini file, COM n maps to /dev/ttyS(n-1): COM1 gives ttyS0 and COM17 gives ttyS16. 0
    // and negative numbers give an empty path.
    EXPECT_EQ(serialPortPath(folder.path(), 1), u"/dev/ttyS0");
    EXPECT_EQ(serialPortPath(folder.path(), 17), u"/dev/ttyS16");
    EXPECT_EQ(serialPortPath(folder.path(), 0), u"");
    EXPECT_EQ(serialPortPath(folder.path(), -3), u"");

    QDir(folder.path()).mkpath(QStringLiteral("Interfaces"));
    QFile ini(folder.path() + QStringLiteral("/Interfaces/serialports.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The COM2 entry under [other] must be ignored, and the comment line skipped. The [ Ports ]
    // section and the " com2 " key must match despite spaces and letter case. Values are trimmed
    // and their quotes removed.
    ini.write(
        "[other]\nCOM2=/dev/wrong\n"
        "; USB adapters\n"
        "[ Ports ]\n"
        " com2 = /dev/ttyUSB0 \n"
        "COM3=\"/dev/serial/by-id/usb-FTDI port\"\n"
        "COM4=\n");
    ini.close();
    EXPECT_EQ(serialPortPath(folder.path(), 2), u"/dev/ttyUSB0");
    EXPECT_EQ(serialPortPath(folder.path(), 3), u"/dev/serial/by-id/usb-FTDI port");
    // An empty value (COM4) and a missing key (COM5) both fall back to the ttyS default.
    EXPECT_EQ(serialPortPath(folder.path(), 4), u"/dev/ttyS3");
    EXPECT_EQ(serialPortPath(folder.path(), 5), u"/dev/ttyS4");
}

// Octets that come apart by less than the gap are one frame, by more they are two. The gap in the
// first case is far wider than the pause, so a busy machine cannot split the frame.
TEST(SerialPort, AFrameEndsAtTheGapAfterItsLastOctet) {
    int master = -1;
    int slave = -1;
    // The port is opened on the slave end by its name, and the writer thread feeds the master end.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
    std::unique_ptr<SerialPort> port;
    ASSERT_EQ(SerialPort::Open(QString::fromLocal8Bit(name), SerialLineSettings{}, port),
              SerialPort::OpenStatus::Ok);
    struct Case {
        const char* name;
        std::chrono::milliseconds pause;
        std::chrono::milliseconds gap;
        std::ptrdiff_t first;
    };
    const Case cases[] = {
        {"apart by less than the gap", std::chrono::milliseconds(5), std::chrono::milliseconds(2000), 8},
        {"apart by more than the gap", std::chrono::milliseconds(400), std::chrono::milliseconds(30), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread writer([&] {
            const std::uint8_t head[] = {1, 2, 3, 4};
            const std::uint8_t tail[] = {5, 6, 7, 8};
            EXPECT_EQ(::write(master, head, sizeof head), 4);
            std::this_thread::sleep_for(c.pause);
            EXPECT_EQ(::write(master, tail, sizeof tail), 4);
        });
        std::array<std::uint8_t, 16> buf{};
        // ReadFrame waits up to 10 s for a first octet and returns the octet count of the frame.
        // With a 5 ms pause under a 2000 ms gap the result is 8. With a 400 ms pause over a 30 ms
        // gap it is 4, and the next call returns the remaining 4.
        EXPECT_EQ(port->ReadFrame(buf, std::chrono::milliseconds(10000), c.gap), c.first);
        writer.join();
        if (c.first < 8) {
            EXPECT_EQ(port->ReadFrame(buf, std::chrono::milliseconds(10000), c.gap), 8 - c.first);
        }
    }
    // The port is released before both pty descriptors are closed under it.
    port.reset();
    ::close(slave);
    ::close(master);
}

using RtuTransportTest = RtuSimFixture;

// COM 0 and a COM mapped to a path that does not exist both fail with the same text.
TEST_F(RtuTransportTest, PortsThatCannotBeUsed) {
    QString error;
    SarpenSerialConfig c = config;
    c.comPort = 0;
    EXPECT_FALSE(transport.Open(c, error));
    EXPECT_EQ(error, u"Porta COM inválida!");

    // mapCom appends, so COM2 is added next to the fixture's COM1.
    mapCom(2, folder.path() + QStringLiteral("/absent"));
    c.comPort = 2;
    error.clear();
    EXPECT_FALSE(transport.Open(c, error));
    EXPECT_EQ(error, u"Porta COM inválida!");

    // A file is not a terminal: the line cannot be set, and nothing stays open.
    QFile plain(folder.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    mapCom(3, plain.fileName());
    c.comPort = 3;
    error.clear();
    EXPECT_FALSE(transport.Open(c, error));
    EXPECT_EQ(error, u"Erro ajustando parâmetros da porta COM");
    EXPECT_FALSE(transport.IsOpen());

    // Not shared: a second user of an open port is refused until the first closes it.
    open();
    RtuTransport other(folder.path());
    error.clear();
    EXPECT_FALSE(other.Open(config, error));
    EXPECT_EQ(error, u"Porta COM inválida!");
    transport.Close();
    EXPECT_TRUE(other.Open(config, error));
}

// The cases trace the mapping from config to termios. 4800 becomes B9600, and parity 1 is odd and
// 2 is even, both with input checking. Parity 3 sets neither flag. stopBits 0 and 2 both set two
// stop bits, and 1 sets one.
TEST_F(RtuTransportTest, LineSettings) {
    struct Case {
        std::int32_t baud, parity, stopBits;
        speed_t speed;
        bool odd, parityCheck, twoStops;
    };
    // A pty keeps neither the parity bit nor the character size (always 8 bits), so parity
    // shows through its checking and its odd flag.
    const Case cases[] = {
        {4800, 0, 1, B9600, false, false, false},
        {115200, 1, 1, B115200, true, true, false},
        {19200, 2, 0, B19200, false, true, true},
        {57600, 3, 2, B57600, false, false, true},
    };
    for (const auto& k : cases) {
        config.baudRate = k.baud;
        config.parity = k.parity;
        config.stopBits = k.stopBits;
        open();
        termios t{};
        // The settings the transport put on the line are read through the simulator's master end
        // of the same pty.
        ASSERT_EQ(tcgetattr(line.MasterDescriptor(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), k.speed) << k.baud;
        EXPECT_EQ((t.c_cflag & PARODD) != 0, k.odd) << k.parity;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, k.parityCheck) << k.parity;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, k.twoStops) << k.stopBits;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // Raw mode is required: none of canonical input, echo, signals, flow control, CR mapping,
        // stripping or output processing may stay on. Otherwise octets such as 0x0D, 0x11, 0x13 or
        // 0x7F could be changed or swallowed.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        transport.Close();
    }
}

TEST_F(RtuTransportTest, EveryOctetValueCrossesTheLine) {
    open();
    const Bytes data = {0x0A, 0x0D, 0x11, 0x13, 0x00, 0xFF, 0x03, 0x1A, 0x7F, 0x80};
    // The request is unit, function 0x67, offset 0x0000000A and a two-octet count, followed by the
    // ten data octets. The device stores them at block[10..19].
    Bytes write = {kUnit, 0x67, 0, 0, 0, 0x0A, 0, static_cast<std::uint8_t>(data.size())};
    write.insert(write.end(), data.begin(), data.end());
    ModbusReply reply;
    QString error;
    ASSERT_TRUE(transport.Transact(write, 3, reply, error)) << error.toStdString();
    EXPECT_EQ(messageOf(reply), (Bytes{kUnit, 0x67, 0, 0, 0, 0x0A}));
    ASSERT_EQ(line.Frames().size(), 1u);
    // Exactly one frame arrived, and its octets before the CRC match the request, so the transport
    // added only the CRC.
    EXPECT_EQ(withoutCrc(line.Frames()[0]), write);
    const auto block = device.Unit(kUnit).block;
    EXPECT_EQ(Bytes(block.begin() + 10, block.begin() + 20), data);

    // Function 0x66 reads the same range back: the reply repeats the six header octets and then
    // the data.
    const Bytes read = {kUnit, 0x66, 0, 0, 0, 0x0A, 0, static_cast<std::uint8_t>(data.size())};
    ASSERT_TRUE(transport.Transact(read, 3, reply, error));
    Bytes expected = {kUnit, 0x66, 0, 0, 0, 0x0A};
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(messageOf(reply), expected);
}

// The 200 ms time-out keeps the silent cases short. Each queued fault is used up by one request.
TEST_F(RtuTransportTest, Attempts) {
    reopen(200);
    const Bytes identify = {kUnit, 0x69};
    ModbusReply reply;
    struct Case {
        const char* name;
        std::vector<sim::ModbusSimFault> faults;
        int attempts;
        bool ok;
        std::size_t frames;
        const char16_t* error;
    };
    using F = sim::ModbusSimFault;
    // A good reply stops the retries (bad then good sends 2 requests). A CRC error leaves "Erro de
    // CRC" even when a later attempt succeeds, while silence leaves the caller's text "anterior"
    // as it was.
    const Case cases[] = {
        {"bad then good CRC", {F::badCrc()}, 3, true, 2, u"Erro de CRC"},
        {"three bad CRCs", {F::badCrc(), F::badCrc(), F::badCrc()}, 3, false, 3, u"Erro de CRC"},
        {"silence leaves no text", {F::silence(), F::silence(), F::silence()}, 3, false, 3, u"anterior"},
        {"silence, then an answer", {F::silence(), F::silence()}, 3, true, 3, u"anterior"},
        {"one attempt while searching", {F::silence()}, 1, false, 1, u"anterior"},
        // Last: the late half of the split reply arrives after the call has ended.
        {"a reply split by 400 ms is two", {F::split(400)}, 1, false, 1, u"Erro de CRC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : c.faults)
            device.QueueFault(f);
        QString error = QStringLiteral("anterior");
        // error starts as "anterior" in each case, so an untouched text shows up as that value.
        EXPECT_EQ(transport.Transact(identify, c.attempts, reply, error), c.ok);
        EXPECT_EQ(error, c.error);
        // takeFrameCount waits until the expected number of requests has been logged, then returns
        // the count actually seen.
        EXPECT_EQ(takeFrameCount(c.frames), c.frames);
        if (c.ok) {
            // Every successful case gets the same 44-octet identification reply from the simulated
            // unit.
            EXPECT_EQ(reply.size, 14u + 12 + 5 + 13);
        }
    }
}

// A stored time-out of 24 days waits no longer than the dialog's longest: a silent device fails
// the attempt in about 5.3 s, well within what a user would sit out.
TEST_F(RtuTransportTest, StoredTimeOutBeyondTheDialogIsBounded) {
    // INT32_MAX is stored as the time-out; the wait measured below shows it is capped at
    // kMaxTimeoutMs.
    reopen(INT32_MAX);
    device.QueueFault(sim::ModbusSimFault::silence());
    ModbusReply reply;
    QString error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.Transact(Bytes{kUnit, 0x69}, 1, reply, error));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(SarpenSerialConfig::kMaxTimeoutMs));
    // Far above the bound, so load cannot reach it; far below the stored value.
    EXPECT_LT(waited, std::chrono::seconds(60));
    // With one attempt, exactly one request went out.
    EXPECT_EQ(takeFrameCount(1), 1u);
}

// Open on a port that is already open returns true and leaves the error empty, even with the
// invalid COM 0. After Close, Transact fails without writing any error text.
TEST_F(RtuTransportTest, ClosedPortSendsNothing) {
    open();
    // Open on an open port keeps it as it is.
    SarpenSerialConfig other = config;
    other.comPort = 0;
    QString openError;
    EXPECT_TRUE(transport.Open(other, openError));
    EXPECT_TRUE(openError.isEmpty());
    transport.Close();
    EXPECT_FALSE(transport.IsOpen());
    ModbusReply reply;
    QString error;
    EXPECT_FALSE(transport.Transact(Bytes{kUnit, 0x69}, 3, reply, error));
    EXPECT_TRUE(error.isEmpty());
    open();
    EXPECT_TRUE(transport.Transact(Bytes{kUnit, 0x69}, 3, reply, error));
    // Only the request sent after reopening reached the device.
    EXPECT_EQ(takeFrameCount(1u), 1u);
}

TEST_F(RtuTransportTest, LineThatGoesAwayIsATimeout) {
    open();
    // The hang-up fault makes the line vanish during the call; the transport reports this as
    // "Timeout".
    device.QueueFault(sim::ModbusSimFault::hangUp());
    ModbusReply reply;
    QString error;
    EXPECT_FALSE(transport.Transact(Bytes{kUnit, 0x69}, 1, reply, error));
    EXPECT_EQ(error, u"Timeout");
}
