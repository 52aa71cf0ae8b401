#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "app/SingleInstance.h"

namespace {

// Generous bounds for a loaded machine; the tests never depend on speed.
constexpr auto kLimit = std::chrono::seconds(60);
constexpr uid_t kNobody = 65534;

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

// Sets an environment variable (unset for nullopt) and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<QString>& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        if (value) {
            qputenv(name, QFile::encodeName(*value));
        } else {
            qunsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            qputenv(name_, *old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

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

std::unique_ptr<QProcess> startProgram(const QString& runtimeFolder, const QString& tempFolder = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    if (!tempFolder.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tempFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(programCopy(), {});
    return process;
}

bool listening(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(1000);
}

QString socketIn(const QString& folder) {
    return SingleInstance(folder).SocketPath();
}

sockaddr_un addressOf(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(static_cast<std::size_t>(bytes.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(),
                std::min(static_cast<std::size_t>(bytes.size()), sizeof(address.sun_path) - 1));
    return address;
}

// A socket bound at path; with listen, one that takes connections and never answers.
int boundSocket(const QString& path, bool listen) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    if (listen) {
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    return fd;
}

// A child process as another user: drops to nobody, then does what it is given (only calls that
// are safe after a fork) and ends with its result.
template <class Work>
pid_t asNobody(Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        ::_exit(work());
    }
    return child;
}

int endChild(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

}  // namespace

TEST(SingleInstance, SecondStartRaisesTheRunningCopyAndEnds) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    SingleInstance first(runtime.path());
    ASSERT_TRUE(first.BecomePrimary());
    EXPECT_TRUE(QFileInfo(socketIn(runtime.path())).exists());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });

    auto second = startProgram(runtime.path());
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, TwoProgramStartsAndAStaleSocketLeftByACrash) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString path = socketIn(runtime.path());
    ::close(boundSocket(path, false));

    auto first = startProgram(runtime.path());
    ASSERT_TRUE(spinUntil([&] { return listening(path) || first->state() == QProcess::NotRunning; }));
    ASSERT_EQ(first->state(), QProcess::Running);

    auto second = startProgram(runtime.path());
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A crash of the running copy leaves its socket behind; the next start still runs.
    first->kill();
    ASSERT_TRUE(first->waitForFinished(60000));
    auto third = startProgram(runtime.path());
    ASSERT_TRUE(spinUntil([&] { return listening(path) || third->state() == QProcess::NotRunning; }));
    EXPECT_EQ(third->state(), QProcess::Running);
    third->kill();
    third->waitForFinished(60000);
}

TEST(SingleInstance, AListenerInTheSharedTemporaryFolderDoesNotStopAStart) {
    QTemporaryDir runtime;
    QTemporaryDir shared;
    ASSERT_TRUE(runtime.isValid() && shared.isValid());
    // Where anyone may listen: the temporary folder, under the name the guard used to take there.
    QLocalServer squatter;
    ASSERT_TRUE(
        squatter.listen(QDir(shared.path()).filePath(QStringLiteral("Ruriruzeredi-%1").arg(::getuid()))));

    auto program = startProgram(runtime.path(), shared.path());
    const QString path = socketIn(runtime.path());
    ASSERT_TRUE(spinUntil([&] { return listening(path) || program->state() == QProcess::NotRunning; }));
    EXPECT_EQ(program->state(), QProcess::Running);
    EXPECT_FALSE(squatter.hasPendingConnections());
    program->kill();
    program->waitForFinished(60000);
}

TEST(SingleInstance, TheRuntimeFolderIsPrivateOrThereIsNone) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QDir dir(base.path());
    const auto folder = [&](const char* name, mode_t mode) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_EQ(::mkdir(QFile::encodeName(path).constData(), mode), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    };
    const QString privateRuntime = folder("run", 0700);
    const QString openRuntime = folder("run-open", 0755);
    const QString temp = folder("tmp", 0700);
    const QString fallback = QDir(temp).filePath(QStringLiteral("Ruriruzeredi-runtime-%1").arg(::geteuid()));

    const struct {
        const char* name;
        std::optional<QString> runtime;
        QString expected;
    } cases[] = {
        {"a private runtime folder", privateRuntime, privateRuntime},
        {"none", std::nullopt, fallback},
        {"one open to others", openRuntime, fallback},
        {"a relative one", QStringLiteral("run"), fallback},
    };
    const EnvVar tmpdir("TMPDIR", temp);
    for (const auto& c : cases) {
        const EnvVar runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(SingleInstance::RuntimeFolder(), c.expected) << c.name;
    }
    struct stat made {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0700u);

    // A folder of that name that others may enter, or a link in its place, is not taken: the
    // copy then runs unguarded.
    const EnvVar runtime("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_EQ(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
    EXPECT_EQ(SingleInstance::RuntimeFolder(), QString());
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QFile::link(privateRuntime, fallback));
    EXPECT_EQ(SingleInstance::RuntimeFolder(), QString());
    SingleInstance unguarded{QString()};
    EXPECT_TRUE(unguarded.BecomePrimary());
}

TEST(SingleInstance, AnotherUsersSocketIsNeitherObeyedNorHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString path = socketIn(runtime.path());

    // A listener of another user in the folder (put there by root): a start takes no notice of it.
    const int foreign = boundSocket(path, false);
    const pid_t listener = asNobody([foreign] {
        if (::listen(foreign, 4) != 0) return 1;
        for (;;)
            ::accept(foreign, nullptr, nullptr);
    });
    ::close(foreign);
    SingleInstance first(runtime.path());
    EXPECT_TRUE(first.BecomePrimary());
    endChild(listener);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raiseRequested, [&] { ++raised; });

    // Another user who reaches our socket is turned away without a raise.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    const sockaddr_un address = addressOf(path);
    const pid_t client = asNobody([address] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return 1;
        // The request may already meet a closed connection; either way nothing comes back.
        ::send(fd, "raise\n", 6, MSG_NOSIGNAL);
        char byte = 0;
        return ::read(fd, &byte, 1) <= 0 ? 0 : 2;
    });
    int status = -1;
    ASSERT_TRUE(spinUntil([&] { return ::waitpid(client, &status, WNOHANG) == client; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QCoreApplication::processEvents();
    EXPECT_EQ(raised, 0);
}
