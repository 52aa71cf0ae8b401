/*
 * Gives the network-command tests one fixture and a set of builder and dialog-step helpers.
 * NetworkFixture clears the global template list and writes two templates of id 7, versions 1 and
 * 2, into a temporary program folder. It also writes the release file and copies the complete fake
 * module there. The main window is built only when a test calls makeForm, so a test can add files
 * first. Tests then add networks and equipment through the window's model, register simulated
 * devices with the fake control singleton, and drive the window by named actions, buttons and
 * scripted dialog steps. File choices are recorded and answered from fileAnswer.
 */
#pragma once

// What the tests of the network commands share: a program folder with two versions of one small
// template and the fake plug-in, a main window over it, and helpers that build networks,
// equipment and devices.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/TMainForm.h"
#include "app/tree/RedesModel.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/HandOver.h"
#include "tests/app/AppFixture.h"
#include "tests/app/WidgetTestSupport.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"

// Lets gtest print QString values as readable text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace network_test {

using Bytes = std::vector<std::uint8_t>;
using Step = ModalScript::Step;

// The equipment id written into every template and given to every device from addDevice, so
// templates and devices match.
constexpr std::uint32_t kId = 7;
// The block size of both templates and of each simulated device's block.
constexpr std::uint32_t kSize = 16;

// A template of kSize octets: the CRC field at 0 and one setting at 2.
inline QByteArray templateText(std::uint32_t version, std::uint32_t id = kId) {
    // %1 fills both the model name and v_dados, so version 2 gives "Modelo 2" with data version 2;
    // %2 is the id and %3 the block size, 16.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               R"(<equipamento nome_equip="Modelo %1" id_equip="%2" firmware="1" v_dados="%1" tam_bloco="%3">)"
               R"(<var default="0" storage_size="2" offset="0"/><grupos><grupo descricao="Geral">)"
               R"(<v tipo="unsigned" descricao="Ajuste" default="5" unidade="" info="" storage_size="1" )"
               R"(min="0" max="200" decimais="0" offset="2"/></grupo></grupos></equipamento>)"
               "\n")
        .arg(version)
        .arg(id)
        .arg(kSize)
        .toUtf8();
}

inline Bytes blockOf(const Equipamento& e) {
    // Copies the whole block, from offset 0 for GetBlockSize octets, into a vector that assertions
    // can compare.
    const auto chunk = e.GetDataChunk(0, e.GetBlockSize());
    return Bytes(chunk.get(), chunk.get() + e.GetBlockSize());
}

inline Bytes pattern(std::size_t size, int seed) {
    // Repeatable bytes that differ by seed; the cast wraps modulo 256, so with seed 0 octet 9 is
    // 279 − 256 = 23.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return b;
}

inline void click(QWidget* dialog, const char* name) {
    // Does nothing when no button of that name exists, so a missing button shows up in later
    // checks rather than as a crash.
    if (auto* b = child<QPushButton>(dialog, name)) b->click();
}

// The fake's address dialog: check the address it starts from, type one, then save or cancel.
inline Step address(int typed, bool save = true, std::optional<int> shown = {}) {
    // Captures by value because the step runs later, once the dialog opens; the starting address
    // is checked only when shown is given.
    return [=](QWidget* d) {
        auto* edit = child<QSpinBox>(d, "edtEndereco");
        if (shown) {
            EXPECT_EQ(edit->value(), *shown);
        }
        edit->setValue(typed);
        click(d, save ? "btnSalvar" : "btnCancelar");
    };
}

inline Step chooseTemplate(const QString& fileName) {
    return [=](QWidget* d) {
        // With duplicate file names the last match stays selected; with no match the selection is
        // left as the dialog had it before OK.
        auto* list = child<QTreeWidget>(d, "lboxEquips");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(2) == fileName) list->setCurrentItem(list->topLevelItem(i));
        click(d, "btOk");
    };
}

// The operations dialog: OK once the run has ended.
inline Step runEnds() {
    return [](QWidget* d) {
        auto* ok = child<QPushButton>(d, "btOk");
        // Serves events until OK is enabled, which marks the end of the run; the click then closes
        // the dialog.
        platform::waitServing([ok] { return ok->isEnabled(); });
        ok->click();
    };
}

// Puts the Sarpen plug-in into the program folder, with COM1 on the simulator's pty. Before the
// main window is made: it loads the plug-ins.
inline void installSarpen(AppFixture& app, const std::string& slavePath) {
    // Copied under the same name that addSarpenRede puts in the network's dll field.
    EXPECT_TRUE(QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"),
                            app.path(QStringLiteral("Interfaces/Sarpen.bpl"))));
    // COM1 is mapped to the simulator's slave path.
    app.writeFile(QStringLiteral("Interfaces/serialports.ini"),
                  QByteArray("[ports]\nCOM1=") + QByteArray::fromStdString(slavePath) + "\n");
}

