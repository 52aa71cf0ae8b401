#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/tree/ProjectFile.h"
#include "app/tree/Rede.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateCache.h"
#include "platform/ExceptionDisplay.h"
#include "platform/MessageSink.h"
#include "plugins/contract/PluginPackage.h"
#include "tests/app/AppFixture.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"
#include "tests/support/FileSystemFaults.h"
#include "tests/support/WholeFileFault.h"
#include "tests/support/XmlShapes.h"

// Failures show texts, not UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

using project_file::ReadStatus;
using project_file::Redes;

const QString kDll = QString::fromLatin1(fake::kComplete);
const QString kSettingsHex = QStringLiteral("D2040000881300AA");

// Two templates: "Modelo" (id 7, version 1, 6 octets, one setting) and "Grande" (id 3000000000,
// version 4294967295, 4 octets).
QByteArray modelo() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<equipamento nome_equip="Modelo" id_equip="7" firmware="1" v_dados="1" tam_bloco="6">
<var default="0" storage_size="2" offset="4"/>
<grupos><grupo descricao="Geral"><v tipo="unsigned" descricao="Ajuste" default="5" unidade="" info="" storage_size="1" min="0" max="200" decimais="0" offset="2"/></grupo></grupos>
</equipamento>
)";
}

QByteArray grande() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<equipamento nome_equip="Grande" id_equip="3000000000" firmware="1" v_dados="4294967295" tam_bloco="4"/>
)";
}

// Listed in the catalogue, but its block size does not read: a load gives no block.
QByteArray semBloco() {
    return R"(<?xml version="1.0"?><equipamento nome_equip="SemBloco" id_equip="8" firmware="1" v_dados="1" tam_bloco="x"/>)";
}

// Gives its block, then fails on an unknown variable type.
QByteArray parcial() {
    return R"(<?xml version="1.0"?><equipamento nome_equip="Parcial" id_equip="9" firmware="1" v_dados="1" tam_bloco="2"><grupos><grupo descricao="G"><v tipo="nenhum"/></grupo></grupos></equipamento>)";
}

// Everything the project keeps of a network and its equipment, in one comparable text.
QString describe(const Redes& redes) {
    QStringList out;
    for (const auto& r : redes) {
        out << QStringLiteral("rede [%1] [%2] %3 %4 iface:%5 open:%6")
                   .arg(r->nome, r->desc, r->dll, r->configs ? r->configs->ToHex() : u"-"_qs)
                   .arg(r->iface != nullptr)
                   .arg(r->iface && r->iface->IsOpen());
        for (std::uint32_t i = 0; i < r->equips->Count(); ++i) {
            const Equipamento& e = *r->equips->Get(i);
            out << QStringLiteral("  equip [%1] set:%2 end:%3 [%4] [%5] id:%6 v:%7 %8 mod:%9 ok:%10")
                       .arg(e.name)
                       .arg(e.IsAddressSet())
                       .arg(e.GetAddress())
                       .arg(e.addressText, e.location)
                       .arg(e.equipId)
                       .arg(e.dataVersion)
                       .arg(e.GetBlock() ? e.DataToHex() : u"-"_qs)
                       .arg(e.modified)
                       .arg(e.commOk);
        }
    }
    return out.join(u'\n');
}

class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListaTemplatesGlobal::DestroyInstance();
        template_cache::Clear();
        ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
        app.writeFile(QStringLiteral("Equipamentos/Modelo.eqp"), modelo());
        app.writeFile(QStringLiteral("Equipamentos/Grande.eqp"), grande());
        app.writeFile(QStringLiteral("Equipamentos/SemBloco.eqp"), semBloco());
        app.writeFile(QStringLiteral("Equipamentos/Parcial.eqp"), parcial());
        package = std::make_unique<PluginPackage>(fake::modulePath(fake::kComplete));
    }
    void TearDown() override {
        ListaTemplatesGlobal::DestroyInstance();
        template_cache::Clear();
    }

    // Only the fake package is loaded.
    project_file::InterfaceMaker maker() {
        return [this](const QString& dll) {
            return dll == kDll ? package->CreateInterface() : BrInterfacePtr();
        };
    }

    std::unique_ptr<Rede> rede(const QString& nome, const QString& desc = QStringLiteral("Simulação")) {
        auto r = std::make_unique<Rede>();
        r->nome = nome;
        r->desc = desc;
        r->dll = kDll;
        r->iface = package->CreateInterface();
        r->configs = std::make_unique<InterfaceConfigs>();
        r->configs->FromHex(kSettingsHex);
        return r;
    }

    static Equipamento* equip(Rede& r, const QString& file, int address, const QString& location,
                              const std::vector<std::uint8_t>& data) {
        auto e = std::make_unique<Equipamento>(file);
        e->SetAddress(address);
        e->addressText = address == -1 ? QString() : QString::number(address);
        e->location = location;
        e->CopyDataFromBuffer(data);
        Equipamento* raw = e.get();
        r.equips->Add(std::move(e));
        return raw;
    }

    project_file::ReadResult read(const QByteArray& bytes) { return project_file::ReadBytes(bytes, maker()); }

    AppFixture app;
    std::unique_ptr<PluginPackage> package;
};

// A project of one network holding the given equipment elements.
QByteArray projectWith(const QByteArray& equips, const QByteArray& redeAttributes = {}) {
    const QByteArray attributes =
        redeAttributes.isEmpty() ? QByteArray(R"(desc="D" nome="N" dll="FakeInterface.bpl" configs="0102")")
                                 : redeAttributes;
    return "<?xml version=\"1.0\"?>\n<projeto><redes><rede " + attributes + "><equips>" + equips +
           "</equips></rede></redes></projeto>";
}

// One equipment of "Modelo" with one attribute replaced (or, with an empty value of "-", left out).
QByteArray modeloEquip(const QByteArray& name = {}, const QByteArray& value = {}) {
    const std::vector<std::pair<QByteArray, QByteArray>> attributes = {
        {"nome", "Modelo"}, {"end_string", "5"}, {"end", "5"},       {"local", "Sala"},
        {"id", "7"},        {"v_dados", "1"},    {"tam_bloco", "6"}, {"configs", "000102030405"}};
    QByteArray out = "<equip";
    for (const auto& [n, v] : attributes) {
        if (n == name && value == "-") continue;
        out += " " + n + "=\"" + (n == name ? value : v) + "\"";
    }
    return out + "/>";
}

}  // namespace

