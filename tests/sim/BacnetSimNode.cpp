/*
 * Runs a UDP node on loopback for the simulators. The constructor binds a socket on the node's own
 * address, one on the broadcast address and, if set, one on the side address. Start runs run on a
 * thread that polls these sockets together with an eventfd that Stop signals. Each datagram
 * received is stored in frames_ under lock_, announced through changed_ for WaitForFrames, and
 * then passed to the derived Receive outside the lock. Sends go out at once or, when delayed, wait
 * in pending_ until run sends them; SendAnswer turns a device's answer and its fault into such
 * sends.
 */
#include "tests/sim/BacnetSimNode.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "tests/sim/BacnetSimWire.h"

namespace sim {

namespace {

// Wraps the current errno, so it must be called right after the failing call, before anything else
// can change errno.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Takes ip and port in host order and converts both to network order for the socket calls.
sockaddr_in at(std::uint32_t ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

int udpSocket(std::uint32_t ip, std::uint16_t port, bool reuse) {
    // Non-blocking so that run's read loop can drain a socket until recvfrom fails, rather than
    // blocking the thread.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Only the broadcast socket sets SO_REUSEADDR, so that every node, each on its own address,
    // can bind the one shared broadcast address on the same port.
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = at(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        // close may change errno, so the bind error is kept and restored for fail to report.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail("bind");
    }
    return fd;
}

}  // namespace

BacnetSimNode::BacnetSimNode(const BacnetSimAddress& address) : address_(address) {
    fd_ = udpSocket(address.ip, address.port, false);
    // If a later socket fails, the ones already open are closed before rethrowing, because the
    // destructor does not run for a constructor that throws.
    try {
        broadcastFd_ = udpSocket(address.broadcastIp, address.port, true);
        if (address.sideIp != 0) sideFd_ = udpSocket(address.sideIp, address.port, false);
    } catch (...) {
        ::close(fd_);
        if (broadcastFd_ >= 0) ::close(broadcastFd_);
        throw;
    }
    // The eventfd only serves to wake run for Stop, and it is polled first.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

BacnetSimNode::~BacnetSimNode() {
    // Stop comes first, so the thread no longer uses the descriptors being closed.
    Stop();
    for (int fd : {fd_, broadcastFd_, sideFd_, wake_})
        if (fd >= 0) ::close(fd);
}

void BacnetSimNode::Start() {
    thread_ = std::thread(&BacnetSimNode::run, this);
}

void BacnetSimNode::Stop() {
    // Returns at once if Start was never called or Stop has already joined, so the destructor may
    // call it again.
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
}

std::vector<BacnetSimFrame> BacnetSimNode::Frames() const {
    std::lock_guard guard(lock_);
    return frames_;
}

void BacnetSimNode::ClearFrames() {
    std::lock_guard guard(lock_);
    frames_.clear();
}

bool BacnetSimNode::WaitForFrames(std::size_t n, std::chrono::milliseconds limit,
                                  const std::function<bool(const BacnetSimFrame&)>& match) const {
    std::unique_lock guard(lock_);
    // The predicate is checked on entry and after each notify from run, so frames already logged
    // count; with no match function every frame counts. Example: n 2 with one matching frame
    // logged waits for one more.
    return changed_.wait_for(guard, limit, [&] {
        const auto count = match ? std::count_if(frames_.begin(), frames_.end(), match)
                                 : static_cast<std::ptrdiff_t>(frames_.size());
        return static_cast<std::size_t>(count) >= n;
    });
}

void BacnetSimNode::Send(std::uint32_t ip, std::uint16_t port, std::vector<std::uint8_t> datagram,
                         bool fromSide, std::chrono::milliseconds delay) {
    // With fromSide and no side address, fd is -1 and the datagram is dropped silently.
    Pending p{std::chrono::steady_clock::now() + delay, fromSide ? sideFd_ : fd_, ip, port,
              std::move(datagram)};
    if (p.fd < 0) return;
    // An undelayed send goes out on the caller's thread. A delayed one waits in pending_ until
    // run's next pass works out its timeout, which on the node's thread comes right after Receive
    // returns.
    if (delay.count() == 0) {
        sendNow(p);
    } else {
        pending_.push_back(std::move(p));
    }
}

void BacnetSimNode::SendAnswer(
    const BacnetSimDevice::Answer& answer,
    const std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>& wrap, std::uint32_t ip,
    std::uint16_t port) {
    using Kind = BacnetSimFault::Kind;
    std::vector<std::uint8_t> apdu = answer.apdu;
    if (apdu.empty()) return;
    // With no fault, kind defaults to Delay with a delay of 0, so the answer falls to default and
    // goes out at once, unchanged.
    const Kind kind = answer.fault ? answer.fault->kind : Kind::Delay;
    int delayMs = answer.fault && kind == Kind::Delay ? answer.fault->value : 0;
    switch (kind) {
        case Kind::Drop:
            return;
        case Kind::Error:
            // Carries the request's invoke id and service, so the Error pairs with the request.
            apdu = {0x50, answer.invokeId, answer.service, 0x91, 0x02, 0x91, 0x20};
            break;
        case Kind::Reject:
            apdu = {0x60, answer.invokeId, 0x09};
            break;
        case Kind::Abort:
            apdu = {0x70, answer.invokeId, 0x04};
            break;
        case Kind::WrongInvokeId:
            // Example: invoke id 7 goes out as 8, and 255 wraps to 0.
            apdu[1] = static_cast<std::uint8_t>(apdu[1] + 1);
            break;
        case Kind::WrongService:
            // Octet 2 is the service choice of an acknowledgement; for example, 12 goes out as 13.
            if (apdu.size() > 2) apdu[2] = static_cast<std::uint8_t>(apdu[2] + 1);
            break;
        case Kind::ShortAck:
            apdu.resize(2);
            break;
        case Kind::ForwardedForgery: {
            // wrap gives a whole B/IP datagram. Its four BVLC octets are stripped, and the NPDU
            // inside is carried in a Forwarded-NPDU that names this node's address as originator
            // and is sent from the side address.
            const std::vector<std::uint8_t> carried = wrap(answer.forgery);
            Send(ip, port,
                 bacnet_wire::forwarded(address_.ip, address_.port,
                                        std::vector<std::uint8_t>(carried.begin() + 4, carried.end())),
                 true);
            // The real answer follows after the fault's value in milliseconds, so the forgery
            // arrives first.
            delayMs = answer.fault->value;
            break;
        }
        case Kind::ForgedFirst: {
            // An error, so that a forgery taken for the answer shows.
            const std::vector<std::uint8_t> forged = {0x50, answer.invokeId, answer.service, 0x91, 0x02, 0x91,
                                                      0x20};
            Send(ip, port, wrap(forged), true);
            break;
        }
        default:
            break;
    }
    // Every kind but Drop reaches this send of the answer, altered or not; Duplicate then adds a
    // second, undelayed copy.
    Send(ip, port, wrap(apdu), false, std::chrono::milliseconds(delayMs));
    if (kind == Kind::Duplicate) Send(ip, port, wrap(apdu));
}

void BacnetSimNode::sendNow(const Pending& p) {
    // sendto's result is ignored, so a datagram that cannot be sent is simply lost.
    const sockaddr_in to = at(p.ip, p.port);
    (void)::sendto(p.fd, p.datagram.data(), p.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
}

void BacnetSimNode::run() {
    std::vector<std::uint8_t> buffer(65535);
    // Index 0 is the wake eventfd. The side socket is not polled, so datagrams sent to the side
    // address are not read.
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}, {broadcastFd_, POLLIN, 0}};
    for (;;) {
        int timeout = -1;
        if (!pending_.empty()) {
            const auto next = std::min_element(pending_.begin(), pending_.end(),
                                               [](const auto& a, const auto& b) { return a.due < b.due; });
            // Rounded up so that poll does not wake just before the earliest due time: 1.2 ms left
            // gives a timeout of 2, and overdue entries give 0.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(next->due - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        for (pollfd& p : fds)
            p.revents = 0;
        // An interrupted poll just goes round again; any other poll error ends the thread.
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        const auto now = std::chrono::steady_clock::now();
        // Due entries are sent and erased in one pass, and the rest keep their place.
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->due <= now) {
                sendNow(*it);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            // Reads until recvfrom fails, which on these non-blocking sockets means the queue is
            // empty, so one wake from poll handles every waiting datagram.
            for (;;) {
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t got = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0,
                                               reinterpret_cast<sockaddr*>(&from), &size);
                if (got < 0) break;
                BacnetSimFrame frame{{buffer.begin(), buffer.begin() + got},
                                     ntohl(from.sin_addr.s_addr),
                                     ntohs(from.sin_port)};
                // The node's own broadcasts come back through its broadcast socket. A frame from
                // its own or side address on its own port is skipped, neither logged nor passed
                // on.
                const bool own = frame.fromPort == address_.port &&
                                 (frame.fromIp == address_.ip || frame.fromIp == address_.sideIp);
                if (own) continue;
                {
                    // The lock is released before notifying and before Receive, so Receive can
                    // call Frames or Send without deadlock.
                    std::lock_guard guard(lock_);
                    frames_.push_back(frame);
                }
                changed_.notify_all();
                Receive(frame);
            }
        }
    }
}

}  // namespace sim
