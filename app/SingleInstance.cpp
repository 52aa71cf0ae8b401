#include "app/SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <utility>

namespace {

constexpr char kRaise[] = "raise\n";
// Generous: a running copy busy with a modal dialog still answers from its event loop.
constexpr int kConnectMs = 2000;
constexpr int kAckMs = 5000;

}  // namespace

QString SingleInstance::DefaultName() {
    const QString name = qEnvironmentVariable("RURI_INSTANCE_NAME");
    if (!name.isEmpty()) return name;
    return QStringLiteral("Ruriruzeredi-%1").arg(::getuid());
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::BecomePrimary() {
    // Two copies started together must not both decide to listen.
    QLockFile lock(QDir::temp().filePath(name_ + QStringLiteral(".lock")));
    lock.setStaleLockTime(0);
    lock.tryLock(kConnectMs + kAckMs);

    if (AskRunningCopy()) return false;

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered: whatever socket file is there was left by a copy that ended.
    QLocalServer::removeServer(name_);
    if (!server->listen(name_)) {
        qWarning().noquote() << "Ruriruzeredi: no single-copy guard:" << server->errorString();
        return true;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::Accept);
    server_ = std::move(server);
    return true;
}

bool SingleInstance::AskRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(kConnectMs)) return false;
    // The running copy closes the connection once it has raised its window.
    while (socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(kAckMs)) break;
        socket.readAll();
    }
    return true;
}

void SingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the request line matters; anything longer is not ours.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kRaise) emit raiseRequested();
            socket->disconnectFromServer();
        });
    }
}
