/*
 * Copies the example .eqp templates from the build's example folder into a temporary program
 * folder, then loads them through the global template catalogue singleton. The fixture destroys
 * that singleton before and after each test, and copies the files in SetUp before any test calls
 * Instance(). One test checks that each catalogue entry loads with the id, data version and name
 * the catalogue lists, and that its default texts write back without changing the block. The
 * others check the all-types example in data versions 1 and 2, and the conversion of changed
 * values from version 1 to version 2.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <set>

#include "TemplateTestSupport.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/ObjetoDados.h"
#include "model/VarSenha.h"
#include "model/Variavel.h"

// The example templates that the build puts into the program folder, loaded as the program loads
// them, so that they stay valid as the model changes.
namespace {

// The equipment id under which the all-types example is listed in both data versions; the tests
// look it up with Find(kExampleId, 1) and Find(kExampleId, 2).
constexpr std::uint32_t kExampleId = 65537;

// Snapshot of the whole data block, read one byte at a time through GetByte, so that two snapshots
// can be compared with ==.
QByteArray blockBytes(const Equipamento& e) {
    QByteArray bytes;
    for (std::uint32_t i = 0; i < e.GetBlock()->Size(); ++i)
        bytes.append(static_cast<char>(e.GetBlock()->GetByte(i)));
    return bytes;
}

// The first group whose descricao matches is searched for the first variable with that
// description. A missing group or name gives nullptr, which the conversion test uses to show a
// variable is absent. Callers that dereference the result directly assume the name exists.
Var::Variavel* variable(const Equipamento& e, const QString& group, const QString& name) {
    for (std::uint32_t g = 0; g < e.GetGroupCount(); ++g) {
        if (e.GetGroup(g).descricao != group) continue;
        for (Var::Variavel* v : e.GetGroup(g).vars)
            if (v->GetDescricao() == name) return v;
    }
    return nullptr;
}

class ExampleTemplates : public ::testing::Test {
protected:
    // Any catalogue left by an earlier test is dropped before this test's files are copied in. At
    // least two files are required because the version 1 and version 2 examples are both used, and
    // a failed ASSERT here stops the test before its body runs.
    void SetUp() override {
        ListaTemplatesGlobal::DestroyInstance();
        const QDir source(QStringLiteral(RURI_EXAMPLE_TEMPLATE_DIR));
        files = source.entryList({QStringLiteral("*.eqp")}, QDir::Files);
        ASSERT_GE(files.size(), 2);
        for (const QString& name : files)
            ASSERT_TRUE(QFile::copy(source.filePath(name), folder.Templates() + u'/' + name));
    }
    // The catalogue is destroyed again so that it does not outlive the temporary folder its
    // entries point into.
    void TearDown() override { ListaTemplatesGlobal::DestroyInstance(); }

    test_support::TempProgramFolder folder;
    QStringList files;
};

}  // namespace

TEST_F(ExampleTemplates, EveryFileLoadsAndItsValuesReadBack) {
    ListaTemplatesGlobal* catalogue = nullptr;
    // A throw while the catalogue is built fails the test here instead of escaping from it.
    ASSERT_NO_THROW(catalogue = ListaTemplatesGlobal::Instance());
    // One entry per copied file, so no example was skipped by the catalogue.
    ASSERT_EQ(catalogue->Count(), static_cast<std::uint32_t>(files.size()));

    for (std::uint32_t i = 0; i < catalogue->Count(); ++i) {
        const auto entry = catalogue->Get(i);
        SCOPED_TRACE(entry.fileName.toStdString());
        Equipamento e(entry.fileName);
        // On failure the load error text is streamed into the assertion message.
        ASSERT_TRUE(e.IsTemplateLoaded()) << e.GetLoadError().toStdString();
        EXPECT_EQ(e.equipId, entry.id_equip);
        EXPECT_EQ(e.dataVersion, entry.v_dados);
        EXPECT_EQ(e.name, entry.nome_equip);
        EXPECT_GT(e.GetGroupCount(), 0u);
        // UpdateCrc below needs a CRC variable, so its presence is asserted first.
        ASSERT_NE(e.GetCrcVar(), nullptr);
        EXPECT_NO_THROW(e.UpdateCrc());

        // Every default text reads back and is accepted again without changing the block.
        const QByteArray before = blockBytes(e);
        for (std::uint32_t g = 0; g < e.GetGroupCount(); ++g) {
            for (Var::Variavel* v : e.GetGroup(g).vars) {
                QString text;
                EXPECT_TRUE(v->GetValue(text)) << v->GetDescricao().toStdString();
                EXPECT_NO_THROW(v->SetValue(text))
                    << v->GetDescricao().toStdString() << " " << text.toStdString();
                EXPECT_TRUE(v->IsDefault()) << v->GetDescricao().toStdString();
            }
        }
        EXPECT_EQ(blockBytes(e), before);

        Equipamento withoutDefaults;
        // The same file must also load through LoadTemplate with its second argument false, into a
        // default-constructed Equipamento.
        EXPECT_TRUE(withoutDefaults.LoadTemplate(entry.fileName, false));
    }
}

TEST_F(ExampleTemplates, AllTypesTemplateInTwoDataVersions) {
    const ListaTemplatesGlobal* catalogue = ListaTemplatesGlobal::Instance();
    const auto v1 = catalogue->Find(kExampleId, 1);
    const auto v2 = catalogue->Find(kExampleId, 2);
    ASSERT_TRUE(v1 && v2);
    EXPECT_NE(v1->fileName, v2->fileName);

    for (const auto& file : {v1->fileName, v2->fileName}) {
        Equipamento e(file);
        ASSERT_TRUE(e.IsTemplateLoaded()) << e.GetLoadError().toStdString();
        // Type codes seen across all groups of one file.
        std::set<int> codes;
        bool password = false;
        for (std::uint32_t g = 0; g < e.GetGroupCount(); ++g) {
            for (Var::Variavel* v : e.GetGroup(g).vars) {
                codes.insert(v->GetTypeCode());
                // VarSenha reports type code 0, the same code as VarUnsigned, so the password
                // variable is found by its dynamic type instead of its code.
                password = password || dynamic_cast<Var::VarSenha*>(v) != nullptr;
            }
        }
        // Each file must cover exactly the twelve codes 0 through 11.
        EXPECT_EQ(codes, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << file.toStdString();
        EXPECT_TRUE(password);
        EXPECT_GE(e.GetListaCount(), 1u);
        EXPECT_GE(e.GetGroupCount(), 2u);
    }
}

// A device that answers data version 2 has the project's version 1 equipment converted: the values
// the user changed follow their variables to their new places.
TEST_F(ExampleTemplates, VersionOneConvertsToVersionTwo) {
    const ListaTemplatesGlobal* catalogue = ListaTemplatesGlobal::Instance();
    // Find is dereferenced without a check; the previous test asserts that both versions exist.
    Equipamento old(catalogue->Find(kExampleId, 1)->fileName);
    ASSERT_TRUE(old.IsTemplateLoaded());
    const QString ident = QStringLiteral("Identificação");
    const QString oper = QStringLiteral("Operação");
    // These calls dereference variable() directly, so the names must exist in the version 1 file.
    variable(old, ident, QStringLiteral("Senha de acesso"))->SetValue(QStringLiteral("4321"));
    variable(old, oper, QStringLiteral("Modo de operação"))->SetValue(QStringLiteral("2"));
    old.SetAddress(5);

    Equipamento converted(catalogue->Find(kExampleId, 2)->fileName);
    ASSERT_TRUE(converted.IsTemplateLoaded());
    // The version 2 equipment takes over the values and the address from the loaded version 1
    // object.
    ASSERT_TRUE(converted.ConvertFrom(old));
    EXPECT_EQ(converted.GetAddress(), 5);

    Var::Variavel* password = variable(converted, ident, QStringLiteral("Senha de acesso"));
    ASSERT_NE(password, nullptr);
    QString text;
    ASSERT_TRUE(password->GetValue(text));
    EXPECT_EQ(text, u"4321");
    ASSERT_TRUE(variable(converted, oper, QStringLiteral("Modo de operação"))->GetValue(text));
    EXPECT_EQ(text, u"2");
    // The new variable keeps its default where the password was.
    Var::Variavel* added = variable(converted, oper, QStringLiteral("Histerese"));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->IsDefault());
    // Histerese exists only in version 2, so it has no old value to take and must stay at its
    // default.
    EXPECT_EQ(variable(old, oper, QStringLiteral("Histerese")), nullptr);
}