TEST_F(ProjectFileTest, RoundTripKeepsEveryNetworkAndEquipment) {
    struct Case {
        const char* name;
        std::function<void(Redes&)> build;
        QString expected;
    };
    const std::vector<std::uint8_t> six = {0xA0, 0x01, 0x02, 0xFF, 0x10, 0x20};
    const Case cases[] = {
        {"equipment without address, next to one with",
         [&](Redes& p) {
             p.push_back(rede(u"Rede 1"_qs));
             equip(*p[0], u"Modelo.eqp"_qs, -1, u"Sala"_qs, six);
             equip(*p[0], u"Modelo.eqp"_qs, 12, u"Hall"_qs, six)->modified = true;
         },
         "rede [Rede 1] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Modelo] set:0 end:-1 [] [Sala] id:7 v:1 A00102FF1020 mod:0 ok:1\n"
         "  equip [Modelo] set:1 end:12 [12] [Hall] id:7 v:1 A00102FF1020 mod:0 ok:1"},
        {"id 3000000000 and the largest data version",
         [&](Redes& p) {
             p.push_back(rede(u"R"_qs));
             equip(*p[0], u"Grande.eqp"_qs, 2147483647, u""_qs, {1, 2, 3, 4});
         },
         "rede [R] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Grande] set:1 end:2147483647 [2147483647] [] id:3000000000 v:4294967295 01020304 mod:0 "
         "ok:1"},
        {"network without equipment between two with",
         [&](Redes& p) {
             p.push_back(rede(u"A"_qs));
             equip(*p[0], u"Grande.eqp"_qs, 1, u"x"_qs, {0, 0, 0, 0});
             p.push_back(rede(u"Vazia"_qs));
             p.push_back(rede(u"C"_qs));
             equip(*p[2], u"Grande.eqp"_qs, 2, u"y"_qs, {9, 9, 9, 9});
         },
         "rede [A] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Grande] set:1 end:1 [1] [x] id:3000000000 v:4294967295 00000000 mod:0 ok:1\n"
         "rede [Vazia] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "rede [C] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Grande] set:1 end:2 [2] [y] id:3000000000 v:4294967295 09090909 mod:0 ok:1"},
        {"texts with markup, accents, tab and newline",
         [&](Redes& p) {
             p.push_back(rede(u"a & b < c \"d\" 'e' é"_qs, u"tab\there\nnewline\r\n"_qs));
             equip(*p[0], u"Grande.eqp"_qs, 3, u"Sala & <Cozinha> \"1º\"\tfim\u007F\n"_qs, {1, 1, 1, 1});
         },
         "rede [a & b < c \"d\" 'e' é] [tab\there\nnewline\r\n] FakeInterface.bpl D2040000881300AA iface:1 "
         "open:0\n"
         "  equip [Grande] set:1 end:3 [3] [Sala & <Cozinha> \"1º\"\tfim\u007F\n] id:3000000000 v:4294967295 "
         "01010101 "
         "mod:0 ok:1"},
        {"characters XML cannot hold are dropped",
         [&](Redes& p) {
             p.push_back(rede(u"R\u0001"_qs));
             const QChar lone[] = {QChar(0xD800)};
             equip(*p[0], u"Grande.eqp"_qs, 4, u"A\u0000B\u001FC"_qs + QString(lone, 1) + u"\uFFFED😀"_qs,
                   {0, 0, 0, 0});
         },
         "rede [R] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Grande] set:1 end:4 [4] [ABCD😀] id:3000000000 v:4294967295 00000000 mod:0 ok:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Redes project;
        c.build(project);
        const QByteArray bytes = project_file::ToXml(project);
        // Measured without being written, the document is as large as written.
        const project_file::Figures measured = project_file::Measure(project);
        EXPECT_EQ(measured.bytes, static_cast<std::uint64_t>(bytes.size()));
        EXPECT_EQ(measured.elements, static_cast<std::uint64_t>(bytes.count("<") - bytes.count("</") - 1));
        EXPECT_EQ(measured.attributes, static_cast<std::uint64_t>(bytes.count("=\"") - 1));
        auto result = read(bytes);
        ASSERT_EQ(result.status, ReadStatus::Ok) << result.message.toStdString();
        EXPECT_EQ(describe(result.redes), c.expected);
        // Written again, the document is the same.
        EXPECT_EQ(project_file::ToXml(result.redes), bytes);
    }
}

// The writer refuses exactly what the reader would: a file over 1 GiB, blocks over 512 MiB in all, a
// value over 32 Mi characters; elements and attributes have no bound.
TEST_F(ProjectFileTest, OversizeAtEachLimit) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    constexpr std::uint64_t longest = 32 * 1024 * 1024;
    struct Case {
        project_file::Figures figures;
        const char16_t* refused;  // part of the message; null: opens
    };
    const Case cases[] = {
        {{.bytes = GiB, .longestValue = longest, .elements = GiB, .attributes = 8 * GiB, .data = GiB / 2},
         nullptr},
        {{.bytes = GiB + 1}, u"o arquivo teria 1025 MB, e só se abre um projeto de até 1024 MB."},
        {{.data = GiB / 2 + 1}, u"somam 513 MB, e só se abre um projeto de até 512 MB de dados."},
        {{.longestValue = longest + 1}, u"teria 33554433 caracteres no arquivo"},
        // The file's size is told first.
        {{.bytes = 2 * GiB, .data = GiB}, u"o arquivo teria 2048 MB"},
    };
    for (const Case& c : cases) {
        const auto why = project_file::Oversize(c.figures);
        if (!c.refused) {
            EXPECT_FALSE(why) << why->toStdString();
            continue;
        }
        ASSERT_TRUE(why);
        EXPECT_TRUE(why->startsWith(u"O projeto não foi salvo: "_qs)) << why->toStdString();
        EXPECT_TRUE(why->contains(QString::fromUtf16(c.refused))) << why->toStdString();
    }
}

// A value exactly as long as the reader takes, counted in the characters it counts (not octets:
// "é" takes two), is written and read back; one character more and the save is refused before
// anything is written.
TEST_F(ProjectFileTest, LongestValueTheReaderTakesIsWrittenAndOneMoreIsRefused) {
    constexpr qsizetype limit = 32 * 1024 * 1024;
    // Four characters a "<" in the file; an "é" one character but two octets, so the file's
    // octets of the value are over the limit, and its characters at it.
    const QString location = QString(limit / 4 - 1, u'<') + QString(4, u'é');
    Redes project;
    project.push_back(rede(u"R"_qs));
    equip(*project[0], u"Grande.eqp"_qs, 1, location, {1, 2, 3, 4});
    EXPECT_EQ(project_file::Measure(project).longestValue, static_cast<std::uint64_t>(limit));
    EXPECT_FALSE(project_file::TooLargeToOpen(project));
    const QString path = app.path(u"projeto.pjc"_qs);
    QString error;
    ASSERT_TRUE(project_file::Write(path, project, &error)) << error.toStdString();
    const QByteArray written = test_support::readAll(path);
    ASSERT_GT(written.size(), limit + 4);
    {
        const auto back = project_file::Read(path, maker());
        ASSERT_EQ(back.status, ReadStatus::Ok) << back.message.toStdString();
        EXPECT_TRUE(back.redes[0]->equips->Get(0)->location == location);
    }

    project[0]->equips->Get(0)->location += u'x';
    const auto why = project_file::TooLargeToOpen(project);
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->contains(u"teria 33554433 caracteres"_qs)) << why->toStdString();
    EXPECT_FALSE(project_file::Write(path, project, &error));
    EXPECT_EQ(error, *why);
    EXPECT_TRUE(test_support::readAll(path) == written);
    EXPECT_EQ(QDir(app.path({})).entryList(QDir::Files | QDir::Hidden), QStringList{u"projeto.pjc"_qs});
}

