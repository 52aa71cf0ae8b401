#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QEventLoop>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "tests/app/updater/TestCertificates.h"

// A small HTTPS server on 127.0.0.1 with a thread and event loop of its own, answering GETs from
// a table of request targets ("/uc?export=download&id=...").
class HttpsTestServer {
public:
    struct Answer {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QByteArray location;  // sent as Location when not empty
        bool stall = false;   // sends the head and part of the body, then nothing

        static Answer Ok(QByteArray body);
        static Answer Found(QByteArray location);
        static Answer Stalled(QByteArray bodyStart);
    };

    explicit HttpsTestServer(const TestIdentity& identity);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    quint16 port() const { return port_; }
    // "127.0.0.1:<port>", the updater's Host setting.
    QString host() const;
    // Targets not in the table get 404 Not Found.
    void answer(const QByteArray& target, Answer a);
    // The targets of the requests received so far, in order.
    QByteArrayList requests() const;

private:
    void run(const TestIdentity& identity, std::promise<void>& ready);
    QByteArray respond(const QByteArray& target, bool& stall);

    mutable std::mutex mutex_;
    std::map<QByteArray, Answer> answers_;
    QByteArrayList requests_;
    quint16 port_ = 0;
    QEventLoop* loop_ = nullptr;
    std::thread thread_;
};
