#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// One UDP socket with a receiving thread of its own. Every datagram that arrives is handed to the
// receiver on that thread, with its sender's IPv4 address and port. Sends come from any thread.
//
// A socket bound to one interface's unicast address receives no broadcasts on Linux, so when a
// local address and its broadcast address are given, a second socket listens on the broadcast
// address with the same port and feeds the same thread.
//
// A thread that waits for a reply may take the receiving thread's place for the bound socket
// while it waits (TakeIn, ReceiveUntil, GiveBack): the reply then wakes that thread alone
// instead of the receiving thread and then it. Whichever thread takes datagrams in, the socket is
// read by one thread at a time and the receiver runs on one thread at a time.
class UdpEndpoint {
public:
    using Receiver =
        std::function<void(std::span<const std::uint8_t> datagram, std::uint32_t ip, std::uint16_t port)>;

    explicit UdpEndpoint(Receiver receiver);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    // Binds localIp (0 = every interface) and port, broadcasts allowed, and starts the receiving
    // thread. Address reuse is off for that socket, so a port in use fails, and a broadcast or
    // multicast address fails as one that is not the machine's. False with the system's reason in
    // Portuguese in error; nothing stays open then. Closes first when open.
    bool Open(std::uint32_t localIp, std::uint16_t port, std::uint32_t broadcastIp, std::string& error);
    // Wakes the receiving thread, joins it and closes the sockets. After it returns the receiver
    // is not called again. Not from the receiving thread.
    void Close();
    bool IsOpen() const;
    // The port the socket is bound to, 0 when closed.
    std::uint16_t LocalPort() const;

    // One datagram; false when closed or the socket refuses it.
    bool Send(std::uint32_t ip, std::uint16_t port, std::span<const std::uint8_t> datagram);

    // From TakeIn until GiveBack, the calling thread has the bound socket to itself: the receiving
    // thread leaves it, and only that thread's ReceiveUntil reads it. Taken before a request goes
    // out, a reply quicker than the sender still wakes no other thread. TakeIn is false when
    // closed or while another thread has it; GiveBack by another thread does nothing. The
    // receiving thread takes the socket back once nobody has taken it in for
    // kIdleBeforeTakingBack, so a run of requests pays for the hand-over once.
    bool TakeIn();
    void GiveBack();
    // By the thread that took the socket in: hands what arrives on it to the receiver here, until
    // done() after one of them (or before the first), the deadline, or Close, sleeping on the
    // socket in between. Whether done() came.
    bool ReceiveUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

private:
    static constexpr std::chrono::milliseconds kIdleBeforeTakingBack{20};

    void run(int mainFd, int wakeFd, int nudgeFd, int epollFd);
    // Takes in up to most datagrams queued on fd, under receiving_; onlyListening: none unless
    // the bound socket is in the receiving thread's set.
    void receiveQueued(int fd, int most, bool onlyListening);
    // The receiving thread's next time-out: none while it has the bound socket, else until the
    // socket has lain idle long enough to be taken back (and it is taken back once it has).
    int takeBackWhenIdle(int mainFd, int epollFd);

    Receiver receiver_;
    // Held while a datagram is read and handed over, so the receiver runs on one thread at a time.
    std::mutex receiving_;
    // Under receiving_: who has the bound socket, if anyone; whether the receiving thread has it;
    // when a taker last gave it back.
    std::thread::id taker_;
    bool listening_ = false;
    std::chrono::steady_clock::time_point lastGiveBack_;
    std::vector<std::uint8_t> buffer_;  // under receiving_
    // Shared by senders; Open and Close take it alone, so no send uses a socket being closed.
    mutable std::shared_mutex lock_;
    int fd_ = -1;
    int broadcastFd_ = -1;
    int wakeFd_ = -1;   // set by Close: ends the receiving thread and a taker's wait
    int nudgeFd_ = -1;  // set when a taker takes the socket from the receiving thread
    // The receiving thread's set: the bound socket leaves it while a waiter takes it in.
    int epollFd_ = -1;
    std::uint16_t localPort_ = 0;
    std::thread thread_;
};
