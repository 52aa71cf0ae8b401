#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/Errors.h"
#include "platform/Library.h"
#include "plugins/contract/BrExports.h"
#include "tests/contract/fake/FakeModules.h"

using platform::Library;

namespace {

QString loadError(const QString& path) {
    try {
        Library library(path);
    } catch (const platform::Error& e) {
        return e.message();
    }
    return QStringLiteral("(loaded)");
}

}  // namespace

TEST(Library, LooksExportsUpByName) {
    Library library(fake::modulePath(fake::kComplete));
    auto version = library.function<contract::GetInterfaceVersionFn>(contract::kGetInterfaceVersion);
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "0.01");
    // The exported names carry the underscore; the C++ names behind them are not exported.
    EXPECT_EQ(library.symbol("GetInterfaceVersion"), nullptr);
    EXPECT_EQ(library.symbol("_NoSuchExport"), nullptr);
}

TEST(Library, KeepsItsSymbolsLocalAndStaysMapped) {
    const QString path = fake::modulePath(fake::kComplete);
    contract::GetInterfaceVersionFn version = nullptr;
    {
        Library library(path);
        version = library.function<contract::GetInterfaceVersionFn>(contract::kGetInterfaceVersion);
        // Loaded locally: the module's names do not join the global scope.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, contract::kGetInterfaceVersion), nullptr);
    }
    // Unloading never unmaps: code that outlives the handle still runs.
    void* again = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(again, nullptr);
    if (again != nullptr) dlclose(again);
    EXPECT_STREQ(version(), "0.01");
}

TEST(Library, AFileThatDoesNotLoadIsNamedByItsFileName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile text(dir.filePath(QStringLiteral("Texto.bpl")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library, only some text to fill the header of an ELF file\n");
    text.close();
    QFile empty(dir.filePath(QStringLiteral("Vazio.bpl")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    const struct {
        QString path;
        QString error;
    } cases[] = {
        {dir.filePath(QStringLiteral("Ausente.bpl")), QStringLiteral("Erro ao ler arquivo 'Ausente.bpl'")},
        {text.fileName(), QStringLiteral("Erro ao ler arquivo 'Texto.bpl'")},
        {empty.fileName(), QStringLiteral("Erro ao ler arquivo 'Vazio.bpl'")},
        // A bare name would go through the library search path: refused before it is tried.
        {QStringLiteral("FakeInterface.bpl"), QStringLiteral("Erro ao ler arquivo 'FakeInterface.bpl'")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadError(c.path), c.error) << c.path.toStdString();
    EXPECT_NE(loadError(QStringLiteral("fake/../FakeInterface.bpl")), QStringLiteral("(loaded)"));
}

TEST(Library, CopiesOfOnePackageLoadSideBySide) {
    // Each module keeps its own hidden state: two copies of one package do not share the
    // address text buffer, as they would if one module's symbols bound the other's.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("A.bpl"));
    const QString b = dir.filePath(QStringLiteral("B.bpl"));
    ASSERT_TRUE(QFile::copy(fake::modulePath(fake::kComplete), a));
    ASSERT_TRUE(QFile::copy(fake::modulePath(fake::kComplete), b));
    Library first(a);
    Library second(b);
    const auto formatA = first.function<contract::FormatAddressFn>(contract::kFormatAddress);
    const auto formatB = second.function<contract::FormatAddressFn>(contract::kFormatAddress);
    ASSERT_NE(formatA, formatB);
    const char* textA = formatA(1);
    const char* textB = formatB(2);
    EXPECT_NE(textA, textB);
    EXPECT_STREQ(textA, "1");
    EXPECT_STREQ(textB, "2");
}
