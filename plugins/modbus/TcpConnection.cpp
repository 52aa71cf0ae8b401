#include "plugins/modbus/TcpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace modbus {

namespace {

using Clock = TcpConnection::Clock;

// The longest a receive waits on the socket's own time-out. The kernel keeps that time-out on its
// timer wheel, whose steps grow with the wait: a long one ends up to an eighth late (20 s after
// 21.5 s). Up to this length it sits on the wheel's finest level, late by a tick at most at any
// common tick rate; a reply that takes longer is waited for with poll().
constexpr std::chrono::milliseconds kSocketWait{50};
// The longest single poll(): the kernel may end a poll() late by a thousandth of its wait (a
// two-hundredth for a niced thread, up to 100 ms), so a long wait is taken in slices of this,
// the last of which ends within a few milliseconds of the deadline.
constexpr std::chrono::milliseconds kPollSlice{1000};

// Milliseconds to wait in one poll() towards deadline: rounded up, so the last never ends early.
int pollTimeout(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::min(std::chrono::ceil<std::chrono::milliseconds>(left), kPollSlice).count());
}

// Waits for events on fd until deadline. True when one came; false on time-out or failure.
// Signals and the slices resume against the same deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, pollTimeout(deadline));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace

std::unique_ptr<TcpConnection> TcpConnection::Connect(std::uint32_t address, std::uint16_t port,
                                                      std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    std::unique_ptr<TcpConnection> connection(new TcpConnection(fd));
    const int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return nullptr;
        // A connect that never completes (a host that drops the SYN, a full backlog) ends here.
        if (!waitFor(fd, POLLOUT, deadline)) return nullptr;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return nullptr;
    }
    // Blocking from here on: every wait is bounded by the receive time-out or by poll().
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    return connection;
}

TcpConnection::~TcpConnection() {
    ::close(fd_);
}

bool TcpConnection::Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Never blocks: a full send buffer is waited out with poll(), by the deadline.
        const ssize_t k = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!waitFor(fd_, POLLOUT, deadline)) return false;
    }
    return true;
}

bool TcpConnection::setWait(Clock::duration left) {
    using std::chrono::microseconds;
    // A wait that ends up to a millisecond early is waited again for what is left (fill), one
    // that ends up to a millisecond late is within the kernel's own rounding.
    const auto apart = left > wait_ ? left - wait_ : wait_ - left;
    if (wait_ != Clock::duration::zero() && apart < std::chrono::milliseconds(1)) return true;
    // Rounded up, so a wait never ends early; the kernel rounds up to its tick as well.
    const auto us = std::max<microseconds::rep>(std::chrono::ceil<microseconds>(left).count(), 1);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    wait_ = microseconds(us);
    return true;
}

bool TcpConnection::fill(Clock::time_point deadline, bool& ended) {
    // A prompt reply is taken by one blocking recv; whatever is left of the wait after it goes
    // to poll(), which keeps to the deadline.
    for (bool first = true;; first = false) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        ssize_t k = 0;
        if (first) {
            if (!setWait(std::min<Clock::duration>(left, kSocketWait))) {
                ended = true;
                return false;
            }
            k = ::recv(fd_, pending_.data(), pending_.size(), 0);
        } else {
            if (!waitFor(fd_, POLLIN, deadline)) return false;
            k = ::recv(fd_, pending_.data(), pending_.size(), MSG_DONTWAIT);
        }
        if (k > 0) {
            pendingFrom_ = 0;
            pendingTo_ = static_cast<std::size_t>(k);
            return true;
        }
        if (k == 0) {
            ended = true;
            return false;
        }
        // The socket's time-out (EAGAIN) or a signal ends the blocking recv; the loop then finds
        // the deadline passed, or polls for what is left of it.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        ended = true;
        return false;
    }
}

TcpConnection::ReadResult TcpConnection::ReadExact(std::span<std::uint8_t> buf, Clock::time_point deadline) {
    ReadResult r;
    for (;;) {
        const std::size_t take = std::min(buf.size() - r.got, pendingTo_ - pendingFrom_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrom_), take,
                    buf.begin() + static_cast<std::ptrdiff_t>(r.got));
        pendingFrom_ += take;
        r.got += take;
        if (r.got == buf.size()) return r;
        // Only an empty buffer is refilled, so what arrived is handed out in order.
        if (!fill(deadline, r.ended)) return r;
    }
}

}  // namespace modbus
