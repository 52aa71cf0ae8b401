/*
 * Runs a Modbus/TCP gateway on one background thread that owns every connection. run polls the
 * eventfd, the listener and each client; receive cuts complete MBAP frames out of each
 * connection's buffered octets; serve hands each frame's message to the device and shapes the
 * answer by any queued fault; send or pump writes it back. Calls from other threads share state
 * with that thread only through lock_. changed_ wakes waiters when a frame arrives or a close
 * round finishes, and the eventfd wakes the poll for a stop or a close request. The writes and
 * pauses in serve block the loop, so one connection's fault holds up every other connection.
 */
#include "tests/sim/ModbusTcpSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace sim {

namespace {

// MBAP header: transaction id (2), protocol id (2), length (2), all high octet first; the
// length counts the unit identifier and the PDU behind the header.
constexpr std::size_t kHeader = 6;
// The most a request may announce: unit identifier and a PDU of at most 253 octets, with room
// for a client that sends a little more; anything beyond is no Modbus and drops the connection.
constexpr unsigned kMaxRequestLength = 260;
// Both the length announced and the octets sent under the OverlongLength fault; it is above
// kMaxRequestLength and above the 254 octets a unit identifier and the largest PDU take.
constexpr unsigned kOverlongLength = 300;
// Exception code of a gateway whose target device did not answer.
constexpr std::uint8_t kGatewayTargetFailed = 0x0B;
// Octets of a stale stream made at a time: enough that a reader that never pauses is never kept
// waiting, few enough that the simulator's loop comes round often.
constexpr std::size_t kStreamBatch = 4096;
// How far back the stale identifiers reach before they repeat.
constexpr unsigned kStaleIds = 1000;

// Takes errno as it stands when called, so it must follow the failing call directly, before
// anything else can change errno.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Two octets, high first: 0x01 0xF4 at `at` give 500. The caller keeps at + 1 inside f.
unsigned be16(std::span<const std::uint8_t> f, std::size_t at) {
    return (unsigned{f[at]} << 8) | f[at + 1];
}

// Octets 2 and 3, the protocol identifier, stay zero from the vector's value-initialisation. Every
// caller passes the body's size as `length` (300 for the padded overlong body), which counts the
// unit identifier as MBAP requires.
std::vector<std::uint8_t> mbap(unsigned transactionId, unsigned length, std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> out(kHeader + body.size());
    out[0] = static_cast<std::uint8_t>(transactionId >> 8);
    out[1] = static_cast<std::uint8_t>(transactionId);
    out[4] = static_cast<std::uint8_t>(length >> 8);
    out[5] = static_cast<std::uint8_t>(length);
    std::copy(body.begin(), body.end(), out.begin() + kHeader);
    return out;
}

}  // namespace

// The listener is non-blocking, so the accept loop in run ends once the backlog is drained.
// getsockname reads back the port the kernel picked when 0 was asked. The thread starts last,
// after every descriptor run uses exists.
ModbusTcpSim::ModbusTcpSim(ModbusSimDevice& device, std::uint16_t port) : device_(device) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("socket");
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(kAddress);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) fail("bind");
    if (::listen(listener_, 64) != 0) fail("listen");
    socklen_t size = sizeof at;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0) fail("getsockname");
    port_ = ntohs(at.sin_port);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) fail("eventfd");
    thread_ = std::thread(&ModbusTcpSim::run, this);
}

// stop_ is set under the lock before the eventfd write, so run sees it once woken. Joining before
// any close keeps the thread from using a closed descriptor. Clients are closed here because run
// returns on stop without closing them.
ModbusTcpSim::~ModbusTcpSim() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    for (const Client& c : clients_)
        ::close(c.fd);
    ::close(wake_);
    ::close(listener_);
}

void ModbusTcpSim::SetAnswerAbsentUnits(bool on) {
    std::lock_guard guard(lock_);
    answerAbsent_ = on;
}

// A times of zero or less queues nothing.
void ModbusTcpSim::QueueFault(ModbusTcpFault fault, int times) {
    std::lock_guard guard(lock_);
    for (int i = 0; i < times; ++i)
        faults_.push_back(fault);
}

