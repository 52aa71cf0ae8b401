#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "tests/support/FileSystemFaults.h"

using platform::AtomicFile;

namespace {

const QByteArray kOld = "the file as it was\n";

using test_support::pattern;
using test_support::readAll;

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

// The temporary file has a name of its own, so a target may use every byte the file system allows
// for a name, counted in bytes of its encoding, not in characters; one more is refused as too long
// and leaves nothing behind.
TEST_F(AtomicFileTest, AnyNameTheFileSystemTakesCanBeSaved) {
    const QString longest = QString(251, u'a') + u".eqp"_qs;
    const QString accented = QString(125, u'\u00e9') + u"a.pjc"_qs;  // two bytes each
    ASSERT_EQ(QFile::encodeName(longest).size(), 255);
    ASSERT_EQ(QFile::encodeName(accented).size(), 255);
    for (const QString& name : {longest, accented}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = dir.filePath(name);
        // New, then replacing itself, then through the ini writer that is built on it.
        platform::writeFileAtomically(target, "first");
        EXPECT_EQ(readAll(target), "first");
        EXPECT_EQ(write("unused", 1), QString());  // the fixture's file still works beside it
        platform::writeFileAtomically(target, "second");
        EXPECT_EQ(readAll(target), "second");
        QFile::remove(target);
        platform::IniFile(target).WriteString(u"SYS"_qs, u"Atualizou"_qs, u"2025"_qs);
        EXPECT_EQ(platform::IniFile(target).ReadString(u"SYS"_qs, u"Atualizou"_qs), u"2025"_qs);
        QStringList present = entries();
        QStringList expected{name, u"projeto.pjc"_qs};
        present.sort();
        expected.sort();
        EXPECT_EQ(present, expected);
        // A full disk keeps what the long name held, and leaves nothing beside it.
        const QByteArray held = readAll(target);
        {
            test_support::FileSizeLimit full(4);
            ASSERT_TRUE(full.Ok());
            EXPECT_THROW(platform::writeFileAtomically(target, QByteArray(100, 'x')), platform::Error);
        }
        EXPECT_EQ(readAll(target), held);
        present = entries();
        present.sort();
        EXPECT_EQ(present, expected);
        QFile::remove(target);
    }
    const QString tooLong = dir.filePath(longest + u"x"_qs);
    try {
        platform::writeFileAtomically(tooLong, "x");
        ADD_FAILURE() << "a name of 256 bytes was written";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), u"Não foi possível gravar o arquivo '"_qs + tooLong +
                                   u"': nome de arquivo longo demais"_qs);
    }
    EXPECT_EQ(entries(), QStringList{u"projeto.pjc"_qs});
}

// The reason the user reads is Portuguese for the failures a technician meets, made here for real
// where this machine can make them.
TEST_F(AtomicFileTest, ReasonForEachRealFailureIsInPortuguese) {
    const QString prefix = u"Não foi possível gravar o arquivo '"_qs;
    auto reason = [&](const QString& target, const QByteArray& bytes) -> QString {
        try {
            platform::writeFileAtomically(target, bytes);
        } catch (const platform::Error& e) {
            const QString head = prefix + target + u"': "_qs;
            EXPECT_TRUE(e.message().startsWith(head)) << e.message().toStdString();
            return e.message().mid(head.size());
        }
        return u"<written>"_qs;
    };
    {
        test_support::FileSizeLimit full(10);
        ASSERT_TRUE(full.Ok());
        EXPECT_EQ(reason(path, QByteArray(100, 'x')), u"o arquivo passaria do tamanho máximo permitido"_qs);
    }
    {
        test_support::ReadOnlyPath readOnly(dir.path());
        if (readOnly.Problem().isEmpty()) {
            EXPECT_EQ(reason(dir.filePath(u"novo.pjc"_qs), "x"), u"permissão negada"_qs);
        }
    }
    {
        test_support::ReadOnlyPath readOnly(path);
        ASSERT_TRUE(readOnly.Problem().isEmpty()) << readOnly.Problem().toStdString();
        EXPECT_EQ(reason(path, "x"), u"permissão negada"_qs);
    }
    EXPECT_EQ(reason(dir.filePath(QString(256, u'n')), "x"), u"nome de arquivo longo demais"_qs);
    EXPECT_EQ(reason(dir.filePath(u"nao/existe.pjc"_qs), "x"), u"o arquivo ou a pasta não existe"_qs);
    EXPECT_EQ(reason(path + u"/x.pjc"_qs, "x"), u"uma parte do caminho não é uma pasta"_qs);
    EXPECT_EQ(readAll(path), kOld);
    EXPECT_EQ(entries(), QStringList{u"projeto.pjc"_qs});
}

// The failures this machine cannot make on demand, and the text of every other one: Portuguese
// with the system's own English words and number, whatever the locale.
TEST(SystemErrorText, EveryReasonIsPortugueseAndTheRestKeepTheSystemsText) {
    struct Case {
        int error;
        QString text;
    };
    const std::vector<Case> cases = {
        {EADDRINUSE, u"a porta já está em uso"_qs},
        {EADDRNOTAVAIL, u"o endereço não é de uma interface desta máquina"_qs},
        {EAFNOSUPPORT, u"o sistema não oferece esse tipo de endereço de rede"_qs},
        {ENOBUFS, u"faltou memória de rede ao sistema"_qs},
        {ENOSPC, u"não há espaço livre no disco"_qs},
        {EDQUOT, u"a cota de disco do usuário foi excedida"_qs},
        {EPERM, u"permissão negada"_qs},
        {EROFS, u"o sistema de arquivos é somente leitura"_qs},
        {EIO, u"erro de entrada e saída no disco"_qs},
        {EMFILE, u"o programa tem arquivos abertos demais"_qs},
        {ENFILE, u"o sistema tem arquivos abertos demais"_qs},
        {ELOOP, u"há links simbólicos demais no caminho"_qs},
        {ENXIO, u"o dispositivo não existe ou não está conectado"_qs},
        {ENODEV, u"o dispositivo não existe ou não está conectado"_qs},
        {EBUSY, u"o arquivo ou o dispositivo está ocupado"_qs},
        {EAGAIN, u"o arquivo está em uso por outro programa"_qs},
        {EWOULDBLOCK, u"o arquivo está em uso por outro programa"_qs},
        {ETXTBSY, u"o arquivo é um programa em execução"_qs},
        {ENOMEM, u"não há memória suficiente"_qs},
        {ESTALE, u"o arquivo na rede não está mais disponível"_qs},
        {EXDEV, u"erro do sistema "_qs + QString::number(EXDEV) + u" (Invalid cross-device link)"_qs},
        {-1, u"erro do sistema -1 (desconhecido)"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::systemErrorText(c.error), c.text) << c.error;
}