TEST_F(ProjectFileTest, WrittenFileReadsBackAndItsSettingsReachTheInterface) {
    Redes project;
    project.push_back(rede(u"R"_qs));
    equip(*project[0], u"Modelo.eqp"_qs, 5, u"Sala"_qs, {1, 2, 3, 4, 5, 6});
    const QString path = app.path(u"projeto.pjc"_qs);
    QString error;
    ASSERT_TRUE(project_file::Write(path, project, &error)) << error.toStdString();
    auto result = project_file::Read(path, maker());
    ASSERT_EQ(result.status, ReadStatus::Ok) << result.message.toStdString();
    EXPECT_EQ(describe(result.redes), describe(project));
    ASSERT_TRUE(result.redes[0]->iface->Open());
    EXPECT_EQ(fake::Control::instance().lastOpenSettings().toHex().toUpper(), kSettingsHex.toLatin1());
    // The equipment is whole: its variables read the block that was loaded.
    QString value;
    ASSERT_TRUE(result.redes[0]->equips->Get(0)->GetGroup(0).vars[0]->GetValue(value));
    EXPECT_EQ(value, u"3"_qs);
}

TEST_F(ProjectFileTest, WrittenBytes) {
    Redes project;
    project.push_back(rede(u"Rede é <&>\"'\t\n\r"_qs, u"D"_qs));
    equip(*project[0], u"Modelo.eqp"_qs, -1, u"L"_qs, {0xAB, 0, 0, 0, 0, 0x0F});
    project.push_back(rede(u"Outra"_qs, u"D"_qs));
    const QByteArray expected =
        "<?xml version=\"1.0\"?>\n"
        "<projeto><redes>"
        "<rede desc=\"D\" nome=\"Rede \xC3\xA9 &lt;&amp;&gt;&quot;'&#9;&#10;&#13;\" "
        "dll=\"FakeInterface.bpl\" "
        "configs=\"D2040000881300AA\">"
        "<equips><equip nome=\"Modelo\" end_string=\"\" end=\"-1\" local=\"L\" id=\"7\" v_dados=\"1\" "
        "tam_bloco=\"6\" "
        "configs=\"AB000000000F\"/></equips></rede>"
        "<rede desc=\"D\" nome=\"Outra\" dll=\"FakeInterface.bpl\" configs=\"D2040000881300AA\"/>"
        "</redes></projeto>";
    const QByteArray bytes = project_file::ToXml(project);
    EXPECT_EQ(bytes.left(expected.size()), expected);
    // At most a line end after the root.
    EXPECT_LE(bytes.size() - expected.size(), 1);
    EXPECT_EQ(bytes.trimmed(), expected);
}

TEST_F(ProjectFileTest, ReaderFixtures) {
    struct Case {
        const char* name;
        QByteArray bytes;
        ReadStatus status;
        int networks = 0;
        int equipment = 0;  // of the last network read
    };
    const QByteArray start = "<?xml version=\"1.0\"?>\n";
    const QByteArray oneNetwork = R"(<rede desc="D" nome="N" dll="FakeInterface.bpl" configs="0102"/>)";
    const QByteArray modeloOk = modeloEquip();
    std::vector<Case> cases = {
        {"not well-formed", start + "<projeto><redes>", ReadStatus::InvalidFile},
        {"empty file", "", ReadStatus::InvalidFile},
        {"DOCTYPE",
         start + "<!DOCTYPE projeto [<!ENTITY e \"x\">]><projeto><redes>" + oneNetwork + "</redes></projeto>",
         ReadStatus::InvalidFile},
        {"nesting too deep", start + QByteArray("<a>").repeated(40) + QByteArray("</a>").repeated(40),
         ReadStatus::InvalidFile},
        {"unknown dll",
         start +
             R"(<projeto><redes><rede desc="D" nome="N" dll="Outra.bpl" configs="0102"/></redes></projeto>)",
         ReadStatus::Failed},
        {"comments and processing instructions among networks and equipment",
         start + "<projeto><redes><!-- a --><?pi x?>" +
             R"(<rede desc="D" nome="N" dll="FakeInterface.bpl" configs="0102"><equips><!-- b -->)" +
             modeloOk + "<?pi y?></equips></rede><!-- c --></redes></projeto>",
         ReadStatus::Ok, 1, 1},
        {"whitespace between elements",
         start + "<projeto>\n <redes>\n  " + oneNetwork + "\n </redes>\n</projeto>\n", ReadStatus::Ok, 1, 0},
        {"a network element of another name",
         start +
             R"(<projeto><redes><network desc="D" nome="N" dll="FakeInterface.bpl" configs=""/></redes></projeto>)",
         ReadStatus::Ok, 1, 0},
        {"root not projeto, with redes after another child",
         start + "<raiz><outro/><redes>" + oneNetwork + oneNetwork + "</redes><redes/></raiz>",
         ReadStatus::Ok, 2, 0},
        {"no redes", start + "<projeto><rede/></projeto>", ReadStatus::Ok},
        {"empty redes", start + "<projeto><redes/></projeto>", ReadStatus::Ok},
        {"equipment whose template loads in part keeps its block",
         projectWith(
             R"(<equip nome="P" end_string="" end="-1" local="" id="9" v_dados="1" tam_bloco="2" configs="ABCD"/>)"),
         ReadStatus::Ok, 1, 1},
        {"equipment whose template gives no block",
         projectWith(
             R"(<equip nome="S" end_string="" end="-1" local="" id="8" v_dados="1" tam_bloco="0" configs=""/>)"),
         ReadStatus::Failed},
        {"nome and tam_bloco do not count",
         projectWith(modeloEquip("nome", "-") + modeloEquip("tam_bloco", "99")), ReadStatus::Ok, 1, 2},
        {"end -2 is an address", projectWith(modeloEquip("end", "-2")), ReadStatus::Ok, 1, 1},
        {"end -2147483648", projectWith(modeloEquip("end", "-2147483648")), ReadStatus::Ok, 1, 1},
        {"id with leading zeros", projectWith(modeloEquip("id", "007")), ReadStatus::Ok, 1, 1},
        // However far the project got, a file that is no XML says so.
        {"missing template, then not well-formed",
         projectWith(R"(<equip end_string="" end="-1" local="" id="99" v_dados="1" configs=""/>)") + "<x>",
         ReadStatus::InvalidFile},
        {"unknown dll, then not well-formed",
         start +
             R"(<projeto><redes><rede desc="D" nome="N" dll="Outra.bpl" configs=""/></redes><x></projeto>)",
         ReadStatus::InvalidFile},
        {"text after the root", start + "<projeto><redes/></projeto>x", ReadStatus::InvalidFile},
        {"a second root", start + "<projeto><redes/></projeto><projeto/>", ReadStatus::InvalidFile},
        {"an unfinished comment after the root", start + "<projeto><redes/></projeto><!-- x",
         ReadStatus::InvalidFile},
        {"comments and instructions after the root",
         start + "<projeto><redes/></projeto>\n<!-- x -->\n<?y?>\n", ReadStatus::Ok},
    };
    for (const char* bad : {"1e3", " 5", "5 ", "0x10", "+5", "-5", "4294967296", "", "١"})
        cases.push_back({"bad id", projectWith(modeloEquip("id", bad)), ReadStatus::Failed});
    for (const char* bad : {"1.0", "-0x1", "2147483648", "-2147483649", "$10", "--1"})
        cases.push_back({"bad end", projectWith(modeloEquip("end", bad)), ReadStatus::Failed});
    cases.push_back({"bad v_dados", projectWith(modeloEquip("v_dados", "1,0")), ReadStatus::Failed});
    for (const char* missing : {"end_string", "end", "local", "id", "v_dados", "configs"})
        cases.push_back(
            {"missing equipment attribute", projectWith(modeloEquip(missing, "-")), ReadStatus::Failed});
    for (const QByteArray& attributes : {QByteArray(R"(nome="N" dll="FakeInterface.bpl" configs="")"),
                                         QByteArray(R"(desc="D" dll="FakeInterface.bpl" configs="")"),
                                         QByteArray(R"(desc="D" nome="N" configs="")"),
                                         QByteArray(R"(desc="D" nome="N" dll="FakeInterface.bpl")")})
        cases.push_back({"missing network attribute", projectWith(modeloOk, attributes), ReadStatus::Failed});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.bytes.toStdString());
        const auto result = read(c.bytes);
        EXPECT_EQ(result.status, c.status) << result.message.toStdString();
        if (c.status != ReadStatus::Ok) {
            EXPECT_FALSE(result.message.isEmpty());
        }
        ASSERT_EQ(result.redes.size(), static_cast<std::size_t>(c.networks));
        if (c.networks > 0) {
            EXPECT_EQ(result.redes.back()->equips->Count(), static_cast<std::uint32_t>(c.equipment));
        }
    }
}

