#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QEventLoop>
#include <QHostAddress>
#include <QSsl>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/app/updater/TestCertificates.h"

// A small HTTPS server on the loopback with a thread and event loop of its own, answering GETs
// from a table of request targets ("/uc?export=download&id=..."), well or badly on cue.
class HttpsTestServer {
public:
    struct Answer {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QByteArray location;  // sent as Location when not empty
        QByteArray encoding;  // sent as Content-Encoding when not empty, the body as it is
        bool stall = false;   // sends the head and part of the body, then nothing
        bool silent = false;  // reads the request and sends nothing at all
        QByteArray raw;       // when not empty, sent as it is in place of head and body
        // When not zero: a head promising a megabyte, then one byte of it at this interval.
        std::chrono::milliseconds drip{0};

        static Answer Ok(QByteArray body);
        static Answer Found(QByteArray location);
        static Answer Stalled(QByteArray bodyStart);
        static Answer Silent();
        static Answer Raw(QByteArray bytes);
        static Answer Dripping(std::chrono::milliseconds interval);
        static Answer Encoded(QByteArray encoding, QByteArray body);
    };

    // `protocol`: the TLS versions the server offers.
    explicit HttpsTestServer(const TestIdentity& identity,
                             const QHostAddress& address = QHostAddress::LocalHost,
                             QSsl::SslProtocol protocol = QSsl::TlsV1_2OrLater);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    quint16 port() const { return port_; }
    // "127.0.0.1:<port>" or "[::1]:<port>", the updater's Host setting.
    QString host() const;
    // Targets not in the table get 404 Not Found.
    void answer(const QByteArray& target, Answer a);
    // The targets of the requests received so far, in order.
    QByteArrayList requests() const;
    // The same requests' heads, request line and header fields.
    QByteArrayList requestHeads() const;
    // The TLS version agreed on each connection that completed its handshake, in order.
    std::vector<QSsl::SslProtocol> sessionProtocols() const;
    // Body bytes sent so far by dripping answers.
    int dripped() const { return dripped_.load(); }

private:
    void run(const TestIdentity& identity, const QHostAddress& address, QSsl::SslProtocol protocol,
             std::promise<void>& ready);
    Answer respond(const QByteArray& head);

    mutable std::mutex mutex_;
    std::map<QByteArray, Answer> answers_;
    QByteArrayList requests_;
    QByteArrayList heads_;
    std::vector<QSsl::SslProtocol> protocols_;
    QHostAddress address_;
    quint16 port_ = 0;
    std::atomic<int> dripped_{0};
    QEventLoop* loop_ = nullptr;
    std::thread thread_;
};

// A TCP server on 127.0.0.1 that never says a word. `Stage::Connect`: its queue of connections is
// kept full, so a client's connection never completes; `Stage::Handshake`: connections complete
// and what arrives is never read, so a TLS handshake never gets its answer.
class SilentListener {
public:
    enum class Stage { Connect, Handshake };
    explicit SilentListener(Stage stage);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    QString host() const;
    // Whether a client is now held at the stage: connecting, or waiting for the handshake's answer.
    bool Holding() const;

private:
    Stage stage_;
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};
