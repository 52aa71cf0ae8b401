#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "tests/support/FileSystemFaults.h"

using platform::AtomicFile;

namespace {

const QByteArray kOld = "the file as it was\n";

using test_support::readAll;

// Bytes that tell every offset apart, so a cut or a shifted piece shows.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("projeto.pjc"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(kOld), kOld.size());
    }

    // Every entry of the folder, hidden ones included: a temporary file left behind shows here.
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Writes `bytes` in pieces of `piece` octets; the error's message, empty when it worked.
    QString write(const QByteArray& bytes, qsizetype piece) const {
        try {
            AtomicFile file(path);
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                file.Write(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            file.Commit();
        } catch (const platform::Error& e) {
            return e.message();
        }
        return {};
    }

    QTemporaryDir dir;
    QString path;
};

}  // namespace

TEST_F(AtomicFileTest, WholeFileReplacesTheOldOneInAnyPieces) {
    for (const qsizetype size :
         {qsizetype{0}, qsizetype{1}, qsizetype{256 * 1024}, qsizetype{3 * 1024 * 1024 + 7}}) {
        for (const qsizetype piece :
             {qsizetype{1}, qsizetype{4093}, qsizetype{256 * 1024}, qsizetype{1 << 30}}) {
            if (piece == 1 && size > 4096) continue;
            SCOPED_TRACE(std::to_string(size) + " in pieces of " + std::to_string(piece));
            const QByteArray bytes = pattern(size);
            EXPECT_EQ(write(bytes, piece), QString());
            EXPECT_EQ(readAll(path), bytes);
            EXPECT_EQ(entries(), QStringList{u"projeto.pjc"_qs});
        }
    }
    // A new file too.
    const QString fresh = dir.filePath(QStringLiteral("novo.ini"));
    platform::writeFileAtomically(fresh, "[a]\n");
    EXPECT_EQ(readAll(fresh), "[a]\n");
}

// A write cut short anywhere (by the file size limit, as a full disk would) never reaches the file:
// before the first flush, at the buffer's edge, in the middle of a large piece, one octet short.
TEST_F(AtomicFileTest, FullDiskAnywhereLeavesTheOldFileAndNoTemporaryFile) {
    const QByteArray bytes = pattern(1024 * 1024 + 3);
    for (const qsizetype limit :
         {qsizetype{0}, qsizetype{1}, qsizetype{256 * 1024 - 1}, qsizetype{256 * 1024},
          qsizetype{256 * 1024 + 1}, qsizetype{700'000}, bytes.size() - 1}) {
        for (const qsizetype piece : {qsizetype{1000}, bytes.size()}) {
            SCOPED_TRACE(std::to_string(limit) + " allowed, pieces of " + std::to_string(piece));
            QString error;
            {
                test_support::FileSizeLimit full(static_cast<std::uint64_t>(limit));
                ASSERT_TRUE(full.Ok());
                error = write(bytes, piece);
            }
            EXPECT_TRUE(error.startsWith(u"Não foi possível gravar o arquivo '"_qs + path + u"': "_qs))
                << error.toStdString();
            EXPECT_EQ(readAll(path), kOld);
            EXPECT_EQ(entries(), QStringList{u"projeto.pjc"_qs});
        }
    }
    // Exactly as large as allowed fits.
    test_support::FileSizeLimit full(static_cast<std::uint64_t>(bytes.size()));
    EXPECT_EQ(write(bytes, 4096), QString());
    EXPECT_EQ(readAll(path), bytes);
}

TEST_F(AtomicFileTest, ReadOnlyFolderOrFileOrMissingFolderKeepsWhatWasThere) {
    {
        test_support::ReadOnlyPath readOnly(dir.path());
        if (!readOnly.Problem().isEmpty()) GTEST_SKIP() << readOnly.Problem().toStdString();
        EXPECT_TRUE(write("new", 3).startsWith(u"Não foi possível gravar o arquivo '"_qs + path));
    }
    EXPECT_EQ(readAll(path), kOld);
    {
        // A file the user made read-only is not replaced either, though its folder would allow it.
        test_support::ReadOnlyPath readOnly(path);
        ASSERT_TRUE(readOnly.Problem().isEmpty()) << readOnly.Problem().toStdString();
        EXPECT_FALSE(write("new", 3).isEmpty());
    }
    EXPECT_EQ(readAll(path), kOld);
    EXPECT_EQ(entries(), QStringList{u"projeto.pjc"_qs});

    EXPECT_THROW(platform::writeFileAtomically(dir.filePath(QStringLiteral("nao/existe.pjc")), "x"),
                 platform::Error);
    // A path whose folder is a file.
    EXPECT_THROW(platform::writeFileAtomically(path + QStringLiteral("/x.pjc"), "x"), platform::Error);
    EXPECT_EQ(readAll(path), kOld);
}

TEST_F(AtomicFileTest, AbandonedWriteChangesNothing) {
    {
        AtomicFile file(path);
        file.Write(pattern(600'000));
    }
    EXPECT_EQ(readAll(path), kOld);
    EXPECT_EQ(entries(), QStringList{u"projeto.pjc"_qs});
}

TEST_F(AtomicFileTest, LinkIsFollowedAndPermissionsAreKept) {
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString link = dir.filePath(QStringLiteral("atalho.pjc"));
    ASSERT_TRUE(QFile::link(path, link));
    platform::writeFileAtomically(link, "via the link");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), "via the link");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A new file gets what the umask allows.
    const mode_t mask = ::umask(022);
    platform::writeFileAtomically(dir.filePath(QStringLiteral("novo")), "x");
    ::umask(mask);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("novo"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