TEST_F(ProjectFileTest, WhatEachReadKeeps) {
    // Addresses and numbers as read.
    auto r = read(
        projectWith(modeloEquip("end", "-2") + modeloEquip("end_string", "") + modeloEquip("id", "007")));
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
    EXPECT_EQ(describe(r.redes),
              "rede [N] [D] FakeInterface.bpl 0102 iface:1 open:0\n"
              "  equip [Modelo] set:1 end:-2 [5] [Sala] id:7 v:1 000102030405 mod:0 ok:1\n"
              "  equip [Modelo] set:1 end:5 [] [Sala] id:7 v:1 000102030405 mod:0 ok:1\n"
              "  equip [Modelo] set:1 end:5 [5] [Sala] id:7 v:1 000102030405 mod:0 ok:1");

    // A template that loads in part leaves the equipment with its block and what was built.
    r = read(projectWith(
        R"(<equip nome="P" end_string="" end="-1" local="" id="9" v_dados="1" tam_bloco="2" configs="ABCD"/>)"));
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
    const Equipamento& partial = *r.redes[0]->equips->Get(0);
    EXPECT_FALSE(partial.IsTemplateLoaded());
    EXPECT_EQ(partial.DataToHex(), u"ABCD"_qs);
    EXPECT_EQ(partial.GetGroupCount(), 1u);
}

TEST_F(ProjectFileTest, MissingTemplateDropsTheWholeProject) {
    const QByteArray bytes =
        "<?xml version=\"1.0\"?>\n<projeto><redes>"
        R"(<rede desc="D" nome="Completa" dll="FakeInterface.bpl" configs="0102"><equips>)" +
        modeloEquip() +
        "</equips></rede>"
        R"(<rede desc="D" nome="N" dll="FakeInterface.bpl" configs="0102"><equips>)" +
        modeloEquip() +
        R"(<equip nome="Controlador X" end_string="10.0.0.1:47808" end="12" local="" id="4000000000" v_dados="0012" tam_bloco="4" configs="00000000"/>)"
        "</equips></rede></redes></projeto>";
    const auto result = read(bytes);
    EXPECT_EQ(result.status, ReadStatus::MissingTemplate);
    EXPECT_EQ(
        result.message,
        u"O equipamento 'Controlador X (', endereço: 10.0.0.1:47808; ID: 4000000000; versão: 12) não possui "
        "template e não é possível ser carregado."_qs);
    EXPECT_TRUE(result.redes.empty());
}

TEST_F(ProjectFileTest, FailedReadKeepsOnlyCompleteNetworks) {
    const QByteArray bytes =
        "<?xml version=\"1.0\"?>\n<projeto><redes>"
        R"(<rede desc="D" nome="Primeira" dll="FakeInterface.bpl" configs="0102"><equips>)" +
        modeloEquip() +
        "</equips></rede>"
        R"(<rede desc="D" nome="Segunda" dll="FakeInterface.bpl" configs="0102"><equips>)" +
        modeloEquip() + modeloEquip("end", "x") +
        "</equips></rede>"
        R"(<rede desc="D" nome="Terceira" dll="FakeInterface.bpl" configs="0102"/>)"
        "</redes></projeto>";
    const int interfacesBefore = fake::Control::instance().liveInterfaces();
    {
        const auto result = read(bytes);
        EXPECT_EQ(result.status, ReadStatus::Failed);
        EXPECT_TRUE(result.message.contains(u"end"_qs)) << result.message.toStdString();
        ASSERT_EQ(result.redes.size(), 1u);
        EXPECT_EQ(result.redes[0]->nome, u"Primeira"_qs);
        EXPECT_EQ(result.redes[0]->equips->Count(), 1u);
        // The network read in part was released with its interface.
        EXPECT_EQ(fake::Control::instance().liveInterfaces(), interfacesBefore + 1);
    }
    EXPECT_EQ(fake::Control::instance().liveInterfaces(), interfacesBefore);
}

