#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <thread>
#include <vector>

#include "TemplateTestSupport.h"
#include "VariableTestSupport.h"
#include "model/Equipamento.h"
#include "model/TemplateCache.h"
#include "model/VarLista.h"

using test_support::TempProgramFolder;

namespace {

const QString kFile = QStringLiteral("ExemploTodosOsTipos_v1.eqp");

QByteArray exampleTemplate() {
    QFile f(QStringLiteral(RURI_EXAMPLE_TEMPLATE_DIR "/ExemploTodosOsTipos_v1.eqp"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no example template");
    return f.readAll();
}

// Everything an equipment's template gives it, in one comparable text: identity, block, lists,
// and each variable with its value.
QString describe(const Equipamento& e) {
    QStringList out;
    out << QStringLiteral("%1 %2 %3 %4").arg(e.name).arg(e.equipId).arg(e.dataVersion).arg(e.GetBlockSize());
    out << e.DataToHex();
    out << QStringLiteral("crc %1").arg(e.GetCrcVar() ? e.GetCrcVar()->GetOffset() : -1);
    for (std::uint32_t i = 0; i < e.GetListaCount(); ++i) {
        const auto* l = e.GetLista(i);
        QStringList items;
        for (std::uint32_t k = 0; k < l->Count(); ++k)
            items << QStringLiteral("%1=%2").arg(l->Get(k)->valor).arg(l->Get(k)->descricao);
        out << QStringLiteral("lista %1: %2").arg(l->GetId()).arg(items.join(u','));
    }
    for (std::uint32_t g = 0; g < e.GetGroupCount(); ++g) {
        out << QStringLiteral("grupo ") + e.GetGroup(g).descricao;
        for (Var::Variavel* v : e.GetGroup(g).vars) {
            out << QStringLiteral("  %1 %2 @%3 = %4 %5")
                       .arg(v->GetTypeCode())
                       .arg(v->GetDescricao())
                       .arg(v->GetOffset())
                       .arg(test_support::valueOf(*v))
                       .arg(v->IsDefault() ? "default" : "");
        }
    }
    return out.join(u'\n');
}

// Every variable of e points into e's own block and lists.
void expectOwnParts(const Equipamento& e) {
    int listVariables = 0;
    for (std::uint32_t g = 0; g < e.GetGroupCount(); ++g) {
        for (Var::Variavel* v : e.GetGroup(g).vars) {
            if (v->GetTypeCode() != Var::kLista) continue;
            const auto* lista = static_cast<Var::VarLista*>(v)->GetLista();
            ASSERT_NE(lista, nullptr);
            EXPECT_EQ(lista, e.FindLista(lista->GetId())) << v->GetDescricao().toStdString();
            ++listVariables;
        }
    }
    EXPECT_GT(listVariables, 0);
}

class TemplateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        template_cache::Clear();
        folder.WriteBytes(kFile, exampleTemplate());
    }
    void TearDown() override { template_cache::Clear(); }

    TempProgramFolder folder;
};

}  // namespace

TEST_F(TemplateCacheTest, SameFileIsParsedOnceAndEachEquipmentGetsItsOwnCopy) {
    for (const bool defaults : {true, false}) {
        SCOPED_TRACE(defaults ? "defaults applied" : "without defaults");
        template_cache::Clear();
        const auto parsesBefore = template_cache::ParseCount();
        Equipamento fresh;
        ASSERT_TRUE(fresh.LoadTemplate(kFile, defaults)) << fresh.GetLoadError().toStdString();
        Equipamento shared;
        ASSERT_TRUE(shared.LoadTemplate(kFile, defaults));
        EXPECT_TRUE(shared.IsTemplateLoaded());
        EXPECT_EQ(template_cache::ParseCount() - parsesBefore, 1u);
        EXPECT_EQ(describe(shared), describe(fresh));
        expectOwnParts(shared);

        // A value set in one equipment reaches neither the other nor a later load.
        Var::Variavel* first = shared.GetGroup(0).vars.front();
        const QString before = describe(fresh);
        first->SetValue(first->GetDefault() == u"1"_qs ? u"2"_qs : u"1"_qs);
        EXPECT_NE(describe(shared), before);
        EXPECT_EQ(describe(fresh), before);
        Equipamento later;
        ASSERT_TRUE(later.LoadTemplate(kFile, defaults));
        EXPECT_EQ(describe(later), before);
        EXPECT_EQ(template_cache::ParseCount() - parsesBefore, 1u);
    }
}

