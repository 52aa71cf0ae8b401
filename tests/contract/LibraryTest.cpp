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

TEST(Library, FailuresCarryTheLoaderText) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("Ausente.bpl"));
    EXPECT_TRUE(loadError(missing).contains(QStringLiteral("cannot open shared object file")))
        << loadError(missing).toStdString();

    const QString notElf = dir.filePath(QStringLiteral("Texto.bpl"));
    QFile file(notElf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library, only some text to fill the header of an ELF file\n");
    file.close();
    const QString text = loadError(notElf);
    EXPECT_TRUE(text.contains(notElf)) << text.toStdString();
    EXPECT_NE(text, QStringLiteral("(loaded)"));

    // A bare name would go through the library search path: refused before it is tried.
    EXPECT_EQ(loadError(QStringLiteral("FakeInterface.bpl")),
              QStringLiteral("Erro ao ler arquivo 'FakeInterface.bpl'"));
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
