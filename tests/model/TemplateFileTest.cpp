#include <gtest/gtest.h>

#include "TemplateTestSupport.h"
#include "VariableTestSupport.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"

using test_support::TempProgramFolder;

// Templates are downloaded: both readers, the catalogue and the equipment, take the same files and
// refuse the same ones, and a refused file costs neither of them more than reading it.
namespace {

constexpr qsizetype kCap = 16 * 1024 * 1024;

QByteArray rootWith(const QByteArray& inside, const QByteArray& name = "M") {
    return R"(<equipamento nome_equip=")" + name +
           R"(" id_equip="7" firmware="1" v_dados="2" tam_bloco="4">)" + inside + "</equipamento>";
}

// `depth` elements in all, the root included, the deepest ones inside an ignored child.
QByteArray nested(int depth) {
    const int inner = depth - 1;
    return rootWith(QByteArray("<n>").repeated(inner) + QByteArray("</n>").repeated(inner));
}

// A well-formed template of exactly `size` bytes: blanks after the root are allowed.
QByteArray paddedTo(qsizetype size) {
    QByteArray t = rootWith({});
    return t + QByteArray(size - t.size(), ' ');
}

// The root with `count` attributes of its own besides the five of a template.
QByteArray rootWithAttributes(int count) {
    QByteArray extra;
    for (int i = 0; i < count; ++i)
        extra += " a" + QByteArray::number(i) + "=\"\"";
    return R"(<equipamento nome_equip="M" id_equip="7" firmware="1" v_dados="2" tam_bloco="4")" + extra +
           "/>";
}

// `count` elements in all under the root, each with `attributes` attributes.
QByteArray elements(int count, int attributes = 0) {
    QByteArray one = "<e";
    for (int i = 0; i < attributes; ++i)
        one += " a" + QByteArray::number(i) + "=\"\"";
    one += "/>";
    return rootWith(one.repeated(count - 1));
}

struct Reading {
    QString catalogueError;
    QStringList catalogued;
    bool loaded;
    QString loadError;
    QString name;
};

// Puts `bytes` between two good templates and reads it with both readers.
Reading readBoth(const TempProgramFolder& folder, const QByteArray& bytes) {
    folder.WriteBytes(QStringLiteral("a.eqp"), rootWith({}, "A"));
    folder.WriteBytes(QStringLiteral("m.eqp"), bytes);
    folder.WriteBytes(QStringLiteral("z.eqp"), rootWith({}, "Z"));
    Reading r;
    ListaTemplatesGlobal::DestroyInstance();
    r.catalogueError = test_support::errorOf([] { ListaTemplatesGlobal::Instance(); });
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    for (std::uint32_t i = 0; i < c->Count(); ++i)
        r.catalogued << c->Get(i).fileName;
    ListaTemplatesGlobal::DestroyInstance();
    Equipamento e;
    r.loaded = e.LoadTemplate(QStringLiteral("m.eqp"), true);
    r.loadError = e.GetLoadError();
    r.name = e.name;
    return r;
}

}  // namespace

TEST(TemplateFiles, BothReadersRefuseHostileFilesAndTheScanGoesOn) {
    const QByteArray bigEntity = QByteArray(1000, 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;  // part of both messages
    };
    const Case cases[] = {
        {"one entity used many times",
         "<!DOCTYPE equipamento [<!ENTITY e \"" + bigEntity + "\">]>" +
             rootWith({}, QByteArray("&e;").repeated(1000)),
         QStringLiteral("DOCTYPE")},
        {"a DOCTYPE alone", "<!DOCTYPE equipamento>" + rootWith({}), QStringLiteral("DOCTYPE")},
        {"an external entity",
         "<!DOCTYPE equipamento [<!ENTITY e SYSTEM \"/etc/hostname\">]>" + rootWith({}, "&e;"),
         QStringLiteral("DOCTYPE")},
        {"200,000 nested elements in an ignored child", nested(200'000), QStringLiteral("32 níveis")},
        {"one level too deep", nested(33), QStringLiteral("32 níveis")},
        {"an undeclared prefix", rootWith("<x:nota/>"), QStringLiteral("x")},
        {"one byte above 16 MiB", paddedTo(kCap + 1), QStringLiteral("16777216 bytes")},
        // Qt's reader would compare them pairwise for over a minute.
        {"an element of 120,000 attributes", rootWithAttributes(120'000),
         QStringLiteral("mais de 64 atributos")},
        {"an element of 65 attributes", rootWithAttributes(60), QStringLiteral("mais de 64 atributos")},
        // A document of them would take gigabytes.
        {"16 MiB of empty elements", rootWith(QByteArray("<e/>").repeated(kCap / 4 - 100)),
         QStringLiteral("mais de 50000 elementos")},
        {"one element too many", elements(50'001), QStringLiteral("mais de 50000 elementos")},
        {"one attribute too many in all", elements(5'001, 50), QStringLiteral("mais de 250000 atributos")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        const Reading r = readBoth(folder, c.bytes);
        EXPECT_TRUE(r.catalogueError.contains(u"m.eqp"_qs) && r.catalogueError.contains(c.reason))
            << r.catalogueError.toStdString();
        EXPECT_EQ(r.catalogued, (QStringList{"a.eqp", "z.eqp"}));
        EXPECT_FALSE(r.loaded);
        EXPECT_TRUE(r.loadError.contains(u"m.eqp"_qs) && r.loadError.contains(c.reason))
            << r.loadError.toStdString();
        // Refused before anything of the file was taken.
        EXPECT_EQ(r.name, QString());
    }
}

TEST(TemplateFiles, BothReadersTakeWhatIsWithinTheLimits) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"32 levels", nested(32)},
        {"a declared prefix", rootWith(R"(<x:nota xmlns:x="urn:nota"/>)")},
        {"exactly 16 MiB", paddedTo(kCap)},
        {"an entity of XML itself", rootWith({}, "M&amp;N")},
        {"64 attributes", rootWithAttributes(59)},
        {"50,000 elements", elements(50'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        const Reading r = readBoth(folder, c.bytes);
        EXPECT_EQ(r.catalogueError, QString());
        EXPECT_EQ(r.catalogued, (QStringList{"a.eqp", "m.eqp", "z.eqp"}));
        EXPECT_TRUE(r.loaded) << r.loadError.toStdString();
    }
}