// serve reads this for each request on a connection with no stream running, so a new length, 0
// included, reaches only streams started after it.
void ModbusTcpSim::StreamStaleReplies(std::chrono::milliseconds length) {
    std::lock_guard guard(lock_);
    staleStream_ = length;
}

int ModbusTcpSim::Accepts() const {
    std::lock_guard guard(lock_);
    return accepts_;
}

std::vector<std::vector<std::uint8_t>> ModbusTcpSim::Frames() const {
    std::lock_guard guard(lock_);
    return frames_;
}

void ModbusTcpSim::ClearFrames() {
    std::lock_guard guard(lock_);
    frames_.clear();
}

// The predicate is checked first, so frames already received return true at once; serve notifies
// changed_ after each frame.
bool ModbusTcpSim::WaitForFrames(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return frames_.size() >= n; });
}

// The eventfd write makes run take every request counted so far. Waiting on closesDone_ lets
// overlapping callers each return once a round at least as late as theirs is done. Only the
// simulator's thread advances closesDone_, so a call from the trace callback would wait forever.
void ModbusTcpSim::CloseConnections() {
    std::unique_lock guard(lock_);
    const unsigned request = ++closeRequests_;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    changed_.wait(guard, [&] { return closesDone_ >= request; });
}

// serve copies the function under the lock for each frame and calls the copy without it, so a
// replacement applies from the next frame.
void ModbusTcpSim::SetTrace(std::function<void(char, std::span<const std::uint8_t>)> trace) {
    std::lock_guard guard(lock_);
    trace_ = std::move(trace);
}

void ModbusTcpSim::run() {
    for (;;) {
        // Rebuilt each pass since clients come and go. A streaming client also asks for POLLOUT,
        // so pump runs whenever the connection takes more.
        std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Client& c : clients_)
            fds.push_back({c.fd, static_cast<short>(c.stream ? POLLIN | POLLOUT : POLLIN), 0});
        // A failure other than EINTR ends the thread; the destructor's join then returns at once.
        if (poll(fds.data(), fds.size(), pollTimeout()) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Read without the lock because only this thread writes closesDone_.
        unsigned closes = closesDone_;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wake_, &count, sizeof count);
            std::lock_guard guard(lock_);
            // The destructor sets stop_ before waking, so a wake with stop_ clear is a close
            // request; closes then covers every request counted so far.
            if (stop_) return;
            closes = closeRequests_;
        }
        // Every client present at this pass is marked; connections accepted below in the same pass
        // stay open.
        if (closes != closesDone_) {
            for (Client& c : clients_)
                c.closed = true;
        }
        // fds[i + 2] matches clients_[i] because nothing is added to or erased from clients_ until
        // this loop ends.
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            Client& c = clients_[i];
            // POLLHUP and POLLERR also go to receive, whose recv then returns 0 or an error and
            // marks the client closed.
            if (!c.closed && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) receive(c);
            if (!c.closed && c.stream && (fds[i + 2].revents & POLLOUT)) pump(c);
            // A stream whose time is up and whose last reply has gone ends here.
            if (c.stream && c.stream->unsent.empty() && Clock::now() >= c.stream->end) c.stream.reset();
        }
        // Erasing only after the loop keeps the indices above in step with fds.
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (it->closed) {
                ::close(it->fd);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
        // Published after the descriptors are closed, so CloseConnections returns only when the
        // connections are gone.
        if (closes != closesDone_) {
            {
                std::lock_guard guard(lock_);
                closesDone_ = closes;
            }
            changed_.notify_all();
        }
        // Accepted last, so new clients get their pollfd on the next pass. accept4 repeats until
        // it fails, which on the non-blocking listener means the backlog is empty.
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                clients_.push_back({fd, {}, false, std::nullopt});
                std::lock_guard guard(lock_);
                ++accepts_;
            }
        }
    }
}

