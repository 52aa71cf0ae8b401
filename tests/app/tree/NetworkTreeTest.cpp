/*
 * Drives the main form's network tree from end to end. It covers the RedesModel's cells, roles,
 * flags and drag-and-drop; the popup menus and when their actions are enabled; and the network and
 * equipment commands: add, address, replicate, connect, read, write, clock and remove. It also
 * covers the project's save and open commands and the plain replication arithmetic. Most tests
 * build a form through NetworkFixture helpers (makeForm, addRede, addEquip, focus, trigger, press)
 * and hand ModalScript one step per dialog the command opens. User messages and preset answers
 * pass through app.sink, and the fake control records each plug-in call for addressesOf. File
 * faults come from FileSizeLimit and ReadOnlyPath objects that hold only while they live, so each
 * failing save sits inside their scope.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/TMainForm.h"
#include "app/tree/RedesModel.h"
#include "app/tree/Replication.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/app/AppFixture.h"
#include "tests/app/NetworkTestSupport.h"
#include "tests/app/WidgetTestSupport.h"
#include "tests/contract/fake/FakeConfig.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"
#include "tests/sim/BacnetDeviceSim.h"
#include "tests/sim/ModbusRtuSim.h"
#include "tests/support/FileSystemFaults.h"

namespace {

using namespace network_test;

// Adds nothing of its own: every helper and member used below (form, app, control, fileAnswer,
// fileDialogs) comes from NetworkFixture.
class NetworkTreeTest : public NetworkFixture {};

}  // namespace

// One network with two equipments: one at address 12 with a location and the modified flag, one
// without an address. Each visible cell's text, weight and colour is checked, then the network's
// connection image is followed through two connects.
TEST_F(NetworkTreeTest, CellsShowNamesAddressesBoldRedAndTheConnectionState) {
    makeForm();
    Rede& rede = addRede();
    Equipamento* set = addEquip(rede, 12);
    set->location = QStringLiteral("Sala 3");
    set->modified = true;
    addEquip(rede, -1);
    RedesModel& m = *form->Model();

    // One expected display per row and column: the shown text, whether the font is bold and
    // whether a foreground brush (red) is given.
    struct Cell {
        QModelIndex index;
        int column;
        QString text;
        bool bold;
        bool red;
    };
    // The modified equipment is the only bold cell, and an address of -1 is the only red cell. The
    // network's address column is empty.
    const Cell cells[] = {
        {node(0), 0, QStringLiteral("Linha 1 (Simulação)"), false, false},
        {node(0), 1, QString(), false, false},
        {node(0, 0), 0, QStringLiteral("Modelo 1"), true, false},
        {node(0, 0), 1, QStringLiteral("12"), false, false},
        {node(0, 0), 2, QStringLiteral("Sala 3"), false, false},
        {node(0, 1), 0, QStringLiteral("Modelo 1"), false, false},
        {node(0, 1), 1, QStringLiteral("Sem endereço"), false, true},
    };
    // Each row index is turned into the wanted column first, so one table covers the name, address
    // and location columns of the same node.
    for (const Cell& c : cells) {
        const QModelIndex at = c.index.siblingAtColumn(c.column);
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(m.data(at).toString(), c.text);
        EXPECT_EQ(m.data(at, Qt::FontRole).value<QFont>().bold(), c.bold);
        // Any valid ForegroundRole counts as red here, so the colour itself is compared only for
        // the cells that expect one.
        EXPECT_EQ(m.data(at, Qt::ForegroundRole).isValid(), c.red);
        if (c.red) {
            EXPECT_EQ(m.data(at, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
        }
    }
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), u"Endereço");
    // The state image: networks only, 1 while open.
    EXPECT_EQ(m.data(node(0), RedesModel::StateImageRole), 0);
    // Equipment rows give no state image at all, not a zero.
    EXPECT_FALSE(m.data(node(0, 0), RedesModel::StateImageRole).isValid());
    focus(node(0));
    // The same action toggles: the first trigger opens the interface and the second closes it, and
    // the image follows (1, then back to 0).
    trigger("miConectar");
    EXPECT_EQ(m.data(node(0), RedesModel::StateImageRole), 1);
    trigger("miConectar");
    EXPECT_EQ(m.data(node(0), RedesModel::StateImageRole), 0);
    EXPECT_TRUE(errors().empty());
}

// Builds the popup menu for no node, for an empty closed network, for an open network with one
// equipment and for that equipment, and checks which menu comes back and which shared actions it
// enables.
TEST_F(NetworkTreeTest, MenusFollowTheNodeTheListAndTheConnection) {
    makeForm();
    Rede& empty = addRede();
    Rede& full = addRede(QStringLiteral("Linha 2"));
    addEquip(full, 1);
    // The second network is opened through its interface directly, so the menu must read the
    // connection state from the interface rather than from a flag the form keeps.
    ASSERT_TRUE(full.iface->Open());
    struct Case {
        QModelIndex node;
        const char* menu;  // null: no menu
        bool deviceItems;
        QString conectar;
        bool configurar;
    };
    // An open network with equipment gets the device commands and "Desconectar", and loses the
    // settings command. A closed, empty one gets the reverse.
    const Case cases[] = {
        {QModelIndex(), nullptr, false, {}, false},
        {node(0), "pmRede", false, QStringLiteral("Conectar"), true},
        {node(1), "pmRede", true, QStringLiteral("Desconectar"), false},
        {node(1, 0), "pmEquip", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu ? c.menu : "none");
        // The actions are looked up on the form after each call, because the call sets their state
        // for the given node.
        QMenu* menu = form->vtRedesGetPopupMenu(c.node);
        if (!c.menu) {
            EXPECT_EQ(menu, nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QString::fromLatin1(c.menu));
        // The equipment menu has every action enabled whatever the connection; only the network
        // menu is checked action by action.
        if (menu->objectName() == u"pmEquip") {
            for (QAction* a : menu->actions())
                EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
            continue;
        }
        for (const char* name : {"miLerRede", "miEscreverRede", "miEscreverModificadosRede", "miRelogioRede"})
            EXPECT_EQ(child<QAction>(form.get(), name)->isEnabled(), c.deviceItems) << name;
        EXPECT_TRUE(child<QAction>(form.get(), "miProcurar")->isEnabled());
        EXPECT_EQ(child<QAction>(form.get(), "miConectar")->text(), c.conectar);
        EXPECT_EQ(child<QAction>(form.get(), "miConfigRede")->isEnabled(), c.configurar);
    }
    (void)empty;
    // A right click focuses the node before its menu opens; the add-equipment button follows the focus.
    EXPECT_FALSE(child<QPushButton>(form.get(), "btAddEquip")->isEnabled());
    // Laid out but never shown, so nothing is painted (see ModalScript).
    form->Tree()->resize(353, 300);
    // Expanding gives the child row a visual rectangle, so its centre maps back to that node.
    form->Tree()->expandAll();
    const QRect cell = form->Tree()->visualRect(node(1, 0));
    // The signal is emitted by hand with the cell's centre, which runs the same handler a right
    // click would without any mouse events.
    emit form->Tree()->customContextMenuRequested(cell.center());
    EXPECT_EQ(form->Tree()->currentIndex(), node(1, 0));
    EXPECT_TRUE(child<QPushButton>(form.get(), "btAddEquip")->isEnabled());
    EXPECT_EQ(child<QLabel>(form.get(), "pfNomeEquip")->text(), u"Modelo 1");
    // The equipment menu opened by that request is closed so it does not outlive the form.
    child<QMenu>(form.get(), "pmEquip")->close();
}

// A network added through the dialog takes the interface's default settings; settings accepted
// later in the settings dialog are stored on the network, passed to Open and become the defaults
// for the next network of that interface.
TEST_F(NetworkTreeTest, NewNetworkTakesTheDefaultsAndAcceptedSettingsBecomeTheDefault) {
    makeForm();
    {
        ModalScript script({[](QWidget* d) {
            child<QComboBox>(d, "cbInterface")->setCurrentIndex(0);
            child<QLineEdit>(d, "edDesc")->setText(QStringLiteral("Caldeiras"));
            // The text typed in edDesc becomes the network's name, while desc takes the chosen
            // interface's description ("Simulação").
            click(d, "btOk");
        }});
        press("btAddRede");
    }
    ASSERT_EQ(form->Redes().size(), 1u);
    Rede& first = *form->Redes()[0];
    EXPECT_EQ(first.nome, u"Caldeiras");
    EXPECT_EQ(first.desc, u"Simulação");
    EXPECT_EQ(first.dll, QString::fromLatin1(fake::kComplete));
    EXPECT_EQ(fake::decodeSettings(first.configs->Bytes()).port, fake::kDefaultPort);
    EXPECT_TRUE(form->ProjectModified());

    // The mark is cleared first, so the check after the settings dialog proves that accepting the
    // dialog sets it again.
    form->SetProjectModified(false);
    focus(node(0));
    {
        ModalScript script({[](QWidget* d) {
            child<QSpinBox>(d, "edtPorta")->setValue(6100);
            click(d, "btnSalvar");
        }});
        trigger("miConfigRede");
    }
    EXPECT_TRUE(form->ProjectModified());
    EXPECT_EQ(fake::decodeSettings(first.configs->Bytes()).port, 6100);
    ASSERT_TRUE(first.iface->Open());
    // The settings handed to the last Open are the first kConfigSize bytes of what the fake
    // recorded, and they decode to the accepted port.
    EXPECT_EQ(fake::decodeSettings(
                  std::span(reinterpret_cast<const std::uint8_t*>(control.lastOpenSettings().constData()),
                            fake::kConfigSize))
                  .port,
              6100);
    // The next network of this interface starts from them.
    Rede& second = addRede(QStringLiteral("Outra"));
    EXPECT_EQ(fake::decodeSettings(second.configs->Bytes()).port, 6100);
    // The defaults persist in interfaces.ini under a section named by the interface's description.
    QFile ini(app.path(QStringLiteral("Interfaces/interfaces.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(ini.readAll()).contains(u"[Simulação]")) << "section of the description";
}

// Settings that cannot be stored (a full disk, a folder that may not be written) reach the
// exception display; the network keeps them, the project stays modified, the file stays as it was.
TEST_F(NetworkTreeTest, AcceptedSettingsThatCannotBeStoredAreShownAndKept) {
    makeForm();
    Rede& rede = addRede();
    const QString iniPath = app.path(QStringLiteral("Interfaces/interfaces.ini"));
    // The existing file is padded to 4127 bytes (30 of text, 4096 spaces, a newline), so a size
    // limit of half of it (2063) stops the write partway through.
    QByteArray before = "; defaults\n[Outra]\nconfigs=00\n";
    before += QByteArray(4096, ' ') + '\n';
    app.writeFile(QStringLiteral("Interfaces/interfaces.ini"), before);
    std::vector<QString> shown;
    // While this override lives, anything that reaches the exception display is collected here
    // instead of being shown.
    platform::ExceptionDisplayOverride display([&](const QString& text) { shown.push_back(text); });
    int port = 6100;
    // The dialog step captures port by value each time accept runs, so the second call, made after
    // port becomes 6200, enters 6200.
    const auto accept = [&] {
        form->SetProjectModified(false);
        focus(node(0));
        ModalScript script({[port](QWidget* d) {
            child<QSpinBox>(d, "edtPorta")->setValue(port);
            click(d, "btnSalvar");
        }});
        trigger("miConfigRede");
    };
    {
        // The limit applies only inside this block, so just the first accept meets a full disk.
        test_support::FileSizeLimit full(before.size() / 2);
        ASSERT_TRUE(full.Ok());
        accept();
    }
    {
        // The Interfaces folder is made read-only for the second accept; Problem() is empty when
        // that worked.
        test_support::ReadOnlyPath readOnly(app.path(QStringLiteral("Interfaces")));
        ASSERT_TRUE(readOnly.Problem().isEmpty()) << readOnly.Problem().toStdString();
        port = 6200;
        accept();
    }
    // Each failure is reported once with the full path of the ini file. The network still keeps
    // the last accepted port (6200), and the ini keeps every byte it had before.
    ASSERT_EQ(shown.size(), 2u);
    for (const QString& text : shown)
        EXPECT_TRUE(text.contains(u"Não foi possível gravar o arquivo '"_qs + iniPath)) << text.toStdString();
    EXPECT_EQ(fake::decodeSettings(rede.configs->Bytes()).port, 6200);
    EXPECT_TRUE(form->ProjectModified());
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
}

// Adding an equipment at an address already taken shows an error and asks again, starting from the
// refused address. Cancelling that second question adds nothing, and changing an existing
// equipment's address is never checked against the others.
TEST_F(NetworkTreeTest, AddressInUseAsksAgainFromTheRefusedAddressAndCancelDiscards) {
    makeForm();
    Rede& rede = addRede();
    addEquip(rede, 5);
    focus(node(0));
    {
        ModalScript script(
            {chooseTemplate(QStringLiteral("m2.eqp")), address(5, true, 1), address(6, true, 5)});
        press("btAddEquip");
    }
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Este endereço já existe na rede!")});
    ASSERT_EQ(rede.equips->Count(), 2u);
    Equipamento* added = rede.equips->Get(1);
    EXPECT_EQ(added->GetAddress(), 6);
    EXPECT_EQ(added->addressText, u"6");
    // The data version comes from the chosen template (m2.eqp gives 2).
    EXPECT_EQ(added->dataVersion, 2u);
    EXPECT_EQ(form->Model()->rowCount(node(0)), 2);
    // The network is expanded so the new row can be seen.
    EXPECT_TRUE(form->Tree()->isExpanded(node(0)));
    EXPECT_TRUE(form->ProjectModified());

    form->SetProjectModified(false);
    app.sink.messages.clear();
    {
        // Address 6 is now taken by the equipment just added, so the dialog asks again from 6, and
        // the answer with 7 is cancelled.
        ModalScript script({chooseTemplate(QStringLiteral("m1.eqp")), address(6), address(7, false, 6)});
        press("btAddEquip");
    }
    // Nothing was added and the mark stayed clear, so a cancelled retry discards the whole
    // command.
    EXPECT_EQ(rede.equips->Count(), 2u);
    EXPECT_EQ(form->Model()->rowCount(node(0)), 2);
    EXPECT_FALSE(form->ProjectModified());

    // Changing an address is not tested against the others.
    focus(node(0, 1));
    {
        // Gives the second equipment address 5, which the first one already holds; it is accepted
        // without an error.
        ModalScript script({address(5, true, 1)});
        trigger("miEndEquip");
    }
    EXPECT_EQ(added->GetAddress(), 5);
    EXPECT_EQ(form->Model()->data(node(0, 1).siblingAtColumn(1)).toString(), u"5");
    EXPECT_TRUE(form->ProjectModified());
}

// Makes three copies of an equipment at address 11, once starting from address 10 and once without
// addresses. Each copy carries the source's location and data block, and none is marked modified.
TEST_F(NetworkTreeTest, ReplicationSkipsTakenAddressesOrMakesCopiesWithoutAddress) {
    struct Case {
        bool withAddress;
        std::vector<QString> addressTexts;
        std::vector<int> addresses;
    };
    // With addresses, 10, 11 and 12 are tried and 11 belongs to the source, so 3 asked give 2
    // copies at 10 and 12. Without addresses, all 3 are made at -1 and show "Sem endereço".
    const Case cases[] = {
        {true, {QStringLiteral("10"), QStringLiteral("12")}, {10, 12}},
        {false,
         {QStringLiteral("Sem endereço"), QStringLiteral("Sem endereço"), QStringLiteral("Sem endereço")},
         {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withAddress);
        // A new form for each case, dropped at the end of the loop, so the cases share no
        // networks.
        makeForm();
        Rede& rede = addRede();
        Equipamento* source = addEquip(rede, 11);
        source->location = QStringLiteral("Bloco B");
        source->CopyDataFromBuffer(pattern(kSize, 4));
        source->modified = true;
        focus(node(0, 0));
        // The replication dialog comes first; the address dialog follows only when copies take
        // addresses.
        std::vector<Step> steps{[&](QWidget* d) {
            child<QSpinBox>(d, "seQuantidade")->setValue(3);
            child<QCheckBox>(d, "cbEnd")->setChecked(c.withAddress);
            click(d, "btOk");
        }};
        if (c.withAddress) steps.push_back(address(10));
        {
            ModalScript script(steps);
            trigger("miReplicarEquip");
        }
        ASSERT_EQ(rede.equips->Count(), 1 + c.addresses.size());
        for (std::size_t i = 0; i < c.addresses.size(); ++i) {
            const Equipamento* copy = rede.equips->Get(static_cast<std::uint32_t>(i + 1));
            EXPECT_EQ(copy->GetAddress(), c.addresses[i]);
            EXPECT_EQ(form->Model()->data(node(0, static_cast<int>(i + 1)).siblingAtColumn(1)).toString(),
                      c.addressTexts[i]);
            EXPECT_EQ(copy->location, u"Bloco B");
            EXPECT_EQ(blockOf(*copy), blockOf(*source));
            // The source is modified, yet its copies start unmodified and with commOk set.
            EXPECT_FALSE(copy->modified);
            EXPECT_TRUE(copy->commOk);
        }
        EXPECT_TRUE(form->ProjectModified());
        EXPECT_TRUE(errors().empty());
        form.reset();
    }
}

// A template whose body cannot be built fails both adding and replicating, with one error each and
// no equipment made.
TEST_F(NetworkTreeTest, AddingOrReplicatingWithoutAUsableTemplateCreatesNothing) {
    // Its root reads, so the catalogue lists it; its body does not.
    writeTemplate(QStringLiteral("broken.eqp"),
                  R"(<equipamento nome_equip="Quebrado" id_equip="9" firmware="1" v_dados="1" tam_bloco="8">)"
                  R"(<grupos><grupo descricao="G"><v tipo="nada"/></grupo></grupos></equipamento>)");
    makeForm();
    Rede& rede = addRede();
    focus(node(0));
    {
        // Only the template is chosen: the load fails before any address dialog opens.
        ModalScript script({chooseTemplate(QStringLiteral("broken.eqp"))});
        press("btAddEquip");
    }
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].contains(u"broken.eqp")) << errors()[0].toStdString();
    EXPECT_EQ(rede.equips->Count(), 0u);

    // The catalogue has no template of the source's kind any more.
    Equipamento* source = addEquip(rede, 1);
    // No template of data version 3 exists, so a replication of this equipment cannot build its
    // copies.
    source->dataVersion = 3;
    form->SetProjectModified(false);
    app.sink.messages.clear();
    focus(node(0, 0));
    {
        // The replication dialog itself still opens and is accepted; the failure comes only after
        // it, and it leaves the count and the mark as they were.
        ModalScript script({[](QWidget* d) {
            child<QSpinBox>(d, "seQuantidade")->setValue(2);
            click(d, "btOk");
        }});
        trigger("miReplicarEquip");
    }
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(rede.equips->Count(), 1u);
    EXPECT_FALSE(form->ProjectModified());
}

// Every device command on a closed network stops with the not-connected error before any device is
// reached: 4 network commands plus 3 equipment commands give 7 identical errors. A failed connect
// shows the plug-in's own reason.
TEST_F(NetworkTreeTest, DeviceCommandsNeedAConnectionAndAFailedConnectTellsWhy) {
    makeForm();
    Rede& rede = addRede();
    addEquip(rede, 1);
    for (const char* command :
         {"miLerRede", "miEscreverRede", "miEscreverModificadosRede", "miRelogioRede"}) {
        focus(node(0));
        trigger(command);
    }
    for (const char* command : {"miLerEquip", "miEscreverEquip", "miRelogioEquip"}) {
        focus(node(0, 0));
        trigger(command);
    }
    EXPECT_EQ(errors(), std::vector<QString>(7, QStringLiteral("A rede não está conectada!")));
    // Nothing reached a device.
    EXPECT_TRUE(addressesOf(fake::Op::ReadInfo).empty());
    EXPECT_TRUE(addressesOf(fake::Op::GetClock).empty());

    app.sink.messages.clear();
    // Only the next Open fails, with the plug-in's text; the error joins the form's fixed sentence
    // and that text with a newline.
    control.fail(fake::Op::Open, QStringLiteral("Porta ocupada"), 1);
    focus(node(0));
    trigger("miConectar");
    EXPECT_EQ(errors(),
              std::vector<QString>{QStringLiteral("Não foi possível conectar com a rede\nPorta ocupada")});
    EXPECT_FALSE(rede.iface->IsOpen());
}

// Writing the modified equipment when there are none shows a message and touches no device, not
// even for ReadInfo. With the first and third marked, only addresses 1 and 3 are written and
// reset.
TEST_F(NetworkTreeTest, WriteModifiedWritesOnlyThoseAndNothingWithoutAny) {
    makeForm();
    Rede& rede = addRede();
    for (int a : {1, 2, 3}) {
        addEquip(rede, a);
        addDevice(a);
    }
    ASSERT_TRUE(rede.iface->Open());
    focus(node(0));
    trigger("miEscreverModificadosRede");
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Não há equipamentos modificados.")});
    EXPECT_TRUE(addressesOf(fake::Op::WriteBlock).empty());
    EXPECT_TRUE(addressesOf(fake::Op::ReadInfo).empty());

    app.sink.messages.clear();
    rede.equips->Get(0)->modified = true;
    rede.equips->Get(2)->modified = true;
    {
        // runEnds scripts the dialog that runs the operation until it ends.
        ModalScript script({runEnds()});
        trigger("miEscreverModificadosRede");
    }
    EXPECT_EQ(addressesOf(fake::Op::WriteBlock), (std::vector<int>{1, 3}));
    EXPECT_EQ(addressesOf(fake::Op::Reset), (std::vector<int>{1, 3}));
    EXPECT_FALSE(rede.equips->Get(0)->modified);
    // A successful write clears the equipment's flag, so its row is no longer bold.
    EXPECT_FALSE(form->Model()->data(node(0, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(errors().empty());
    // Writing does not touch the project's mark; reading does.
    EXPECT_FALSE(form->ProjectModified());
    {
        ModalScript script({runEnds()});
        trigger("miLerRede");
    }
    // A network read reads every equipment, modified or not.
    EXPECT_EQ(addressesOf(fake::Op::ReadBlock), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(form->ProjectModified());
}

// A device that reports data version 2 under an equipment built at version 1 makes the read
// replace the Equipamento object with one built from the matching template. The tree row and the
// page label then follow the new model name.
TEST_F(NetworkTreeTest, ReadingAnEquipmentOfAnotherVersionRebuildsItsPages) {
    makeForm();
    Rede& rede = addRede();
    Equipamento* old = addEquip(rede, 1);
    addDevice(1, 2);
    ASSERT_TRUE(rede.iface->Open());
    focus(node(0, 0));
    EXPECT_EQ(child<QLabel>(form.get(), "pfNomeEquip")->text(), u"Modelo 1");
    {
        ModalScript script({runEnds()});
        trigger("miLerEquip");
    }
    ASSERT_EQ(rede.equips->Count(), 1u);
    // The pointer differs: the old object is no longer in the list.
    EXPECT_NE(rede.equips->Get(0), old);
    EXPECT_EQ(rede.equips->Get(0)->dataVersion, 2u);
    EXPECT_EQ(child<QLabel>(form.get(), "pfNomeEquip")->text(), u"Modelo 2");
    EXPECT_EQ(form->Model()->data(node(0, 0)).toString(), u"Modelo 2");
    EXPECT_TRUE(form->ProjectModified());
}

// The clock command reads the device's clock and, when the dialog is confirmed, sets it from the
// computer's. A failed read shows an error, and a clock that forms no valid date reaches the
// exception display; neither case sets anything.
TEST_F(NetworkTreeTest, ClockOfOneEquipment) {
    makeForm();
    Rede& rede = addRede();
    addEquip(rede, 1);
    addDevice(1);
    ASSERT_TRUE(rede.iface->Open());
    focus(node(0, 0));

    // Confirmed: the device gets the computer's clock.
    {
        ModalScript script({[](QWidget* d) { click(d, "btOk"); }});
        trigger("miRelogioEquip");
    }
    EXPECT_EQ(texts(RecordingSink::Message::Confirmation),
              std::vector<QString>{QStringLiteral("Data/hora ajustadas com sucesso!")});
    // addressesOf lists the addresses a given operation reached; one SetClock at address 1.
    EXPECT_EQ(addressesOf(fake::Op::SetClock), std::vector<int>{1});

    app.sink.messages.clear();
    // GetClock fails once, so the command stops before the dialog; no step is scripted for it.
    control.fail(fake::Op::GetClock, QStringLiteral("Sem resposta"), 1);
    trigger("miRelogioEquip");
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Erro lendo data/hora do equipamento!")});

    // A clock that forms no date reaches the exception display.
    app.sink.messages.clear();
    // Month 13 cannot form a date, so building the date raises and ends at the exception display
    // instead of the sink.
    control.withDevice(1, [](fake::Device& d) { d.clock = {2024, 13, 1, 0, 0, 0}; });
    std::vector<QString> shown;
    platform::ExceptionDisplayOverride display([&](const QString& text) { shown.push_back(text); });
    trigger("miRelogioEquip");
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(app.sink.messages.empty());
    // Still the single SetClock from the first run: neither failing run set the clock.
    EXPECT_EQ(addressesOf(fake::Op::SetClock), std::vector<int>{1});
}

// Removing a network first asks with No as the default. Answering No keeps it; answering Yes
// closes its open interface and only then releases it, empties the tree, sets the mark and resets
// the equipment label.
TEST_F(NetworkTreeTest, RemovingAConnectedNetworkClosesItsInterfaceBeforeReleasingIt) {
    makeForm();
    Rede& rede = addRede();
    addEquip(rede, 1);
    ASSERT_TRUE(rede.iface->Open());
    focus(node(0));
    app.sink.answers = {platform::Answer::No};
    press("btDelRedeEquip");
    ASSERT_EQ(app.sink.messages.size(), 1u);
    EXPECT_EQ(app.sink.messages[0].text, u"Tem certeza que deseja remover a rede \"Linha 1\"?");
    EXPECT_EQ(app.sink.messages[0].defaultAnswer, platform::Answer::No);
    EXPECT_EQ(form->Redes().size(), 1u);

    app.sink.answers = {platform::Answer::Yes};
    // Calls are cleared so that only the removal's own calls are seen.
    control.clear();
    press("btDelRedeEquip");
    std::vector<fake::Op> teardown;
    // Other operations are filtered out, so only the order of Close and Release is compared.
    for (const auto& c : control.calls())
        if (c.op == fake::Op::Close || c.op == fake::Op::Release) teardown.push_back(c.op);
    EXPECT_EQ(teardown, (std::vector<fake::Op>{fake::Op::Close, fake::Op::Release}));
    EXPECT_TRUE(form->Redes().empty());
    EXPECT_EQ(form->Model()->rowCount(), 0);
    EXPECT_TRUE(form->ProjectModified());
    EXPECT_EQ(child<QLabel>(form.get(), "pfNomeEquip")->text(), u"Equipamento");
}

// The tree of a large project is expanded and collapsed by the user, then cleared or a network
// removed: the view must neither keep an index per equipment nor hear of them one by one.
TEST(RedesModelTest, AnExpandedTreeIsClearedAndANetworkRemovedInOneStep) {
    // Exposes the protected persistentIndexList so the view's hold on the model can be counted.
    struct Probe : RedesModel {
        using RedesModel::persistentIndexList;
    };
    Probe model;
    QTreeView view;
    view.setModel(&model);
    view.show();
    // 3 networks of 40 equipments each: 120 child rows, against which the bound of at most 3
    // persistent indexes is measured.
    constexpr int kRedes = 3;
    constexpr int kEquips = 40;
    for (int r = 0; r < kRedes; ++r) {
        auto rede = std::make_unique<Rede>();
        rede->nome = QStringLiteral("Rede %1").arg(r);
        Rede& added = model.AppendRede(std::move(rede));
        for (int k = 0; k < kEquips; ++k) {
            auto equip = std::make_unique<Equipamento>();
            equip->name = QStringLiteral("%1.%2").arg(r).arg(k);
            model.AppendEquip(added, std::move(equip));
        }
    }
    view.expandAll();
    view.collapseAll();
    view.expandAll();
    // Expanding and collapsing left at most one persistent index per network and none per
    // equipment.
    EXPECT_LE(model.persistentIndexList().size(), kRedes);
    EXPECT_TRUE(view.isExpanded(model.index(2, 0)));

    QStringList steps;
    // Records each removal as parent row, first and last, and each reset, to show how many
    // notifications one call sends.
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex& parent, int first, int last) {
                         steps << QStringLiteral("%1:%2-%3").arg(parent.row()).arg(first).arg(last);
                     });
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset,
                     [&] { steps << QStringLiteral("reset"); });
    model.RemoveNode(model.index(1, 0));
    // Removing network 1 sends one range for its 40 children (parent row 1, rows 0 to 39), then
    // one for the network itself under the root, whose invalid parent gives row -1.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("1:0-39"), QStringLiteral("-1:1-1")}));
    ASSERT_EQ(model.rowCount(), 2);
    // The old network 2 is now row 1 and still holds its last child "2.39", and its expanded state
    // moved with it.
    EXPECT_EQ(model.data(model.index(kEquips - 1, 0, model.index(1, 0))).toString(), u"2.39");
    EXPECT_TRUE(view.isExpanded(model.index(1, 0)));

    steps.clear();
    model.Clear();
    // Clear sends a single reset and no row removals.
    EXPECT_EQ(steps, QStringList{QStringLiteral("reset")});
    EXPECT_EQ(model.rowCount(), 0);
    // No row is left under the view's top-left corner.
    EXPECT_FALSE(view.indexAt(QPoint(5, 5)).isValid());
}

// Clearing the model under the shown pages takes them down with the equipment they edit.
TEST_F(NetworkTreeTest, ClearingTheModelUnderShownPagesTakesThemDown) {
    makeForm();
    Rede& rede = addRede();
    addEquip(rede, 1);
    focus(node(0, 0));
    ASSERT_NE(form->Pages(), nullptr);
    form->Model()->Clear();
    EXPECT_EQ(form->Pages(), nullptr);
    EXPECT_EQ(child<QLabel>(form.get(), "pfNomeEquip")->text(), u"Equipamento");
    EXPECT_FALSE(child<QPushButton>(form.get(), "btAddEquip")->isEnabled());
    form->CommitFocusedEditor();
    form->MarkShownEquipmentModified();
    EXPECT_FALSE(form->ProjectModified());
}

// MaxCopies caps one replication: small blocks get kMaxCopies, large ones fewer, never less than
// 1. CopiesFrom counts the free addresses among quantity consecutive ones from first, or gives
// nullopt when the range passes the largest int.
TEST(Replication, LimitsAndAddressesOfThePasses) {
    EXPECT_EQ(replication::MaxCopies(0), replication::kMaxCopies);
    EXPECT_EQ(replication::MaxCopies(16), replication::kMaxCopies);
    // Large blocks are held to the memory budget, one copy at least.
    EXPECT_EQ(replication::MaxCopies(64 * 1024), 4032);
    EXPECT_EQ(replication::MaxCopies(16 * 1024 * 1024), 15);
    EXPECT_EQ(replication::MaxCopies(UINT32_MAX), 1);

    // The largest address an int can hold.
    constexpr int kLast = std::numeric_limits<int>::max();
    struct Case {
        int first;
        int quantity;
        std::unordered_set<int> inUse;
        std::optional<std::int64_t> copies;
    };
    // {10, 3, {11}} tries 10 to 12 and skips 11, giving 2. {kLast, 2} would need kLast + 1, so
    // nullopt. {2, 2147483646, {5}} ends exactly at kLast and gives 2147483646 - 1 = 2147483645.
    // {3, 2147483646} would end at 2147483648, so nullopt.
    const Case cases[] = {
        {10, 3, {11}, 2},
        {10, 3, {9, 13}, 3},
        {1, 5, {1, 2, 3, 4, 5}, 0},
        {kLast, 1, {}, 1},
        {kLast - 1, 2, {kLast}, 1},
        {kLast, 2, {}, std::nullopt},
        {2, 2147483646, {5}, 2147483645},
        {3, 2147483646, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " x " << c.quantity);
        EXPECT_EQ(replication::CopiesFrom(c.first, c.quantity, c.inUse), c.copies);
    }
}

// Copies beyond what one replication may make are refused before any is made, however many are
// asked; addresses in use count as no copy.
TEST_F(NetworkTreeTest, ReplicationRefusesMoreCopiesThanItMayMake) {
    // The cap for the fixture's block size; every case is built from it.
    const int most = static_cast<int>(replication::MaxCopies(kSize));
    const auto refusal = [](std::int64_t copies, std::int64_t max) {
        return QStringLiteral(
                   "Não é possível criar %1 cópias deste equipamento: o máximo é %2. "
                   "Nenhuma cópia foi criada.")
            .arg(copies)
            .arg(max);
    };
    struct Case {
        int quantity;
        bool withAddress;
        std::vector<QString> errors;
        int copies;
    };
    // With addresses from 1 and equipments at 5 and 7, quantity q yields q - 2 copies. 2147483646
    // gives a refusal of 2147483644; most + 3 gives most + 1, refused; most + 2 gives exactly
    // most, accepted.
    const Case cases[] = {
        {most + 1, false, {refusal(most + 1, most)}, 0},
        {2147483646, false, {refusal(2147483646, most)}, 0},
        {2147483646, true, {refusal(2147483646 - 2, most)}, 0},
        {most + 3, true, {refusal(most + 1, most)}, 0},
        {most + 2, true, {}, most},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quantity << (c.withAddress ? " with addresses" : ""));
        makeForm();
        Rede& rede = addRede();
        addEquip(rede, 5);
        addEquip(rede, 7);
        focus(node(0, 0));
        std::vector<Step> steps{[&](QWidget* d) {
            child<QSpinBox>(d, "seQuantidade")->setValue(c.quantity);
            child<QCheckBox>(d, "cbEnd")->setChecked(c.withAddress);
            click(d, "btOk");
        }};
        // The address dialog starts the range at 1.
        if (c.withAddress) steps.push_back(address(1));
        {
            ModalScript script(steps);
            trigger("miReplicarEquip");
        }
        EXPECT_EQ(errors(), c.errors);
        ASSERT_EQ(rede.equips->Count(), 2u + static_cast<std::uint32_t>(c.copies));
        EXPECT_EQ(form->ProjectModified(), c.copies > 0);
        if (c.copies > 0) {
            // Addresses 1 to most + 2, but for the two in use.
            EXPECT_EQ(rede.equips->Get(2)->GetAddress(), 1);
            EXPECT_EQ(rede.equips->Get(rede.equips->Count() - 1)->GetAddress(), most + 2);
            EXPECT_EQ(form->Model()->rowCount(node(0)), 2 + c.copies);
        }
        // Each case ends by destroying the form and clearing its messages, so the next case's
        // errors start empty.
        form.reset();
        app.sink.messages.clear();
    }
}

// Dropping an equipment onto another of the same template on another network asks, then copies its
// data block over. Onto itself, a network or a gap between rows it is refused, and onto an
// equipment of another template it shows an incompatibility error.
TEST_F(NetworkTreeTest, DropCopiesBetweenEquipmentOfOneKindOnly) {
    makeForm();
    Rede& a = addRede();
    Rede& b = addRede(QStringLiteral("Linha 2"));
    Equipamento* source = addEquip(a, 1);
    source->CopyDataFromBuffer(pattern(kSize, 7));
    Equipamento* sameKind = addEquip(b, 2);
    // The third equipment uses m2.eqp, unlike the others, which take the default template.
    addEquip(b, 3, QStringLiteral("m2.eqp"));
    RedesModel& m = *form->Model();
    focus(node(0, 0));
    // The mime data is built from the source row alone and owned here.
    std::unique_ptr<QMimeData> mime(m.mimeData({node(0, 0)}));
    ASSERT_NE(mime, nullptr);

    // Flags: drags start on an equipment's first column only.
    EXPECT_TRUE(m.flags(node(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(m.flags(node(0, 0).siblingAtColumn(1)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(m.flags(node(0)) & Qt::ItemIsDragEnabled);
    struct Target {
        const char* name;
        int row;
        QModelIndex parent;
        bool accepted;
    };
    // Row -1 means a drop onto the parent item itself; row 0 under a network means between its
    // rows.
    const Target targets[] = {
        {"itself", -1, node(0, 0), false},
        {"a network", -1, node(1), false},
        {"between two nodes", 0, node(1), false},
        {"equipment of another network", -1, node(1, 0), true},
    };
    for (const Target& t : targets)
        EXPECT_EQ(m.canDropMimeData(mime.get(), Qt::CopyAction, t.row, 0, t.parent), t.accepted) << t.name;

    // The question is answered Yes, so the drop goes ahead and copies the block.
    app.sink.answers = {platform::Answer::Yes};
    m.dropMimeData(mime.get(), Qt::CopyAction, -1, 0, node(1, 0));
    ASSERT_EQ(app.sink.messages.size(), 1u);
    EXPECT_EQ(app.sink.messages[0].kind, RecordingSink::Message::Question);
    EXPECT_EQ(app.sink.messages[0].text,
              u"Deseja copiar os dados de Modelo 1 (end: 1) para Modelo 1 (end: 2)?");
    EXPECT_EQ(blockOf(*sameKind), blockOf(*source));
    EXPECT_TRUE(form->ProjectModified());

    app.sink.messages.clear();
    // The target uses a different template, so no question is asked and only the error appears.
    m.dropMimeData(mime.get(), Qt::CopyAction, -1, 0, node(1, 1));
    EXPECT_EQ(errors(),
              std::vector<QString>{QStringLiteral("Equipamentos incompatíveis para cópia de dados.")});
}

namespace {

// Presses the left button on a cell of the tree and moves well past the drag distance: whether a
// drag started. A drag that starts is cancelled from inside its own loop.
bool dragStartsFrom(QTreeView& tree, const QModelIndex& cell) {
    QWidget* viewport = tree.viewport();
    const QPoint from = tree.visualRect(cell).center();
    // Four times the system's drag distance plus 40 pixels down is well past the threshold on any
    // platform setting.
    const QPoint to = from + QPoint(0, 4 * QApplication::startDragDistance() + 40);
    bool started = false;
    // The single-shot runs only once an event loop spins, which is inside the drag's own loop if
    // one starts. There it notes the QDrag the view created under itself and cancels it, so the
    // loop returns.
    QTimer::singleShot(0, &tree, [&] {
        started = !tree.findChildren<QDrag*>().isEmpty();
        QDrag::cancel();
    });
    QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // The first move stays within the drag distance; only the second, far one can start a drag.
    for (const QPoint& at : {from + QPoint(0, 1), to}) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    // A drag that ran without a loop of its own leaves its object until the next deferred delete.
    started = started || !tree.findChildren<QDrag*>().isEmpty();
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    // Runs the pending single-shot, if no drag loop ran it already, before this function returns,
    // since its lambda refers to this call's locals.
    QApplication::processEvents();
    return started;
}

}  // namespace

TEST_F(NetworkTreeTest, ADragStartsOnlyFromAnEquipmentsFirstColumn) {
    makeForm();
    // Shown so the tree has a real viewport that takes the synthetic mouse events.
    form->show();
    Rede& rede = addRede();
    addEquip(rede, 1)->location = QStringLiteral("Sala 1");
    addEquip(rede, 2);
    QTreeView& tree = *form->Tree();
    tree.expandAll();
    const struct {
        const char* name;
        QModelIndex cell;
        bool drags;
    } cases[] = {
        {"an equipment's name", node(0, 0), true},
        {"its address", node(0, 0).siblingAtColumn(1), false},
        {"its location", node(0, 0).siblingAtColumn(2), false},
        {"a network", node(0), false},
    };
    for (const auto& c : cases) {
        // The row is already selected, so its first cell is among the selected ones.
        focus(c.cell.siblingAtColumn(0));
        EXPECT_EQ(dragStartsFrom(tree, c.cell), c.drags) << c.name;
    }
}

// --- Project commands ---

namespace {

using test_support::readAll;

}  // namespace

// Both save commands on a project without networks are refused with the same error and never open
// a file dialog.
TEST_F(NetworkTreeTest, SavingAnEmptyTreeIsRefused) {
    makeForm();
    for (const char* button : {"btSalvar", "btSalvarComo"})
        press(button);
    EXPECT_EQ(errors(),
              std::vector<QString>(2, QStringLiteral("Não há nenhuma rede no projeto. Impossível salvar.")));
    EXPECT_TRUE(fileDialogs.empty());
}

// Covers a first save that asks for a name, then three failures: a writer error, a save as into a
// missing folder, and a save as over another file on a full disk or in a read-only folder. Each
// failure leaves the target file, the project's name and the mark as they were.
TEST_F(NetworkTreeTest, SaveDialogsAndAFailedSaveKeepTheFileTheNameAndTheMark) {
    makeForm();
    Rede& rede = addRede();
    addEquip(rede, 4);
    form->SetProjectModified(true);
    const QString path = app.path(QStringLiteral("obra.pjc"));

    // Without a file name, Salvar asks for one through the save dialog.
    fileAnswer = path;
    press("btSalvar");
    ASSERT_EQ(fileDialogs, std::vector<QString>{QStringLiteral("saveDlg")});
    EXPECT_EQ(texts(RecordingSink::Message::Information),
              std::vector<QString>{QStringLiteral("Projeto salvo com sucesso.")});
    EXPECT_EQ(form->ProjectFile(), path);
    EXPECT_FALSE(form->ProjectModified());
    const QByteArray saved = readAll(path);
    ASSERT_TRUE(saved.startsWith("<?xml version=\"1.0\"?>"));

    // A writer error: the file stays as it was, and so do the name and the mark.
    form->Model()->AppendEquip(*form->Redes()[0], std::make_unique<Equipamento>());
    form->SetProjectModified(true);
    app.sink.messages.clear();
    fileDialogs.clear();
    press("btSalvar");
    // The project already has a name, so Salvar writes without asking.
    EXPECT_TRUE(fileDialogs.empty());
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Erro ao salvar projeto!")});
    EXPECT_EQ(readAll(path), saved);
    EXPECT_EQ(form->ProjectFile(), path);
    EXPECT_TRUE(form->ProjectModified());

    // Save as to a place that cannot hold it keeps the old name.
    form->Model()->RemoveNode(node(0, 1));
    app.sink.messages.clear();
    fileAnswer = app.path(QStringLiteral("nao/existe/obra.pjc"));
    press("btSalvarComo");
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Erro ao salvar projeto!")});
    EXPECT_EQ(form->ProjectFile(), path);

    // Save as over another project on a nearly full disk (the whole document still in the
    // writer's buffers when it fills up), then in a folder that may not be written: that project
    // stays byte for byte, and so do the name and the mark.
    const QString other = app.path(QStringLiteral("outra.pjc"));
    // The other project is the first 300 bytes of the saved one; it must survive each failed save
    // as unchanged.
    app.writeFile(QStringLiteral("outra.pjc"), saved.left(300));
    for (const bool readOnlyFolder : {false, true}) {
        SCOPED_TRACE(readOnlyFolder ? "read-only folder" : "full disk");
        app.sink.messages.clear();
        fileAnswer = other;
        {
            // Only one fault is armed per pass, and both end with the block, right after the
            // press.
            std::optional<test_support::FileSizeLimit> full;
            std::optional<test_support::ReadOnlyPath> readOnly;
            if (readOnlyFolder) {
                readOnly.emplace(app.path({}));
                ASSERT_TRUE(readOnly->Problem().isEmpty()) << readOnly->Problem().toStdString();
            } else {
                // 64 bytes is far less than the document, so the disk fills while all of it is
                // still buffered.
                full.emplace(64);
                ASSERT_TRUE(full->Ok());
            }
            press("btSalvarComo");
        }
        EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Erro ao salvar projeto!")});
        EXPECT_TRUE(texts(RecordingSink::Message::Information).empty());
        EXPECT_EQ(readAll(other), saved.left(300));
        EXPECT_EQ(form->ProjectFile(), path);
        EXPECT_TRUE(form->ProjectModified());
    }
}

// A project too large to be opened again is not saved: the user is told why before anything is
// written, and the file that was there, the name and the mark stay. Just under the size, the save
// goes ahead (onto a full disk here, which keeps the test from writing a gigabyte).
TEST_F(NetworkTreeTest, SaveOfAProjectTooLargeToOpenIsRefusedBeforeAnythingIsWritten) {
    makeForm();
    Rede& rede = addRede();
    addEquip(rede, 0);
    const QString path = app.path(QStringLiteral("obra.pjc"));
    fileAnswer = path;
    press("btSalvarComo");
    ASSERT_EQ(form->ProjectFile(), path);
    const QByteArray saved = readAll(path);
    // The folder's listing before the saves, to show that no file, hidden or not, is created or
    // left behind.
    const QStringList files = QDir(app.path({})).entryList(QDir::Files | QDir::Hidden);

    // One text shared by every equipment: 30,000,000 characters in the file, 12 MB in memory.
    const QString location(6'000'000, u'&');
    const auto save = [&] {
        app.sink.messages.clear();
        form->SetProjectModified(true);
        {
            // A 1 MiB disk, so an allowed save fails in the writer instead of writing about a
            // gigabyte.
            test_support::FileSizeLimit full(1 << 20);
            EXPECT_TRUE(full.Ok());
            press("btSalvar");
        }
        EXPECT_TRUE(texts(RecordingSink::Message::Information).empty());
        EXPECT_EQ(readAll(path), saved);
        // The folder holds the same files as before, so no partial or temporary file remains.
        EXPECT_EQ(QDir(app.path({})).entryList(QDir::Files | QDir::Hidden), files);
        EXPECT_EQ(form->ProjectFile(), path);
        EXPECT_TRUE(form->ProjectModified());
    };
    form->Redes()[0]->equips->Get(0)->location = location;
    // With the first equipment, 35 carry the location: 35 × 30,000,000 = 1,050,000,000 bytes,
    // about 1001 MB, under the 1024 MB that can be opened. The save therefore reaches the writer
    // and gets the generic error.
    for (int i = 1; i < 35; ++i)
        addEquip(rede, i)->location = location;
    save();
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Erro ao salvar projeto!")});

    // A 36th gives 1,080,000,000 bytes, which is 1029.97 MB and shows as 1030 MB, over 1024, so
    // the save is refused with its size.
    addEquip(rede, 35)->location = location;
    save();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].startsWith(QStringLiteral(
        "O projeto não foi salvo: o arquivo teria 1030 MB, e só se abre um projeto de até 1024 MB.")))
        << errors()[0].toStdString();
}

// Records the two file dialog requests exactly as the form builds them: object name, title, save
// or open, filters and default suffix. Both are cancelled by returning an empty path.
TEST_F(NetworkTreeTest, TheFileDialogsAsTheUserSeesThem) {
    std::vector<FileDialogRequest> seen;
    MainFormSetup setup = app.setup();
    setup.updaterFactory = {};
    // Every request is kept and answered with an empty string, which the form treats as a
    // cancelled dialog.
    setup.chooseFile = [&](QWidget*, const FileDialogRequest& request) {
        seen.push_back(request);
        return QString();
    };
    form = std::make_unique<TMainForm>(std::move(setup));
    addEquip(addRede(), 4);
    press("btSalvarComo");
    press("btAbrir");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].objectName, u"saveDlg");
    EXPECT_EQ(seen[0].title, u"Salvar Projeto Ruriruzeredi");
    EXPECT_TRUE(seen[0].save);
    EXPECT_EQ(seen[1].objectName, u"openDlg");
    EXPECT_EQ(seen[1].title, u"Abrir Projeto Ruriruzeredi");
    EXPECT_FALSE(seen[1].save);
    for (const FileDialogRequest& s : seen) {
        EXPECT_EQ(s.filters, QStringList({QStringLiteral("Projeto Ruriruzeredi (*.pjc)"),
                                          QStringLiteral("Todos os arquivos (*)")}));
        EXPECT_EQ(s.defaultSuffix, u"pjc");
    }
    // Cancelled: nothing changed.
    EXPECT_EQ(form->Redes().size(), 1u);
    EXPECT_TRUE(form->ProjectFile().isEmpty());
}

// Opening first asks about unsaved work: about modified equipment, then about the modified
// project, each a warning with its own default answer. Then it covers a file that is not a
// project, a partly loaded project and one whose template is missing.
TEST_F(NetworkTreeTest, OpeningAsksFirstAndAFailedOpenLeavesNoFileName) {
    makeForm();
    const QString good = app.path(QStringLiteral("bom.pjc"));
    Rede& rede = addRede();
    // The location holds characters that XML must escape, so a successful open also proves they
    // round-trip.
    addEquip(rede, 4)->location = QStringLiteral("Sala & <1>");
    fileAnswer = good;
    press("btSalvarComo");
    ASSERT_EQ(form->ProjectFile(), good);

    // The two questions before anything is read, with their default buttons.
    struct Case {
        bool equipModified;
        bool projectModified;
        std::vector<platform::Answer> answers;
        std::vector<platform::Answer> defaults;
        bool opens;
    };
    using A = platform::Answer;
    // The equipment question defaults to No and the project question to Yes. A No to either stops
    // before the file dialog; the first case never reaches the project question.
    const Case cases[] = {
        {true, true, {A::No}, {A::No}, false},
        {true, true, {A::Yes, A::No}, {A::No, A::Yes}, false},
        {false, true, {A::Yes}, {A::Yes}, true},
        {true, false, {A::Yes}, {A::No}, true},
        {false, false, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.equipModified << c.projectModified << c.answers.size());
        // Each pass sets both flags afresh, since an opening in a previous pass reloads the
        // project and clears them.
        form->Redes()[0]->equips->Get(0)->modified = c.equipModified;
        form->SetProjectModified(c.projectModified);
        app.sink.messages.clear();
        app.sink.answers.assign(c.answers.begin(), c.answers.end());
        fileDialogs.clear();
        press("btAbrir");
        std::vector<A> defaults;
        for (const auto& m : app.sink.messages) {
            EXPECT_EQ(m.kind, RecordingSink::Message::Question);
            EXPECT_EQ(m.questionKind, platform::QuestionKind::Warning);
            defaults.push_back(m.defaultAnswer);
        }
        EXPECT_EQ(defaults, c.defaults);
        // The file dialog opens only once every question has been answered in favour of opening.
        EXPECT_EQ(fileDialogs.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            ASSERT_EQ(form->Redes().size(), 1u);
            EXPECT_EQ(form->Redes()[0]->equips->Get(0)->location, u"Sala & <1>");
            EXPECT_FALSE(form->ProjectModified());
            EXPECT_EQ(form->ProjectFile(), good);
        }
    }

    // Not a project: nothing changes.
    app.writeFile(QStringLiteral("lixo.pjc"), "<projeto><redes>");
    fileAnswer = app.path(QStringLiteral("lixo.pjc"));
    app.sink.messages.clear();
    form->SetProjectModified(true);
    app.sink.answers = {platform::Answer::Yes};
    press("btAbrir");
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Arquivo inválido de projeto!")});
    EXPECT_EQ(form->Redes().size(), 1u);
    EXPECT_EQ(form->ProjectFile(), good);
    EXPECT_TRUE(form->ProjectModified());

    // A network of a plug-in that is not loaded: what was read whole stays, without a file name,
    // so Salvar asks for one.
    QByteArray text = readAll(good);
    // A second network names a plug-in that is not installed; the first network, already read, is
    // kept, and the file name is dropped.
    const QByteArray secondRede = R"(<rede desc="X" nome="Fora" dll="Nenhum.bpl" configs=""/></redes>)";
    text.replace("</redes>", secondRede);
    app.writeFile(QStringLiteral("parcial.pjc"), text);
    fileAnswer = app.path(QStringLiteral("parcial.pjc"));
    form->SetProjectModified(false);
    app.sink.messages.clear();
    press("btAbrir");
    EXPECT_EQ(errors(), std::vector<QString>{QStringLiteral("Não foi possível carregar o projeto.")});
    EXPECT_EQ(form->Redes().size(), 1u);
    EXPECT_TRUE(form->ProjectFile().isEmpty());
    fileDialogs.clear();
    // The save dialog is cancelled, so parcial.pjc must keep the text written to it.
    fileAnswer.clear();
    press("btSalvar");
    EXPECT_EQ(fileDialogs, std::vector<QString>{QStringLiteral("saveDlg")});
    EXPECT_EQ(readAll(app.path(QStringLiteral("parcial.pjc"))), text);

    // A missing template: its message and an empty tree.
    QByteArray missing = readAll(good);
    // A data version that no template has, so its equipment cannot be built and the tree is left
    // empty.
    missing.replace("v_dados=\"1\"", "v_dados=\"9\"");
    app.writeFile(QStringLiteral("sem.pjc"), missing);
    fileAnswer = app.path(QStringLiteral("sem.pjc"));
    app.sink.messages.clear();
    press("btAbrir");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].endsWith(u"não possui template e não é possível ser carregado."))
        << errors()[0].toStdString();
    EXPECT_TRUE(form->Redes().empty());
    EXPECT_TRUE(form->ProjectFile().isEmpty());
}

// A Modbus/TCP network opened from a project whose time-out (2,147,483,647 ms) is far beyond what
// the settings dialog offers: it connects (the plug-in bounds the wait itself), and the project
// keeps the block as it was.
TEST(NetworkTreeTolvik, SettingsBeyondTheDialogFromAProjectConnectAndAreKept) {
    // Loads a real plug-in from the build into the fixture's Interfaces folder and opens a project
    // file whose network settings came from no dialog. Connecting works with no message, and the
    // stored settings come back unchanged.
    AppFixture app;
    app.writeRelease("1.13\n");
    ASSERT_TRUE(QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Tolvik.bpl"),
                            app.path(QStringLiteral("Interfaces/Tolvik.bpl"))));
    // 127.0.0.1:5000, a connection per exchange.
    const QString configs = QStringLiteral("FFFFFF7F881300000100007F00000000");
    app.writeFile(QStringLiteral("longo.pjc"),
                  QStringLiteral(R"(<?xml version="1.0"?><projeto><redes><rede desc="Modbus/TCP Gateway" )"
                                 R"(nome="Gateway" dll="Tolvik.bpl" configs="%1"/></redes></projeto>)")
                      .arg(configs)
                      .toUtf8());
    MainFormSetup setup = app.setup();
    setup.updaterFactory = {};
    // Every file dialog returns the prepared project.
    setup.chooseFile = [&](QWidget*, const FileDialogRequest&) {
        return app.path(QStringLiteral("longo.pjc"));
    };
    TMainForm form(std::move(setup));
    // A fresh form has no networks and no mark, so opening asks no questions.
    child<QPushButton>(&form, "btAbrir")->click();
    ASSERT_EQ(form.Redes().size(), 1u);
    const Rede& rede = *form.Redes()[0];
    form.Tree()->setCurrentIndex(form.Model()->index(0, 0));
    child<QAction>(&form, "miConectar")->trigger();
    EXPECT_TRUE(rede.iface->IsOpen());
    EXPECT_TRUE(app.sink.messages.empty());
    // Connecting leaves the network's settings block exactly as the project held it.
    EXPECT_EQ(rede.configs->ToHex(), configs);
}

// The tree's read command through the Sarpen plug-in against the simulated controller on a pty.
TEST(NetworkTreeSarpen, ReadingANetworkFromTheTreeReachesTheSimulatedController) {
    AppFixture app;
    // The global template list is destroyed so it is rebuilt from this fixture's Equipamentos
    // folder, and again at the end so later tests do not inherit it.
    ListaTemplatesGlobal::DestroyInstance();
    ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
    app.writeFile(QStringLiteral("Equipamentos/m1.eqp"), templateText(1));
    app.writeRelease("1.13\n");

    // One simulated unit at address 5 with a location, a data version matching the m1 template and
    // a known block; the line simulator gives a pty path the plug-in is set to use.
    sim::ModbusSimDevice device(modbus::kResetGuard, modbus::kClockGuard);
    sim::ModbusSimUnit unit;
    unit.equipId = kId;
    unit.dataVersion = 1;
    unit.location = "Casa de bombas";
    unit.block = pattern(kSize, 9);
    device.AddUnit(5, unit);
    sim::ModbusRtuSim line(device);
    installSarpen(app, line.SlavePath());

    MainFormSetup setup = app.setup();
    setup.updaterFactory = {};
    TMainForm form(std::move(setup));
    // A generous time-out.
    Rede& rede = addSarpenRede(form, 19200, 2000);
    auto equip = std::make_unique<Equipamento>(QStringLiteral("m1.eqp"));
    equip->SetAddress(5);
    Equipamento* e = equip.get();
    form.Model()->AppendEquip(rede, std::move(equip));

    // Selects the network so the connect and read actions act on it.
    form.Tree()->setCurrentIndex(form.Model()->index(0, 0));
    child<QAction>(&form, "miConectar")->trigger();
    // On failure, prints the interface's last error.
    ASSERT_TRUE(rede.iface->IsOpen()) << rede.iface->lastError.get().toStdString();
    {
        ModalScript script({runEnds()});
        child<QAction>(&form, "miLerRede")->trigger();
    }
    // The equipment's block and its location column now hold what the simulated unit reported.
    EXPECT_EQ(blockOf(*e), unit.block);
    EXPECT_EQ(form.Model()->data(form.Model()->index(0, 2, form.Model()->index(0, 0))).toString(),
              u"Casa de bombas");
    EXPECT_TRUE(form.ProjectModified());
    EXPECT_TRUE(app.sink.messages.empty());
    ListaTemplatesGlobal::DestroyInstance();
}

// The tree's commands through the Velnor plug-in against a simulated BACnet/IP controller on
// loopback: a read, a write of one equipment, and its clock.
TEST(NetworkTreeVelnor, ReadWriteAndClockReachTheSimulatedController) {
    AppFixture app;
    ListaTemplatesGlobal::DestroyInstance();
    ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
    app.writeFile(QStringLiteral("Equipamentos/m1.eqp"), templateText(1));
    app.writeRelease("1.13\n");
    ASSERT_TRUE(QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Velnor.bpl"),
                            app.path(QStringLiteral("Interfaces/Velnor.bpl"))));

    MainFormSetup setup = app.setup();
    setup.updaterFactory = {};
    TMainForm form(std::move(setup));
    auto owned = std::make_unique<Rede>();
    owned->dll = QStringLiteral("Velnor.bpl");
    owned->desc = QStringLiteral("BACnet/IP");
    owned->nome = QStringLiteral("Prédio A");
    // The form creates the interface for the named plug-in; a null result means it could not be
    // loaded.
    owned->iface = form.CreateNetworkInterface(owned->dll);
    ASSERT_NE(owned->iface, nullptr);
    Rede& rede = form.AddRede(std::move(owned));
    form.Tree()->setCurrentIndex(form.Model()->index(0, 0));

    // Settings: a 5 s time-out, one attempt, bound to 127.0.0.1 at a port nobody holds.
    std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> ports(20000, 32000);
    std::uint16_t port = 0;
    // Random ports from 20000 to 32000 are tried, up to 200 times, until a connect succeeds; each
    // failure's message is cleared so the checks at the end see only the successful run.
    for (int attempt = 0; attempt < 200 && !rede.iface->IsOpen(); ++attempt) {
        port = static_cast<std::uint16_t>(ports(pick));
        Bytes settings = {
            0x88, 0x13, 0, 0, static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8), 1, 0};
        // The address is stored two bytes per character, the character followed by a zero byte,
        // then the block is padded with zeros to 136 bytes.
        for (const char c : std::string("127.0.0.1"))
            settings.insert(settings.end(), {static_cast<std::uint8_t>(c), 0});
        settings.resize(136, 0);
        rede.configs = std::make_unique<InterfaceConfigs>(settings);
        ASSERT_TRUE(rede.iface->SetConfigs(rede.configs.get()));
        child<QAction>(&form, "miConectar")->trigger();
        if (!rede.iface->IsOpen()) app.sink.messages.clear();
    }
    ASSERT_TRUE(rede.iface->IsOpen()) << rede.iface->lastError.get().toStdString();

    sim::BacnetSimIdentity identity;
    identity.instance = 4321;
    identity.equipId = kId;
    identity.dataVersion = 1;
    identity.location = "Casa de m\xE1quinas";  // Windows-1252
    const Bytes onDevice = pattern(kSize, 4);
    identity.file = onDevice;
    sim::BacnetSimDevice device(identity);
    // The simulator is given the port the interface opened on.
    sim::BacnetDeviceSim deviceSim(device, {0x7F000002, port, 0x7FFFFFFF, 0});

    auto equip = std::make_unique<Equipamento>(QStringLiteral("m1.eqp"));
    // Address and shown address text are set together for the equipment.
    equip->SetAddress(4321);
    equip->addressText = QStringLiteral("4321");
    Equipamento* e = equip.get();
    form.Model()->AppendEquip(rede, std::move(equip));
    {
        ModalScript script({runEnds()});
        child<QAction>(&form, "miLerRede")->trigger();
    }
    EXPECT_EQ(blockOf(*e), onDevice);
    // The byte in the simulator's location arrives as "á".
    EXPECT_EQ(e->location, u"Casa de máquinas");
    EXPECT_TRUE(e->commOk);
    // A picture of the window for a look by eye, when RURI_GRAB_DIR names a folder.
    if (const QString folder = qEnvironmentVariable("RURI_GRAB_DIR"); !folder.isEmpty()) {
        form.Tree()->expandAll();
        form.grab().save(QDir(folder).filePath(QStringLiteral("MainForm.png")));
    }

    // One equipment written: the device's file holds the project's block.
    e->GetBlock()->SetByte(5, 0xA5);
    Bytes expected = blockOf(*e);
    form.Tree()->setCurrentIndex(form.Model()->index(0, 0, form.Model()->index(0, 0)));
    {
        ModalScript script({runEnds()});
        child<QAction>(&form, "miEscreverEquip")->trigger();
    }
    // The write put a fresh checksum at the start.
    const Bytes written = device.Identity().file;
    // The first two bytes are skipped, since the write replaces them with its checksum; all the
    // rest must match the project's block.
    EXPECT_EQ(Bytes(written.begin() + 2, written.end()), Bytes(expected.begin() + 2, expected.end()));
    // The write is followed by one reinitialization of the device.
    EXPECT_EQ(device.Reinitializations(), 1);

    // The clock: read from the device, then set from this computer's.
    {
        ModalScript script({[](QWidget* d) { click(d, "btOk"); }});
        child<QAction>(&form, "miRelogioEquip")->trigger();
    }
    // Unconfirmed: the simulator may take it in a moment after the command.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device.TimeSynchronizations() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(device.TimeSynchronizations(), 1);
    std::vector<QString> confirmed;
    // No error at all, and exactly one confirmation, from the clock command.
    for (const auto& m : app.sink.messages) {
        EXPECT_NE(m.kind, RecordingSink::Message::Error) << m.text.toStdString();
        if (m.kind == RecordingSink::Message::Confirmation) confirmed.push_back(m.text);
    }
    EXPECT_EQ(confirmed, std::vector<QString>{QStringLiteral("Data/hora ajustadas com sucesso!")});
    ListaTemplatesGlobal::DestroyInstance();
}