// A save that fails anywhere (no folder, a full disk half-way, a read-only folder, an equipment
// that cannot be written) reports it and leaves the file that was there byte for byte.
TEST_F(ProjectFileTest, FailedWriteKeepsTheFileThatWasThere) {
    Redes project;
    project.push_back(rede(u"R"_qs));
    for (int i = 0; i < 250; ++i)
        equip(*project[0], u"Modelo.eqp"_qs, i, u"Sala"_qs, {1, 2, 3, 4, 5, 6});
    ASSERT_GT(project_file::ToXml(project).size(), 27'000);
    QString error;
    EXPECT_FALSE(project_file::Write(app.path(u"nao/existe/projeto.pjc"_qs), project, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(app.path(u"nao"_qs)));

    const QString path = app.path(u"projeto.pjc"_qs);
    const QByteArray before = "<?xml version=\"1.0\"?>\n<projeto><redes/></projeto>\n";
    app.writeFile(u"projeto.pjc"_qs, before);
    const auto unchanged = [&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        EXPECT_EQ(QDir(app.path({})).entryList(QDir::Files | QDir::Hidden), QStringList{u"projeto.pjc"_qs});
    };
    {
        test_support::FileSizeLimit full(20 * 1024);
        ASSERT_TRUE(full.Ok());
        error.clear();
        EXPECT_FALSE(project_file::Write(path, project, &error));
    }
    EXPECT_TRUE(error.startsWith(u"Não foi possível gravar o arquivo '"_qs + path)) << error.toStdString();
    unchanged();
    {
        test_support::ReadOnlyPath readOnly(app.path({}));
        ASSERT_TRUE(readOnly.Problem().isEmpty()) << readOnly.Problem().toStdString();
        error.clear();
        EXPECT_FALSE(project_file::Write(path, project, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    unchanged();

    // An equipment without block cannot be written: the whole save fails.
    project[0]->equips->Add(std::make_unique<Equipamento>());
    error.clear();
    EXPECT_FALSE(project_file::Write(path, project, &error));
    EXPECT_FALSE(error.isEmpty());
    unchanged();
}

// The reason, for the log, is in Portuguese whatever the system's language.
TEST_F(ProjectFileTest, UnreadableFileIsInvalid) {
    app.writeFile(QStringLiteral("arquivo.pjc"), project_file::ToXml({}));
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {app.path(u"nenhum.pjc"_qs), u"o arquivo ou a pasta não existe"_qs},
        {app.path({}), u"o caminho é uma pasta"_qs},
        {app.path(u"arquivo.pjc/dentro.pjc"_qs), u"uma parte do caminho não é uma pasta"_qs},
        // Nothing of the process's memory is mapped at its start: the read fails in the kernel.
        {QStringLiteral("/proc/self/mem"), u"erro de entrada e saída no disco"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const project_file::ReadResult r = project_file::Read(c.path, maker());
        EXPECT_EQ(r.status, ReadStatus::InvalidFile);
        EXPECT_EQ(r.message.toStdString(), c.reason.toStdString());
        EXPECT_TRUE(r.redes.empty());
    }
}

// Block and settings texts never refuse a project: a short text fills the leading bytes (the rest
// keeps the template's zeros), a long one is cut to the block, a bad pair or an odd last digit ends
// the conversion, lower case reads as upper case.
TEST_F(ProjectFileTest, BlockAndSettingsTextsFillWhatTheyCan) {
    const struct {
        const char* configs;
        const char16_t* block;
    } blocks[] = {
        {"0001020304", u"000102030400"},
        {"00010203040506", u"000102030405"},
        {"00010203040X", u"000102030400"},
        {"abcdef012345", u"ABCDEF012345"},
        {"", u"000000000000"},
        {"1", u"000000000000"},
        {"12 34", u"120000000000"},
        {"12345", u"123400000000"},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.configs);
        const auto r = read(projectWith(modeloEquip("configs", b.configs)));
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
        EXPECT_EQ(r.redes[0]->equips->Get(0)->DataToHex(), QString::fromUtf16(b.block));
    }
    const struct {
        const char* configs;
        const char16_t* settings;
    } settings[] = {
        {"01G2", u"0100"}, {"010", u"01"}, {"0aff00", u"0AFF00"}, {"ABC", u"AB"}, {"", u""}, {"x", u""},
    };
    for (const auto& c : settings) {
        SCOPED_TRACE(c.configs);
        const auto r = read(projectWith(
            modeloEquip(),
            QByteArray(R"(desc="D" nome="N" dll="FakeInterface.bpl" configs=")") + c.configs + "\""));
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
        EXPECT_EQ(r.redes[0]->configs->ToHex(), QString::fromUtf16(c.settings));
    }
}

// CRLF after the declaration and after the document, everything else on one line, the attributes in
// their fixed order; lower-case settings, a short block text, a block text longer than its
// template's block and settings of odd length.
TEST_F(ProjectFileTest, CrlfOneLineAndOddHexTextsOpen) {
    const auto r =
        project_file::Read(QStringLiteral(RURI_TEST_DATA_DIR "/project_crlf_one_line_odd_hex.pjc"), maker());
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
    EXPECT_EQ(
        describe(r.redes),
        u"rede [Caldeiras] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
        "  equip [Modelo] set:1 end:5 [5] [Casa de máquinas] id:7 v:1 0A0B0C0D0E0F mod:0 ok:1\n"
        "  equip [Modelo] set:0 end:-1 [] [] id:7 v:1 A1B200000000 mod:0 ok:1\n"
        "  equip [Grande] set:1 end:9 [9] [Sala & cozinha] id:3000000000 v:4294967295 01020304 mod:0 ok:1\n"
        "rede [Ímpar] [Simulação] FakeInterface.bpl 010203 iface:1 open:0"_qs);
    // The settings as read reach the interface.
    ASSERT_TRUE(r.redes[0]->iface->Open());
    EXPECT_EQ(fake::Control::instance().lastOpenSettings().toHex().toUpper(), kSettingsHex.toLatin1());
}

// An element whose attributes Qt's reader would compare pairwise for over a minute is refused at once.
TEST_F(ProjectFileTest, ElementOfTooManyAttributesIsRefusedBeforeTheReaderSeesIt) {
    QByteArray bytes = "<?xml version=\"1.0\"?>\n<projeto";
    for (int i = 0; i < 80'000; ++i)
        bytes += " a" + QByteArray::number(i) + "=\"\"";
    bytes += "><redes/></projeto>";
    ASSERT_GT(bytes.size(), 780'000);
    const auto r = read(bytes);
    EXPECT_EQ(r.status, ReadStatus::InvalidFile);
    EXPECT_TRUE(r.message.contains(u"mais de 64 atributos"_qs)) << r.message.toStdString();
}

// Whatever a reader would hold whole is no longer than the block text of the largest template.
TEST_F(ProjectFileTest, TextLongerThanTheLargestBlockIsRefused) {
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n<projeto><outro a=\"" +
                             QByteArray(32 * 1024 * 1024 + 1, 'x') + "\"/><redes/></projeto>";
    const auto r = read(bytes);
    EXPECT_EQ(r.status, ReadStatus::InvalidFile);
    EXPECT_TRUE(r.message.contains(u"mais de 33554432 caracteres"_qs)) << r.message.toStdString();
}

// The reader stops at the end of the root when its input runs dry there; what follows in the next
// piece of the file is still looked at.
TEST_F(ProjectFileTest, WhatFollowsTheRootIsCheckedWherePiecesMeet) {
    QByteArray bytes = "<?xml version=\"1.0\"?>\n<projeto><redes/><!--";
    const QByteArray end = "--></projeto>";
    bytes += QByteArray(1024 * 1024 - bytes.size() - end.size(), 'x') + end;
    ASSERT_EQ(bytes.size(), 1024 * 1024);
    EXPECT_EQ(read(bytes).status, ReadStatus::Ok);
    EXPECT_EQ(read(bytes + "\n<!-- c -->\n").status, ReadStatus::Ok);
    const auto r =
        read(bytes + "<projeto><redes>" + R"(<rede desc="D" nome="N" dll="FakeInterface.bpl" configs=""/>)" +
             "</redes></projeto>");
    EXPECT_EQ(r.status, ReadStatus::InvalidFile);
    EXPECT_TRUE(r.message.contains(u"após o elemento raiz"_qs)) << r.message.toStdString();
}

// Any number of elements the project does not use, beside its networks: they are read past.
TEST_F(ProjectFileTest, ElementsOfNoUseArePassedOver) {
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n<projeto><outros>" +
                             QByteArray("<x a=\"1\"><y/></x>").repeated(100'000) + "</outros><redes>" +
                             R"(<rede desc="D" nome="N" dll="FakeInterface.bpl" configs=""><nada/><equips>)" +
                             modeloEquip() + "</equips></rede></redes></projeto>";
    const auto r = read(bytes);
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
    ASSERT_EQ(r.redes.size(), 1u);
    EXPECT_EQ(r.redes[0]->equips->Count(), 1u);
}

// Short block texts cannot make a small file claim more data than the largest file could carry.
TEST_F(ProjectFileTest, DataOfAllEquipmentIsBounded) {
    app.writeFile(
        QStringLiteral("Equipamentos/Enorme.eqp"),
        R"(<equipamento nome_equip="Enorme" id_equip="11" firmware="1" v_dados="1" tam_bloco="16777216"/>)");
    ListaTemplatesGlobal::DestroyInstance();
    const QByteArray equip = R"(<equip end_string="" end="-1" local="" id="11" v_dados="1" configs=""/>)";
    // 32 blocks of 16 MiB make the 512 MiB a file of 1 GiB could carry; one more is refused.
    auto r = read(projectWith(equip.repeated(33)));
    EXPECT_EQ(r.status, ReadStatus::Failed);
    EXPECT_TRUE(r.message.contains(u"536870912"_qs)) << r.message.toStdString();
    EXPECT_TRUE(r.redes.empty());
}

TEST_F(ProjectFileTest, FileAboveOneGibibyteIsRefusedUnread) {
    const QString path = app.path(u"grande.pjc"_qs);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize((qint64{1} << 30) + 1));  // sparse: nothing is written
    f.close();
    const auto r = project_file::Read(path, maker());
    EXPECT_EQ(r.status, ReadStatus::InvalidFile);
    EXPECT_TRUE(r.message.contains(u"1073741824"_qs)) << r.message.toStdString();
}

// What the program saves it opens: 10,000 controllers of 4 KiB, 83 MB of project.
TEST_F(ProjectFileTest, LargestSitesSaveAndOpenAgain) {
    app.writeFile(
        QStringLiteral("Equipamentos/Bloco.eqp"),
        R"(<equipamento nome_equip="Bloco" id_equip="10" firmware="1" v_dados="1" tam_bloco="4096"/>)");
    ListaTemplatesGlobal::DestroyInstance();
    Redes project;
    std::vector<std::uint8_t> data(4096);
    for (int n = 0; n < 10; ++n) {
        project.push_back(rede(QStringLiteral("Rede %1").arg(n)));
        for (int k = 0; k < 1000; ++k) {
            for (std::size_t b = 0; b < data.size(); ++b)
                data[b] = static_cast<std::uint8_t>(b * 7 + static_cast<std::size_t>(n * 1000 + k));
            equip(*project.back(), u"Bloco.eqp"_qs, k + 1, QStringLiteral("Sala %1").arg(k), data);
        }
    }
    const QString path = app.path(u"obra.pjc"_qs);
    QString error;
    ASSERT_TRUE(project_file::Write(path, project, &error)) << error.toStdString();
    EXPECT_GT(QFileInfo(path).size(), 83'000'000);
    const auto r = project_file::Read(path, maker());
    ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
    ASSERT_EQ(r.redes.size(), 10u);
    for (int n = 0; n < 10; ++n) {
        ASSERT_EQ(r.redes[n]->equips->Count(), 1000u);
        for (std::uint32_t k = 0; k < 1000; k += 333) {
            EXPECT_EQ(r.redes[n]->equips->Get(k)->DataToHex(), project[n]->equips->Get(k)->DataToHex());
            EXPECT_EQ(r.redes[n]->equips->Get(k)->location, project[n]->equips->Get(k)->location);
        }
    }
}

// Qt's reader would scan an unfinished comment, instruction or section again at every piece of the
// file; whatever their length, they are read past as a value of the same length is, and refused
// at the same length.
TEST_F(ProjectFileTest, LongCommentsInstructionsAndSectionsReadAsValuesOfTheirLength) {
    const QByteArray fill(2 * 1024 * 1024, 'x');
    const QByteArray tooLong(32 * 1024 * 1024 + 1, 'x');
    const QByteArray project = projectWith(modeloEquip());
    const auto before = [&](const QByteArray& marker, const QByteArray& inserted) {
        QByteArray bytes = project;
        return bytes.insert(bytes.indexOf(marker), inserted);
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const char16_t* refusal;  // null: read
    } cases[] = {
        {"a value", before("<redes>", "<outro a=\"" + fill + "\"/>"), nullptr},
        {"a comment before the root", before("<projeto>", "<!--" + fill + "-->"), nullptr},
        {"an instruction among the networks", before("<rede ", "<?nota " + fill + "?>"), nullptr},
        {"a section among the equipment", before("<equip ", "<![CDATA[" + fill + "]]>"), nullptr},
        {"a comment after the root", project + "<!--" + fill + "-->", nullptr},
        {"a value too long", before("<redes>", "<outro a=\"" + tooLong + "\"/>"),
         u"mais de 33554432 caracteres"},
        {"a comment too long", before("<redes>", "<!--" + tooLong + "-->"), u"mais de 33554432 caracteres"},
        {"a comment never closed", before("<redes>", "<!--" + fill), u"Linha "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = read(c.bytes);
        if (c.refusal) {
            EXPECT_EQ(r.status, ReadStatus::InvalidFile);
            EXPECT_TRUE(r.message.contains(QString::fromUtf16(c.refusal))) << r.message.toStdString();
            continue;
        }
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
        ASSERT_EQ(r.redes.size(), 1u);
        ASSERT_EQ(r.redes[0]->equips->Count(), 1u);
        EXPECT_EQ(r.redes[0]->equips->Get(0)->DataToHex(), u"000102030405"_qs);
    }
}

// The catalogue reads only each template's root start tag, so a copy cut after it is listed
// before the good file of the same numbers: the project opens with the good one, and the cut one
// is named once.
TEST_F(ProjectFileTest, ATemplateCutAfterItsRootIsPassedOverForAGoodOne) {
    const platform::ExceptionDisplayOverride display([](const QString& text) { platform::showError(text); });
    const QByteArray cut = modelo().left(modelo().indexOf("<grupos>") + 10);
    app.writeFile(QStringLiteral("Equipamentos/Cortado.eqp"), cut);
    for (int open = 0; open < 2; ++open) {
        const auto r = read(projectWith(modeloEquip()));
        ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
        ASSERT_EQ(r.redes[0]->equips->Count(), 1u);
        const Equipamento& e = *r.redes[0]->equips->Get(0);
        EXPECT_EQ(e.name, u"Modelo"_qs);
        EXPECT_EQ(e.DataToHex(), u"000102030405"_qs);
    }
    ASSERT_EQ(app.sink.messages.size(), 1u);
    EXPECT_EQ(app.sink.messages[0].kind, RecordingSink::Message::Error);
    EXPECT_TRUE(app.sink.messages[0].text.contains(u"'Cortado.eqp'"_qs))
        << app.sink.messages[0].text.toStdString();
}

// However a long comment, instruction or section reaches the reader, a fault in or right after it
// is told where Qt's reader finds it in the whole file read at once.
TEST_F(ProjectFileTest, FaultsInAndAfterLongConstructsKeepTheirLineAndColumn) {
    const QByteArray fill(1024 * 1024 + 7, 'x');
    const QByteArray lines = QByteArray("Ligação do sensor T-12 [b] - item 4? > fim\n").repeated(30'000);
    const QByteArray oneLine = QByteArray(lines).replace('\n', ' ');
    const QByteArray project = projectWith(modeloEquip());
    const QByteArray redes = project.left(project.indexOf("<redes>"));
    const QByteArray cases[] = {
        redes + "<!--" + fill + "--x-->",
        redes + "<!--" + fill,
        redes + "<!--" + fill + "--><a b>",
        redes + "<!--" + fill + "\n" + fill + "--> <a b>",
        redes + "<!--" + fill + "\x01-->",
        redes + "<?xml " + fill + "?>",
        redes + "<?pi " + fill + "?><a b>",
        redes + "<![CDATA[" + fill,
        redes + "<![CDATA[" + fill + "]]><a b>",
        redes + "<!--" + lines + "--x-->",
        redes + "<?pi " + QByteArray(lines).replace('\n', '\r') + "?>" + oneLine + "<a b>",
        redes + "<![CDATA[" + lines + "]]><!--" + oneLine + "--><?pi " + oneLine + "?><a b>",
        redes + "<!--" + oneLine + "\xEF\xBF\xBE-->",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.right(12).toStdString());
        const test_support::WholeFileFault whole = test_support::wholeFileFault(bytes);
        ASSERT_FALSE(whole.message.isEmpty());
        const auto r = read(bytes);
        EXPECT_EQ(r.status, ReadStatus::InvalidFile);
        EXPECT_EQ(
            r.message,
            QStringLiteral("Linha %1, coluna %2: %3").arg(whole.line).arg(whole.column).arg(whole.message));
    }
}

namespace {

constexpr qsizetype kPieceEdge = 64 * 1024;

// What Qt's reader tells of the whole file, as the project's reader words it; empty when nothing.
QString wholeFault(const QByteArray& bytes) {
    const test_support::WholeReading whole = test_support::readWhole(bytes);
    return whole.fault ? QStringLiteral("Linha %1, coluna %2: %3")
                             .arg(whole.line)
                             .arg(whole.column)
                             .arg(whole.message)
                       : QString();
}

// `head` and `rest` with a comment between them, long enough that the first piece of the file
// ends after `cut` characters of `rest`.
QByteArray acrossTheEdge(const QByteArray& head, const QByteArray& rest, qsizetype cut) {
    const qsizetype pad = kPieceEdge - head.size() - cut;
    return head + "<!--" + QByteArray(pad - 7, 'p') + "-->" + rest;
}

}  // namespace

// Every comment, instruction and section of one part, before, in and after the root, with its
// marks, blanks and line ends, closed or not, and what follows it, in pieces of every size from
// one character up: the project opens, or is refused with the fault, as Qt's reader reads the whole
// file. And a few of them where the first piece of a file ends within them.
TEST_F(ProjectFileTest, ConstructsCutByThePiecesReadAsTheWholeFile) {
    const auto verdict = [](const project_file::ReadResult& r) {
        return r.status == ReadStatus::Ok ? std::string("ok") : r.message.toStdString();
    };
    const auto expected = [](const QByteArray& bytes) {
        const QString fault = wholeFault(bytes);
        return fault.isEmpty() ? std::string("ok") : fault.toStdString();
    };
    // What follows the root is the check's to refuse, no later than Qt's reader finds a fault.
    static const QRegularExpression kAfterRoot(
        QStringLiteral("^Linha (\\d+), coluna (\\d+): conteúdo após o elemento raiz$"));
    for (const test_support::ConstructKind& kind : test_support::constructKinds()) {
        SCOPED_TRACE(kind.name);
        for (const test_support::ConstructFile& shape : test_support::filesAroundConstructs(kind, 1)) {
            std::optional<std::string> first;
            for (qsizetype size = 1; size <= shape.bytes.size(); ++size) {
                const std::string got = verdict(project_file::ReadBytes(shape.bytes, maker(), size));
                if (!first) first = got;
                ASSERT_EQ(got, *first) << shape.bytes.toStdString() << ", pieces of " << size;
            }
            const QRegularExpressionMatch refusal = kAfterRoot.match(QString::fromStdString(*first));
            if (refusal.hasMatch()) {
                EXPECT_TRUE(test_support::standsFirst(test_support::readWhole(shape.bytes),
                                                      refusal.captured(1).toLongLong(),
                                                      refusal.captured(2).toLongLong()))
                    << shape.bytes.toStdString() << ": " << *first;
            } else {
                ASSERT_EQ(*first, expected(shape.bytes)) << shape.bytes.toStdString();
            }
        }
    }
    const QByteArray declaration = "<?xml version=\"1.0\"?>";
    const QByteArray shapes[] = {declaration + "\n<r><?p  aaaa\n bbbb\n cccc\x01?></r>\n",
                                 declaration + "\n<r/><!-- a -- b -->\r\n", "<!-- aaaaaaaa\r"};
    for (const QByteArray& shape : shapes) {
        const QByteArray rest = shape.mid(declaration.size());
        for (qsizetype cut = 0; cut <= rest.size(); ++cut) {
            const QByteArray bytes = acrossTheEdge(declaration, rest, cut);
            ASSERT_EQ(verdict(read(bytes)), expected(bytes)) << shape.toStdString() << ", cut after " << cut;
        }
    }
}

// A comment, instruction or section among the networks, cut by the first piece's end anywhere:
// the same networks and equipment as without it, or the fault Qt's reader finds.
TEST_F(ProjectFileTest, NetworksAroundConstructsCutByThePiecesReadAsWithoutThem) {
    const QByteArray project = projectWith(modeloEquip());
    const qsizetype at = project.indexOf("<rede ");
    const QByteArray head = project.left(at);
    const QString expected = describe(read(project).redes);
    ASSERT_FALSE(expected.isEmpty());
    for (const test_support::ConstructKind& kind : test_support::constructKinds()) {
        for (const QByteArray& body : test_support::constructBodies(1)) {
            const QByteArray construct = kind.open + body + kind.close;
            for (qsizetype cut = 0; cut <= construct.size(); ++cut) {
                const QByteArray bytes = acrossTheEdge(head, construct + project.mid(at), cut);
                const QString fault = wholeFault(bytes);
                const auto r = read(bytes);
                SCOPED_TRACE(construct.toStdString() + ", cut after " + std::to_string(cut));
                if (fault.isEmpty()) {
                    ASSERT_EQ(r.status, ReadStatus::Ok) << r.message.toStdString();
                    EXPECT_EQ(describe(r.redes), expected);
                } else {
                    ASSERT_EQ(r.status, ReadStatus::InvalidFile);
                    EXPECT_EQ(r.message.toStdString(), fault.toStdString());
                }
            }
        }
    }
}

// The faults a technician met told on other lines or columns than Qt's reader tells, or not at
// all: an instruction's data over lines after a blank, a construct left open by a final CR, a
// refusal of the check's own on a file of CR line ends, a fault of the reader's before a refusal,
// and "]]>" in text cut by the first piece's end.
TEST_F(ProjectFileTest, FaultsAreToldWhereQtsReaderTellsThemInTheWholeFile) {
    const QByteArray crLines = "<?xml version=\"1.0\"?>\r<projeto>\r<redes/>\r</projeto>\r<";
    const QByteArray faults[] = {
        "<?e\n e\n",
        "<?xml version=\"1.0\"?>\n<projeto><?p  aaaa\n bbbb\n cccc\x01?><redes/></projeto>\n",
        "<!--aa\r",
        "<?xml version=\"1.0\"?>\n<projeto><!-- aaaaaaaa\r",
        "<?xml version=\"1.0\"?>\r\r\r<projeto><a/></b></projeto>",
    };
    for (const QByteArray& bytes : faults) {
        SCOPED_TRACE(bytes.toStdString());
        const QString fault = wholeFault(bytes);
        ASSERT_FALSE(fault.isEmpty());
        EXPECT_EQ(read(bytes).message.toStdString(), fault.toStdString());
    }
    EXPECT_EQ(read(faults[1]).message, u"Linha 2, coluna 6: Invalid XML character."_qs);
    EXPECT_EQ(read(faults[4]).message, u"Linha 4, coluna 17: Opening and ending tag mismatch."_qs);

    // The check's own: after the root, on the line where it stands.
    const test_support::FilePlace place = test_support::placeOf(crLines, crLines.size() + 1);
    ASSERT_EQ(place.line, 5);
    EXPECT_EQ(read(crLines + "outro/>").message,
              QStringLiteral("Linha 5, coluna %1: conteúdo após o elemento raiz").arg(place.column));

    const QByteArray start = "<?xml version=\"1.0\"?>\n<projeto><texto>a";
    for (qsizetype cut = 0; cut <= 3; ++cut) {
        const QByteArray bytes =
            start + QByteArray(kPieceEdge - start.size() - cut, ' ') + "]]>b</texto><redes/></projeto>";
        const QString fault = wholeFault(bytes);
        ASSERT_TRUE(fault.endsWith(u"Sequence ']]>' not allowed in content."_qs));
        EXPECT_EQ(read(bytes).message.toStdString(), fault.toStdString()) << "cut after " << cut;
    }
}

// What follows the root waits for more markup or the end of the file, held no longer than a text
// may be: blanks to the longest a text may be, and a comment after them, are read; one blank more
// is refused as a text too long, before it is held.
TEST_F(ProjectFileTest, BlanksAfterTheRootAreHeldNoLongerThanATextMayBe) {
    const QByteArray project = projectWith(modeloEquip());
    const QByteArray blanks(32 * 1024 * 1024, ' ');
    const auto taken = read(project + blanks + "<!-- a -- b -->");
    EXPECT_EQ(taken.status, ReadStatus::InvalidFile);
    EXPECT_EQ(taken.message.toStdString(), wholeFault(project + blanks + "<!-- a -- b -->").toStdString());
    EXPECT_EQ(read(project + blanks + "<!-- nota -->").status, ReadStatus::Ok);
    const auto refused = read(project + blanks + " <!-- nota -->");
    EXPECT_EQ(refused.status, ReadStatus::InvalidFile);
    EXPECT_TRUE(refused.message.contains(u"mais de 33554432 caracteres"_qs)) << refused.message.toStdString();
}
