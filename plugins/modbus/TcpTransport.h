#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "plugins/modbus/ModbusLine.h"
#include "plugins/modbus/TcpConnection.h"
#include "plugins/modbus/TolvikConfig.h"

namespace modbus {

// Modbus/TCP client of one gateway: the line of a Modbus/TCP network. Each exchange is one MBAP
// request and its reply, on a connection that is either kept between exchanges or made for each
// one. Open, Close and every exchange are serialised by one lock, so the operations engine, a
// search and the identification reads of a search share the connection one exchange at a time.
class TcpTransport final : public ModbusLine {
public:
    // Starts the transaction identifiers at a random value, so replies that a gateway still holds
    // for an earlier run are not taken for this one's.
    TcpTransport();
    // The first exchange carries lastTransactionId + 1.
    explicit TcpTransport(std::uint16_t lastTransactionId);
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    // Takes the gateway's address, port, time-out and connection mode from config and opens the
    // line; when already open, changes nothing. With the connection kept it connects at once: a
    // gateway that cannot be reached leaves "Timeout conexão" in error, and the line is open all
    // the same (each exchange tries again). Always true.
    bool Open(const TolvikConfig& config, QString& error);
    // Closes the connection and the line; later exchanges fail without sending.
    void Close();
    bool IsOpen() const;
    // Whether the connection stays open between exchanges; takes effect at the next exchange.
    void SetKeepConnection(bool keep);

    // MBAP exchange. All attempts of one exchange carry the same transaction identifier; a reply
    // with another one (a late answer to an earlier exchange), or from another unit than the
    // request's, is skipped and the next reply read, without resending. Each attempt (a connect it needs, its
    // write and every reply it reads) ends within the time-out. Text: "Timeout conexão" when no connection
    // can be made (a gateway of 0.0.0.0 or 255.255.255.255 included). Silence, a failed write and a broken
    // stream end an attempt without a text; a broken stream (a length beyond the message buffer, a partial
    // header or body, the end of the stream, a failed write) is closed before the next attempt,
    // which connects again, so requests and replies never go out of step. A kept connection that
    // ends, or takes no request, at its first use in an exchange (the gateway closed it while idle)
    // is made anew and that attempt made again: at most one request more than the attempts.
    bool Transact(std::span<const std::uint8_t> request, int attempts, ModbusReply& reply,
                  QString& error) override;

private:
    // Closed: the connection ended, or the request could not be written, before any octet of a
    // reply; Broken: the stream can no longer be trusted. Both close the connection.
    enum class ReplyStatus { Matched, Silence, Closed, Broken };

    // Connects by deadline; without one, within the time-out.
    bool connect(TcpConnection::Clock::time_point deadline);
    bool connect();
    // Reads replies until the one to request carrying transactionId, all of it by deadline.
    ReplyStatus readReply(std::span<const std::uint8_t> request, std::uint16_t transactionId,
                          TcpConnection::Clock::time_point deadline, ModbusReply& reply);

    mutable std::mutex lock_;
    bool open_ = false;
    std::atomic<bool> keep_{false};
    std::uint32_t address_ = 0;
    std::uint16_t port_ = 0;
    std::chrono::milliseconds timeout_{3000};
    std::uint16_t transactionId_;
    std::unique_ptr<TcpConnection> connection_;
};

}  // namespace modbus
