#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <utility>

namespace {

constexpr char kRaise[] = "raise\n";
// Generous: a running copy busy with a modal dialog still answers from its event loop.
constexpr int kConnectMs = 2000;
constexpr int kAckMs = 5000;

// A directory itself (not a link to one), owned by this user, closed to everyone else.
bool isPrivateFolder(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Whether the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::geteuid();
}

}  // namespace

QString SingleInstance::RuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) return QDir::cleanPath(runtime);
    const QString own = QDir::temp().filePath(QStringLiteral("Ruriruzeredi-runtime-%1").arg(::geteuid()));
    // Made by nobody else: whatever is already there is used only when it passes the same test.
    ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
    if (isPrivateFolder(own)) return own;
    return {};
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketPath() const {
    if (folder_.isEmpty()) return {};
    return QDir(folder_).filePath(QStringLiteral("Ruriruzeredi"));
}

bool SingleInstance::BecomePrimary() {
    const QString path = SocketPath();
    if (path.isEmpty()) {
        qWarning().noquote() << "Ruriruzeredi: no private runtime folder, so no single-copy guard";
        return true;
    }
    // Two copies started together must not both decide to listen.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    lock.tryLock(kConnectMs + kAckMs);

    if (AskRunningCopy()) return false;

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody of ours answered: whatever socket file is there was left by a copy that ended.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning().noquote() << "Ruriruzeredi: no single-copy guard:" << server->errorString();
        return true;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::Accept);
    server_ = std::move(server);
    return true;
}

bool SingleInstance::AskRunningCopy() {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(kConnectMs)) return false;
    // A listener of another user is no copy of ours, whatever it answers.
    if (!peerIsThisUser(socket.socketDescriptor())) return false;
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
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
