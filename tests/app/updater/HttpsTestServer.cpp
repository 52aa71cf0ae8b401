/*
 * Runs a loopback HTTPS server for tests on a thread of its own, and a raw TCP listener that never
 * answers. The constructor starts a thread in run(), which builds the event loop and the
 * QSslServer, listens on a free port, stores the port and the loop under the mutex, and only then
 * releases the constructor through the promise. For each connection, bytes are collected until the
 * blank line that ends the request head. respond() records the head and looks up its Answer, and
 * the Answer's flags decide what is written. The destructor queues a quit on the loop and joins
 * the thread. SilentListener judges its state by reading the kernel's TCP table.
 */
#include "tests/app/updater/HttpsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <memory>
#include <stdexcept>

HttpsTestServer::HttpsTestServer(const TestIdentity& identity, const QHostAddress& address,
                                 QSsl::SslProtocol protocol)
    : address_(address) {
    // run() reads identity, address and ready only before it settles the promise, so capturing
    // these locals by reference is sound. started.get() blocks until then, and it rethrows the
    // listen failure from this constructor.
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread(
        [this, &identity, &address, protocol, &ready] { run(identity, address, protocol, ready); });
    started.get();
}

HttpsTestServer::~HttpsTestServer() {
    {
        std::lock_guard lock(mutex_);
        // The lock keeps run() from clearing loop_ between the check and the post. The quit is
        // queued, so it runs on the server's own thread.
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
    // A stalled answer is an Ok answer with the stall flag set, so it keeps the 200 status and its
    // partial body.
    Answer a = Ok(std::move(bodyStart));
    a.stall = true;
    return a;
}

HttpsTestServer::Answer HttpsTestServer::Answer::Silent() {
    Answer a;
    a.silent = true;
    return a;
}

HttpsTestServer::Answer HttpsTestServer::Answer::Raw(QByteArray bytes) {
    Answer a;
    a.raw = std::move(bytes);
    return a;
}

HttpsTestServer::Answer HttpsTestServer::Answer::Dripping(std::chrono::milliseconds interval) {
    Answer a;
    a.drip = interval;
    return a;
}

HttpsTestServer::Answer HttpsTestServer::Answer::Encoded(QByteArray encoding, QByteArray body) {
    Answer a = Ok(std::move(body));
    a.encoding = std::move(encoding);
    return a;
}

QString HttpsTestServer::host() const {
    // IPv6 literals are bracketed so the colon before the port stays unambiguous, as in
    // "[::1]:4433".
    if (address_.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(address_.toString()).arg(port_);
    return QStringLiteral("%1:%2").arg(address_.toString()).arg(port_);
}

void HttpsTestServer::answer(const QByteArray& target, Answer a) {
    std::lock_guard lock(mutex_);
    // A later call for the same target replaces the earlier answer. Targets are matched byte for
    // byte, query string included.
    answers_[target] = std::move(a);
}

QByteArrayList HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<QSsl::SslProtocol> HttpsTestServer::sessionProtocols() const {
    std::lock_guard lock(mutex_);
    return protocols_;
}

QByteArrayList HttpsTestServer::requestHeads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

HttpsTestServer::Answer HttpsTestServer::respond(const QByteArray& head) {
    // The target is the second word of the request line. "GET /uc?export=download&id=a HTTP/1.1"
    // gives "/uc?export=download&id=a", and a line with no second word gives an empty target.
    const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
    std::lock_guard lock(mutex_);
    requests_ << target;
    heads_ << head;
    // The answer is returned as a copy, so the table may change while it is being sent.
    if (const auto it = answers_.find(target); it != answers_.end()) return it->second;
    Answer a;
    a.status = 404;
    a.reason = "Not Found";
    a.body = "<html>no such file</html>";
    return a;
}

namespace {

QByteArray headOf(const HttpsTestServer::Answer& a, qsizetype length) {
    // The caller supplies Content-Length, which lets a stalled or dripping answer promise more
    // than it sends.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
    if (!a.location.isEmpty()) head += "Location: " + a.location + "\r\n";
    if (!a.encoding.isEmpty()) head += "Content-Encoding: " + a.encoding + "\r\n";
    return head + "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

void HttpsTestServer::run(const TestIdentity& identity, const QHostAddress& address,
                          QSsl::SslProtocol protocol, std::promise<void>& ready) {
    // First: made on a thread that Qt did not start, the loop gives it the event dispatcher that
    // the server's socket needs.
    QEventLoop loop;
    QSslServer server;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    // No certificate is asked of the client.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(protocol);
    server.setSslConfiguration(tls);
    // Port 0 lets the system choose a free port; it is read back once listening succeeds.
    if (!server.listen(address, 0)) {
        ready.set_exception(std::make_exception_ptr(std::runtime_error("the test server cannot listen")));
        return;
    }
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [this, &server] {
        while (server.hasPendingConnections()) {
            QTcpSocket* socket = server.nextPendingConnection();
            // Handed out only once its handshake has completed.
            if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
                std::lock_guard lock(mutex_);
                protocols_.push_back(secure->sessionProtocol());
            }
            // The buffer is shared by every readyRead call of this socket, because a request head
            // may arrive in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            auto serve = [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // The head is incomplete, so the bytes are kept until more arrive.
                if (end < 0) return;
                const Answer a = respond(buffer->left(end));
                // Anything after the head is dropped, so request bodies are never read.
                buffer->clear();
                if (a.silent) return;
                if (!a.raw.isEmpty()) {
                    socket->write(a.raw);
                    socket->disconnectFromHost();
                } else if (a.drip.count() > 0) {
                    // The head promises a million bytes while only one byte is sent per tick. The
                    // timer is parented to the socket, so it stops when the socket is deleted.
                    socket->write(headOf(a, 1000000));
                    auto* timer = new QTimer(socket);
                    QObject::connect(timer, &QTimer::timeout, socket, [this, socket] {
                        socket->write("x");
                        // dripped_ is atomic because the test thread reads it while this thread
                        // counts.
                        ++dripped_;
                    });
                    timer->start(a.drip);
                } else if (a.stall) {
                    // A stalled answer promises more than it sends.
                    socket->write(headOf(a, a.body.size() + 1000) + a.body);
                } else {
                    socket->write(headOf(a, a.body.size()) + a.body);
                    socket->disconnectFromHost();
                }
            };
            QObject::connect(socket, &QTcpSocket::readyRead, serve);
            // The request may have come with the handshake, before the connection was handed out.
            serve();
            // Sockets are deleted only once the peer or a disconnectFromHost call closes them.
            // Silent and stalled answers leave them open until the loop ends.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    {
        std::lock_guard lock(mutex_);
        // port_ is written before set_value(), so port() and host() read it safely once the
        // constructor returns.
        port_ = server.serverPort();
        loop_ = &loop;
    }
    ready.set_value();
    loop.exec();
    std::lock_guard lock(mutex_);
    // loop_ is cleared after the loop ends, so the destructor posts no quit to an object that no
    // longer exists.
    loop_ = nullptr;
}

namespace {

struct TcpRow {
    quint16 localPort = 0;
    quint16 remotePort = 0;
    int state = 0;
    qint64 receiveQueue = 0;
};

// The IPv4 TCP sockets of the system, as the kernel lists them.
std::vector<TcpRow> tcpRows() {
    std::vector<TcpRow> rows;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return rows;
    table.readLine();  // the column titles
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QByteArrayList fields = line.simplified().split(' ');
        if (fields.size() < 5) continue;
        TcpRow row;
        // Fields 1 and 2 are hex address:port pairs; for example "0100007F:1F90" gives port
        // 0x1F90, which is 8080. Field 3 is the state in hex. Field 4 is "tx_queue:rx_queue", and
        // the receive queue is its second half.
        row.localPort = static_cast<quint16>(fields[1].split(':').value(1).toUInt(nullptr, 16));
        row.remotePort = static_cast<quint16>(fields[2].split(':').value(1).toUInt(nullptr, 16));
        row.state = fields[3].toInt(nullptr, 16);
        row.receiveQueue = fields[4].split(':').value(1).toLongLong(nullptr, 16);
        rows.push_back(row);
    }
    return rows;
}

// These are the Linux TCP state codes for ESTABLISHED and SYN_SENT as /proc/net/tcp shows them.
constexpr int kEstablished = 1;
constexpr int kSynSent = 2;

}  // namespace

SilentListener::SilentListener(Stage stage) : stage_(stage) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // With no room in the queue, the one connection the test makes itself fills it.
    const int backlog = stage == Stage::Connect ? 0 : 16;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, backlog) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the silent listener cannot listen");
    // getsockname returns the port that bind chose for port 0. The address is then reused by the
    // filler's connect.
    port_ = ntohs(address.sin_port);
    if (stage != Stage::Connect) return;
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&address), size) != 0)
        throw std::runtime_error("the silent listener cannot fill its queue");
    // The queue is full once the server's side of that connection is in it.
    for (;;) {
        // This polls every millisecond and has no time limit.
        for (const TcpRow& row : tcpRows())
            if (row.localPort == port_ && row.state == kEstablished) return;
        usleep(1000);
    }
}

SilentListener::~SilentListener() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
}

QString SilentListener::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

bool SilentListener::Holding() const {
    for (const TcpRow& row : tcpRows()) {
        // In the Connect stage, the client's own socket is found with the listener's port as its
        // remote port, stuck in SYN_SENT. In the Handshake stage, the accepted side is established
        // and holds unread bytes, such as the TLS client hello.
        if (stage_ == Stage::Connect && row.remotePort == port_ && row.state == kSynSent) return true;
        if (stage_ == Stage::Handshake && row.localPort == port_ && row.state == kEstablished &&
            row.receiveQueue > 0)
            return true;
    }
    return false;
}
