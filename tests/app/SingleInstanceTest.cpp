#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/SingleInstance.h"

namespace {

// Generous bounds for a loaded machine; the tests never depend on speed.
constexpr auto kLimit = std::chrono::seconds(60);

QString uniqueName() {
    return QStringLiteral("ruri-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// Runs the event loop until done() or the limit passes.
template <class Done>
bool spinUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A copy of the program folder without its templates, so the copies started here write nothing into
// the build's folder and their template updater, finding no template folder, reaches no server.
const QString& programCopy() {
    static QTemporaryDir folder;
    static const QString program = [] {
        const QDir built = QFileInfo(QStringLiteral(RURI_PROGRAM)).absoluteDir();
        QDir copy(folder.path());
        copy.mkdir(QStringLiteral("Interfaces"));
        QFile::copy(QStringLiteral(RURI_PROGRAM), copy.filePath(QStringLiteral("Ruriruzeredi")));
        QFile::copy(built.filePath(QStringLiteral("package.release")),
                    copy.filePath(QStringLiteral("package.release")));
        const QDir interfaces(built.filePath(QStringLiteral("Interfaces")));
        for (const QString& module : interfaces.entryList({QStringLiteral("*.bpl")}, QDir::Files))
            QFile::copy(interfaces.filePath(module), copy.filePath(QStringLiteral("Interfaces/") + module));
        return copy.filePath(QStringLiteral("Ruriruzeredi"));
    }();
    return program;
}

std::unique_ptr<QProcess> startProgram(const QString& name) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RURI_INSTANCE_NAME"), name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(programCopy(), {});
    return process;
}

bool listening(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    return socket.waitForConnected(1000);
}

// What a crashed copy leaves: the socket file, with nobody listening behind it.
void leaveStaleSocket(const QString& name) {
    const QByteArray path = QDir::temp().filePath(name).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

}  // namespace

TEST(SingleInstance, SecondStartRaisesTheRunningCopyAndEnds) {
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.BecomePrimary());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });

    auto second = startProgram(name);
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, TwoProgramStartsAndAStaleSocketLeftByACrash) {
    const QString name = uniqueName();
    leaveStaleSocket(name);

    auto first = startProgram(name);
    ASSERT_TRUE(spinUntil([&] { return listening(name) || first->state() == QProcess::NotRunning; }));
    ASSERT_EQ(first->state(), QProcess::Running);

    auto second = startProgram(name);
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A crash of the running copy leaves its socket behind; the next start still runs.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(60000));
    auto third = startProgram(name);
    ASSERT_TRUE(spinUntil([&] { return listening(name) || third->state() == QProcess::NotRunning; }));
    EXPECT_EQ(third->state(), QProcess::Running);
    third->kill();
    third->waitForFinished(60000);
    QLocalServer::removeServer(name);
}
