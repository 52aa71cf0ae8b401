#pragma once

#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>

// One UDP socket with a receiving thread of its own. Every datagram that arrives is handed to the
// receiver on that thread, with its sender's IPv4 address and port. Sends come from any thread.
//
// A socket bound to one interface's unicast address receives no broadcasts on Linux, so when a
// local address and its broadcast address are given, a second socket listens on the broadcast
// address with the same port and feeds the same thread.
class UdpEndpoint {
public:
    using Receiver =
        std::function<void(std::span<const std::uint8_t> datagram, std::uint32_t ip, std::uint16_t port)>;

    explicit UdpEndpoint(Receiver receiver);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // Binds localIp (0 = every interface) and port, broadcasts allowed, and starts the receiving
    // thread. Address reuse is off for that socket, so a port in use fails. False with a text in
    // error; nothing stays open then. Closes first when open.
    bool Open(std::uint32_t localIp, std::uint16_t port, std::uint32_t broadcastIp, std::string& error);
    // Wakes the receiving thread, joins it and closes the sockets. After it returns the receiver
    // is not called again. Not from the receiving thread.
    void Close();
    bool IsOpen() const;
    // The port the socket is bound to, 0 when closed.
    std::uint16_t LocalPort() const;

    // One datagram; false when closed or the socket refuses it.
    bool Send(std::uint32_t ip, std::uint16_t port, std::span<const std::uint8_t> datagram);

private:
    void run(int mainFd, int broadcastFd, int wakeFd);

    Receiver receiver_;
    // Shared by senders; Open and Close take it alone, so no send uses a socket being closed.
    mutable std::shared_mutex lock_;
    int fd_ = -1;
    int broadcastFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t localPort_ = 0;
    std::thread thread_;
};
