#include "plugins/bacnet/UdpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The largest UDP payload; a datagram is never cut, so its BVLC length can be checked.
constexpr std::size_t kMaxDatagram = 65535;

std::string errorText(const char* what, int code) {
    // The untranslated text: the system's locale never changes a message.
    const char* description = strerrordesc_np(code);
    return std::string(what) + ": " + (description != nullptr ? description : std::to_string(code));
}

sockaddr_in ipv4Address(std::uint32_t ip, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(ip);
    return at;
}

// A bound UDP socket, or -1 with error set.
int boundSocket(std::uint32_t ip, std::uint16_t port, bool reuse, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errorText("socket", errno);
        return -1;
    }
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)) {
        error = errorText("setsockopt", errno);
        ::close(fd);
        return -1;
    }
    const sockaddr_in at = ipv4Address(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        error = errorText("bind", errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

UdpEndpoint::UdpEndpoint(Receiver receiver) : receiver_(std::move(receiver)) {}

UdpEndpoint::~UdpEndpoint() {
    Close();
}

bool UdpEndpoint::Open(std::uint32_t localIp, std::uint16_t port, std::uint32_t broadcastIp,
                       std::string& error) {
    Close();
    int fd = boundSocket(localIp, port, false, error);
    if (fd < 0) return false;
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        error = errorText("getsockname", errno);
        closeFd(fd);
        return false;
    }
    const std::uint16_t boundPort = ntohs(bound.sin_port);
    int broadcastFd = -1;
    // Other programs on the machine may listen on the same broadcast address, hence the reuse.
    if (localIp != 0 && broadcastIp != localIp && broadcastIp != INADDR_BROADCAST) {
        broadcastFd = boundSocket(broadcastIp, boundPort, true, error);
        if (broadcastFd < 0) {
            closeFd(fd);
            return false;
        }
    }
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = errorText("eventfd", errno);
        closeFd(fd);
        closeFd(broadcastFd);
        return false;
    }
    std::unique_lock guard(lock_);
    fd_ = fd;
    broadcastFd_ = broadcastFd;
    wakeFd_ = wakeFd;
    localPort_ = boundPort;
    thread_ = std::thread(&UdpEndpoint::run, this, fd, broadcastFd, wakeFd);
    return true;
}

void UdpEndpoint::Close() {
    std::thread thread;
    int wakeFd = -1;
    {
        std::shared_lock guard(lock_);
        wakeFd = wakeFd_;
    }
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
    {
        std::unique_lock guard(lock_);
        thread = std::move(thread_);
    }
    // Joined before the sockets it polls are closed.
    if (thread.joinable()) thread.join();
    std::unique_lock guard(lock_);
    closeFd(fd_);
    closeFd(broadcastFd_);
    closeFd(wakeFd_);
    localPort_ = 0;
}

bool UdpEndpoint::IsOpen() const {
    std::shared_lock guard(lock_);
    return fd_ >= 0;
}

std::uint16_t UdpEndpoint::LocalPort() const {
    std::shared_lock guard(lock_);
    return localPort_;
}

bool UdpEndpoint::Send(std::uint32_t ip, std::uint16_t port, std::span<const std::uint8_t> datagram) {
    std::shared_lock guard(lock_);
    if (fd_ < 0) return false;
    const sockaddr_in to = ipv4Address(ip, port);
    for (;;) {
        const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent >= 0) return static_cast<std::size_t>(sent) == datagram.size();
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // A full send buffer drains within moments; wait for room rather than drop the request.
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
    }
}

void UdpEndpoint::run(int mainFd, int broadcastFd, int wakeFd) {
    std::vector<std::uint8_t> buffer(kMaxDatagram);
    std::vector<pollfd> fds = {{wakeFd, POLLIN, 0}, {mainFd, POLLIN, 0}};
    if (broadcastFd >= 0) fds.push_back({broadcastFd, POLLIN, 0});
    for (;;) {
        for (pollfd& p : fds)
            p.revents = 0;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & POLLERR) {
                // A pending socket error would wake every poll at once until it is read.
                int code = 0;
                socklen_t size = sizeof code;
                (void)getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &code, &size);
            }
            if ((fds[i].revents & POLLIN) == 0) continue;
            // Drains what is queued, so a flood cannot starve the other socket for long.
            for (int n = 0; n < 64; ++n) {
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t got = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                               reinterpret_cast<sockaddr*>(&from), &size);
                if (got < 0) break;
                if (got == 0 || from.sin_family != AF_INET) continue;
                receiver_(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)),
                          ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
            }
        }
    }
}
