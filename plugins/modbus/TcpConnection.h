#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace modbus {

// A connected TCP client socket with deadlines on its connect, reads and writes: non-blocking
// underneath, poll() keeps the time. TCP_NODELAY is on, so a request leaves at once instead of
// waiting for the previous reply's acknowledgement, and a write to a closed peer never raises
// SIGPIPE. Calls are not serialised here: the owner holds its own lock.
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
    // checked before every read, so a peer that never pauses cannot hold the reader beyond it;
    // octets that wait in the socket when it passes are left there.
    ReadResult ReadExact(std::span<std::uint8_t> buf, Clock::time_point deadline);

    // Whether the peer has closed its side or the connection has failed, without waiting. Octets
    // that arrived before are not taken.
    bool PeerClosed() const;

private:
    explicit TcpConnection(int fd) : fd_(fd) {}

    int fd_;
};

}  // namespace modbus