// Reads at most 1024 octets a call. A frame split across reads waits in pending, and several
// frames in one read are served in order. If serve closes the client, the rest of pending goes
// unserved.
void ModbusTcpSim::receive(Client& client) {
    std::uint8_t buf[1024];
    const ssize_t k = ::recv(client.fd, buf, sizeof buf, 0);
    if (k < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (k <= 0) {
        client.closed = true;
        return;
    }
    client.pending.insert(client.pending.end(), buf, buf + k);
    while (!client.closed && client.pending.size() >= kHeader) {
        // Example: 00 01 00 00 00 06 01 03 01 F4 00 06 gives length 6 and a 12-octet frame. Length
        // 0 is refused too, so every message holds the unit identifier that serve reads.
        const unsigned length = be16(client.pending, 4);
        // A gateway drops a connection whose stream it cannot follow.
        if (length == 0 || length > kMaxRequestLength) {
            client.closed = true;
            return;
        }
        if (client.pending.size() < kHeader + length) return;
        std::vector<std::uint8_t> frame(client.pending.begin(), client.pending.begin() + kHeader + length);
        client.pending.erase(client.pending.begin(), client.pending.begin() + kHeader + length);
        serve(client, std::move(frame));
    }
}

// Only streams still running set the wait; those past their end are left out, so poll waits for
// POLLOUT or a request. The wait is rounded up, so an end 2.3 ms away gives 3 and poll does not
// wake just short of it and spin.
int ModbusTcpSim::pollTimeout() const {
    // A stream past its end only waits for the connection to take its last octets.
    const auto now = Clock::now();
    std::optional<Clock::time_point> first;
    for (const Client& c : clients_)
        if (c.stream && c.stream->end > now && (!first || c.stream->end < *first)) first = c.stream->end;
    // -1 makes poll wait until a descriptor is ready.
    if (!first) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - now);
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Tops up unsent until it holds at least kStreamBatch octets or the stream's time is up, then
// sends what the connection takes without blocking. The batch may overshoot by one reply.
void ModbusTcpSim::pump(Client& client) {
    StaleStream& s = *client.stream;
    while (s.unsent.size() < kStreamBatch && Clock::now() < s.end) {
        // Older identifiers than the request's, as late replies carry; never its own.
        const unsigned id = (s.transactionId - 1 - s.sent % kStaleIds) & 0xFFFF;
        ++s.sent;
        const auto stale = mbap(id, static_cast<unsigned>(s.message.size()), s.message);
        s.unsent.insert(s.unsent.end(), stale.begin(), stale.end());
    }
    // Whatever part is taken is dropped from unsent. EAGAIN leaves it all for the next POLLOUT,
    // and other errors close the connection.
    const ssize_t k = ::send(client.fd, s.unsent.data(), s.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
        s.unsent.erase(s.unsent.begin(), s.unsent.begin() + k);
    } else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        client.closed = true;
    }
}

