#include "tests/app/updater/HttpsTestServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <memory>
#include <stdexcept>

HttpsTestServer::HttpsTestServer(const TestIdentity& identity) {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([this, &identity, &ready] { run(identity, ready); });
    started.get();
}

HttpsTestServer::~HttpsTestServer() {
    {
        std::lock_guard lock(mutex_);
        if (loop_ != nullptr) QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
    }
    thread_.join();
}

HttpsTestServer::Answer HttpsTestServer::Answer::Ok(QByteArray body) {
    Answer a;
    a.body = std::move(body);
    return a;
}

HttpsTestServer::Answer HttpsTestServer::Answer::Found(QByteArray location) {
    Answer a;
    a.status = 302;
    a.reason = "Found";
    a.location = std::move(location);
    return a;
}

HttpsTestServer::Answer HttpsTestServer::Answer::Stalled(QByteArray bodyStart) {
    Answer a = Ok(std::move(bodyStart));
    a.stall = true;
    return a;
}

QString HttpsTestServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

void HttpsTestServer::answer(const QByteArray& target, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[target] = std::move(a);
}

QByteArrayList HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

QByteArray HttpsTestServer::respond(const QByteArray& target, bool& stall) {
    std::lock_guard lock(mutex_);
    requests_ << target;
    Answer a;
    if (const auto it = answers_.find(target); it != answers_.end()) {
        a = it->second;
    } else {
        a.status = 404;
        a.reason = "Not Found";
        a.body = "<html>no such file</html>";
    }
    stall = a.stall;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
    if (!a.location.isEmpty()) head += "Location: " + a.location + "\r\n";
    // A stalled answer promises more than it sends.
    const qsizetype length = stall ? a.body.size() + 1000 : a.body.size();
    head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    return head + a.body;
}

void HttpsTestServer::run(const TestIdentity& identity, std::promise<void>& ready) {
    // First: made on a thread that Qt did not start, the loop gives it the event dispatcher that
    // the server's socket needs.
    QEventLoop loop;
    QSslServer server;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(tls);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        ready.set_exception(std::make_exception_ptr(std::runtime_error("the test server cannot listen")));
        return;
    }
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this, &server] {
        while (server.hasPendingConnections()) {
            QTcpSocket* socket = server.nextPendingConnection();
            auto buffer = std::make_shared<QByteArray>();
            auto serve = [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                const QByteArrayList requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                buffer->clear();
                bool stall = false;
                socket->write(respond(requestLine.value(1), stall));
                if (!stall) socket->disconnectFromHost();
            };
            QObject::connect(socket, &QTcpSocket::readyRead, serve);
            // The request may have come with the handshake, before the connection was handed out.
            serve();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    {
        std::lock_guard lock(mutex_);
        port_ = server.serverPort();
        loop_ = &loop;
    }
    ready.set_value();
    loop.exec();
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
}
