#include "plugins/modbus/TcpTransport.h"

#include <algorithm>
#include <array>
#include <random>
#include <utility>

#include "plugins/modbus/MbapFrame.h"

namespace modbus {

namespace {

std::uint16_t randomTransactionId() {
    std::random_device source;
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(source));
}

QString connectionTimeout() {
    return QStringLiteral("Timeout conexão");
}

}  // namespace

TcpTransport::TcpTransport() : TcpTransport(randomTransactionId()) {}

TcpTransport::TcpTransport(std::uint16_t lastTransactionId) : transactionId_(lastTransactionId) {}

TcpTransport::~TcpTransport() = default;

bool TcpTransport::Open(const TolvikConfig& config, QString& error) {
    std::lock_guard guard(lock_);
    if (open_) return true;
    address_ = config.gatewayIp;
    port_ = config.tcpPort;
    timeout_ = std::chrono::milliseconds(config.effectiveTimeoutMs());
    keep_ = config.keepsConnection();
    open_ = true;
    if (keep_ && !connect()) error = connectionTimeout();
    return true;
}

void TcpTransport::Close() {
    std::lock_guard guard(lock_);
    connection_.reset();
    open_ = false;
}

bool TcpTransport::IsOpen() const {
    std::lock_guard guard(lock_);
    return open_;
}

void TcpTransport::SetKeepConnection(bool keep) {
    keep_ = keep;
}

bool TcpTransport::connect(TcpConnection::Clock::time_point deadline) {
    connection_.reset();
    // On Linux a connect to 0.0.0.0 reaches this machine, and 255.255.255.255 is no gateway.
    if (address_ == 0 || address_ == 0xFFFFFFFFu) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TcpConnection::Clock::now());
    connection_ = TcpConnection::Connect(address_, port_, std::max(left, std::chrono::milliseconds(0)));
    return connection_ != nullptr;
}

bool TcpTransport::connect() {
    return connect(TcpConnection::Clock::now() + timeout_);
}

bool TcpTransport::Transact(std::span<const std::uint8_t> request, int attempts, ModbusReply& reply,
                            QString& error) {
    if (request.empty() || request.size() > kMaxMessage) return false;
    std::array<std::uint8_t, kMaxMbapFrame> frame{};
    std::lock_guard guard(lock_);
    if (!open_) return false;
    const bool keep = keep_;
    // A kept connection that the gateway closed while idle shows at its first use, as a write
    // that fails or an end before any reply: it is made anew and the attempt made again, so it
    // costs no attempt (a search makes only one), and a request no look at the socket before it.
    bool idleClosedMayShow = keep && connection_;
    if (!keep || !connection_) {
        if (!connect()) {
            error = connectionTimeout();
            return false;
        }
    }
    transactionId_ = static_cast<std::uint16_t>(transactionId_ + 1);
    const std::size_t n = encodeMbapFrame(frame, transactionId_, request);
    const auto sent = std::span(frame).first(n);

    bool answered = false;
    for (int attempt = 0; attempt < attempts && !answered; ++attempt) {
        // One deadline for all of the attempt, however many late replies it skips: a gateway
        // that never stops sending cannot hold the line, or a stop waiting for it, any longer.
        const auto deadline = TcpConnection::Clock::now() + timeout_;
        if (!connection_ && !connect(deadline)) {
            error = connectionTimeout();
            continue;
        }
        const bool firstUse = std::exchange(idleClosedMayShow, false);
        ReplyStatus status = ReplyStatus::Closed;
        if (connection_->Write(sent, deadline)) status = readReply(request, transactionId_, deadline, reply);
        switch (status) {
            case ReplyStatus::Matched:
                answered = true;
                break;
            case ReplyStatus::Silence:
                // The connection stays in step: a late reply is recognised by its identifier.
                break;
            case ReplyStatus::Closed:
                connection_.reset();
                if (firstUse) --attempt;
                break;
            case ReplyStatus::Broken:
                connection_.reset();
                break;
        }
    }
    if (!keep) connection_.reset();
    return answered;
}

TcpTransport::ReplyStatus TcpTransport::readReply(std::span<const std::uint8_t> request,
                                                  std::uint16_t transactionId,
                                                  TcpConnection::Clock::time_point deadline,
                                                  ModbusReply& reply) {
    for (;;) {
        std::array<std::uint8_t, kMbapHeaderSize> head{};
        // Time up between two replies leaves the stream in step; within one, it does not.
        const auto h = connection_->ReadExact(head, deadline);
        if (h.got == 0) return h.ended ? ReplyStatus::Closed : ReplyStatus::Silence;
        if (h.got < head.size()) return ReplyStatus::Broken;
        const MbapHeader header = *decodeMbapHeader(head);
        if (!mbapLengthFits(header)) return ReplyStatus::Broken;

        // Read in place: the reply counts only once its size is set, and a skipped one is
        // overwritten by the next.
        const auto message = std::span(reply.data).first(header.length);
        const auto b = connection_->ReadExact(message, deadline);
        if (b.got < message.size()) return ReplyStatus::Broken;
        // Another unit's reply is no more this exchange's than another transaction's is, even
        // when a gateway pairs it with this transaction.
        if (header.transactionId != transactionId || !fromAskedUnit(request, message)) continue;
        reply.size = message.size();
        return ReplyStatus::Matched;
    }
}

}  // namespace modbus