// A network of the Sarpen plug-in on COM1 at that speed, no parity, one stop bit.
inline Rede& addSarpenRede(TMainForm& form, int baud, int timeoutMs) {
    auto owned = std::make_unique<Rede>();
    owned->dll = QStringLiteral("Sarpen.bpl");
    owned->desc = QStringLiteral("Modbus RTU");
    owned->nome = QStringLiteral("Linha serial");
    owned->iface = form.CreateNetworkInterface(owned->dll);
    Bytes settings;
    // Five fields of four octets each, least significant first; for example, baud 9600 (0x2580) is
    // written as 80 25 00 00.
    for (std::int32_t field : {1, baud, 0, 1, timeoutMs})
        for (int i = 0; i < 4; ++i)
            settings.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(field) >> (8 * i)));
    owned->configs = std::make_unique<InterfaceConfigs>(settings);
    // The settings reach the interface before the window takes the network; the returned reference
    // is to the network the window now holds.
    EXPECT_TRUE(owned->iface->SetConfigs(owned->configs.get()));
    return form.AddRede(std::move(owned));
}

class NetworkFixture : public ::testing::Test {
public:
    void SetUp() override {
        // Cleared first so templates loaded by an earlier test do not stay in the global list.
        ListaTemplatesGlobal::DestroyInstance();
        ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
        writeTemplate(QStringLiteral("m1.eqp"), templateText(1));
        writeTemplate(QStringLiteral("m2.eqp"), templateText(2));
        app.writeRelease("1.13\n");
        // The complete fake module is copied into the program folder, and addRede uses it as its
        // dll.
        app.copyModule(fake::kComplete);
    }
    void TearDown() override {
        // The window goes first, then the global template list, so neither survives into the next
        // test.
        form.reset();
        ListaTemplatesGlobal::DestroyInstance();
    }

    void writeTemplate(const QString& name, const QByteArray& text) {
        app.writeFile(QStringLiteral("Equipamentos/") + name, text);
    }

    TMainForm& makeForm() {
        MainFormSetup setup = app.setup();
        setup.updaterFactory = {};
        // Stands in for the file dialog: each request's object name is recorded in order, and
        // fileAnswer is returned, which is empty unless a test sets it.
        setup.chooseFile = [this](QWidget*, const FileDialogRequest& request) {
            fileDialogs.push_back(request.objectName);
            return fileAnswer;
        };
        form = std::make_unique<TMainForm>(std::move(setup));
        return *form;
    }

    // Uses form, so makeForm must come first.
    Rede& addRede(const QString& nome = QStringLiteral("Linha 1")) {
        auto rede = std::make_unique<Rede>();
        rede->dll = QString::fromLatin1(fake::kComplete);
        rede->desc = QStringLiteral("Simulação");
        rede->nome = nome;
        rede->iface = form->CreateNetworkInterface(rede->dll);
        // The window fills in the plug-in's default settings for the new network.
        form->ApplyDefaultConfigs(*rede);
        return form->AddRede(std::move(rede));
    }

    Equipamento* addEquip(Rede& rede, int address, const QString& file = QStringLiteral("m1.eqp")) {
        auto e = std::make_unique<Equipamento>(file);
        // A failed template load prints its error; the equipment is still added.
        EXPECT_TRUE(e->IsTemplateLoaded()) << e->GetLoadError().toStdString();
        e->SetAddress(address);
        // Address -1 leaves addressText empty, as for an equipment without an address.
        if (address != -1) e->addressText = QString::number(address);
        Equipamento* raw = e.get();
        // The model now owns the equipment; the raw pointer stays valid while the window does.
        form->Model()->AppendEquip(rede, std::move(e));
        return raw;
    }

    void addDevice(int address, std::uint32_t version = 1) {
        fake::Device d;
        d.info.equipId = kId;
        // A device given version 2 answers like m2.eqp; its block starts as kSize zero octets.
        d.info.dataVersion = static_cast<std::uint16_t>(version);
        d.block = Bytes(kSize, 0);
        control.setDevice(address, std::move(d));
    }

    QModelIndex node(int rede, int equip = -1) const {
        const QModelIndex r = form->Model()->index(rede, 0);
        // With equip below zero, the network's top-level row; otherwise that equipment row under
        // it.
        return equip < 0 ? r : form->Model()->index(equip, 0, r);
    }
    void focus(const QModelIndex& index) { form->Tree()->setCurrentIndex(index); }
    void trigger(const char* name) { child<QAction>(form.get(), name)->trigger(); }
    void press(const char* name) { child<QPushButton>(form.get(), name)->click(); }

    std::vector<QString> texts(RecordingSink::Message::Kind kind) const {
        std::vector<QString> out;
        for (const auto& m : app.sink.messages)
            if (m.kind == kind) out.push_back(m.text);
        return out;
    }
    std::vector<QString> errors() const { return texts(RecordingSink::Message::Error); }

    std::vector<int> addressesOf(fake::Op op) const {
        std::vector<int> out;
        for (const auto& c : control.calls())
            if (c.op == op && (out.empty() || out.back() != c.address)) out.push_back(c.address);
        return out;
    }

    AppFixture app;
    // A process-wide singleton, so devices and calls recorded by one test stay visible to the next
    // unless cleared elsewhere.
    fake::Control& control = fake::Control::instance();
    std::unique_ptr<TMainForm> form;
    std::vector<QString> fileDialogs;
    QString fileAnswer;
};

}  // namespace network_test
