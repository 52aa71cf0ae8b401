/*
 * Exercises the device search dialog that the miProcurar action opens, first against the fixture's
 * fake plug-in and then against simulated controllers on a pty line. Before the action runs, the
 * fake is primed through control with devices, search reports, failures and holds. ModalScript
 * then hands each modal dialog in turn to a step that works it, while platform::waitServing lets
 * the search and identification callbacks through until a condition holds. Once the dialogs end,
 * the tests inspect the network's equipment, the project's modified flag, the error messages and
 * the calls the plug-in recorded. Rows are found by their address text, because their order
 * follows the reports.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <thread>

#include "app/operations/TJanelaOperacoes.h"
#include "app/search/TJanelaBuscaEquips.h"
#include "app/widgets/BalloonHint.h"
#include "app/widgets/BusyIndicator.h"
#include "platform/ExceptionDisplay.h"
#include "platform/MessageSink.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/app/NetworkTestSupport.h"
#include "tests/sim/ModbusRtuSim.h"

namespace {

using namespace network_test;
using Dialog = TJanelaBuscaEquips;

// The open search dialog of a step.
Dialog* searchDialog(QWidget* d) {
    // The failure is recorded, but null is still returned to the caller.
    auto* dialog = qobject_cast<Dialog*>(d);
    EXPECT_NE(dialog, nullptr) << "not the search dialog";
    return dialog;
}

// Serves the search and its identifications until the search has ended and every row has its
// identification.
void waitSettled(Dialog* dialog, int rows) {
    // True only once the search has stopped, at least rows rows exist, and every existing row is
    // identified, not just the first rows.
    platform::waitServing([&] {
        if (dialog->Searching() || dialog->RowCount() < rows) return false;
        for (int row = 0; row < dialog->RowCount(); ++row)
            if (!dialog->IsIdentified(row)) return false;
        return true;
    });
}

int rowOf(Dialog* dialog, int address) {
    // Matches the address column's text exactly, so address 5 matches only "5". With no match it
    // records a failure and returns -1, which callers pass on unchecked.
    for (int row = 0; row < dialog->RowCount(); ++row)
        if (dialog->RowText(row, Dialog::kEndereco) == QString::number(address)) return row;
    ADD_FAILURE() << "no row for " << address;
    return -1;
}

void tick(Dialog* dialog, int row) {
    // Only asks for the tick: the dialog may take it back, which is how rows that cannot be
    // imported refuse it in the tests below.
    dialog->Row(row)->setCheckState(Dialog::kNome, Qt::Checked);
}

class DeviceSearchTest : public NetworkFixture {
public:
    // A device of the fake plug-in with its identification texts.
    void addIdentifiedDevice(int address, std::uint32_t id, std::uint32_t version, const QString& model,
                             int seed = 0) {
        // Firmware and location are derived from the address, so address 5 gives "2.5" and "Sala
        // 5", and the block comes from seed. Imported data can thus be traced back to the device
        // it came from.
        fake::Device d;
        d.info.equipId = id;
        // Narrowed to 16 bits to fit dataVersion.
        d.info.dataVersion = static_cast<std::uint16_t>(version);
        d.info.model = model;
        d.info.firmware = QStringLiteral("2.%1").arg(address);
        d.info.location = QStringLiteral("Sala %1").arg(address);
        d.block = pattern(kSize, seed);
        control.setDevice(address, std::move(d));
    }

    // A network with an equipment at 3, connected and focused.
    Rede& connectedRede() {
        // The equipment at 3 is why a found address 3 reports as already in the network, and why
        // the count stays at 1 after a cancelled search.
        makeForm();
        Rede& rede = addRede();
        addEquip(rede, 3);
        focus(node(0));
        trigger("miConectar");
        EXPECT_TRUE(rede.iface->IsOpen());
        return rede;
    }

    int readInfoCalls(int address) const {
        // Counts recorded ReadInfo calls to address; each bool comparison adds 0 or 1.
        int n = 0;
        for (const auto& c : control.calls())
            n += c.op == fake::Op::ReadInfo && c.address == address;
        return n;
    }
};

}  // namespace

TEST_F(DeviceSearchTest, EachFoundAddressGetsOneRowIdentifiedAndColouredByItsStatus) {
    connectedRede();
    // Address 3 already has an equipment in the network, 5 is new, and 6 has id 99, for which the
    // rows below expect no template.
    addIdentifiedDevice(3, kId, 1, QStringLiteral("Modelo <b>1</b>"));
    addIdentifiedDevice(5, kId, 2, QStringLiteral("Modelo 2"));
    addIdentifiedDevice(6, 99, 1, QStringLiteral("Estranho"));
    // 8 answers the search, not its identification.
    control.setSearch({5, 3, 5, 6, 8});
    {
        // The step starts while the search is still running, so the busy indicator shows and OK
        // stays off until the search ends.
        ModalScript script({[&](QWidget* d) {
            Dialog* dialog = searchDialog(d);
            EXPECT_TRUE(child<BusyIndicator>(d, "gif")->isVisible());
            EXPECT_FALSE(child<QPushButton>(d, "btOk")->isEnabled());
            const QString folder = qEnvironmentVariable("RURI_GRAB_DIR");
            if (!folder.isEmpty()) {
                d->setUpdatesEnabled(true);
                d->grab().save(QDir(folder).filePath(u"SearchDialogSearching.png"_qs));
                d->setUpdatesEnabled(false);
            }
            // Four rows from five reports: 5 is reported twice but gets one row.
            waitSettled(dialog, 4);
            // The search ended by itself.
            EXPECT_FALSE(child<BusyIndicator>(d, "gif")->isVisible());
            EXPECT_FALSE(child<QLabel>(d, "lbProcurando")->isVisible());
            EXPECT_FALSE(child<QPushButton>(d, "btParar")->isEnabled());
            EXPECT_TRUE(child<QPushButton>(d, "btOk")->isEnabled());
            EXPECT_TRUE(child<QPushButton>(d, "btSelecao")->isEnabled());

            struct Row {
                QStringList cells;  // caption, address, firmware, location, id, version, status
                QColor colour;      // invalid: the list's own
            };
            const QColor orange(255, 128, 64), red(255, 0, 0), purple(128, 0, 128);
            // Rows follow the order of first report: 5, 3, 6, 8. Status n is new and keeps the
            // list's colour; r is already in the network (orange); t has no template for its id
            // (purple); i never answered identification (red). For i, the caption is the time-out
            // text and the other cells read "-".
            const Row expected[] = {
                {{u"Modelo 2"_qs, u"5"_qs, u"2.5"_qs, u"Sala 5"_qs, u"7"_qs, u"2"_qs, u"n"_qs}, {}},
                {{u"Modelo <b>1</b>"_qs, u"3"_qs, u"2.3"_qs, u"Sala 3"_qs, u"7"_qs, u"1"_qs, u"r"_qs},
                 orange},
                {{u"Estranho"_qs, u"6"_qs, u"2.6"_qs, u"Sala 6"_qs, u"99"_qs, u"1"_qs, u"t"_qs}, purple},
                {{u"Timeout lendo informações"_qs, u"8"_qs, u"-"_qs, u"-"_qs, u"-"_qs, u"-"_qs, u"i"_qs},
                 red},
            };
            ASSERT_EQ(dialog->RowCount(), 4);
            for (int row = 0; row < 4; ++row) {
                const QTreeWidgetItem* item = dialog->Row(row);
                QStringList cells;
                for (int c = 0; c < Dialog::kColumnCount; ++c)
                    cells << item->text(c);
                EXPECT_EQ(cells, expected[row].cells) << "row " << row;
                // An invalid expected colour is compared with a default QBrush's colour. The name
                // column is checked separately: it must have no brush exactly when the row has no
                // colour.
                EXPECT_EQ(item->foreground(Dialog::kLocal).color(),
                          expected[row].colour.isValid() ? expected[row].colour : QBrush().color())
                    << "row " << row;
                EXPECT_EQ(item->foreground(Dialog::kNome).style() == Qt::NoBrush,
                          !expected[row].colour.isValid());
                EXPECT_EQ(dialog->RowStatus(row), expected[row].cells.last());
            }
            // A picture for a look by eye, when RURI_GRAB_DIR names a folder.
            if (!folder.isEmpty()) {
                d->setUpdatesEnabled(true);
                tick(dialog, 0);
                d->grab().save(QDir(folder).filePath(u"SearchDialog.png"_qs));
                d->resize(700, 420);
                d->grab().save(QDir(folder).filePath(u"SearchDialogWide.png"_qs));
                d->setUpdatesEnabled(false);
            }
            // Only the four named columns show.
            for (int c = 0; c < Dialog::kColumnCount; ++c)
                EXPECT_EQ(dialog->lvEquips()->isColumnHidden(c), c >= Dialog::kEquipId) << c;
            // Cancelling leads to the checks after the script: nothing imported, and the search
            // stopped.
            click(d, "btCancelar");
        }});
        trigger("miProcurar");
    }
    // The duplicate report gave neither a second row nor a second identification.
    EXPECT_EQ(readInfoCalls(5), 1);
    EXPECT_EQ(readInfoCalls(8), 1);
    // Cancelled: nothing joined, nothing marked, the search stopped.
    EXPECT_EQ(form->Redes()[0]->equips->Count(), 1u);
    EXPECT_FALSE(form->ProjectModified());
    EXPECT_TRUE(app.sink.messages.empty());
    EXPECT_FALSE(addressesOf(fake::Op::StopSearch).empty());
    EXPECT_EQ(ActiveSearchDialog, nullptr);
}

TEST_F(DeviceSearchTest, OnlyNewRowsTakeATickAndTheOthersSayWhyInABalloon) {
    connectedRede();
    addIdentifiedDevice(3, kId, 1, QStringLiteral("Modelo 1"));
    addIdentifiedDevice(5, kId, 1, QStringLiteral("Modelo 1"));
    addIdentifiedDevice(6, 99, 1, QStringLiteral("Estranho"));
    addIdentifiedDevice(10, kId, 2, QStringLiteral("Modelo 2"));
    // Device 10 exists but is not in the search; the step reports it by hand later.
    control.setSearch({3, 5, 6, 8});
    std::thread releaser;
    {
        ModalScript script({[&](QWidget* d) {
            Dialog* dialog = searchDialog(d);
            waitSettled(dialog, 4);
            QTreeWidget* list = dialog->lvEquips();
            const struct {
                int address;
                QString balloon;  // empty: the tick stays
            } cases[] = {
                {3, u"Equipamento já existe na rede!"_qs},
                {6, u"Equipamento sem arquivo de template válido!"_qs},
                {8, u"Equipamento sem informações!"_qs},
                {5, {}},
            };
            for (const auto& c : cases) {
                const int row = rowOf(dialog, c.address);
                // Hides any balloon from the previous case, so the visibility check reflects this
                // tick alone.
                dialog->bhEquip()->CancelHint();
                tick(dialog, row);
                EXPECT_EQ(dialog->IsTicked(row), c.balloon.isEmpty()) << c.address;
                EXPECT_EQ(dialog->bhEquip()->isVisible(), !c.balloon.isEmpty()) << c.address;
                if (c.balloon.isEmpty()) continue;
                EXPECT_EQ(dialog->bhEquip()->Text(), c.balloon);
                EXPECT_EQ(dialog->bhEquip()->Header(), QString());
                // At the row's left edge less 8, 2 below its top, in the dialog.
                const QRect rowRect = list->visualItemRect(dialog->Row(row));
                // Maps the row's top-left from viewport to dialog coordinates by adding the list's
                // and viewport's offsets, then shifts it by (-8, 2). For example, a row at (0, 0)
                // in a viewport at (1, 1) of a list at (10, 50) anchors at (3, 53) in the dialog,
                // then in global coordinates.
                const QPoint inDialog = list->geometry().topLeft() + list->viewport()->geometry().topLeft() +
                                        rowRect.topLeft() + QPoint(-8, 2);
                EXPECT_EQ(dialog->bhEquip()->Anchor(), d->mapToGlobal(inDialog)) << c.address;
            }

            // "Selecionar tudo" ticks the new rows only, one whose identification still runs too.
            dialog->Row(rowOf(dialog, 5))->setCheckState(Dialog::kNome, Qt::Unchecked);
            // Holding ReadInfo for 10 keeps its identification running, so its row can be ticked
            // while still unidentified.
            control.hold(fake::Op::ReadInfo, 10);
            // Reporting 10 twice adds one row, five in all, just as the duplicate in the search
            // did.
            EquipFoundCallback(10);
            EquipFoundCallback(10);
            ASSERT_EQ(dialog->RowCount(), 5);
            // Waits until the held read has actually begun.
            platform::waitServing([&] { return control.isHeld(); });
            // 5 was unticked above, so its tick here comes from Selecionar tudo; 3, 6 and 8 stay
            // unticked.
            click(d, "btSelecao");
            std::vector<int> ticked;
            for (const int row : dialog->TickedRows())
                ticked.push_back(dialog->RowText(row, Dialog::kEndereco).toInt());
            EXPECT_EQ(ticked, (std::vector<int>{5, 10}));

            // A ticked row still being identified cannot be imported yet.
            click(d, "btOk");
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(errors(),
                      std::vector<QString>{
                          u"Aguarde a identificação dos equipamentos selecionados antes de importar."_qs});
            // Its identification finds no template for version 2 once m2 is gone: the tick goes.
            QFile::remove(app.path(u"Equipamentos/m2.eqp"_qs));
            ListaTemplatesGlobal::Instance()->Reload();
            control.release();
            platform::waitServing([&] { return dialog->IsIdentified(rowOf(dialog, 10)); });
            EXPECT_EQ(dialog->RowStatus(rowOf(dialog, 10)), u"t"_qs);
            EXPECT_FALSE(dialog->IsTicked(rowOf(dialog, 10)));
            EXPECT_FALSE(dialog->bhEquip()->isVisible());

            // Nothing ticked: the dialog stays.
            dialog->Row(rowOf(dialog, 5))->setCheckState(Dialog::kNome, Qt::Unchecked);
            // Earlier messages are dropped, so errors() holds only this refusal.
            app.sink.messages.clear();
            click(d, "btOk");
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(errors(), std::vector<QString>{u"Selecione ao menos um equipamento!"_qs});
            click(d, "btCancelar");
        }});
        trigger("miProcurar");
    }
    EXPECT_FALSE(form->ProjectModified());
}

TEST_F(DeviceSearchTest, ImportReadsTheTickedDevicesAndOnlyThoseReadJoinTheNetwork) {
    Rede& rede = connectedRede();
    addIdentifiedDevice(5, kId, 1, QStringLiteral("Modelo 1"), 11);
    addIdentifiedDevice(6, kId, 2, QStringLiteral("Modelo 2"), 12);
    addIdentifiedDevice(9, kId, 1, QStringLiteral("Modelo 1"), 13);
    addIdentifiedDevice(12, kId, 1, QStringLiteral("Modelo 1"), 14);
    // Reading the block fails for address 9 only.
    control.fail(fake::Op::ReadBlock, u"Sem resposta"_qs, -1, 9);
    control.setSearch({5, 6, 9, 12});
    {
        ModalScript script({[&](QWidget* d) {
                                Dialog* dialog = searchDialog(d);
                                waitSettled(dialog, 4);
                                click(d, "btSelecao");
                                // 12 stays in the search only.
                                dialog->Row(rowOf(dialog, 12))->setCheckState(Dialog::kNome, Qt::Unchecked);
                                click(d, "btOk");
                            },
                            runEnds()});
        trigger("miProcurar");
    }
    // The failed read of 9 leaves no error message behind.
    EXPECT_TRUE(errors().empty());
    // Three: the equipment at 3 plus 5 and 6. 9 failed its read, and 12 was never read.
    ASSERT_EQ(rede.equips->Count(), 3u);
    const struct {
        int address;
        QString name;
        std::uint32_t version;
        int seed;
    } joined[] = {{5, u"Modelo 1"_qs, 1, 11}, {6, u"Modelo 2"_qs, 2, 12}};
    for (std::uint32_t i = 0; i < 2; ++i) {
        // i + 1 skips index 0, the equipment at 3 that was there before the import.
        const Equipamento* e = rede.equips->Get(i + 1);
        EXPECT_EQ(e->GetAddress(), joined[i].address);
        EXPECT_EQ(e->addressText, QString::number(joined[i].address));
        EXPECT_EQ(e->name, joined[i].name);
        EXPECT_EQ(e->dataVersion, joined[i].version);
        EXPECT_EQ(e->location, QStringLiteral("Sala %1").arg(joined[i].address));
        // Seeds 11 and 12 show that each block came from its own device.
        EXPECT_EQ(blockOf(*e), pattern(kSize, joined[i].seed));
        EXPECT_TRUE(e->commOk);
        EXPECT_FALSE(e->modified);
    }
    // The nodes are there, under an expanded network.
    EXPECT_EQ(form->Model()->rowCount(node(0)), 3);
    EXPECT_TRUE(form->Tree()->isExpanded(node(0)));
    EXPECT_TRUE(form->ProjectModified());
    // 9 was read and failed; 12 was not ticked, so never read.
    EXPECT_EQ(addressesOf(fake::Op::ReadBlock), (std::vector<int>{5, 6, 9}));
}

TEST_F(DeviceSearchTest, TickedRowsWhoseTemplateWentAwayAreSkippedAndTheProjectIsStillMarked) {
    Rede& rede = connectedRede();
    addIdentifiedDevice(5, kId, 1, QStringLiteral("Primeiro"));
    addIdentifiedDevice(6, kId, 2, QStringLiteral("Segundo"));
    control.setSearch({5, 6});
    {
        ModalScript script({[&](QWidget* d) {
                                Dialog* dialog = searchDialog(d);
                                waitSettled(dialog, 2);
                                click(d, "btSelecao");
                                // m1 leaves the catalogue; m2 stays in it but its file goes.
                                QFile::remove(app.path(u"Equipamentos/m1.eqp"_qs));
                                ListaTemplatesGlobal::Instance()->Reload();
                                QFile::remove(app.path(u"Equipamentos/m2.eqp"_qs));
                                click(d, "btOk");
                            },
                            // The operations dialog with no rows, which ends at once.
                            [&](QWidget* d) {
                                EXPECT_EQ(d->objectName(), u"JanelaOperacoes"_qs);
                                EXPECT_EQ(qobject_cast<TJanelaOperacoes*>(d)->RowCount(), 0);
                                runEnds()(d);
                            }});
        trigger("miProcurar");
    }
    // Each kind of loss gives its own message. m1 left the catalogue with the reload, so 5 has no
    // compatible template; m2 is still listed, but its file is missing when the import opens it.
    EXPECT_EQ(errors(), (std::vector<QString>{u"'Primeiro (5) ' não tem template compativel!"_qs,
                                              u"Arquivo 'm2.eqp' não encontrado!"_qs}));
    // Nothing joined and no block was read, yet the project is still marked modified.
    EXPECT_EQ(rede.equips->Count(), 1u);
    EXPECT_TRUE(form->ProjectModified());
    EXPECT_TRUE(addressesOf(fake::Op::ReadBlock).empty());
}

// The catalogue lists a copy cut after its root's start tag ahead of the good file of the same
// numbers: the rows are importable, the import builds from the good one, and the cut one is
// named once.
TEST_F(DeviceSearchTest, ACutTemplateBesideAGoodOneIsPassedOverOnImport) {
    // Routes displayed exceptions to showError, so the cut file's complaint lands in errors().
    const platform::ExceptionDisplayOverride display([](const QString& text) { platform::showError(text); });
    const QByteArray good = templateText(1);
    // The cut copy is the good text up to 10 characters past the start of "<grupos>".
    writeTemplate(QStringLiteral("a-cortado.eqp"), good.left(good.indexOf("<grupos>") + 10));
    Rede& rede = connectedRede();
    addIdentifiedDevice(5, kId, 1, QStringLiteral("Modelo 1"), 11);
    addIdentifiedDevice(6, kId, 1, QStringLiteral("Modelo 1"), 12);
    control.setSearch({5, 6});
    {
        ModalScript script({[&](QWidget* d) {
                                Dialog* dialog = searchDialog(d);
                                waitSettled(dialog, 2);
                                // Both rows stay new: the cut copy does not make them
                                // unimportable.
                                for (const int address : {5, 6})
                                    EXPECT_EQ(dialog->RowStatus(rowOf(dialog, address)), u"n"_qs);
                                click(d, "btSelecao");
                                click(d, "btOk");
                            },
                            runEnds()});
        trigger("miProcurar");
    }
    // The equipment at 3 plus 5 and 6, whose blocks carry seeds 11 and 12 (10 + i).
    ASSERT_EQ(rede.equips->Count(), 3u);
    for (std::uint32_t i = 1; i < 3; ++i) {
        const Equipamento* e = rede.equips->Get(i);
        EXPECT_EQ(e->name, u"Modelo 1"_qs);
        EXPECT_EQ(blockOf(*e), pattern(kSize, 10 + static_cast<int>(i)));
    }
    // One error only, naming the cut file, although two devices matched its numbers.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_TRUE(errors()[0].contains(u"'a-cortado.eqp'"_qs)) << errors()[0].toStdString();
}

TEST_F(DeviceSearchTest, ASearchThatCannotStartOrANetworkNotConnectedImportsNothing) {
    makeForm();
    addRede();
    focus(node(0));
    // No ModalScript is set up for this trigger: on a network that is not connected, the refusal
    // comes as an error message.
    trigger("miProcurar");
    EXPECT_EQ(errors(), std::vector<QString>{u"A rede não está conectada!"_qs});

    trigger("miConectar");
    app.sink.messages.clear();
    // With StartSearch failing, the next search ends in an error message.
    control.fail(fake::Op::StartSearch, u"Ocupada"_qs, 1);
    {
        // The dialog closes by itself.
        ModalScript script({[](QWidget*) {}});
        trigger("miProcurar");
    }
    EXPECT_EQ(errors(), std::vector<QString>{u"Erro ao tentar procurar equipamentos!"_qs});
    EXPECT_FALSE(form->ProjectModified());
    EXPECT_EQ(ActiveSearchDialog, nullptr);
}

// Closing while the search still reports and while identifications run: the dialog outlives
// every hand-over to it, and nothing is imported.
TEST_F(DeviceSearchTest, ClosingDuringTheSearchWaitsForItsThreadsAndImportsNothing) {
    // Two passes: one closes while reports are still pending, the other while address 2's
    // identification is held.
    for (const bool holdIdentification : {false, true}) {
        SCOPED_TRACE(holdIdentification ? "identification held" : "callbacks pending");
        app.sink.messages.clear();
        control.clear();
        Rede& rede = connectedRede();
        // Forty found addresses, so reports are still pending when Cancel is pressed in the first
        // pass.
        for (int a = 1; a <= 40; ++a)
            addIdentifiedDevice(a, kId, 1, QStringLiteral("Modelo 1"));
        std::vector<int> found(40);
        std::iota(found.begin(), found.end(), 1);
        control.setSearch(found, false);
        if (holdIdentification) control.hold(fake::Op::ReadInfo, 2);
        std::atomic<bool> closed{false};
        // The releaser frees held calls only 20 ms after Cancel, so closing must wait for a held
        // identification rather than find it already done.
        std::thread releaser([&] {
            while (!closed)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            control.release();
        });
        {
            ModalScript script({[&](QWidget* d) {
                // In the held pass, Cancel waits until the identification is actually held.
                if (holdIdentification) platform::waitServing([&] { return control.isHeld(); });
                click(d, "btCancelar");
                closed = true;
            }});
            trigger("miProcurar");
        }
        // Joined before the checks, so no release can run after them.
        releaser.join();
        EXPECT_EQ(ActiveSearchDialog, nullptr);
        EXPECT_EQ(rede.equips->Count(), 1u);
        EXPECT_FALSE(form->ProjectModified());
        EXPECT_TRUE(app.sink.messages.empty());
        // A late report reaches no dialog.
        EquipFoundCallback(41);
        // Resetting the form lets the next pass's connectedRede build a new one.
        form.reset();
    }
}

namespace {

// The command through the Sarpen plug-in against three simulated controllers on a pty line, the
// network connected and focused.
class DeviceSearchSarpen : public ::testing::Test {
protected:
    // Dropping the catalogue singleton first makes it read the folder again, which then holds the
    // m1 and m2 written here.
    void SetUp() override {
        ListaTemplatesGlobal::DestroyInstance();
        ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
        app.writeFile(QStringLiteral("Equipamentos/m1.eqp"), templateText(1));
        app.writeFile(QStringLiteral("Equipamentos/m2.eqp"), templateText(2));
        app.writeRelease("1.13\n");
        // Each unit answers with kId and its version from units. Its model, location and block
        // come from its address, so 3 gives "Controlador 3", "Quadro 3" and pattern seed 3.
        for (const auto& [address, version] : units) {
            sim::ModbusSimUnit unit;
            unit.equipId = kId;
            unit.dataVersion = version;
            unit.model = "Controlador " + std::to_string(address);
            unit.location = "Quadro " + std::to_string(address);
            unit.block = pattern(kSize, address);
            device.AddUnit(static_cast<std::uint8_t>(address), unit);
        }
        installSarpen(app, line.SlavePath());
        MainFormSetup setup = app.setup();
        setup.updaterFactory = {};
        form = std::make_unique<TMainForm>(std::move(setup));
        // The shortest time-out the settings take: the silent addresses cost little.
        rede = &addSarpenRede(*form, 115200, 100);
        form->Tree()->setCurrentIndex(form->Model()->index(0, 0));
        child<QAction>(form.get(), "miConectar")->trigger();
        ASSERT_TRUE(rede->iface->IsOpen()) << rede->iface->lastError.get().toStdString();
    }
    void TearDown() override {
        form.reset();
        ListaTemplatesGlobal::DestroyInstance();
    }

    // The search dialog: once the three are identified the search is stopped (beyond them there
    // is only silence), every row is ticked, then `beforeImport` runs and "Importar" is pressed.
    static Step tickTheThree(const std::function<void(Dialog*)>& beforeImport = {}) {
        // beforeImport is captured by copy, so the step remains valid after tickTheThree returns.
        return [beforeImport](QWidget* d) {
            Dialog* dialog = searchDialog(d);
            platform::waitServing([&] {
                if (dialog->RowCount() < 3) return false;
                for (int row = 0; row < 3; ++row)
                    if (!dialog->IsIdentified(row)) return false;
                return true;
            });
            click(d, "btParar");
            for (int row = 0; row < 3; ++row)
                EXPECT_EQ(dialog->RowStatus(row), u"n"_qs) << row;
            click(d, "btSelecao");
            if (beforeImport) beforeImport(dialog);
            click(d, "btOk");
        };
    }

    const std::map<int, std::uint16_t> units = {{2, 1}, {3, 2}, {5, 1}};
    AppFixture app;
    // line is constructed from device, so device must be declared first; members are built in
    // declaration order and destroyed in reverse.
    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    sim::ModbusRtuSim line{device, 115200};
    std::unique_ptr<TMainForm> form;
    Rede* rede = nullptr;
};

}  // namespace

TEST_F(DeviceSearchSarpen, ALineWithThreeControllersIsFoundAndImported) {
    {
        ModalScript script({tickTheThree([](Dialog* dialog) {
                                // Row 1 is address 3, the second controller found.
                                EXPECT_EQ(dialog->RowText(1, Dialog::kNome), u"Controlador 3"_qs);
                                EXPECT_EQ(dialog->RowText(1, Dialog::kLocal), u"Quadro 3"_qs);
                            }),
                            runEnds()});
        child<QAction>(form.get(), "miProcurar")->trigger();
    }
    EXPECT_TRUE(app.sink.messages.empty());
    ASSERT_EQ(rede->equips->Count(), 3u);
    int i = 0;
    for (const auto& [address, version] : units) {
        // The map iterates addresses in ascending order (2, 3, 5), matching equipment indices 0 to
        // 2 of a network that started empty.
        const Equipamento* e = rede->equips->Get(static_cast<std::uint32_t>(i++));
        EXPECT_EQ(e->GetAddress(), address);
        EXPECT_EQ(e->dataVersion, version);
        EXPECT_EQ(e->location, QStringLiteral("Quadro %1").arg(address));
        EXPECT_EQ(blockOf(*e), pattern(kSize, address));
    }
    EXPECT_TRUE(form->ProjectModified());
}

// Cancelled while the first of three devices is read: that one joins, read; the two the run never
// reached stay out, rather than join with their template's defaults, which a later write would
// send to them.
TEST_F(DeviceSearchSarpen, ACancelledImportAddsOnlyTheDevicesItRead) {
    std::size_t framesBefore = 0;
    {
        ModalScript script({tickTheThree([&](Dialog*) {
                                // The import's first request waits at the device until Cancel.
                                framesBefore = line.Frames().size();
                                // The next request is held at the simulated device until
                                // ReleaseHeld.
                                device.QueueFault(sim::ModbusSimFault::hold(60000));
                            }),
                            [&](QWidget* d) {
                                platform::waitServing([&] { return line.Frames().size() > framesBefore; });
                                // Cancel first, then release: the held read completes after the
                                // cancel, so that device finishes and the two still waiting never
                                // start.
                                click(d, "btCancelar");
                                device.ReleaseHeld();
                                auto* ok = child<QPushButton>(d, "btOk");
                                // OK enables once the run has ended.
                                platform::waitServing([ok] { return ok->isEnabled(); });
                                auto* run = qobject_cast<TJanelaOperacoes*>(d);
                                EXPECT_EQ(run->StatusLabelAt(0).data().toString(), u"Concluído"_qs);
                                EXPECT_EQ(run->StatusLabelAt(1).data().toString(), u"Aguardando"_qs);
                                EXPECT_EQ(run->StatusLabelAt(2).data().toString(), u"Aguardando"_qs);
                                ok->click();
                            }});
        child<QAction>(form.get(), "miProcurar")->trigger();
    }
    EXPECT_TRUE(app.sink.messages.empty());
    ASSERT_EQ(rede->equips->Count(), 1u);
    const Equipamento* e = rede->equips->Get(0);
    EXPECT_EQ(e->GetAddress(), 2);
    EXPECT_EQ(blockOf(*e), pattern(kSize, 2));
    EXPECT_FALSE(e->modified);
    EXPECT_EQ(form->Model()->rowCount(form->Model()->index(0, 0)), 1);
    // Nothing was asked of the two left out.
    for (const auto& frame : line.Frames())
        EXPECT_TRUE(frame.size() < 2 || frame[1] != 0x66 || frame[0] == 2) << int{frame[0]};
    EXPECT_TRUE(form->ProjectModified());
}
