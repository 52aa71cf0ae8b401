/*
 * Checks project_file's writer and reader against real templates, written into a temporary program
 * folder, and interfaces from the complete fake plug-in package. Each test builds networks with
 * the fixture's rede and equip helpers, writes them with ToXml or Write, and reads them back with
 * ReadBytes or Read. Reads go through a maker that builds interfaces only for the fake dll.
 * describe flattens a result into one text, so a whole project compares in a single assertion. The
 * global template list and the template cache are cleared before and after each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/ProjectFile.h"
#include "app/Rede.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateCache.h"
#include "plugins/contract/PluginPackage.h"
#include "tests/app/AppFixture.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"

// Failures show texts, not UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

using project_file::ReadStatus;
using project_file::Redes;

// The only dll name the maker builds an interface for.
const QString kDll = QString::fromLatin1(fake::kComplete);
// Every network made by rede carries these settings; they must come back from a read and reach the
// fake interface when it opens.
const QString kSettingsHex = QStringLiteral("D2040000881300AA");

// Two templates: "Modelo" (id 7, version 1, 6 octets, one setting) and "Grande" (id 3000000000,
// version 4294967295, 4 octets).
QByteArray modelo() {
    // Six octets with "Ajuste" as one octet at offset 2, so data 01 02 03 04 05 06 reads back as
    // 3.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<equipamento nome_equip="Modelo" id_equip="7" firmware="1" v_dados="1" tam_bloco="6">
<var default="0" storage_size="2" offset="4"/>
<grupos><grupo descricao="Geral"><v tipo="unsigned" descricao="Ajuste" default="5" unidade="" info="" storage_size="1" min="0" max="200" decimais="0" offset="2"/></grupo></grupos>
</equipamento>
)";
}

QByteArray grande() {
    // Id 3000000000 lies above the signed 32-bit range and 4294967295 is the largest unsigned
    // 32-bit value, so both test the full range of the fields.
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
    // The variable type "nenhum" is unknown, so loading stops after the block is made.
    return R"(<?xml version="1.0"?><equipamento nome_equip="Parcial" id_equip="9" firmware="1" v_dados="1" tam_bloco="2"><grupos><grupo descricao="G"><v tipo="nenhum"/></grupo></grupos></equipamento>)";
}

// Everything the project keeps of a network and its equipment, in one comparable text.
QString describe(const Redes& redes) {
    // One line per network, then one indented line per equipment, so any change in what a read
    // keeps shows up in a text diff.
    QStringList out;
    for (const auto& r : redes) {
        // The four-string arg fills %1 to %4 at once, with settings printed as "-" when absent;
        // the next two args fill %5 and %6, printed as 1 or 0, as the expected texts show.
        out << QStringLiteral("rede [%1] [%2] %3 %4 iface:%5 open:%6")
                   .arg(r->nome, r->desc, r->dll, r->configs ? r->configs->ToHex() : u"-"_qs)
                   .arg(r->iface != nullptr)
                   .arg(r->iface && r->iface->IsOpen());
        for (std::uint32_t i = 0; i < r->equips->Count(); ++i) {
            const Equipamento& e = *r->equips->Get(i);
            // The block is shown in hex only when one exists; an equipment without a block prints
            // "-".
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
        // The template cache is cleared along with the global list, so parsed templates do not
        // carry over from earlier tests.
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
        // Any other dll gives a null interface, which the read reports as Failed (the "unknown
        // dll" case).
        return [this](const QString& dll) {
            return dll == kDll ? package->CreateInterface() : BrInterfacePtr();
        };
    }

    // Each network gets its own new interface from the package, not yet opened, with settings
    // parsed from kSettingsHex.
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
        // Address -1 leaves addressText empty; any other address gets its decimal text.
        e->addressText = address == -1 ? QString() : QString::number(address);
        e->location = location;
        // The data is copied into the block exactly as given; each case passes as many octets as
        // its template's block.
        e->CopyDataFromBuffer(data);
        Equipamento* raw = e.get();
        r.equips->Add(std::move(e));
        return raw;
    }

    // Reads from memory, with no file involved, through the same maker as Read.
    project_file::ReadResult read(const QByteArray& bytes) { return project_file::ReadBytes(bytes, maker()); }

    AppFixture app;
    std::unique_ptr<PluginPackage> package;
};

// A project of one network holding the given equipment elements.
QByteArray projectWith(const QByteArray& equips, const QByteArray& redeAttributes = {}) {
    // By default the network has settings 0102 and the fake dll; tests pass their own attributes
    // to leave one out or make one wrong.
    const QByteArray attributes =
        redeAttributes.isEmpty() ? QByteArray(R"(desc="D" nome="N" dll="FakeInterface.bpl" configs="0102")")
                                 : redeAttributes;
    return "<?xml version=\"1.0\"?>\n<projeto><redes><rede " + attributes + "><equips>" + equips +
           "</equips></rede></redes></projeto>";
}

// One equipment of "Modelo" with one attribute replaced (or, with an empty value of "-", left out).
QByteArray modeloEquip(const QByteArray& name = {}, const QByteArray& value = {}) {
    // The attribute order is fixed; the replaced value goes in its place, so modeloEquip("end",
    // "-2") keeps end_string 5 but writes end -2.
    const std::vector<std::pair<QByteArray, QByteArray>> attributes = {
        {"nome", "Modelo"}, {"end_string", "5"}, {"end", "5"},       {"local", "Sala"},
        {"id", "7"},        {"v_dados", "1"},    {"tam_bloco", "6"}, {"configs", "000102030405"}};
    QByteArray out = "<equip";
    for (const auto& [n, v] : attributes) {
        // Only "-" drops the attribute, so an empty value still writes name="".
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
    // Six octets, the size of Modelo's block.
    const std::vector<std::uint8_t> six = {0xA0, 0x01, 0x02, 0xFF, 0x10, 0x20};
    const Case cases[] = {
        {"equipment without address, next to one with",
         [&](Redes& p) {
             p.push_back(rede(u"Rede 1"_qs));
             equip(*p[0], u"Modelo.eqp"_qs, -1, u"Sala"_qs, six);
             // Marked modified before writing, yet mod:0 is expected after the read: the flag is
             // not kept in the file, while ok comes back as 1.
             equip(*p[0], u"Modelo.eqp"_qs, 12, u"Hall"_qs, six)->modified = true;
         },
         "rede [Rede 1] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Modelo] set:0 end:-1 [] [Sala] id:7 v:1 A00102FF1020 mod:0 ok:1\n"
         "  equip [Modelo] set:1 end:12 [12] [Hall] id:7 v:1 A00102FF1020 mod:0 ok:1"},
        {"id 3000000000 and the largest data version",
         [&](Redes& p) {
             p.push_back(rede(u"R"_qs));
             // The largest signed 32-bit address.
             equip(*p[0], u"Grande.eqp"_qs, 2147483647, u""_qs, {1, 2, 3, 4});
         },
         "rede [R] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Grande] set:1 end:2147483647 [2147483647] [] id:3000000000 v:4294967295 01020304 mod:0 "
         "ok:1"},
        {"network without equipment between two with",
         [&](Redes& p) {
             p.push_back(rede(u"A"_qs));
             equip(*p[0], u"Grande.eqp"_qs, 1, u"x"_qs, {0, 0, 0, 0});
             // A network with no equipment, between two that have some, checks that order is kept
             // and that empty networks survive.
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
             // Ampersand, angle brackets, quotes, an accent, a tab and CR LF must all come back
             // unchanged, so the writer has to escape them.
             p.push_back(rede(u"a & b < c \"d\" 'e' é"_qs, u"tab\there\nnewline\r\n"_qs));
             equip(*p[0], u"Grande.eqp"_qs, 3, u"Sala & <Cozinha> \"1º\"\tfim\n"_qs, {1, 1, 1, 1});
         },
         "rede [a & b < c \"d\" 'e' é] [tab\there\nnewline\r\n] FakeInterface.bpl D2040000881300AA iface:1 "
         "open:0\n"
         "  equip [Grande] set:1 end:3 [3] [Sala & <Cozinha> \"1º\"\tfim\n] id:3000000000 v:4294967295 "
         "01010101 "
         "mod:0 ok:1"},
        {"characters XML cannot hold are dropped",
         [&](Redes& p) {
             p.push_back(rede(u"R\u0001"_qs));
             const QChar lone[] = {QChar(0xD800)};
             // NUL, U+0001, U+001F, a lone surrogate and U+FFFE are dropped, while the emoji, a
             // valid surrogate pair, stays: the location reads back as "ABCD😀".
             equip(*p[0], u"Grande.eqp"_qs, 4, u"A\u0000B\u001FC"_qs + QString(lone, 1) + u"\uFFFED😀"_qs,
                   {0, 0, 0, 0});
         },
         "rede [R] [Simulação] FakeInterface.bpl D2040000881300AA iface:1 open:0\n"
         "  equip [Grande] set:1 end:4 [4] [ABCD😀] id:3000000000 v:4294967295 00000000 mod:0 ok:1"},
    };
    for (const Case& c : cases) {
        // The case name labels every failure inside this loop iteration.
        SCOPED_TRACE(c.name);
        Redes project;
        c.build(project);
        // Written from memory, with no file involved.
        const QByteArray bytes = project_file::ToXml(project);
        auto result = read(bytes);
        ASSERT_EQ(result.status, ReadStatus::Ok) << result.message.toStdString();
        EXPECT_EQ(describe(result.redes), c.expected);
        // Written again, the document is the same.
        EXPECT_EQ(project_file::ToXml(result.redes), bytes);
    }
}

// Checks the file path: Write to disk, Read back, then open the interface.
TEST_F(ProjectFileTest, WrittenFileReadsBackAndItsSettingsReachTheInterface) {
    Redes project;
    project.push_back(rede(u"R"_qs));
    equip(*project[0], u"Modelo.eqp"_qs, 5, u"Sala"_qs, {1, 2, 3, 4, 5, 6});
    const QString path = app.path(u"projeto.pjc"_qs);
    QString error;
    // On failure, Write returns false and puts a message into error.
    ASSERT_TRUE(project_file::Write(path, project, &error)) << error.toStdString();
    auto result = project_file::Read(path, maker());
    ASSERT_EQ(result.status, ReadStatus::Ok) << result.message.toStdString();
    EXPECT_EQ(describe(result.redes), describe(project));
    // Opening hands the settings read from the file to the fake, which records the last ones it
    // got; they are compared in upper-case hex.
    ASSERT_TRUE(result.redes[0]->iface->Open());
    EXPECT_EQ(fake::Control::instance().lastOpenSettings().toHex().toUpper(), kSettingsHex.toLatin1());
    // The equipment is whole: its variables read the block that was loaded.
    QString value;
    // Group 0's first variable is Ajuste at offset 2 of 1 to 6, so it reads 3.
    ASSERT_TRUE(result.redes[0]->equips->Get(0)->GetGroup(0).vars[0]->GetValue(value));
    EXPECT_EQ(value, u"3"_qs);
}

TEST_F(ProjectFileTest, WrittenBytes) {
    Redes project;
    project.push_back(rede(u"Rede é"_qs, u"D"_qs));
    equip(*project[0], u"Modelo.eqp"_qs, -1, u"L"_qs, {0xAB, 0, 0, 0, 0, 0x0F});
    project.push_back(rede(u"Outra"_qs, u"D"_qs));
    // The exact bytes: é as UTF-8 C3 A9, an empty end_string and end -1 for the equipment without
    // an address, attributes in a fixed order, and the network with no equipment as an empty
    // element.
    const QByteArray expected =
        "<?xml version=\"1.0\"?>\n"
        "<projeto><redes>"
        "<rede desc=\"D\" nome=\"Rede \xC3\xA9\" dll=\"FakeInterface.bpl\" configs=\"D2040000881300AA\">"
        "<equips><equip nome=\"Modelo\" end_string=\"\" end=\"-1\" local=\"L\" id=\"7\" v_dados=\"1\" "
        "tam_bloco=\"6\" "
        "configs=\"AB000000000F\"/></equips></rede>"
        "<rede desc=\"D\" nome=\"Outra\" dll=\"FakeInterface.bpl\" configs=\"D2040000881300AA\"/>"
        "</redes></projeto>";
    const QByteArray bytes = project_file::ToXml(project);
    // Compared by prefix, with at most one extra byte allowed, so the writer may add one line end
    // after the root.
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
    // Every fixture starts with this declaration except the empty file.
    const QByteArray start = "<?xml version=\"1.0\"?>\n";
    const QByteArray oneNetwork = R"(<rede desc="D" nome="N" dll="FakeInterface.bpl" configs="0102"/>)";
    const QByteArray modeloOk = modeloEquip();
    // Not well-formed text, an empty file, a DOCTYPE and 40-deep nesting give InvalidFile.
    // Comments, processing instructions and whitespace are skipped. Elements of any name inside
    // redes are read as networks, and the root's name is not checked. Unknown dlls, bad hex, a
    // block-size mismatch and templates without a block give Failed.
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
        {"lower-case data", projectWith(modeloEquip("configs", "abcdef012345")), ReadStatus::Ok, 1, 1},
        {"network settings not hexadecimal",
         projectWith(modeloOk, R"(desc="D" nome="N" dll="FakeInterface.bpl" configs="01G2")"),
         ReadStatus::Failed},
        {"network settings of odd length",
         projectWith(modeloOk, R"(desc="D" nome="N" dll="FakeInterface.bpl" configs="010")"),
         ReadStatus::Failed},
        {"data shorter than the block", projectWith(modeloEquip("configs", "0001020304")),
         ReadStatus::Failed},
        {"data longer than the block", projectWith(modeloEquip("configs", "00010203040506")),
         ReadStatus::Failed},
        {"data not hexadecimal", projectWith(modeloEquip("configs", "00010203040X")), ReadStatus::Failed},
    };
    // An id must be plain ASCII decimal digits within unsigned 32-bit range: an exponent, spaces,
    // hex, a sign, 4294967296, an empty value and a digit from another script all fail.
    for (const char* bad : {"1e3", " 5", "5 ", "0x10", "+5", "-5", "4294967296", "", "١"})
        cases.push_back({"bad id", projectWith(modeloEquip("id", bad)), ReadStatus::Failed});
    // end must be a signed 32-bit decimal: -2147483648 reads (a case above), but 2147483648 and
    // -2147483649 fail, as do a fraction, hex, "$" and a double sign.
    for (const char* bad : {"1.0", "-0x1", "2147483648", "-2147483649", "$10", "--1"})
        cases.push_back({"bad end", projectWith(modeloEquip("end", bad)), ReadStatus::Failed});
    cases.push_back({"bad v_dados", projectWith(modeloEquip("v_dados", "1,0")), ReadStatus::Failed});
    // Every equipment attribute except nome and tam_bloco is required.
    for (const char* missing : {"end_string", "end", "local", "id", "v_dados", "configs"})
        cases.push_back(
            {"missing equipment attribute", projectWith(modeloEquip(missing, "-")), ReadStatus::Failed});
    // Each list leaves out one of desc, nome, dll and configs.
    for (const QByteArray& attributes : {QByteArray(R"(nome="N" dll="FakeInterface.bpl" configs="")"),
                                         QByteArray(R"(desc="D" dll="FakeInterface.bpl" configs="")"),
                                         QByteArray(R"(desc="D" nome="N" configs="")"),
                                         QByteArray(R"(desc="D" nome="N" dll="FakeInterface.bpl")")})
        cases.push_back({"missing network attribute", projectWith(modeloOk, attributes), ReadStatus::Failed});

    for (const Case& c : cases) {
        // The trace shows the case name together with the whole document read.
        SCOPED_TRACE(std::string(c.name) + ": " + c.bytes.toStdString());
        const auto result = read(c.bytes);
        EXPECT_EQ(result.status, c.status) << result.message.toStdString();
        // Any status other than Ok must come with a message for the user.
        if (c.status != ReadStatus::Ok) {
            EXPECT_FALSE(result.message.isEmpty());
        }
        // A failed case expects zero networks here, since none of its networks is complete.
        ASSERT_EQ(result.redes.size(), static_cast<std::size_t>(c.networks));
        if (c.networks > 0) {
            // Only the last network's equipment count is checked, as the field's comment says.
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
    // The template did not fully load, yet the block data and the one group built before the
    // failure remain.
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
    // With a missing template, the complete first network is dropped too, unlike a Failed read.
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
    // Counts the interfaces alive now, so the checks below see only what this read creates and
    // releases.
    const int interfacesBefore = fake::Control::instance().liveInterfaces();
    {
        // Segunda fails on end "x"; Terceira, after it, is never returned.
        const auto result = read(bytes);
        EXPECT_EQ(result.status, ReadStatus::Failed);
        // The message names the attribute that failed.
        EXPECT_TRUE(result.message.contains(u"end"_qs)) << result.message.toStdString();
        ASSERT_EQ(result.redes.size(), 1u);
        EXPECT_EQ(result.redes[0]->nome, u"Primeira"_qs);
        EXPECT_EQ(result.redes[0]->equips->Count(), 1u);
        // The network read in part was released with its interface.
        EXPECT_EQ(fake::Control::instance().liveInterfaces(), interfacesBefore + 1);
    }
    // Once the result is gone, the kept network's interface is released too.
    EXPECT_EQ(fake::Control::instance().liveInterfaces(), interfacesBefore);
}

TEST_F(ProjectFileTest, FailedWriteKeepsTheFileThatWasThere) {
    Redes project;
    project.push_back(rede(u"R"_qs));
    equip(*project[0], u"Modelo.eqp"_qs, 5, u"Sala"_qs, {1, 2, 3, 4, 5, 6});
    QString error;
    // Writing into a folder that does not exist fails, and the folder is not created.
    EXPECT_FALSE(project_file::Write(app.path(u"nao/existe/projeto.pjc"_qs), project, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(app.path(u"nao"_qs)));

    // An equipment without block cannot be written: the whole save fails, the old file stays.
    const QString path = app.path(u"projeto.pjc"_qs);
    app.writeFile(u"projeto.pjc"_qs, "anterior");
    // An equipment built with no template file, which the fixture's other helpers never make.
    project[0]->equips->Add(std::make_unique<Equipamento>());
    error.clear();
    EXPECT_FALSE(project_file::Write(path, project, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "anterior");
    // Only projeto.pjc is in the folder, so the failed save leaves no other file behind.
    EXPECT_EQ(QDir(app.path({})).entryList(QDir::Files), QStringList{u"projeto.pjc"_qs});
}

TEST_F(ProjectFileTest, UnreadableFileIsInvalid) {
    // A missing file and a path that is a folder are both InvalidFile, the same status as content
    // that does not parse.
    EXPECT_EQ(project_file::Read(app.path(u"nenhum.pjc"_qs), maker()).status, ReadStatus::InvalidFile);
    EXPECT_EQ(project_file::Read(app.path({}), maker()).status, ReadStatus::InvalidFile);
}
