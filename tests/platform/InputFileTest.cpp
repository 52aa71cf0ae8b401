/*
 * Checks InputFile, which reads one file by path and reports failures by the system's error number
 * with a Portuguese text. Reads must return exactly what was asked until the end, waiting on slow
 * sources such as a pipe. The first failure, in opening or in reading, is kept, so later reads
 * give nothing and the same error. Real faults are produced with symbolic links, a bound socket,
 * /proc/self/mem and a lowered limit on open descriptors.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/InputFile.h"
#include "tests/support/FileSystemFaults.h"

using platform::InputFile;
using test_support::pattern;

namespace {

// Failures show texts, not UTF-16 code units.
std::string text(const QString& s) {
    return s.toStdString();
}

class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // EXPECT rather than ASSERT here, because gtest's ASSERT macros can only be used in functions
    // that return void.
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    }

    QTemporaryDir dir;
};

// Opens no more files until the end of the scope: the next descriptor would pass the limit.
class NoMoreDescriptors {
public:
    // Opening /dev/null takes the lowest free descriptor number. Once it is closed, a soft limit
    // equal to that number makes the next open fail with EMFILE, since descriptors must stay below
    // the limit.
    NoMoreDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // If no descriptor can be opened, the limit is left alone and Ok reports false.
        if (next < 0) return;
        ::close(next);
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(next);
        ok_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    // Restores the saved limit so later tests can open files again.
    ~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }
    NoMoreDescriptors(const NoMoreDescriptors&) = delete;
    NoMoreDescriptors& operator=(const NoMoreDescriptors&) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

}  // namespace

TEST_F(InputFileTest, ReadsTheWholeFileInPiecesOfAnySize) {
    const QByteArray bytes = pattern(200'000);
    const QString path = Write("f.bin", bytes);
    {
        InputFile file(path);
        ASSERT_TRUE(file.IsOpen()) << text(file.ErrorText());
        EXPECT_EQ(file.Size(), bytes.size());
        QByteArray read = file.Read(1);
        read += file.Read(70'000);
        std::vector<char> rest(bytes.size());
        // The buffer is as large as the whole file, so this read asks for more than is left. It
        // returns only the 129,999 bytes that remain after the first 70,001.
        EXPECT_EQ(file.Read(rest.data(), qint64(rest.size())), bytes.size() - read.size());
        read += QByteArray(rest.data(), bytes.size() - read.size());
        EXPECT_EQ(read, bytes);
        // At the end, a read gives 0 or an empty array, not -1, and Error stays 0.
        EXPECT_EQ(file.Read(rest.data(), qint64(rest.size())), 0);
        EXPECT_EQ(file.Read(10), QByteArray());
        EXPECT_EQ(file.Error(), 0);
    }
    EXPECT_EQ(InputFile(path).ReadAll(), bytes);
    // An empty file reads as an empty array.
    EXPECT_EQ(InputFile(Write("empty", {})).ReadAll(), QByteArray());
}

// A pipe gives what has been written so far: a read still waits for all it asks, or the end.
TEST_F(InputFileTest, AReadWaitsForAllItAsksUntilTheEnd) {
    for (const bool whole : {false, true}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // Opened through /proc, the file gets InputFile's own descriptor. Closing the original
        // read end leaves it open, while the write end stays with the writer thread.
        InputFile file(QStringLiteral("/proc/self/fd/%1").arg(ends[0]));
        ::close(ends[0]);
        ASSERT_TRUE(file.IsOpen()) << text(file.ErrorText());
        std::thread writer([in = ends[1]] {
            for (const char* piece : {"abc", "def", "ghi"}) {
                EXPECT_EQ(::write(in, piece, 3), 3);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(in);
        });
        if (whole) {
            EXPECT_EQ(file.ReadAll(), QByteArray("abcdefghi"));
        } else {
            // Only three bytes arrive every 20 ms, so this read returns seven bytes only by
            // waiting. The second read asks again for seven and gets the two left when the writer
            // closes.
            EXPECT_EQ(file.Read(7), QByteArray("abcdefg"));
            EXPECT_EQ(file.Read(7), QByteArray("hi"));
        }
        writer.join();
    }
}

// Real failures, each with its reason in Portuguese whatever the system's language.
TEST_F(InputFileTest, EveryFailureKeepsTheSystemsNumberAndTellsItInPortuguese) {
    Write("f.bin", "x");
    // a points at b and b at a, so resolving either never ends.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("b")), dir.filePath(QStringLiteral("a"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b"))));
    // Opening a socket's file is refused.
    const QByteArray socketPath = QFile::encodeName(dir.filePath(QStringLiteral("s")));
    // A bound Unix socket leaves a file in the folder, and opening that file fails with ENXIO.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const struct {
        const char* fault;
        QString path;
        int error;
        QString reason;
    } cases[] = {
        {"missing", dir.filePath(QStringLiteral("nenhum")), ENOENT, u"o arquivo ou a pasta não existe"_qs},
        {"a null in the name", dir.filePath(QStringLiteral("f.bin")) + QChar(0) + u"x"_qs, ENOENT,
         u"o arquivo ou a pasta não existe"_qs},
        {"a path through a file", dir.filePath(QStringLiteral("f.bin/x")), ENOTDIR,
         u"uma parte do caminho não é uma pasta"_qs},
        {"a folder", dir.path(), EISDIR, u"o caminho é uma pasta"_qs},
        {"links in a loop", dir.filePath(QStringLiteral("a")), ELOOP,
         u"há links simbólicos demais no caminho"_qs},
        {"a socket", QFile::decodeName(socketPath), ENXIO,
         u"o dispositivo não existe ou não está conectado"_qs},
        // Nothing of the process's memory is mapped at its start: the read fails in the kernel.
        {"a read that fails", QStringLiteral("/proc/self/mem"), EIO, u"erro de entrada e saída no disco"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        InputFile file(c.path);
        char byte;
        // A file that failed to open also answers Read with -1, like a read that fails.
        EXPECT_EQ(file.Read(&byte, 1), -1);
        EXPECT_EQ(file.Error(), c.error);
        EXPECT_EQ(text(file.ErrorText()), text(c.reason));
        // The first failure stays.
        EXPECT_EQ(file.ReadAll(), QByteArray());
        EXPECT_EQ(file.Error(), c.error);
    }
    ::close(listener);

    NoMoreDescriptors limit;
    ASSERT_TRUE(limit.Ok());
    // f.bin exists and is readable, so the descriptor limit is the only cause of failure.
    const InputFile file(dir.filePath(QStringLiteral("f.bin")));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), EMFILE);
    EXPECT_EQ(text(file.ErrorText()), text(u"o programa tem arquivos abertos demais"_qs));
}