// Order of outcomes: a client with a running stream gets no answer; CloseConnection closes before
// the device sees the request; HangUp closes. Otherwise a missing reply may become exception 0x0B,
// a stray reply goes first, and the reply either starts a stream or is sent, shaped by the fault.
void ModbusTcpSim::serve(Client& client, std::vector<std::uint8_t> frame) {
    std::optional<ModbusTcpFault> fault;
    std::chrono::milliseconds streamFor{0};
    bool answerAbsent = false;
    std::function<void(char, std::span<const std::uint8_t>)> trace;
    {
        // The frame is recorded even when it goes unanswered. A fault is taken only when no stream
        // runs or starts, so queued faults outlast a stream.
        std::lock_guard guard(lock_);
        frames_.push_back(frame);
        if (!client.stream) {
            streamFor = staleStream_;
            if (streamFor <= std::chrono::milliseconds::zero() && !faults_.empty()) {
                fault = faults_.front();
                faults_.pop_front();
            }
        }
        answerAbsent = answerAbsent_;
        // Copied so the callback runs without the lock held.
        trace = trace_;
    }
    // After the lock is released, so WaitForFrames can wake.
    changed_.notify_all();
    if (trace) trace('<', frame);
    // A gateway busy streaming answers nothing else on that connection.
    if (client.stream) return;
    const bool streams = streamFor > std::chrono::milliseconds::zero();
    // The device never handles this request, so the request changes none of its state.
    if (fault == ModbusTcpFault::CloseConnection) {
        client.closed = true;
        return;
    }

    const unsigned transactionId = be16(frame, 0);
    const auto message = std::span(frame).subspan(kHeader);
    ModbusSimReply reply = device_.Handle(message);
    if (reply.framing.kind == ModbusSimFault::Kind::HangUp) {
        client.closed = true;
        return;
    }
    // A stream needs a reply to repeat, even for a unit that gave none.
    const bool mustAnswer = streams || (answerAbsent && !device_.HasUnit(message[0]));
    // Example: unit 9, function 03, with no reply gives 09 83 0B. The size check ensures a
    // function code is there to flag.
    if (reply.message.empty() && mustAnswer && message.size() >= 2)
        reply.message = {message[0], static_cast<std::uint8_t>(message[1] | 0x80), kGatewayTargetFailed};
    // While streaming, the stray reply is dropped. Otherwise it goes out first, and the real reply
    // follows strayPauseMs later.
    if (!reply.stray.empty() && !streams) {
        // A gateway pairs whatever reply comes off its serial side with the request in hand.
        const auto stray = mbap(transactionId, static_cast<unsigned>(reply.stray.size()), reply.stray);
        if (trace) trace('>', stray);
        send(client, stray);
        if (reply.message.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.strayPauseMs));
    }
    // No reply and none required: the request goes unanswered.
    if (reply.message.empty()) return;
    // The stream starts on a later pass when poll reports POLLOUT; the request's own reply is
    // never sent.
    if (streams) {
        client.stream = StaleStream{reply.message, transactionId, 0, Clock::now() + streamFor, {}};
        return;
    }

    std::vector<std::uint8_t> out;
    // resize pads with zeros to 300 octets, or cuts a longer reply, so the header and the body
    // both say 300.
    if (fault == ModbusTcpFault::OverlongLength) {
        std::vector<std::uint8_t> body = reply.message;
        body.resize(kOverlongLength, 0);
        out = mbap(transactionId, kOverlongLength, body);
    } else {
        out = mbap(transactionId, static_cast<unsigned>(reply.message.size()), reply.message);
    }
    // Only the first five header octets go out, kPiecePause apart. The loop blocks for four
    // pauses, 1.6 s, holding up every connection. No trace is given for this reply.
    if (fault == ModbusTcpFault::StallInHeader) {
        for (std::size_t i = 0; i + 1 < kHeader; ++i) {
            if (i > 0) std::this_thread::sleep_for(kPiecePause);
            send(client, std::span(out).subspan(i, 1));
        }
        return;
    }
    // The subtraction wraps, so a request with identifier 0 first gets a stale reply carrying
    // 0xFFFF.
    if (fault == ModbusTcpFault::StaleReplyFirst) {
        const auto stale =
            mbap((transactionId - 1) & 0xFFFF, static_cast<unsigned>(reply.message.size()), reply.message);
        if (trace) trace('>', stale);
        send(client, stale);
    }
    if (trace) trace('>', out);
    // The first write takes half, rounded down: a 12-octet frame goes as 6 and 6, framing.value
    // milliseconds apart.
    if (reply.framing.kind == ModbusSimFault::Kind::Split) {
        const std::size_t half = out.size() / 2;
        send(client, std::span(out).first(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.framing.value));
        send(client, std::span(out).subspan(half));
    } else {
        send(client, out);
    }
}

// Blocks until every octet is written. On EAGAIN or EINTR it waits up to 100 ms for the socket to
// take more, then retries. A 0 return or any other error marks the client closed and drops the
// rest. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void ModbusTcpSim::send(Client& client, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t k = ::send(client.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (k > 0) {
            sent += static_cast<std::size_t>(k);
        } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{client.fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            client.closed = true;
            return;
        }
    }
}

}  // namespace sim
