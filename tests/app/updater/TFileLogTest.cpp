#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <thread>
#include <vector>

#include "app/updater/TFileLog.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "tests/support/FileSystemFaults.h"

namespace {

// Every record of these tests is stamped 05/12/2024 10:00:00.
class FileLogTest : public testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("TemplatesLog.txt")); }
    QByteArray contents() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
    void fill(qint64 size) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(size, 'x')), size);
    }

    QTemporaryDir dir;
    platform::ClockOverride clock{[] { return *platform::tryEncodeDateTime({2024, 12, 5}, {10, 0, 0, 0}); }};
};

const QByteArray kStamp = "05/12/2024 10:00:00\t";
const QByteArray kStarted = kStamp + "[ LOG STARTED! ]\n";
const QByteArray kStopped = kStamp + "[ LOG STOPPED! ]\n" + QByteArray(80, '-') + "\n";
const QByteArray kRestarted = kStamp + "[ LOG RE-STARTED! ]\n";

}  // namespace

TEST_F(FileLogTest, RunIsFramedByMarkersInWindows1252AndAppendedToAnExistingFile) {
    {
        TFileLog log(path());
        log.Write(QStringLiteral("Atualizou Válvula €.eqp"));
    }
    const QByteArray first = kStarted + kStamp + "Atualizou V\xE1lvula \x80.eqp\n" + kStopped;
    EXPECT_EQ(contents(), first);
    { TFileLog log(path()); }
    EXPECT_EQ(contents(), first + kStarted + kStopped);
}

TEST_F(FileLogTest, RecordReachingTheLimitEndsTheFileAndTheNextFileStartsWithTheRestartMarker) {
    // After the start marker the file is two bytes short of the limit: a one-character record
    // (stamp, tab, "a", line feed) stays below, the next one reaches it.
    const qint64 record = kStamp.size() + 2;
    fill(TFileLog::kMaxSize - kStarted.size() - record - 2);
    TFileLog log(path());
    log.Write(QStringLiteral("a"));
    EXPECT_EQ(QFile(path()).size(), TFileLog::kMaxSize - 2);
    log.Write(QStringLiteral("b"));
    EXPECT_EQ(contents(), kRestarted);
    log.Write(QStringLiteral("c"));
    EXPECT_EQ(contents(), kRestarted + kStamp + "c\n");
}

// A file that cannot be deleted is emptied in place; one that can be neither deleted nor emptied
// (append-only) is given up: the records that follow are lost, and the restart is tried once only,
// never again by its own marker.
TEST_F(FileLogTest, FileThatCannotBeDeletedIsEmptiedAndOneThatCannotBeEmptiedEitherTakesNoMoreRecords) {
    const qint64 record = kStamp.size() + 2;
    {
        fill(TFileLog::kMaxSize - kStarted.size() - record);
        TFileLog log(path());
        const test_support::ReadOnlyPath readOnly(dir.path());
        ASSERT_TRUE(readOnly.Problem().isEmpty()) << readOnly.Problem().toStdString();
        log.Write(QStringLiteral("a"));
        EXPECT_EQ(contents(), kRestarted);
        log.Write(QStringLiteral("b"));
    }
    EXPECT_EQ(contents(), kRestarted + kStamp + "b\n" + kStopped);

    // A sealed memory file stands for an append-only one: it grows, but neither its link nor its
    // length can be taken away.
    const int sealed = memfd_create("TemplatesLog.txt", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    const QByteArray full(TFileLog::kMaxSize - kStarted.size() - record, 'x');
    ASSERT_EQ(::write(sealed, full.constData(), full.size()), full.size());
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    {
        TFileLog log(QStringLiteral("/proc/self/fd/%1").arg(sealed));
        log.Write(QStringLiteral("a"));
        log.Write(QStringLiteral("b"));
    }
    QByteArray written(TFileLog::kMaxSize + 4096, '\0');
    const ssize_t n = ::pread(sealed, written.data(), written.size(), 0);
    written.truncate(n < 0 ? 0 : n);
    EXPECT_EQ(written, full + kStarted + kStamp + "a\n");
    ::close(sealed);
}

TEST_F(FileLogTest, FourThreadsWritingAtOnceNeverInterleaveRecords) {
    constexpr int kThreads = 4;
    constexpr int kRecords = 500;
    {
        TFileLog log(path());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                const QString text = QString(200, QChar(u'A' + t));
                for (int i = 0; i < kRecords; ++i)
                    log.Write(text);
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    const QList<QByteArray> lines = contents().split('\n');
    std::vector<int> counts(kThreads, 0);
    for (const QByteArray& line : lines) {
        if (!line.startsWith(kStamp) || line.size() != kStamp.size() + 200) continue;
        const char c = line.at(kStamp.size());
        ASSERT_EQ(line.mid(kStamp.size()), QByteArray(200, c));
        ++counts[c - 'A'];
    }
    EXPECT_EQ(counts, std::vector<int>(kThreads, kRecords));
}

TEST_F(FileLogTest, LogThatCannotBeOpenedOrIsHeldByAnotherWriterRaises) {
    try {
        TFileLog missing(dir.filePath(QStringLiteral("missing/TemplatesLog.txt")));
        ADD_FAILURE() << "opened";
    } catch (const platform::Error& e) {
        // In Portuguese whatever the system's language.
        EXPECT_EQ(e.message(), QStringLiteral("Não foi possível abrir o arquivo de log 'TemplatesLog.txt': o "
                                              "arquivo ou a pasta não existe"));
    }
    TFileLog first(path());
    EXPECT_THROW(TFileLog second(path()), platform::Error);
    first.Write(QStringLiteral("ainda aberto"));
    EXPECT_TRUE(contents().endsWith(kStamp + "ainda aberto\n"));
}
