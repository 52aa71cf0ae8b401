#include "tests/sim/ModbusRtuSim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Silence that ends a request on a line without a speed (a pty delivers a write at once).
constexpr std::chrono::milliseconds kPtyGap{3};

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

unsigned be16(std::span<const std::uint8_t> f, std::size_t at) {
    return (unsigned{f[at]} << 8) | f[at + 1];
}

// The length a request frame of a known function must have; 0 when unknown yet. A complete
// frame is served without waiting for the silence behind it.
std::size_t expectedLength(std::span<const std::uint8_t> f) {
    if (f.size() < 2) return 0;
    switch (f[1]) {
        case 0x69:
            return 4;
        case 0x03:
        case 0x68:
            return 8;
        case 0x66:
            return 10;
        case 0x67:
            return f.size() >= 8 ? 10 + be16(f, 6) : 0;
        case 0x10:
            return f.size() >= 7 ? 9 + std::size_t{f[6]} : 0;
        default:
            return 0;
    }
}

// The message with its CRC, low octet first.
std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> out = message;
    const std::uint16_t crc = rtuCrc(out);
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
}

}  // namespace

std::uint16_t rtuCrc(std::span<const std::uint8_t> bytes) {
    unsigned crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<std::uint16_t>(crc);
}

ModbusRtuSim::ModbusRtuSim(ModbusSimDevice& device, int baudRate) : device_(device), baudRate_(baudRate) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) fail("ptsname_r");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fail("open pty slave");
    // Raw from the start: no echo and no line editing before the master sets its own mode.
    termios t{};
    if (tcgetattr(slave_, &t) != 0) fail("tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(slave_, TCSANOW, &t) != 0) fail("tcsetattr");
    if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) fail("fcntl");
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) fail("eventfd");
    thread_ = std::thread(&ModbusRtuSim::run, this);
}

ModbusRtuSim::~ModbusRtuSim() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    for (int fd : {wake_, slave_.load(), master_.load()})
        if (fd >= 0) ::close(fd);
}

std::vector<std::vector<std::uint8_t>> ModbusRtuSim::Frames() const {
    std::lock_guard guard(lock_);
    return frames_;
}

void ModbusRtuSim::ClearFrames() {
    std::lock_guard guard(lock_);
    frames_.clear();
}

bool ModbusRtuSim::WaitForFrames(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock guard(lock_);
    return arrived_.wait_for(guard, limit, [&] { return frames_.size() >= n; });
}

void ModbusRtuSim::SetTrace(std::function<void(char, std::span<const std::uint8_t>)> trace) {
    std::lock_guard guard(lock_);
    trace_ = std::move(trace);
}

std::chrono::microseconds ModbusRtuSim::lineTime(std::size_t octets) const {
    if (baudRate_ <= 0) return {};
    return std::chrono::microseconds(static_cast<long long>(octets) * 10 * 1'000'000 / baudRate_);
}

void ModbusRtuSim::run() {
    const auto gap = std::max<Clock::duration>(kPtyGap, lineTime(35) / 10);
    std::vector<std::uint8_t> pending;
    Clock::time_point last;
    for (;;) {
        int timeout = -1;
        if (!pending.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(last + gap - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            std::uint8_t buf[512];
            const ssize_t k = ::read(master_, buf, sizeof buf);
            if (k > 0) {
                pending.insert(pending.end(), buf, buf + k);
                last = Clock::now();
                const auto expected = expectedLength(pending);
                if (expected != 0 && pending.size() == expected && rtuCrc(pending) == 0) {
                    serve(std::move(pending));
                    pending.clear();
                }
                continue;
            }
        }
        if (!pending.empty() && Clock::now() >= last + gap) {
            serve(std::move(pending));
            pending.clear();
        }
    }
}

void ModbusRtuSim::serve(std::vector<std::uint8_t> frame) {
    const auto arrivedAt = Clock::now();
    std::function<void(char, std::span<const std::uint8_t>)> trace;
    {
        std::lock_guard guard(lock_);
        frames_.push_back(frame);
        trace = trace_;
    }
    arrived_.notify_all();
    if (trace) trace('<', frame);
    // A damaged request gets no answer, as on a real line.
    if (frame.size() < 4 || rtuCrc(frame) != 0) return;

    const auto reply = device_.Handle(std::span(frame).first(frame.size() - 2));
    if (reply.framing.kind == ModbusSimFault::Kind::HangUp) {
        // Both sides of the pty fail from now on; poll() skips the negative descriptor.
        ::close(master_.exchange(-1));
        ::close(slave_.exchange(-1));
        return;
    }
    if (!reply.stray.empty()) {
        // Not the request's reply: it goes at once, and the right one, if any, after a silence
        // the master can tell frames apart by.
        const auto stray = framed(reply.stray);
        if (trace) trace('>', stray);
        send(stray);
        if (reply.message.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.strayPauseMs));
    }
    if (reply.message.empty()) return;
    std::vector<std::uint8_t> out = framed(reply.message);
    if (reply.framing.kind == ModbusSimFault::Kind::BadCrc) out[out.size() / 2] ^= 0x20;

    // On a line with a speed the request took its time to arrive, the device waited 3.5 octets
    // and the reply takes its time: its last octet reaches the master only then.
    if (baudRate_ > 0)
        std::this_thread::sleep_until(arrivedAt + lineTime(frame.size()) + lineTime(35) / 10 +
                                      lineTime(out.size()));
    if (trace) trace('>', out);
    if (reply.framing.kind == ModbusSimFault::Kind::Split) {
        const std::size_t half = out.size() / 2;
        send(std::span(out).first(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.framing.value));
        send(std::span(out).subspan(half));
    } else {
        send(out);
    }
}

void ModbusRtuSim::send(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
        } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

}  // namespace sim
