#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <set>

#include "tests/contract/fake/FakeModules.h"

// Every plug-in exports exactly the seven entry points: anything more could clash with the
// program or another plug-in, anything less breaks the program's lookups.
namespace {

const std::set<QString> kSeven = {
    QStringLiteral("_GetInterfaceDescription"), QStringLiteral("_GetInterfaceVersion"),
    QStringLiteral("_CreateInterface"),         QStringLiteral("_GetDefaultConfigs"),
    QStringLiteral("_ShowConfigDialog"),        QStringLiteral("_ShowAddressDialog"),
    QStringLiteral("_FormatAddress"),
};

// The names the module defines in its dynamic symbol table.
std::set<QString> dynamicSymbols(const QString& path) {
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), path});
    EXPECT_TRUE(nm.waitForFinished(-1));
    EXPECT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    std::set<QString> names;
    for (const QString& line :
         QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // "address type name", the name possibly followed by "@version". A lower-case type is a
        // local symbol (some instrumented builds leave such entries): no other module binds to it.
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 3) continue;
        const QChar type = fields[1].at(0);
        if (type.isLower() && !QStringLiteral("uvw").contains(type)) continue;
        names.insert(fields.back().section(u'@', 0, 0));
    }
    return names;
}

std::set<QString> without(std::set<QString> names, const QString& name) {
    names.erase(name);
    return names;
}

}  // namespace

TEST(PluginSymbols, EveryPackageInTheProgramFolderExportsExactlyTheSeven) {
    // Empty until the plug-ins are built; each one found is checked.
    const QDir dir(QStringLiteral(RURI_PLUGIN_DIR));
    for (const QString& name : dir.entryList({QStringLiteral("*.bpl")}, QDir::Files)) {
        EXPECT_EQ(dynamicSymbols(dir.filePath(name)), kSeven) << name.toStdString();
    }
}

TEST(PluginSymbols, TheBuildExportsOnlyWhatAPackageDefines) {
    EXPECT_EQ(dynamicSymbols(fake::modulePath(fake::kComplete)), kSeven);
    EXPECT_EQ(dynamicSymbols(fake::modulePath(fake::kNoConfigDialog)),
              without(kSeven, QStringLiteral("_ShowConfigDialog")));
    EXPECT_EQ(dynamicSymbols(fake::modulePath(fake::kNoDescription)),
              without(kSeven, QStringLiteral("_GetInterfaceDescription")));
}

TEST(PluginSymbols, VelnorExportsExactlyTheSeven) {
    const QString path = QStringLiteral(RURI_PLUGIN_DIR "/Velnor.bpl");
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(dynamicSymbols(path), kSeven);
}
