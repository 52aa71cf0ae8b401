#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace modbus {

// A connected TCP client socket with deadlines on its connect, reads and writes. After the
// connect the socket blocks, with a short receive time-out, so a request costs one send and, when
// its reply arrives promptly and in one piece, one recv, as a plain blocking client's does; a
// longer wait goes on in poll(), which ends at the deadline where a long socket time-out would
// end late. Reads take whatever has arrived, up to a buffer of the connection's own, and hand
// it out as asked, so a header and its message come from one recv. TCP_NODELAY is on, so a
// request leaves at once instead of waiting for the previous reply's acknowledgement, and a write
// to a closed peer never raises SIGPIPE. Calls are not serialised here: the owner holds its own
// lock.
class TcpConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to address (IPv4, host order) and port within limit. Empty when the connect is
    // refused, fails or does not complete in time.
    static std::unique_ptr<TcpConnection> Connect(std::uint32_t address, std::uint16_t port,
                                                  std::chrono::milliseconds limit);

    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Writes all of bytes by deadline; false when the connection fails or the deadline passes
    // first (some octets may have left by then).
    bool Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline);

    struct ReadResult {
        std::size_t got = 0;  // octets read into the buffer
        bool ended = false;   // the peer closed the connection or it failed
    };
    // Reads until buf is full, the deadline passes, or the connection ends. The deadline is
    // checked before every wait on the socket, so a peer that never pauses cannot hold the reader
    // beyond it; octets that arrived and were not asked for stay for the next read.
    ReadResult ReadExact(std::span<std::uint8_t> buf, Clock::time_point deadline);

private:
    explicit TcpConnection(int fd) : fd_(fd) {}

    // One recv into the connection's buffer, waiting until deadline at most (signals and pieces
    // of a reply do not move it). False when nothing came; ended tells whether the connection is
    // over.
    bool fill(Clock::time_point deadline, bool& ended);
    // Sets the socket's receive time-out to left unless it is that already, within a
    // millisecond: a request's wait is then the same as the one before, and costs no call.
    bool setWait(Clock::duration left);

    int fd_;
    Clock::duration wait_{};  // the receive time-out set on the socket; zero until set
    // Two whole Modbus/TCP frames: a reply and a late one behind it come out of one recv.
    std::array<std::uint8_t, 528> pending_{};
    std::size_t pendingFrom_ = 0;
    std::size_t pendingTo_ = 0;
};

}  // namespace modbus
