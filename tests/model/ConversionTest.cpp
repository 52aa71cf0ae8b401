/*
 * Writes two versions of an equipment template into a temporary program folder, loads an
 * Equipamento from each, and checks what ConvertFrom carries from the old one into the new one.
 * The helpers build one XML element per variable kind and join them into groups. find and set
 * reach a variable by its exact group and description text. Each row of the first test edits a
 * fresh old equipment, converts it, and compares every listed variable against kDefaults,
 * overridden by the row's changed entries.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "TemplateTestSupport.h"
#include "VariableTestSupport.h"
#include "model/Equipamento.h"
#include "model/VarProgHoraria.h"

using test_support::templateText;
using test_support::TempProgramFolder;

namespace {

// QString::arg fills the lowest-numbered placeholder left, so the calls fill %1 to %4 in order:
// description, default, offset and maximum. The old Setpoint keeps the maximum of 200; the new one
// lowers it to 50.
QString u8(const QString& descricao, int offset, int def, int max = 200) {
    return QStringLiteral(
               R"(<v tipo="unsigned" descricao="%1" default="%2" unidade="" info="" storage_size="1" min="0" max="%4" decimais="0" offset="%3"/>)")
        .arg(descricao)
        .arg(def)
        .arg(offset)
        .arg(max);
}

QString text(const QString& descricao, int offset, const QString& def) {
    return QStringLiteral(
               R"(<v tipo="string" descricao="%1" default="%2" unidade="" info="" max_size="4" fixed="false" offset="%3"/>)")
        .arg(descricao, def)
        .arg(offset);
}

// %3 becomes either the byte_order="LSB" attribute or nothing, so with lsb false the element has
// no byte_order attribute at all.
QString ip(const QString& descricao, int offset, const QString& def, bool lsb) {
    return QStringLiteral(
               R"(<v tipo="ip" descricao="%1" default="%2" unidade="" info="" zero="false" %3 offset="%4"/>)")
        .arg(descricao, def, lsb ? QStringLiteral(R"(byte_order="LSB")") : QString())
        .arg(offset);
}

// Defaults use a comma as the decimal separator. With decimais=2 they read back padded, so "2"
// gives "2,00" in kDefaults.
QString real(const QString& descricao, int offset, const QString& def, bool lsb) {
    return QStringLiteral(
               R"(<v tipo="float" descricao="%1" default="%2" unidade="" info="" min="0" max="100" decimais="2" %3 offset="%4"/>)")
        .arg(descricao, def, lsb ? QStringLiteral(R"(byte_order="LSB")") : QString())
        .arg(offset);
}

QString schedule(int offset) {
    return QStringLiteral(
               R"(<v tipo="proghoraria" descricao="Agenda" default="" unidade="" info="" num_periodos="2" offset="%1"/>)")
        .arg(offset);
}

QString separator(int offset, const QString& def) {
    return QStringLiteral(
               R"(<v tipo="separador" descricao="Cabeçalho" default="%1" unidade="" info="" offset="%2"/>)")
        .arg(def)
        .arg(offset);
}

QString group(const QString& descricao, const QString& vars) {
    return QStringLiteral(R"(<grupo descricao="%1">%2</grupo>)").arg(descricao, vars);
}

// Version 1, as the project holds it.
QString oldTemplate() {
    // Holds two variables described "Dup", at offsets 36 and 37, and two groups both described
    // "Rede". This lets the rows show which of two equal names conversion reads.
    return templateText(
        "<grupos>" +
            group("Geral", u8("Limite", 0, 5) + u8("Setpoint", 1, 10) + text("Nome", 2, "abc") +
                               ip("IP", 8, "192.168.0.1", true) + ip("Gateway", 12, "192.168.0.254", false) +
                               real("Ganho", 16, "1,5", true) + schedule(20) + u8("Dup", 36, 1) +
                               u8("Dup", 37, 2) + separator(40, "")) +
            group("Rede", u8("Porta", 38, 1)) + group("Rede", u8("Timeout", 39, 3)) + "</grupos>",
        R"(nome_equip="M" id_equip="7" firmware="1" v_dados="1" tam_bloco="48")");
}

// Version 2: other offsets and byte orders, some new defaults and limits, look-alike descriptions.
QString newTemplate() {
    // Moves every variable to another offset and swaps the byte order of both addresses. It also
    // adds "NOME", "Nome " and an "Outro" group with its own Setpoint, none of which exactly
    // matches an old description.
    return templateText(
        R"(<var default="0" storage_size="2" offset="62"/><grupos>)" +
            group("Geral", u8("Limite", 40, 7) + u8("Setpoint", 41, 20, 50) + text("Nome", 0, "xyz") +
                               text("NOME", 4, "up") + text("Nome ", 8, "sp") +
                               ip("IP", 12, "10.0.0.1", false) + ip("Gateway", 16, "10.0.0.254", true) +
                               real("Ganho", 20, "2", false) + schedule(24) + u8("Dup", 42, 9) +
                               separator(46, "IDENT")) +
            group("Rede", u8("Porta", 43, 1) + u8("Timeout", 44, 4)) +
            group("Outro", u8("Setpoint", 45, 33)) + "</grupos>",
        R"(nome_equip="M2" id_equip="7" firmware="2" v_dados="2" tam_bloco="64")");
}

using Values = std::vector<std::tuple<QString, QString, QString>>;  // group, variable, text

// Walks the groups in order. It returns the first exact match inside the first group of that name
// that has one. A later group with the same name is still searched, which is how the old "Timeout"
// is found in the second "Rede" group.
Var::Variavel* find(const Equipamento& e, const QString& g, const QString& v) {
    for (std::uint32_t i = 0; i < e.GetGroupCount(); ++i) {
        if (e.GetGroup(i).descricao != g) continue;
        for (Var::Variavel* var : e.GetGroup(i).vars) {
            if (var->GetDescricao() == v) return var;
        }
    }
    return nullptr;
}

// Dereferences find's result without a check, so a misspelled name crashes the test instead of
// failing it.
void set(Equipamento& e, const QString& g, const QString& v, const QString& value) {
    find(e, g, v)->SetValue(value);
}

QString dotted(const QString& number) {
    const std::uint32_t a = number.toUInt();
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg(a >> 16 & 0xFF).arg(a >> 8 & 0xFF).arg(a & 0xFF);
}

// The new template's values when nothing is carried.
const Values kDefaults = {
    {"Geral", "Limite", "7"},
    {"Geral", "Setpoint", "20"},
    {"Geral", "Nome", "xyz"},
    {"Geral", "NOME", "up"},
    {"Geral", "Nome ", "sp"},
    {"Geral", "IP", "10.0.0.1"},
    {"Geral", "Gateway", "10.0.0.254"},
    {"Geral", "Ganho", "2,00"},
    {"Geral", "Dup", "9"},
    {"Rede", "Porta", "1"},
    {"Rede", "Timeout", "4"},
    {"Outro", "Setpoint", "33"},
};

// name labels failures through SCOPED_TRACE. edit runs on the old equipment before conversion. ok
// is the result ConvertFrom is expected to return.
struct ConvertCase {
    const char* name;
    std::function<void(Equipamento&)> edit;
    bool ok;
    Values changed;  // values that differ from kDefaults
};

}  // namespace

TEST(ConvertFrom, CarriesOnlyEditedValuesMatchedByDescription) {
    // The rows show that only values edited away from their default are carried, matched by exact
    // text. In the last row, 150 exceeds the new Setpoint maximum of 50. Limite, which comes
    // earlier in the template, is already carried; Porta, which comes after it, is not.
    const ConvertCase cases[] = {
        {"nothing edited", [](Equipamento&) {}, true, {}},
        {"edited values, also in the second group of a name",
         [](Equipamento& o) {
             set(o, "Geral", "Limite", "8");
             set(o, "Geral", "Setpoint", "30");
             set(o, "Rede", "Porta", "9");
             set(o, "Rede", "Timeout", "11");
         },
         true,
         {{"Geral", "Limite", "8"},
          {"Geral", "Setpoint", "30"},
          {"Rede", "Porta", "9"},
          {"Rede", "Timeout", "11"}}},
        {"values from a device read or a project are not carried",
         [](Equipamento& o) { o.DataFromHex(QStringLiteral("0809")); },
         true,
         {}},
        {"a value set back to its default is not carried",
         [](Equipamento& o) {
             set(o, "Geral", "Setpoint", "30");
             set(o, "Geral", "Setpoint", "10");
         },
         true,
         {}},
        {"descriptions differing in letter case or a trailing blank do not match",
         [](Equipamento& o) { set(o, "Geral", "Nome", "hey"); },
         true,
         {{"Geral", "Nome", "hey"}}},
        {"of two equal descriptions the first decides, even at its default",
         [](Equipamento& o) { set(o, "Geral", "Dup", "5"); },
         true,
         {{"Geral", "Dup", "5"}}},
        {"the second of two equal descriptions is not looked at",
         [](Equipamento& o) {
             // "1" is the first Dup's old default, so this leaves it counted as not edited.
             find(o, "Geral", "Dup")->SetValue("1");
             // Index 8 of "Geral" is the second "Dup" (Limite, Setpoint, Nome, IP, Gateway, Ganho,
             // Agenda, Dup, Dup). Editing it leaves the new Dup at 9.
             o.GetGroup(0).vars[8]->SetValue("6");
         },
         true,
         {}},
        {"addresses in both byte orders",
         [](Equipamento& o) {
             set(o, "Geral", "IP", "10.20.30.40");
             set(o, "Geral", "Gateway", "172.16.254.1");
         },
         true,
         {{"Geral", "IP", "10.20.30.40"}, {"Geral", "Gateway", "172.16.254.1"}}},
        {"a real with decimals",
         [](Equipamento& o) { set(o, "Geral", "Ganho", "12,34"); },
         true,
         {{"Geral", "Ganho", "12,34"}}},
        {"schedules are never carried",
         [](Equipamento& o) {
             // The reference dynamic_cast throws std::bad_cast unless "Agenda" was loaded as a
             // VarProgHoraria. Period edits reach the block only through StorePeriods.
             auto& s = dynamic_cast<Var::VarProgHoraria&>(*find(o, "Geral", "Agenda"));
             s.GetPeriod(0)->dias = 0x7F;
             s.GetPeriod(0)->horaFim = 8;
             s.StorePeriods();
         },
         true,
         {}},
        {"a value above the new maximum stops the conversion there",
         [](Equipamento& o) {
             set(o, "Geral", "Limite", "8");
             set(o, "Geral", "Setpoint", "150");
             set(o, "Rede", "Porta", "9");
         },
         false,
         {{"Geral", "Limite", "8"}}},
    };
    // Each row gets its own folder and freshly loaded equipments, so no edit leaks into the next
    // row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        folder.Write("v1.eqp", oldTemplate());
        folder.Write("v2.eqp", newTemplate());
        Equipamento old(QStringLiteral("v1.eqp"));
        ASSERT_TRUE(old.IsTemplateLoaded()) << old.GetLoadError().toStdString();
        c.edit(old);
        Equipamento converted(QStringLiteral("v2.eqp"));
        ASSERT_TRUE(converted.IsTemplateLoaded()) << converted.GetLoadError().toStdString();

        EXPECT_EQ(converted.ConvertFrom(old), c.ok);

        // The tuple is bound by copy so that expected can be replaced by the row's changed text
        // for the same variable.
        for (auto [g, v, expected] : kDefaults) {
            for (const auto& [cg, cv, ct] : c.changed) {
                if (cg == g && cv == v) expected = ct;
            }
            QString value = test_support::valueOf(*find(converted, g, v));
            if (v == u"IP"_qs || v == u"Gateway"_qs) value = dotted(value);
            EXPECT_EQ(value, expected) << g.toStdString() << "/" << v.toStdString();
        }
        // The schedule is checked apart from kDefaults. The name and the data version come from
        // the new template's nome_equip and v_dados.
        EXPECT_TRUE(find(converted, "Geral", "Agenda")->IsDefault());
        EXPECT_EQ(converted.name, u"M2"_qs);
        EXPECT_EQ(converted.dataVersion, 2u);
    }
}

// A copy made for writing a device carries what the project holds, defaults and values read
// from a device or a project included.
TEST(ConvertFrom, EveryValueCarriesWhatTheOldOneHolds) {
    TempProgramFolder folder;
    folder.Write("v1.eqp", oldTemplate());
    folder.Write("v2.eqp", newTemplate());
    Equipamento old(QStringLiteral("v1.eqp"));
    ASSERT_TRUE(old.IsTemplateLoaded()) << old.GetLoadError().toStdString();
    // Fills the first two bytes, Limite and Setpoint, as a device read would. With the second
    // argument true, these values are carried too, and 9 fits the new maximum of 50.
    old.DataFromHex(QStringLiteral("0809"));
    set(old, "Rede", "Porta", "9");
    // What a device holds under a heading is no setting: the new heading keeps its own text.
    const std::uint8_t factory[] = {0x03, 0x0A, 0x11, 0x18};
    // Bytes 40 to 43 hold the old heading. They are overwritten here and must not reach the new
    // heading at offset 46.
    for (std::uint32_t i = 0; i < 4; ++i)
        old.GetBlock()->SetByte(40 + i, factory[i]);
    Equipamento converted(QStringLiteral("v2.eqp"));
    ASSERT_TRUE(converted.IsTemplateLoaded());

    EXPECT_TRUE(converted.ConvertFrom(old, true));
    // Six bytes are compared with "IDENT" plus its terminating zero, so the byte after the text is
    // checked too.
    const auto heading = converted.GetDataChunk(46, 6);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(heading.get()), 6), QByteArray("IDENT", 6));

    // "NOME", "Nome " and the "Outro" Setpoint keep their new defaults. Dup takes the first old
    // one's 1, Timeout comes from the second old "Rede" group, and 1,5 reads back as 1,50.
    const Values expected = {
        {"Geral", "Limite", "8"},
        {"Geral", "Setpoint", "9"},
        {"Geral", "Nome", "abc"},
        {"Geral", "NOME", "up"},
        {"Geral", "Nome ", "sp"},
        {"Geral", "IP", "192.168.0.1"},
        {"Geral", "Gateway", "192.168.0.254"},
        {"Geral", "Ganho", "1,50"},
        {"Geral", "Dup", "1"},
        {"Rede", "Porta", "9"},
        {"Rede", "Timeout", "3"},
        {"Outro", "Setpoint", "33"},
    };
    for (const auto& [g, v, text] : expected) {
        QString value = test_support::valueOf(*find(converted, g, v));
        if (v == u"IP"_qs || v == u"Gateway"_qs) value = dotted(value);
        EXPECT_EQ(value, text) << g.toStdString() << "/" << v.toStdString();
    }
}

TEST(ConvertFrom, CopiesThePlaceInTheProjectAlsoOnFailure) {
    TempProgramFolder folder;
    folder.Write("v1.eqp", oldTemplate());
    folder.Write("v2.eqp", newTemplate());
    // Runs once with a conversion that succeeds and once with one that fails. The address, its
    // text, location, modified and commOk must be copied either way.
    for (bool fail : {false, true}) {
        Equipamento old(QStringLiteral("v1.eqp"));
        old.SetAddress(12);
        old.addressText = QStringLiteral("12");
        old.location = QStringLiteral("Sala 3");
        old.modified = true;
        old.commOk = false;
        // 150 exceeds the new Setpoint maximum of 50, so ConvertFrom returns false.
        if (fail) set(old, "Geral", "Setpoint", "150");
        Equipamento converted(QStringLiteral("v2.eqp"));
        EXPECT_EQ(converted.ConvertFrom(old), !fail);
        EXPECT_EQ(converted.GetAddress(), 12);
        EXPECT_TRUE(converted.IsAddressSet());
        EXPECT_EQ(converted.addressText, u"12"_qs);
        EXPECT_EQ(converted.location, u"Sala 3"_qs);
        EXPECT_TRUE(converted.modified);
        EXPECT_FALSE(converted.commOk);
    }
    // The flag is copied as it is, not derived from the address.
    Equipamento old(QStringLiteral("v1.eqp"));
    Equipamento converted(QStringLiteral("v2.eqp"));
    converted.SetAddress(4);
    // old never had an address set, so the copy replaces the 4 with -1 and a cleared flag.
    converted.ConvertFrom(old);
    EXPECT_EQ(converted.GetAddress(), -1);
    EXPECT_FALSE(converted.IsAddressSet());
}

TEST(FindNonDefaultValue, GivesTheEditedText) {
    TempProgramFolder folder;
    folder.Write("v1.eqp", oldTemplate());
    Equipamento old(QStringLiteral("v1.eqp"));
    QString value = QStringLiteral("untouched");
    // An untouched variable, a missing description and a group name that differs only in letter
    // case all give false.
    EXPECT_FALSE(Equipamento::FindNonDefaultValue(old, "Geral", "Setpoint", value));
    EXPECT_FALSE(Equipamento::FindNonDefaultValue(old, "Geral", "Nada", value));
    EXPECT_FALSE(Equipamento::FindNonDefaultValue(old, "geral", "Setpoint", value));
    set(old, "Geral", "Setpoint", "42");
    EXPECT_TRUE(Equipamento::FindNonDefaultValue(old, "Geral", "Setpoint", value));
    EXPECT_EQ(value, u"42"_qs);
}
