/*
 * Tests how Equipamento reads an equipment template: each case writes template text into a
 * TempProgramFolder or passes bytes straight in, calls LoadTemplate, then checks the result, the
 * load error, a State snapshot and the hex of the data block. With stateOf and the case tables,
 * one loop can check both what a good load builds and what partial state a failed load leaves. The
 * cases fix several rules. The CRC var, listas and grupos are read in that order whatever their
 * order in the file. A missing or not-well-formed file leaves the object as it was. The tests also
 * cover text encodings, entity expansion, constructs longer than a read piece, and the stop
 * callback.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "TemplateTestSupport.h"
#include "VariableTestSupport.h"
#include "bench/LargeTemplate.h"
#include "model/Equipamento.h"
#include "model/VarFloat.h"
#include "model/VarLista.h"
#include "model/VarProgHoraria.h"
#include "model/VarString.h"
#include "platform/AnsiCodec.h"

using test_support::templateText;
using test_support::TempProgramFolder;

namespace {

// A one-byte unsigned variable with limits 0 to 200.
QString u8(const QString& descricao, int offset, const QString& def = QStringLiteral("1")) {
    // Both string arguments fill %1 and %2 in one arg call; the offset is an int, so it needs its
    // own arg call to fill %3.
    return QStringLiteral(
               R"(<variavel tipo="unsigned" descricao="%1" default="%2" unidade="" info="" storage_size="1" min="0" max="200" decimais="0" offset="%3"/>)")
        .arg(descricao, def)
        .arg(offset);
}

QString group(const QString& descricao, const QString& vars) {
    return QStringLiteral(R"(<grupo descricao="%1">%2</grupo>)").arg(descricao, vars);
}

// The newlines put the content on lines of its own, and the line numbers in the expected error
// messages count them.
QString groups(const QString& content) {
    return QStringLiteral("<grupos>\n%1\n</grupos>").arg(content);
}

QString lists(const QString& content) {
    return QStringLiteral("<listas>%1</listas>").arg(content);
}

// The default single item has valor 0, so a list built without items still holds one entry.
QString list(int id, const QString& items = QStringLiteral(R"(<item valor="0" descricao="Não"/>)")) {
    return QStringLiteral(R"(<lista id="%1">%2</lista>)").arg(id).arg(items);
}

// A two-byte CRC var at offset 14, which is the last two bytes of the 16-byte block that
// templateText's default root declares.
const QString kCrc = QStringLiteral(R"(<var default="0" storage_size="2" byte_order="LSB" offset="14"/>)");

// What the equipment holds, in one comparable text.
struct State {
    // Built by stateOf from five fields joined by spaces, for example "M 7 1.5 2 16"; fields a
    // failed load never reached stay 0.
    QString header;  // name id firmware v_dados tam_bloco
    // True when a data block was allocated, which happens only after the root attributes are read
    // without fault.
    bool block;
    bool crc;
    QString lists;   // ids in order
    QString groups;  // "description:variable count" in order
    // The defaulted comparison lets EXPECT_EQ compare whole snapshots in one check.
    bool operator==(const State&) const = default;
};

// Lets gtest print a State in failure messages, so a mismatch shows every field side by side.
std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << "{" << s.header.toStdString() << " | block " << s.block << " crc " << s.crc << " | lists ["
              << s.lists.toStdString() << "] | groups [" << s.groups.toStdString() << "]}";
}

// Flattens an Equipamento into text so partial results of failed loads can be compared without
// touching its block.
State stateOf(const Equipamento& e) {
    State s;
    // The firmware is formatted as a double, so 1.5 prints as "1.5" and a whole value such as 1
    // prints as "1".
    s.header = QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(e.name)
                   .arg(e.equipId)
                   .arg(static_cast<double>(e.firmware))
                   .arg(e.dataVersion)
                   .arg(e.GetBlockSize());
    s.block = e.GetBlock() != nullptr;
    s.crc = e.GetCrcVar() != nullptr;
    QStringList ids;
    // The list ids are joined in stored order, so duplicates show up twice, as in "5 5".
    for (std::uint32_t i = 0; i < e.GetListaCount(); ++i)
        ids << QString::number(e.GetLista(i)->GetId());
    s.lists = ids.join(u' ');
    QStringList gs;
    // Each group becomes "description:count"; a group appended before its fault shows as ":0".
    for (std::uint32_t i = 0; i < e.GetGroupCount(); ++i)
        gs << QStringLiteral("%1:%2").arg(e.GetGroup(i).descricao).arg(e.GetGroup(i).vars.size());
    s.groups = gs.join(u' ');
    return s;
}

// The header that templateText's default root attributes produce: name M, id 7, firmware 1.5, data
// version 2, block size 16.
const QString kHeader = QStringLiteral("M 7 1.5 2 16");

// One row of the table: the template text, whether defaults are applied, the expected outcome and
// the snapshot the equipment should hold afterwards.
struct LoadCase {
    const char* name;
    QString text;
    // Passed straight to LoadTemplate. Limit and block-bound checks on defaults fail only when
    // this is true, as the "default outside the limits" pair shows.
    bool applyDefaults;
    // The expected return value, which must also match IsTemplateLoaded and whether GetLoadError
    // is empty.
    bool ok;
    State state;
    QString hex = {};  // the block after the load, when it matters
};

}  // namespace

// Table of templates that either load or fail on one fault, each recording exactly how much state
// the load left behind.
TEST(LoadTemplate, ResultAndWhatStaysAfterEachFailure) {
    const QString R =
        QStringLiteral(R"(nome_equip="M" id_equip="7" firmware="1,5" v_dados="2" tam_bloco="16")");
    // Two one-byte variables in group G at offsets 0 and 1, each with default 1. With H's c at
    // offset 2 they give the block 010101 followed by thirteen zero bytes.
    const QString twoVars =
        group(QStringLiteral("G"), u8(QStringLiteral("a"), 0) + u8(QStringLiteral("b"), 1));
    // Root faults stop the attribute reads in order. "root without firmware" keeps M and 7 with no
    // block, and "block above 16 MiB" (16777217, one past 2^24) keeps firmware and data version
    // but leaves the size at 0. In body faults, the elements read before the failing one stay.
    // "second item without valor" keeps list 1 and never reaches list 3, and a comment or
    // processing instruction counts as a child that lacks the needed attribute.
    const LoadCase cases[] = {
        {"root only", templateText(QString()), true, true, {kHeader, true, false, "", ""}},
        {"everything, lists after groups",
         templateText(groups(twoVars + group("H", u8("c", 2))) + kCrc + lists(list(3) + list(1))),
         true,
         true,
         {kHeader, true, true, "3 1", "G:2 H:1"},
         "01010100000000000000000000000000"},
        {"firmware with a point",
         templateText("", R"(nome_equip="M" id_equip="7" firmware="1.5" v_dados="2" tam_bloco="16")"),
         true,
         true,
         {kHeader, true, false, "", ""}},
        {"root without firmware",
         templateText("", R"(nome_equip="M" id_equip="7" v_dados="2" tam_bloco="16")"),
         true,
         false,
         {"M 7 0 0 0", false, false, "", ""}},
        {"id_equip -1",
         templateText("", R"(nome_equip="M" id_equip="-1" firmware="1" v_dados="2" tam_bloco="16")"),
         true,
         false,
         {"M 0 0 0 0", false, false, "", ""}},
        {"id_equip 2^32",
         templateText("", R"(nome_equip="M" id_equip="4294967296" firmware="1" v_dados="2" tam_bloco="16")"),
         true,
         false,
         {"M 0 0 0 0", false, false, "", ""}},
        {"id_equip 2^32-1 in hex",
         templateText("", R"(nome_equip="M" id_equip="0xFFFFFFFF" firmware="1" v_dados="2" tam_bloco="4")"),
         true,
         true,
         {"M 4294967295 1 2 4", true, false, "", ""}},
        {"block above 16 MiB",
         templateText("", R"(nome_equip="M" id_equip="7" firmware="1" v_dados="2" tam_bloco="16777217")"),
         true,
         false,
         {"M 7 1 2 0", false, false, "", ""}},
        {"var without default",
         templateText(R"(<var storage_size="2" offset="0"/>)" + groups(twoVars)),
         true,
         false,
         {kHeader, true, false, "", ""}},
        {"var storage_size 256",
         templateText(R"(<var default="0" storage_size="256" offset="0"/>)"),
         true,
         false,
         {kHeader, true, false, "", ""}},
        {"var storage_size 1",
         templateText(R"(<var default="0" storage_size="1" offset="0"/>)"),
         true,
         false,
         {kHeader, true, false, "", ""}},
        {"var storage_size 4",
         templateText(R"(<var default="0" storage_size="4" offset="0"/>)"),
         true,
         false,
         {kHeader, true, false, "", ""}},
        {"second item without valor",
         templateText(
             lists(list(1) + list(2, R"(<item valor="1" descricao="a"/><item descricao="b"/>)") + list(3))),
         true,
         false,
         {kHeader, true, false, "1", ""}},
        {"comment among lists",
         templateText(lists(list(1) + "<!-- lista 2 -->" + list(3))),
         true,
         false,
         {kHeader, true, false, "1", ""}},
        {"duplicate list ids",
         templateText(lists(list(5) + list(5))),
         true,
         true,
         {kHeader, true, false, "5 5", ""}},
        {"group without descricao",
         templateText(groups(twoVars + "<grupo>" + u8("c", 2) + "</grupo>")),
         true,
         false,
         {kHeader, true, false, "", "G:2 :0"}},
        {"processing instruction among groups",
         templateText(groups(twoVars + "<?editor x?>")),
         true,
         false,
         {kHeader, true, false, "", "G:2 :0"}},
        {"comment among variables",
         templateText(groups(group("G", u8("a", 0) + "<!-- b -->" + u8("c", 2)))),
         true,
         false,
         {kHeader, true, false, "", "G:1"}},
        {"text among variables",
         templateText(groups(group("G", u8("a", 0) + "b" + u8("c", 2)))),
         true,
         false,
         {kHeader, true, false, "", "G:1"}},
        {"tipo in capitals",
         templateText(groups(group(
             "G", u8("a", 0).replace("unsigned", "UNSIGNED") + u8("b", 1).replace("unsigned", "Unsigned")))),
         true,
         true,
         {kHeader, true, false, "", "G:2"}},
        {"unknown tipo",
         templateText(groups(group("G", u8("a", 0) + u8("b", 1).replace("unsigned", "uint")))),
         true,
         false,
         {kHeader, true, false, "", "G:1"}},
        {"unsigned without unidade",
         templateText(groups(group("G", u8("a", 0) + u8("b", 1).replace(R"(unidade="" )", "")))),
         true,
         false,
         {kHeader, true, false, "", "G:1"}},
        {"bacnetobject without unidade",
         templateText(groups(group(
             "G",
             R"(<v tipo="bacnetobject" descricao="o" default="0" info="" byte_order="LSB" offset="0"/>)"))),
         true,
         true,
         {kHeader, true, false, "", "G:1"}},
        {"storage_size 256 in a variable",
         templateText(groups(
             group("G", u8("a", 0) + u8("b", 1).replace(R"(storage_size="1")", R"(storage_size="256")")))),
         true,
         false,
         {kHeader, true, false, "", "G:1"}},
        {"max above 2^32",
         templateText(groups(group("G", u8("a", 0).replace(R"(max="200")", R"(max="4294967296")")))),
         true,
         false,
         {kHeader, true, false, "", "G:0"}},
        {"ten decimals, as many as 32 bits have digits",
         templateText(groups(group(
             "G",
             u8("a", 0).replace(R"(decimais="0")", R"(decimais="10")") +
                 R"(<v tipo="signed" descricao="s" default="0" unidade="" info="" storage_size="4" min="-1" max="1" decimais="10" offset="1"/>)"
                 R"(<v tipo="senha" descricao="p" default="0" unidade="" info="" storage_size="2" min="0" max="9999" decimais="10" offset="5"/>)"))),
         true,
         true,
         {kHeader, true, false, "", "G:3"}},
        {"unsigned with eleven decimals",
         templateText(
             groups(group("G", u8("a", 0) + u8("b", 1).replace(R"(decimais="0")", R"(decimais="11")")))),
         true,
         false,
         {kHeader, true, false, "", "G:1"}},
        {"signed with 2^32-1 decimals",
         templateText(groups(group(
             "G",
             R"(<v tipo="signed" descricao="s" default="0" unidade="" info="" storage_size="4" min="-1" max="1" decimais="4294967295" offset="1"/>)"))),
         false,
         false,
         {kHeader, true, false, "", "G:0"}},
        {"senha with eleven decimals",
         templateText(groups(group(
             "G",
             R"(<v tipo="senha" descricao="p" default="0" unidade="" info="" storage_size="2" min="0" max="9999" decimais="11" offset="5"/>)"))),
         false,
         false,
         {kHeader, true, false, "", "G:0"}},
        {"lista_id that names no list",
         templateText(groups(group(
             "G",
             R"(<v tipo="lista" descricao="l" default="0" unidade="" info="" storage_size="1" lista_id="9" offset="0"/>)"))),
         true,
         true,
         {kHeader, true, false, "", "G:1"}},
        {"default outside the limits, defaults applied",
         templateText(groups(group("G", u8("a", 0, "7") + u8("b", 1, "201") + u8("c", 2)))),
         true,
         false,
         {kHeader, true, false, "", "G:1"},
         "07000000000000000000000000000000"},
        {"default outside the limits, not applied",
         templateText(groups(group("G", u8("a", 0, "7") + u8("b", 1, "201") + u8("c", 2)))),
         false,
         true,
         {kHeader, true, false, "", "G:3"},
         "00000000000000000000000000000000"},
        {"variable past the block, defaults applied",
         templateText(groups(group("G", u8("a", 0, "7") + u8("b", 16) + u8("c", 2)))),
         true,
         false,
         {kHeader, true, false, "", "G:1"},
         "07000000000000000000000000000000"},
        {"variable past the block, not applied",
         templateText(groups(group("G", u8("a", 0, "7") + u8("b", 16)))),
         false,
         true,
         {kHeader, true, false, "", "G:2"}},
        {"schedule past the block, not applied",
         templateText(groups(group(
             "G",
             R"(<v tipo="proghoraria" descricao="p" default="" unidade="" info="" num_periodos="2" offset="4"/>)"))),
         false,
         false,
         {kHeader, true, false, "", "G:0"}},
        {"boolean spellings",
         templateText(groups(group(
             "G",
             R"(<v tipo="string" descricao="s" default="x" unidade="" info="" max_size="2" fixed="TRUE" offset="0"/>)"
             R"(<v tipo="time" descricao="t" default="1:02" unidade="" info="" segundos="0" offset="2"/>)"
             R"(<v tipo="date" descricao="d" default="0" unidade="" info="" zero="1" ano="False" offset="4"/>)"
             R"(<v tipo="ip" descricao="i" default="1.2.3.4" unidade="" info="" zero="yes" offset="6"/>)"))),
         true,
         false,
         {kHeader, true, false, "", "G:3"},
         "78200102000000000000000000000000"},
        {"float min not a number",
         templateText(groups(group(
             "G",
             R"(<v tipo="float" descricao="f" default="1" unidade="" info="" min="abc" max="10" decimais="1" offset="0"/>)"))),
         false,
         false,
         {kHeader, true, false, "", "G:0"}},
        {"not well-formed",
         templateText(groups(twoVars)).replace("</grupos>", "</grupo>"),
         true,
         false,
         {" 0 0 0 0", false, false, "", ""}},
    };
    // Each case gets its own folder and a fresh Equipamento, so nothing from one case leaks into
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        // Writing t.eqp into the temporary folder is enough for LoadTemplate to find it by that
        // bare name while the folder lives.
        folder.Write(QStringLiteral("t.eqp"), c.text);
        Equipamento e;
        // The error text is streamed only on failure, so the reason for an unexpected result
        // appears in the output.
        EXPECT_EQ(e.LoadTemplate(QStringLiteral("t.eqp"), c.applyDefaults), c.ok)
            << e.GetLoadError().toStdString();
        // The return value, IsTemplateLoaded and an empty error must all agree, whether the load
        // succeeds or fails.
        EXPECT_EQ(e.IsTemplateLoaded(), c.ok);
        EXPECT_EQ(e.GetLoadError().isEmpty(), c.ok);
        // The whole snapshot is compared even on failure. For example, "group without descricao"
        // expects "G:2 :0": the group was appended before its attribute check failed.
        EXPECT_EQ(stateOf(e), c.state);
        // The block is compared only when the case gives hex and a block exists. In "default
        // outside the limits", a=7 is written, b=201 is above max 200 and stops the load, and c is
        // never read, so the block is 07 followed by zeros.
        if (!c.hex.isEmpty() && e.GetBlock()) {
            EXPECT_EQ(e.DataToHex(), c.hex);
        }
    }
}

// A file that cannot be found must not change fields the caller already set.
TEST(LoadTemplate, MissingFileLeavesTheEquipmentAsItWas) {
    TempProgramFolder folder;
    Equipamento e;
    e.name = QStringLiteral("antes");
    e.equipId = 3;
    EXPECT_FALSE(e.LoadTemplate(QStringLiteral("nenhum.eqp"), false));
    // Name and id set before the call survive, and there is still no block or CRC var.
    EXPECT_EQ(stateOf(e), (State{"antes 3 0 0 0", false, false, "", ""}));
    // The message names the file that could not be found.
    EXPECT_TRUE(e.GetLoadError().contains(QStringLiteral("nenhum.eqp")));
    // Without a block the block operations refuse instead of touching memory.
    EXPECT_THROW(e.DataToHex(), platform::Error);
    EXPECT_THROW(e.DataFromHex(QStringLiteral("00")), platform::Error);
    EXPECT_THROW(e.UpdateCrc(), platform::Error);
    // Even a zero-length chunk request throws when no block exists.
    EXPECT_THROW(e.GetDataChunk(0, 0), platform::Error);
}

// One variable of each tipo with all its attributes, checked for type code, attributes, list link,
// CRC var and the bytes its default writes.
TEST(LoadTemplate, EveryTypeWithItsAttributes) {
    TempProgramFolder folder;
    folder.Write(
        QStringLiteral("all.eqp"),
        templateText(
            lists(list(4, R"(<item valor="1" descricao="Um"/><item valor="2" descricao="Dois"/>)")) +
                R"(<var default="0" storage_size="2" offset="62"/>)" +
                groups(group(
                    "Tudo",
                    R"(<v tipo="unsigned" descricao="u" default="258" unidade="V" info="i" storage_size="2" byte_order="LSB" min="0" max="1000" decimais="0" offset="0"/>)"
                    R"(<v tipo="signed" descricao="s" default="-2" unidade="" info="" storage_size="2" byte_order="lsb" min="-10" max="10" decimais="0" offset="2"/>)"
                    R"(<v tipo="float" descricao="f" default="1,5" unidade="" info="" byte_order="LSB" min="0" max="10" decimais="1" offset="4"/>)"
                    R"(<v tipo="string" descricao="t" default="ab" unidade="" info="" max_size="4" fixed="false" offset="8"/>)"
                    R"(<v tipo="date" descricao="d" default="25/12/2024" unidade="" info="" zero="true" ano="true" offset="12"/>)"
                    R"(<v tipo="time" descricao="h" default="10:20:30" unidade="" info="" segundos="true" offset="16"/>)"
                    R"(<v tipo="ip" descricao="ip" default="192.168.0.1" unidade="" info="" zero="false" offset="19"/>)"
                    R"(<v tipo="bitstring" descricao="b" default="1010" unidade="" info="" storage_size="1" num_bits="4" offset="23"/>)"
                    R"(<v tipo="lista" descricao="l" default="2" unidade="" info="" storage_size="1" lista_id="4" offset="24"/>)"
                    R"(<v tipo="proghoraria" descricao="p" default="" unidade="" info="" num_periodos="2" offset="25"/>)"
                    R"(<v tipo="senha" descricao="pw" default="1234" unidade="" info="" storage_size="2" min="0" max="9999" decimais="0" offset="41"/>)"
                    R"(<v tipo="separador" descricao="sep" default="Seção" unidade="" info="" offset="43"/>)"
                    R"(<v tipo="bacnetobject" descricao="o" default="8388609" info="" offset="58"/>)")),
            R"(nome_equip="Todos" id_equip="1" firmware="2" v_dados="3" tam_bloco="64")"));
    // The constructor loads with defaults applied, so the block already holds every default.
    Equipamento e(QStringLiteral("all.eqp"));
    ASSERT_TRUE(e.IsTemplateLoaded()) << e.GetLoadError().toStdString();
    ASSERT_EQ(e.GetGroupCount(), 1u);
    const auto& vars = e.GetGroup(0).vars;
    ASSERT_EQ(vars.size(), 13u);
    // The codes follow the order of the variables. Senha at index 10 reports 0, the same code as
    // unsigned at index 0.
    const int codes[] = {0, 1, 2, 3, 5, 6, 8, 9, 4, 7, 0, 10, 11};
    for (std::size_t i = 0; i < vars.size(); ++i)
        EXPECT_EQ(vars[i]->GetTypeCode(), codes[i]) << i;
    EXPECT_EQ(vars[0]->GetUnidade(), u"V"_qs);
    EXPECT_EQ(vars[0]->GetInfo(), u"i"_qs);
    EXPECT_EQ(vars[12]->GetOffset(), 58u);
    // The lista variable is linked to list 4 even though its default 2 names the second item.
    EXPECT_EQ(dynamic_cast<Var::VarLista&>(*vars[8]).GetLista(), e.FindLista(4));
    EXPECT_EQ(dynamic_cast<Var::VarFloat&>(*vars[2]).GetDecimais(), 1u);
    // The CRC var has storage_size 2 and no byte_order, so its max is 65535 and it is not LSB.
    EXPECT_EQ(e.GetCrcVar()->GetOffset(), 62u);
    EXPECT_EQ(e.GetCrcVar()->GetMax(), 65535u);
    EXPECT_FALSE(e.GetCrcVar()->GetLsb());
    // After defaults are applied, each variable compares equal to its own default.
    for (Var::Variavel* v : vars)
        EXPECT_TRUE(v->IsDefault()) << v->GetDescricao().toStdString();
    // Defaults written with each type's byte order; "lsb" in lower case is most significant first.
    EXPECT_EQ(e.DataToHex().left(50), u"0201FFFE0000C03F61620000190C07E80A141EC0A800010502"_qs);
    // For unsigned 258 at LSB the block starts 0201, and for signed -2 with "lsb" it continues
    // FFFE; senha and separador read back their defaults as text.
    EXPECT_EQ(test_support::valueOf(*vars[10]), u"1234"_qs);
    EXPECT_EQ(test_support::valueOf(*vars[11]), u"Seção"_qs);
    // The CRC field's default is never applied.
    EXPECT_EQ(e.DataToHex().right(4), u"0000"_qs);
    // UpdateCrc writes the last two bytes, offsets 62 and 63, which are the four hex digits
    // checked above.
    e.UpdateCrc();
    EXPECT_NE(e.DataToHex().right(4), u"0000"_qs);
}

// Two lists share id 5 and no list has id 6, so both the lookup and the links made during the load
// are checked.
TEST(LoadTemplate, ListLookupsFindTheFirstOfEqualIds) {
    TempProgramFolder folder;
    folder.Write(
        QStringLiteral("l.eqp"),
        templateText(
            groups(group(
                "G",
                R"(<v tipo="lista" descricao="l" default="0" unidade="" info="" storage_size="1" lista_id="5" offset="0"/>)"
                R"(<v tipo="lista" descricao="n" default="0" unidade="" info="" storage_size="1" lista_id="6" offset="1"/>)")) +
            lists(list(5, R"(<item valor="1" descricao="primeira"/>)") +
                  list(5, R"(<item valor="1" descricao="segunda"/>)"))));
    Equipamento e(QStringLiteral("l.eqp"));
    ASSERT_TRUE(e.IsTemplateLoaded());
    // FindLista returns the first list in file order with a matching id, not the last one read.
    EXPECT_EQ(e.FindLista(5), e.GetLista(0));
    EXPECT_EQ(e.FindLista(5)->Get(0)->descricao, u"primeira"_qs);
    // An id with no list gives nullptr rather than an error, and the load still succeeds.
    EXPECT_EQ(e.FindLista(6), nullptr);
    const auto& vars = e.GetGroup(0).vars;
    EXPECT_EQ(dynamic_cast<Var::VarLista&>(*vars[0]).GetLista(), e.GetLista(0));
    // A variable whose lista_id names no list keeps a null list pointer.
    EXPECT_EQ(dynamic_cast<Var::VarLista&>(*vars[1]).GetLista(), nullptr);
    // Indexes past the end throw std::out_of_range instead of returning a default.
    EXPECT_THROW(e.GetGroup(1), std::out_of_range);
    EXPECT_THROW(e.GetLista(2), std::out_of_range);
}

// Accented and Windows-1252-only characters must survive both a single-byte file and the same text
// in UTF-8.
TEST(LoadTemplate, Windows1252TemplateKeepsItsAccents) {
    TempProgramFolder folder;
    const QString description = QStringLiteral("Configuração € – Ação");
    // The declaration says ISO-8859-1, but € and – lie outside that set. Reading them back intact
    // shows the bytes are decoded as Windows-1252.
    QByteArray bytes =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<equipamento nome_equip=\"" +
        platform::toAnsi(QStringLiteral("Válvula")) +
        "\" id_equip=\"1\" firmware=\"1\" v_dados=\"1\" tam_bloco=\"8\"><grupos><grupo descricao=\"" +
        platform::toAnsi(description) + "\"><v tipo=\"string\" descricao=\"d\" default=\"" +
        platform::toAnsi(QStringLiteral("ção€")) +
        "\" unidade=\"\" info=\"\" max_size=\"8\" fixed=\"false\" "
        "offset=\"0\"/></grupo></grupos></equipamento>";
    folder.WriteBytes(QStringLiteral("a.eqp"), bytes);
    Equipamento e(QStringLiteral("a.eqp"));
    ASSERT_TRUE(e.IsTemplateLoaded()) << e.GetLoadError().toStdString();
    EXPECT_EQ(e.name, u"Válvula"_qs);
    EXPECT_EQ(e.GetGroup(0).descricao, description);
    // The string default is stored as one byte per character, and the byte after the four
    // characters stays zero.
    EXPECT_EQ(e.DataToHex().left(10), u"E7E36F8000"_qs);

    // The same text written in UTF-8 reads the same.
    folder.WriteBytes(QStringLiteral("u.eqp"),
                      platform::fromAnsi(bytes).replace("ISO-8859-1", "UTF-8").toUtf8());
    // The UTF-8 copy is made by decoding the ANSI bytes, changing only the declaration and
    // encoding again, so both files carry the same text.
    Equipamento u(QStringLiteral("u.eqp"));
    ASSERT_TRUE(u.IsTemplateLoaded()) << u.GetLoadError().toStdString();
    EXPECT_EQ(u.GetGroup(0).descricao, description);
}

// A nested entity definition is refused instead of being expanded into the name.
TEST(LoadTemplate, EntityExpansionIsRefused) {
    TempProgramFolder folder;
    // Entity a is ten characters, and each later entity repeats the one before ten times, so f
    // would expand to 10^6 characters.
    QString dtd = QStringLiteral("<!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\">");
    for (char c = 'b'; c <= 'f'; ++c)
        dtd += QStringLiteral("<!ENTITY %1 \"%2\">")
                   .arg(QChar(c))
                   .arg(QStringLiteral("&%1;").arg(QChar(c - 1)).repeated(10));
    dtd += u"]>";
    folder.Write(QStringLiteral("bomb.eqp"),
                 dtd + R"(<e nome_equip="&f;" id_equip="1" firmware="1" v_dados="1" tam_bloco="1"/>)");
    Equipamento e;
    // The load fails, and the name keeps its empty value instead of taking any expansion.
    EXPECT_FALSE(e.LoadTemplate(QStringLiteral("bomb.eqp"), true));
    EXPECT_EQ(e.name, QString());
}

// Defaults of an Equipamento built without a template, and the rule that address -1 means no
// address.
TEST(Equipamento, NewWithoutTemplate) {
    Equipamento e;
    EXPECT_EQ(stateOf(e), (State{" 0 0 0 0", false, false, "", ""}));
    // A new equipment reports -1 as its address and counts as having none.
    EXPECT_EQ(e.GetAddress(), -1);
    EXPECT_FALSE(e.IsAddressSet());
    EXPECT_TRUE(e.commOk);
    EXPECT_FALSE(e.modified);
    EXPECT_FALSE(e.IsTemplateLoaded());
    EXPECT_TRUE(e.addressText.isEmpty());
    EXPECT_TRUE(e.location.isEmpty());

    // Zero is a valid address, so only -1 clears it.
    e.SetAddress(0);
    EXPECT_TRUE(e.IsAddressSet());
    e.SetAddress(-1);
    EXPECT_FALSE(e.IsAddressSet());
    EXPECT_EQ(e.GetAddress(), -1);
}

// The constructor loads with defaults applied and reports the outcome through IsTemplateLoaded and
// GetLoadError, without throwing.
TEST(Equipamento, ConstructorAppliesDefaultsAndReportsTheLoad) {
    TempProgramFolder folder;
    folder.Write(QStringLiteral("ok.eqp"), templateText(groups(group("G", u8("a", 0, "9")))));
    // 900 is above the u8 max of 200, so applying defaults makes this template fail.
    folder.Write(QStringLiteral("bad.eqp"), templateText(groups(group("G", u8("a", 0, "900")))));
    Equipamento ok(QStringLiteral("ok.eqp"));
    EXPECT_TRUE(ok.IsTemplateLoaded());
    EXPECT_EQ(ok.DataToHex().left(2), u"09"_qs);
    Equipamento bad(QStringLiteral("bad.eqp"));
    EXPECT_FALSE(bad.IsTemplateLoaded());
    EXPECT_FALSE(bad.GetLoadError().isEmpty());
}

// A second LoadTemplate replaces everything the first one built: header, block size, groups and
// variables.
TEST(Equipamento, LoadingAgainStartsOver) {
    TempProgramFolder folder;
    folder.Write(QStringLiteral("a.eqp"), templateText(groups(group("G", u8("a", 0, "9") + u8("b", 1)))));
    folder.Write(QStringLiteral("b.eqp"),
                 templateText(groups(group("H", u8("c", 0, "5"))),
                              R"(nome_equip="N" id_equip="8" firmware="2" v_dados="3" tam_bloco="4")"));
    Equipamento e(QStringLiteral("a.eqp"));
    ASSERT_TRUE(e.LoadTemplate(QStringLiteral("b.eqp"), true));
    // Only b.eqp's header and its single group H remain, and a.eqp's two variables are gone.
    EXPECT_EQ(stateOf(e), (State{"N 8 2 3 4", true, false, "", "H:1"}));
    // Setting c to 6 writes into the new four-byte block, so the hex is 06 followed by three zero
    // bytes.
    e.GetGroup(0).vars[0]->SetValue(QStringLiteral("6"));
    EXPECT_EQ(e.DataToHex(), u"06000000"_qs);
}

// While a TempProgramFolder lives it replaces the program folder, and template paths resolve into
// its Templates folder.
TEST(ProgramFolder, TemplatesAreFoundInTheProgramFolder) {
    const QString exeFolder = platform::programFolder();
    EXPECT_FALSE(exeFolder.isEmpty());
    {
        TempProgramFolder folder;
        // While the temporary folder exists, programFolder reports it instead of the executable's
        // folder.
        EXPECT_NE(platform::programFolder(), exeFolder);
        // The backslash path under Equipamentos maps to the Templates folder with a forward slash.
        EXPECT_EQ(platform::programPath(QStringLiteral("Equipamentos\\x.eqp")),
                  folder.Templates() + u"/x.eqp"_qs);
    }
    // When the temporary folder goes out of scope, the executable's folder is restored.
    EXPECT_EQ(platform::programFolder(), exeFolder);
}

namespace {

// Like LoadCase, but the expected error message replaces the success flag.
struct MessageCase {
    const char* name;
    QString text;
    bool applyDefaults;
    // Empty means the load must succeed, and otherwise it is the exact text GetLoadError must
    // return.
    QString message;
    State state;
    QString hex = {};
};

}  // namespace

// What a broken template leaves and says, read however its nodes are laid out: the element order
// of the file, nodes that are no elements, and a fault that comes after one that is not
// well-formed.
TEST(LoadTemplate, MessagesAndStateOfBrokenTemplates) {
    // A one-byte variable with default 7, so "07" in the first block byte shows it was applied.
    const QString v = u8(QStringLiteral("a"), 0, QStringLiteral("7"));
    // A CRC var without default, which fails as soon as it is read.
    const QString badVar = QStringLiteral(R"(<var storage_size="2" offset="14"/>)");
    // A lista variable at offset 1 that refers to list 4 with default 1.
    const QString lista =
        QStringLiteral(R"(<v tipo="lista" descricao="l" default="1" unidade="" info="" storage_size="1" )"
                       R"(lista_id="4" offset="1"/>)");
    const QString listFour = list(4, R"(<item valor="1" descricao="Um"/>)");
    // The cases show a fixed reading order: var, then listas, then grupos. In "bad CRC field after
    // groups", valid groups earlier in the file are never built, and only the first var, listas
    // and grupos elements count. Blank text between elements, including a no-break space, is
    // skipped. Other text, entity text and even blank CDATA count as a child lacking its
    // attribute. A not-well-formed file, even one that also has a later attribute fault, leaves
    // the name "antes" and no block.
    const MessageCase cases[] = {
        {"comment among lists",
         templateText(lists(list(1) + "\n<!-- x\n -->" + list(3))),
         true,
         "Atributo 'id' não encontrado (linha 5)",
         {"M 7 1.5 2 16", true, false, "1", ""},
         "00000000000000000000000000000000"},
        {"comment among items",
         templateText(lists(list(1, "<item valor=\"0\" descricao=\"a\"/><!--c-->"))),
         true,
         "Atributo 'valor' não encontrado (linha 3)",
         {"M 7 1.5 2 16", true, false, "", ""},
         "00000000000000000000000000000000"},
        {"processing instruction among groups",
         templateText(groups(group("G", v) + "<?pi x?>")),
         true,
         "Atributo 'descricao' não encontrado (linha 4)",
         {"M 7 1.5 2 16", true, false, "", "G:1 :0"},
         "07000000000000000000000000000000"},
        {"CDATA among variables",
         templateText(groups(group("G", v + "<![CDATA[x]]>"))),
         true,
         "Atributo 'tipo' não encontrado (linha 4)",
         {"M 7 1.5 2 16", true, false, "", "G:1"},
         "07000000000000000000000000000000"},
        {"blank CDATA among variables",
         templateText(groups(group("G", v + "<![CDATA[ ]]>"))),
         true,
         "Atributo 'tipo' não encontrado (linha 4)",
         {"M 7 1.5 2 16", true, false, "", "G:1"},
         "07000000000000000000000000000000"},
        {"text among variables",
         templateText(groups(group("G", v + "\n  b\n  "))),
         true,
         "Atributo 'tipo' não encontrado (linha 6)",
         {"M 7 1.5 2 16", true, false, "", "G:1"},
         "07000000000000000000000000000000"},
        {"entity text among lists",
         templateText(lists("&amp;" + list(1))),
         true,
         "Atributo 'id' não encontrado (linha 3)",
         {"M 7 1.5 2 16", true, false, "", ""},
         "00000000000000000000000000000000"},
        {"blank character reference among lists",
         templateText(lists("&#32;" + list(1))),
         true,
         "",
         {"M 7 1.5 2 16", true, false, "1", ""},
         "00000000000000000000000000000000"},
        {"no-break space among lists",
         templateText(lists("&#160;" + list(1))),
         true,
         "",
         {"M 7 1.5 2 16", true, false, "1", ""},
         "00000000000000000000000000000000"},
        {"no-break space and text among lists",
         templateText(lists("&#160;x" + list(1))),
         true,
         "Atributo 'id' não encontrado (linha 3)",
         {"M 7 1.5 2 16", true, false, "", ""},
         "00000000000000000000000000000000"},
        {"text before the groups' first group",
         templateText(groups("x" + group("G", v))),
         true,
         "Atributo 'descricao' não encontrado (linha 4)",
         {"M 7 1.5 2 16", true, false, "", ":0"},
         "00000000000000000000000000000000"},
        {"multi-line start tag of an unknown tipo",
         templateText(groups(group("G", v + "<v\n tipo=\"nada\"\n descricao=\"d\"/>"))),
         true,
         "Tipo de variável desconhecido: 'nada' (linha 6)",
         {"M 7 1.5 2 16", true, false, "", "G:1"},
         "07000000000000000000000000000000"},
        {"groups before lists find their list",
         templateText(groups(group("G", v + lista)) + kCrc + lists(listFour)),
         true,
         "",
         {"M 7 1.5 2 16", true, true, "4", "G:2"},
         "07010000000000000000000000000000"},
        {"bad CRC field after groups with defaults",
         templateText(groups(group("G", v)) + lists(listFour) + badVar),
         true,
         "Atributo 'default' não encontrado (linha 5)",
         {"M 7 1.5 2 16", true, false, "", ""},
         "00000000000000000000000000000000"},
        {"bad list after groups with defaults",
         templateText(groups(group("G", v)) + lists(list(1) + "<lista/>")),
         true,
         "Atributo 'id' não encontrado (linha 5)",
         {"M 7 1.5 2 16", true, false, "1", ""},
         "00000000000000000000000000000000"},
        {"bad CRC field and bad list, list first",
         templateText(lists("<lista/>") + badVar),
         true,
         "Atributo 'default' não encontrado (linha 3)",
         {"M 7 1.5 2 16", true, false, "", ""},
         "00000000000000000000000000000000"},
        {"second var, listas and grupos are ignored",
         templateText(kCrc + badVar + lists(list(1)) + lists("<lista/>") + groups(group("G", v)) +
                      groups("<g/>")),
         true,
         "",
         {"M 7 1.5 2 16", true, true, "1", "G:1"},
         "07000000000000000000000000000000"},
        {"prefixed names are other elements",
         templateText(R"(<x:var xmlns:x="urn:x"/><x:grupos xmlns:x="urn:x"><g/></x:grupos>)" +
                      groups(group("G", v))),
         true,
         "",
         {"M 7 1.5 2 16", true, false, "", "G:1"},
         "07000000000000000000000000000000"},
        {"children of a variable are ignored",
         templateText(
             groups(group("G",
                          "<v tipo=\"separador\" descricao=\"s\" default=\"\" unidade=\"\" info=\"\" "
                          "offset=\"0\"><a><b/><!--c--></a>t</v>"))),
         true,
         "",
         {"M 7 1.5 2 16", true, false, "", "G:1"},
         "00000000000000000000000000000000"},
        {"bad attribute, then not well-formed",
         templateText(groups(group("G", v + "<v/>")) + "<a></b>"),
         true,
         "Erro no arquivo 't.eqp', linha 5, coluna 16: Opening and ending tag mismatch.",
         {"antes 0 0 0 0", false, false, "", ""}},
        {"not well-formed in a list",
         templateText(lists("<lista id=\"1\"><item></lista>")),
         true,
         "Erro no arquivo 't.eqp', linha 3, coluna 36: Opening and ending tag mismatch.",
         {"antes 0 0 0 0", false, false, "", ""}},
        {"undeclared prefix",
         templateText("<y:a/>"),
         true,
         "Erro no arquivo 't.eqp', linha 3, coluna 6: Namespace prefix 'y' not declared",
         {"antes 0 0 0 0", false, false, "", ""}},
        {"empty file",
         QString(),
         true,
         "Erro no arquivo 't.eqp', linha 1, coluna 0: Premature end of document.",
         {"antes 0 0 0 0", false, false, "", ""}},
        {"only a comment",
         QStringLiteral("<!-- nada -->"),
         true,
         "Erro no arquivo 't.eqp', linha 1, coluna 13: Premature end of document.",
         {"antes 0 0 0 0", false, false, "", ""}},
    };
    // The name is set to "antes" before each load, so a failure that changes nothing can be told
    // apart from one that rewrote the header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        folder.Write(QStringLiteral("t.eqp"), c.text);
        Equipamento e;
        e.name = QStringLiteral("antes");
        const bool ok = e.LoadTemplate(QStringLiteral("t.eqp"), c.applyDefaults);
        // Success and an empty message must go together in every case.
        EXPECT_EQ(ok, c.message.isEmpty());
        // The message is compared exactly, including the Portuguese text and the reported line or
        // column.
        EXPECT_EQ(e.GetLoadError(), c.message);
        EXPECT_EQ(stateOf(e), c.state);
        // The block is compared whenever one exists, so defaults written before a fault are
        // checked too.
        if (e.GetBlock()) {
            EXPECT_EQ(e.DataToHex(), c.hex);
        }
    }
}

// Constructs longer than the pieces a template is read in, wherever they stand, read as they would
// in one piece; the variables after them too.
TEST(LoadTemplate, ConstructsLongerThanAPieceAnywhere) {
    // 300 × 1024 = 307200 characters, longer than one read piece, so each construct spans piece
    // boundaries.
    const QString filler(300 * 1024, u'z');
    // A CDATA section that is ignored inside an unknown element or a variable, though among
    // variables it would fail.
    const QString cdata = "<![CDATA[" + filler + "]]>";
    const QString vars = u8(QStringLiteral("a"), 0, QStringLiteral("7")) + u8(QStringLiteral("b"), 1);
    const QString after = lists(list(1));
    // The same checks run for one long comment and for one long processing instruction.
    for (const QString& construct : {"<!--" + filler + "-->", "<?editor " + filler + "?>"}) {
        // The construct is inserted at a fixed position in the template text, outside the elements
        // the loader reads.
        const QString before = templateText(groups(group("G", vars)) + after).insert(39, construct);
        // Inside an unknown element, the construct and the CDATA are ignored along with the
        // element.
        const QString inside =
            templateText(groups(group("G", vars)) + "<outro>" + construct + cdata + "</outro>" + after);
        // The first variable gets an explicit end tag with the construct and CDATA as children,
        // which are ignored like any children of a variable.
        const QString inAVariable = templateText(
            groups(group(
                "G", u8("a", 0, "7").replace("/>", ">" + construct + cdata + "</variavel>") + u8("b", 1))) +
            after);
        // Each placement must load to the same snapshot and block as a template without the long
        // construct.
        for (const QString& text : {before, inside, inAVariable}) {
            TempProgramFolder folder;
            folder.Write(QStringLiteral("t.eqp"), text);
            Equipamento e;
            ASSERT_TRUE(e.LoadTemplate(QStringLiteral("t.eqp"), true)) << e.GetLoadError().toStdString();
            EXPECT_EQ(stateOf(e), (State{kHeader, true, false, "1", "G:2"}));
            // a's default 7 and b's default 1 fill the first two bytes, and the other fourteen
            // stay zero.
            EXPECT_EQ(e.DataToHex(), "07010000000000000000000000000000");
        }
    }
    {
        // The 300 K-character info attribute goes to the overload that takes the template bytes
        // directly, so no folder is needed.
        const QString longValue = QString(vars).replace(R"(info="")", "info=\"" + filler + "\"");
        Equipamento e;
        ASSERT_TRUE(e.LoadTemplate(QStringLiteral("t.eqp"),
                                   templateText(groups(group("G", longValue))).toUtf8(), true))
            << e.GetLoadError().toStdString();
        // The long attribute value is kept whole, without being cut at a piece boundary.
        EXPECT_EQ(e.GetGroup(0).vars[1]->GetInfo(), filler);
    }
    // Among the variables one is a node, and fails where it ends.
    TempProgramFolder folder;
    // A long CDATA as a direct child of the group, between two copies of the variables.
    folder.Write(QStringLiteral("t.eqp"),
                 templateText(groups(group("G", vars + "\n" + cdata + "\n" + vars))));
    Equipamento e;
    EXPECT_FALSE(e.LoadTemplate(QStringLiteral("t.eqp"), true));
    // The reported line is 5, where the CDATA ends.
    EXPECT_EQ(e.GetLoadError(), QStringLiteral("Atributo 'tipo' não encontrado (linha 5)"));
    // The two variables before the CDATA stay, and the ones after it are never read.
    EXPECT_EQ(stateOf(e), (State{kHeader, true, false, "", "G:2"}));
}

// The largest template loads whole, the stop is asked at least once a piece all through it, and a
// stop ends the load at that question, leaving nothing.
TEST(LoadTemplate, MaximalTemplateAndItsStop) {
    // The maximal template must still fit within the size limit the loader accepts.
    const QByteArray bytes = bench_support::makeMaximalTemplate(9);
    ASSERT_LE(bytes.size(), template_file::kMaxSize);
    int asks = 0;
    {
        Equipamento e;
        // The comma expression counts each call to the stop callback and then returns false, so
        // the load runs to the end.
        ASSERT_TRUE(e.LoadTemplate(QStringLiteral("max.eqp"), bytes, true, [&] { return ++asks, false; }))
            << e.GetLoadError().toStdString();
        // 285 groups are built, and the last one holds 100 variables.
        EXPECT_EQ(e.GetGroupCount(), 285u);
        EXPECT_EQ(e.GetGroup(284).vars.size(), 100u);
    }
    // Since pieces are at most 64 KiB, a template of n bytes gets at least n / 65536 calls; for
    // example, 1 MiB gets at least 16.
    EXPECT_GE(asks, bytes.size() / (64 * 1024));
    // The load is stopped at the first call and again halfway through the calls, well into the
    // file.
    for (const int stopAt : {1, asks / 2}) {
        SCOPED_TRACE(stopAt);
        Equipamento e;
        e.name = QStringLiteral("antes");
        int n = 0;
        // The callback returns true on its stopAt-th call, and the load must end there.
        EXPECT_FALSE(e.LoadTemplate(QStringLiteral("max.eqp"), bytes, true, [&] { return ++n >= stopAt; }));
        // n equals stopAt, so the callback is not called again after it asks for a stop.
        EXPECT_EQ(n, stopAt);
        // A stop reports kStopped instead of a parse or attribute message.
        EXPECT_EQ(e.GetLoadError(), template_file::kStopped);
        // A stopped load leaves the equipment as it was: name "antes", no block and no groups,
        // even when the stop comes halfway through.
        EXPECT_EQ(stateOf(e), (State{"antes 0 0 0 0", false, false, "", ""}));
    }
}
