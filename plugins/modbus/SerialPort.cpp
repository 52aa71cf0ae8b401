#include "plugins/modbus/SerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

namespace modbus {

namespace {

using Clock = std::chrono::steady_clock;

speed_t speedOf(int baudRate) {
    switch (baudRate) {
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B9600;
    }
}

// Milliseconds left until deadline for poll(), rounded up so a wait never ends early.
int pollTimeout(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool configure(int fd, const SerialLineSettings& s) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL: the modem lines (DSR, DCD) neither block nor end anything.
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // A character with a parity error is read as 0 (INPCK without IGNPAR or PARMRK).
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | PARMRK | INPCK);
    if (s.parity != Parity::None) {
        t.c_cflag |= PARENB;
        if (s.parity == Parity::Odd) t.c_cflag |= PARODD;
        t.c_iflag |= INPCK;
    }
    if (s.stopBits != 1) t.c_cflag |= CSTOPB;
    // Reads never block in the driver: poll() keeps the time.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speedOf(s.baudRate);
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Lines that not every port has: a pseudo-terminal or a USB adapter without them refuses these
// calls, and the port still works.
void setControlLines(int fd) {
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIS, &dtr);
    // On an RS-485 port the driver raises RTS while it transmits, so the transceiver turns
    // around on its own.
    serial_rs485 rs485{};
    if (ioctl(fd, TIOCGRS485, &rs485) == 0) {
        rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs485.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
        (void)ioctl(fd, TIOCSRS485, &rs485);
    }
}

}  // namespace

SerialLineSettings SerialLineSettings::from(const SarpenSerialConfig& config) {
    return {config.effectiveBaudRate(), config.effectiveParity(), config.effectiveStopBits()};
}

std::chrono::microseconds SerialLineSettings::lineTime(std::size_t octets) const {
    const long long bits = 1 + 8 + (parity == Parity::None ? 0 : 1) + (stopBits == 1 ? 1 : 2);
    const long long rate = baudRate > 0 ? baudRate : 9600;
    return std::chrono::microseconds(static_cast<long long>(octets) * bits * 1'000'000 / rate);
}

SerialPort::OpenStatus SerialPort::Open(const QString& path, const SerialLineSettings& settings,
                                        std::unique_ptr<SerialPort>& port) {
    port.reset();
    if (path.isEmpty()) return OpenStatus::CannotOpen;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenStatus::CannotOpen;
    std::unique_ptr<SerialPort> opened(new SerialPort(fd));
    // Not shared: a second user of the same port, in this process or another, is refused.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return OpenStatus::CannotOpen;
    if (!configure(fd, settings)) return OpenStatus::CannotConfigure;
    setControlLines(fd);
    port = std::move(opened);
    return OpenStatus::Ok;
}

SerialPort::~SerialPort() {
    ::close(fd_);
}

void SerialPort::Purge() {
    tcflush(fd_, TCIOFLUSH);
}

bool SerialPort::Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno != EAGAIN) return false;
        if (Clock::now() >= deadline) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, pollTimeout(deadline)) < 0 && errno != EINTR) return false;
        if (p.revents & (POLLERR | POLLNVAL)) return false;
    }
    return true;
}

std::ptrdiff_t SerialPort::ReadFrame(std::span<std::uint8_t> buf, std::chrono::milliseconds total,
                                     std::chrono::milliseconds gap) {
    const auto totalEnd = Clock::now() + total;
    auto end = totalEnd;
    std::size_t got = 0;
    while (got < buf.size()) {
        if (Clock::now() >= end) break;
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, pollTimeout(end));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) continue;
        if (p.revents & (POLLERR | POLLNVAL)) return -1;
        const ssize_t k = ::read(fd_, buf.data() + got, buf.size() - got);
        if (k < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        // Readable yet nothing to read: the other end hung up.
        if (k == 0) return -1;
        got += static_cast<std::size_t>(k);
        end = std::min(Clock::now() + gap, totalEnd);
    }
    return static_cast<std::ptrdiff_t>(got);
}

}  // namespace modbus
