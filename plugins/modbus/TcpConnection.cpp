#include "plugins/modbus/TcpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace modbus {

namespace {

using Clock = TcpConnection::Clock;

// Milliseconds left until deadline for poll(), rounded up so a wait never ends early.
int pollTimeout(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits for events on fd until deadline. True when one came; false on time-out or failure.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, pollTimeout(deadline));
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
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
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return connection;
    if (errno != EINPROGRESS && errno != EINTR) return nullptr;
    // A connect that never completes (a host that drops the SYN, a full backlog) ends here.
    if (!waitFor(fd, POLLOUT, deadline)) return nullptr;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return nullptr;
    return connection;
}

TcpConnection::~TcpConnection() {
    ::close(fd_);
}

bool TcpConnection::Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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

TcpConnection::ReadResult TcpConnection::ReadExact(std::span<std::uint8_t> buf, Clock::time_point deadline) {
    ReadResult r;
    while (r.got < buf.size()) {
        if (Clock::now() >= deadline) break;
        const ssize_t k = ::recv(fd_, buf.data() + r.got, buf.size() - r.got, 0);
        if (k > 0) {
            r.got += static_cast<std::size_t>(k);
            continue;
        }
        if (k == 0) {
            r.ended = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            r.ended = true;
            break;
        }
        if (!waitFor(fd_, POLLIN, deadline)) break;
    }
    return r;
}

bool TcpConnection::PeerClosed() const {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace modbus
