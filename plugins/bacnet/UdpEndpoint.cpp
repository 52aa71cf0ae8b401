#include "plugins/bacnet/UdpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/Errors.h"
#include "plugins/bacnet/LocalAddresses.h"

namespace {

// The largest UDP payload; a datagram is never cut, so its BVLC length can be checked.
constexpr std::size_t kMaxDatagram = 65535;

std::string errorText(int code) {
    return platform::systemErrorText(code).toStdString();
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
        error = errorText(errno);
        return -1;
    }
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 ||
        (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)) {
        error = errorText(errno);
        ::close(fd);
        return -1;
    }
    const sockaddr_in at = ipv4Address(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        error = errorText(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool watch(int epollFd, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// A pending socket error would wake every wait at once until it is read.
void clearError(int fd) {
    int code = 0;
    socklen_t size = sizeof code;
    (void)getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size);
}

}  // namespace

UdpEndpoint::UdpEndpoint(Receiver receiver) : receiver_(std::move(receiver)), buffer_(kMaxDatagram) {}

UdpEndpoint::~UdpEndpoint() {
    Close();
}

bool UdpEndpoint::Open(std::uint32_t localIp, std::uint16_t port, std::uint32_t broadcastIp,
                       std::string& error) {
    Close();
    // The system binds these too, but what is sent leaves from another address and no reply
    // reaches them.
    if (velnor::isBroadcastOrMulticast(localIp)) {
        error = errorText(EADDRNOTAVAIL);
        return false;
    }
    int fd = boundSocket(localIp, port, false, error);
    if (fd < 0) return false;
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        error = errorText(errno);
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
    int nudgeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (wakeFd < 0 || nudgeFd < 0 || epollFd < 0 || !watch(epollFd, wakeFd) || !watch(epollFd, nudgeFd) ||
        !watch(epollFd, fd) || (broadcastFd >= 0 && !watch(epollFd, broadcastFd))) {
        error = errorText(errno);
        for (int* open : {&fd, &broadcastFd, &wakeFd, &nudgeFd, &epollFd})
            closeFd(*open);
        return false;
    }
    std::unique_lock guard(lock_);
    fd_ = fd;
    broadcastFd_ = broadcastFd;
    wakeFd_ = wakeFd;
    nudgeFd_ = nudgeFd;
    epollFd_ = epollFd;
    localPort_ = boundPort;
    {
        std::lock_guard receiving(receiving_);
        taker_ = std::thread::id();
        listening_ = true;
    }
    thread_ = std::thread(&UdpEndpoint::run, this, fd, wakeFd, nudgeFd, epollFd);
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
    closeFd(nudgeFd_);
    closeFd(epollFd_);
    localPort_ = 0;
    std::lock_guard receiving(receiving_);
    taker_ = std::thread::id();
    listening_ = false;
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

bool UdpEndpoint::TakeIn() {
    std::shared_lock open(lock_);
    if (fd_ < 0) return false;
    std::lock_guard guard(receiving_);
    if (taker_ != std::thread::id()) return false;
    taker_ = std::this_thread::get_id();
    if (listening_) {
        // Out of the receiving thread's set, so only the taker wakes for what arrives. That
        // thread sleeps without a time-out while it listens: it is told to watch for idleness.
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
        listening_ = false;
        const std::uint64_t one = 1;
        (void)!::write(nudgeFd_, &one, sizeof one);
    }
    return true;
}

void UdpEndpoint::GiveBack() {
    std::lock_guard guard(receiving_);
    if (taker_ != std::this_thread::get_id()) return;
    taker_ = std::thread::id();
    // The socket stays out of the receiving thread's set a while, so that the next request of a
    // run takes it in without a system call.
    lastGiveBack_ = std::chrono::steady_clock::now();
}

bool UdpEndpoint::ReceiveUntil(std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>& done) {
    // Close waits for this to end, and wakes it through the same event as the receiving thread.
    std::shared_lock open(lock_);
    {
        std::lock_guard guard(receiving_);
        if (fd_ < 0 || taker_ != std::this_thread::get_id()) return false;
    }
    for (;;) {
        if (done()) return true;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(std::min<std::int64_t>(left, INT_MAX))) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (p[1].revents != 0) return false;
        if (p[0].revents & POLLERR) clearError(fd_);
        // One at a time, so that done() is asked after each.
        if (p[0].revents & POLLIN) receiveQueued(fd_, 1, false);
    }
}

void UdpEndpoint::receiveQueued(int fd, int most, bool onlyListening) {
    std::lock_guard guard(receiving_);
    if (onlyListening && !listening_) return;
    for (int n = 0; n < most; ++n) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0) break;
        if (got == 0 || from.sin_family != AF_INET) continue;
        receiver_(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(got)),
                  ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    }
}

int UdpEndpoint::takeBackWhenIdle(int mainFd, int epollFd) {
    std::lock_guard guard(receiving_);
    if (listening_) return -1;
    const auto idle = std::chrono::steady_clock::now() - lastGiveBack_;
    if (taker_ == std::thread::id() && idle >= kIdleBeforeTakingBack) {
        // Nobody took it in for a while: queued datagrams must not wait for the next request.
        if (watch(epollFd, mainFd)) {
            listening_ = true;
            return -1;
        }
    }
    const auto wait = taker_ == std::thread::id() ? kIdleBeforeTakingBack - idle : kIdleBeforeTakingBack;
    return static_cast<int>(
        std::max<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count(), 1));
}

void UdpEndpoint::run(int mainFd, int wakeFd, int nudgeFd, int epollFd) {
    epoll_event events[4];
    for (;;) {
        const int ready = epoll_wait(epollFd, events, 4, takeBackWhenIdle(mainFd, epollFd));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < ready; ++i)
            if (events[i].data.fd == wakeFd) return;
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == nudgeFd) {
                std::uint64_t count = 0;
                (void)!::read(nudgeFd, &count, sizeof count);
                continue;
            }
            if (events[i].events & EPOLLERR) clearError(fd);
            // Drains what is queued, so a flood cannot starve the other socket for long; what a
            // taker has just taken from this thread's set is the taker's.
            if (events[i].events & EPOLLIN) receiveQueued(fd, 64, fd == mainFd);
        }
    }
}