TEST_F(TemplateCacheTest, ChangedFileIsReadAgain) {
    Equipamento a;
    ASSERT_TRUE(a.LoadTemplate(kFile, true));
    const auto parses = template_cache::ParseCount();

    // The same size, so only the file's times and identity tell the versions apart.
    QByteArray changed = exampleTemplate();
    const auto at = changed.indexOf("Controlador de exemplo");
    ASSERT_GE(at, 0);
    changed[at] = 'K';
    folder.WriteBytes(kFile, changed);
    Equipamento b;
    ASSERT_TRUE(b.LoadTemplate(kFile, true));
    EXPECT_EQ(template_cache::ParseCount(), parses + 1);
    EXPECT_EQ(b.name, u"Kontrolador de exemplo"_qs);

    // A file that no longer reads fails every load, as without sharing.
    folder.WriteBytes(kFile, "<equipamento");
    for (int i = 0; i < 2; ++i) {
        Equipamento c;
        EXPECT_FALSE(c.LoadTemplate(kFile, true));
        EXPECT_FALSE(c.GetLoadError().isEmpty());
    }
    folder.Remove(kFile);
    Equipamento d;
    EXPECT_FALSE(d.LoadTemplate(kFile, true));
    EXPECT_EQ(d.GetBlock(), nullptr);
}

TEST_F(TemplateCacheTest, LoadingAgainDropsWhatWasShared) {
    Equipamento warm(kFile);
    Equipamento e(kFile);
    ASSERT_TRUE(e.IsTemplateLoaded());
    folder.Write(QStringLiteral("small.eqp"), test_support::templateText(QString()));
    ASSERT_TRUE(e.LoadTemplate(QStringLiteral("small.eqp"), true));
    EXPECT_EQ(e.GetGroupCount(), 0u);
    EXPECT_EQ(e.GetListaCount(), 0u);
    EXPECT_EQ(e.GetBlockSize(), 16u);
}

// Once the pages are gone an equipment's variables are released and built again on next use:
// values come back from the block, and a variable set away from its default still says so, which a
// version conversion reads.
TEST_F(TemplateCacheTest, ReleasedVariablesComeBackAsTheBlockAndTheEditsLeftThem) {
    template_cache::Clear();
    Equipamento parsed(kFile);  // built its own variables from the file
    Equipamento shared(kFile);  // built them from the shared template
    for (Equipamento* e : {&parsed, &shared}) {
        SCOPED_TRACE(e == &parsed ? "parsed" : "shared");
        ASSERT_TRUE(e->IsTemplateLoaded());
        // Two choices of the second group: the first is edited, the second read anew.
        const auto& vars = e->GetGroup(1).vars;
        ASSERT_GE(vars.size(), 2u);
        Var::Variavel* edited = vars[0];
        edited->SetValue(edited->GetDefault() == u"1"_qs ? u"2"_qs : u"1"_qs);
        ASSERT_FALSE(edited->IsDefault());
        // A read from a device changes the block under the variables.
        std::vector<std::uint8_t> bytes(e->GetBlockSize());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = e->GetBlock()->GetByte(static_cast<std::uint32_t>(i));
        bytes[vars[1]->GetOffset()] ^= 0x01;
        e->CopyDataFromBuffer(bytes);
        const QString before = describe(*e);
        const Var::Variavel* untouched = vars[1];

        e->ReleaseVariables();
        EXPECT_EQ(describe(*e), before);
        expectOwnParts(*e);
        EXPECT_EQ(e->GetGroup(1).vars[0], edited);
        EXPECT_NE(e->GetGroup(1).vars[1], untouched);

        Equipamento converted(kFile);
        ASSERT_TRUE(converted.ConvertFrom(*e));
        EXPECT_EQ(test_support::valueOf(*converted.GetGroup(1).vars[0]), test_support::valueOf(*edited));
    }
}

// Equipment are loaded and their variables first used on several threads at once (the operations
// thread converts versions while the window builds pages).
TEST_F(TemplateCacheTest, ConcurrentLoadsAndFirstUses) {
    Equipamento reference(kFile);
    const QString expected = describe(reference);
    Equipamento sharedByAll(kFile);
    std::vector<QString> seen(6);
    std::vector<QString> seenShared(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            if (t % 2 == 0) template_cache::Clear();
            Equipamento e(kFile);
            seen[t] = describe(e);
            seenShared[t] =
                QString::number(sharedByAll.GetGroupCount()) + u' ' + sharedByAll.GetGroup(0).descricao;
        });
    }
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < seen.size(); ++t) {
        EXPECT_EQ(seen[t], expected) << t;
        EXPECT_EQ(seenShared[t], seenShared[0]) << t;
    }
    EXPECT_EQ(describe(sharedByAll), expected);
}
