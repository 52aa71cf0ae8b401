/*
 * Tests the operations engine: OperacoesThread runs lists of reads, writes, resets and clock
 * settings over each equipment of a network, and TJanelaOperacoes shows one row per equipment. The
 * fixture loads the fake interface plug-in and opens it, each test writes its templates into the
 * application folder, adds equipments and fake devices at matching addresses, then runs either
 * directly (runDirect) or through the modal helper (runModal). Results are checked through the
 * dialog's rows, the fake control's call log and the devices' blocks. One test drives the Sarpen
 * plug-in against a simulated Modbus controller, and the last ones test the dialog alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QFile>
#include "app/operations/OperacoesThread.h"
#include "app/operations/OperationsRowModel.h"
#include "app/operations/OperationsRun.h"
#include "app/operations/TJanelaOperacoes.h"
#include "app/tree/Rede.h"
#include "model/Equipamento.h"
#include "model/ListaEquips.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/VarUnsigned.h"
#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/app/AppFixture.h"
#include "tests/contract/fake/FakeControl.h"
#include "tests/contract/fake/FakeModules.h"
#include "tests/sim/ModbusRtuSim.h"
#include "tests/support/QtTestApp.h"

// Failures show texts, not UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Identifier that every template here carries and most fake devices report; a device set to kId +
// 1 is the mismatch case.
constexpr std::uint32_t kId = 7;

// A template of `size` octets: the CRC field at 0 (unless left out) and one setting at 2.
QByteArray templateText(std::uint32_t version, std::uint32_t size, bool crc = true, int settingDefault = 5) {
    // Two octets at offset 0 hold the CRC; with crc false the field is left out, giving a template
    // that a write must refuse.
    const QString crcVar =
        crc ? QStringLiteral(R"(<var default="0" storage_size="2" offset="0"/>)") : QString();
    // The setting is one octet at offset 2, so it only fits a block of at least 3 octets; smaller
    // blocks get empty groups.
    const QString setting =
        size >= 3
            ? QStringLiteral(
                  R"(<grupo descricao="Geral"><v tipo="unsigned" descricao="Ajuste" default="%1" unidade="" info="" storage_size="1" min="0" max="200" decimais="0" offset="2"/></grupo>)")
                  .arg(settingDefault)
            : QString();
    // Each arg fills the lowest remaining marker, every occurrence of it: version goes into both
    // %1, kId into %2, size into %3, and the two-argument call puts crcVar into %4 and setting
    // into %5.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               R"(<equipamento nome_equip="Modelo %1" id_equip="%2" firmware="1" v_dados="%1" tam_bloco="%3">)"
               "%4<grupos>%5</grupos></equipamento>\n")
        .arg(version)
        .arg(kId)
        .arg(size)
        .arg(crcVar, setting)
        .toUtf8();
}

// Octet i is (i * 31 + seed) mod 256, so seed 3 gives 3, 34, 65, 96, 127, 158, 189, 220, 251, 26;
// distinct seeds let tests tell blocks apart.
Bytes pattern(std::size_t size, int seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return b;
}

Bytes blockOf(const Equipamento& e) {
    // Reads the whole block from offset 0 and copies GetBlockSize octets out of the returned
    // chunk.
    const auto chunk = e.GetDataChunk(0, e.GetBlockSize());
    return Bytes(chunk.get(), chunk.get() + e.GetBlockSize());
}

// Bitwise CRC-16/ARC: starts at 0, folds in each octet low bit first with the reflected polynomial
// 0xA001 and applies no final inversion; an empty input gives 0.
std::uint16_t crcArc(const Bytes& data) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// One dialog row as read back; progress stays empty unless runDirect recorded the bar values.
struct Row {
    QString name;
    QString location;
    QString status;
    QString color;  // "#rrggbb"
    int percent = 0;
    std::vector<int> progress;  // every value the bar took
};

struct RunResult {
    std::vector<Row> rows;
    bool okEnabled = false;
    bool cancelEnabled = true;
};

// Each row is reached through its status index, with name and location taken from sibling columns
// of the same row and the colour as QColor::name gives it, lower-case "#rrggbb".
RunResult readDialog(const TJanelaOperacoes& dialog) {
    RunResult r;
    for (int i = 0; i < dialog.RowCount(); ++i)
        r.rows.push_back(
            {dialog.StatusLabelAt(i).siblingAtColumn(OperationsRowModel::Name).data().toString(),
             dialog.StatusLabelAt(i).siblingAtColumn(OperationsRowModel::Location).data().toString(),
             dialog.StatusLabelAt(i).data().toString(),
             dialog.StatusLabelAt(i).data(Qt::ForegroundRole).value<QColor>().name(),
             dialog.ProgressBarAt(i).data().toInt(),
             {}});
    // The button states tell whether the run has ended: a finished run enables OK and disables
    // Cancel.
    r.okEnabled = dialog.findChild<QPushButton*>(QStringLiteral("btOk"))->isEnabled();
    r.cancelEnabled = dialog.findChild<QPushButton*>(QStringLiteral("btCancelar"))->isEnabled();
    return r;
}

// Written exactly as QColor::name() returns them, so they compare with Row::color.
const QString kBlack = QStringLiteral("#000000");
const QString kRed = QStringLiteral("#ff0000");
const QString kGreen = QStringLiteral("#008000");

class OperationsTest : public ::testing::Test {
public:
    void SetUp() override {
        // Drops the global template catalogue so none built from an earlier test's files carries
        // over into this one.
        ListaTemplatesGlobal::DestroyInstance();
        // Templates are looked up in "Equipamentos" under the application folder; writeTemplate
        // puts them there.
        ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
        package = std::make_unique<PluginPackage>(fake::modulePath("FakeInterface.bpl"));
        rede.iface = package->CreateInterface();
        // Configuration of fake::kConfigSize zero octets; the interface must take its settings
        // before Open.
        InterfaceConfigs settings(Bytes(fake::kConfigSize, 0));
        ASSERT_TRUE(rede.iface->SetConfigs(&settings));
        ASSERT_TRUE(rede.iface->Open());
    }
    void TearDown() override { ListaTemplatesGlobal::DestroyInstance(); }

    void writeTemplate(const QString& name, const QByteArray& text) {
        app.writeFile(QStringLiteral("Equipamentos/") + name, text);
    }

    // An equipment of the network at that address, from the template file.
    Equipamento* addEquip(const QString& file, int address) {
        // The equipment loads its template from the file name; a load failure is reported with the
        // loader's message.
        auto e = std::make_unique<Equipamento>(file);
        EXPECT_TRUE(e->IsTemplateLoaded()) << e->GetLoadError().toStdString();
        e->SetAddress(address);
        e->addressText = QString::number(address);
        e->name = QStringLiteral("Equip %1").arg(address);
        // Marked modified so a test can see a successful run clear the flag and a failed one keep
        // it.
        e->modified = true;
        // The pointer stays valid only while rede.equips holds this list; a case that replaces
        // rede.equips leaves earlier pointers dangling.
        Equipamento* raw = e.get();
        rede.equips->Add(std::move(e));
        return raw;
    }

    void addDevice(int address, std::uint32_t id, std::uint16_t version, Bytes block,
                   const QString& location = QStringLiteral("Sala 1")) {
        // The fake device reports id, data version and location, and serves block as its data.
        fake::Device d;
        d.info.equipId = id;
        d.info.dataVersion = version;
        d.info.location = location;
        d.block = std::move(block);
        // Stored in the process-wide fake control at that address, replacing any device already
        // there.
        control.setDevice(address, std::move(d));
    }

    // The thread and the dialog without the modal loop, every bar value recorded.
    RunResult runDirect(ListaEquips& list, Operacoes ops) {
        // The dialog is never shown; it only gives the thread its rows, one per equipment of the
        // list.
        TJanelaOperacoes dialog(nullptr, &list);
        std::vector<std::vector<int>> progress(static_cast<std::size_t>(dialog.RowCount()));
        // Every progress change is recorded in order; only the top-left index of each change is
        // looked at, which is the cell itself for a one-cell change.
        QObject::connect(
            &dialog.Rows(), &QAbstractItemModel::dataChanged, [&progress](const QModelIndex& cell) {
                if (cell.column() == OperationsRowModel::Progress)
                    progress[static_cast<std::size_t>(cell.row())].push_back(cell.data().toInt());
            });
        {
            // The thread runs against the dialog and WaitFor blocks until the run ends; the inner
            // scope ends the thread object before the dialog is read.
            OperacoesThread thread(false, &rede, &list, &ops, &dialog);
            thread.WaitFor();
        }
        RunResult r = readDialog(dialog);
        // Attaches the recorded bar values to the matching rows, both indexed by row.
        for (std::size_t i = 0; i < r.rows.size(); ++i)
            r.rows[i].progress = progress[i];
        return r;
    }

    // Through the program's calling helper: the modal dialog, OK clicked once it is enabled.
    RunResult runModal(ListaEquips& list, Operacoes ops, std::vector<Equipamento*>* replaced = nullptr,
                       const OperacoesThread::ReplacedCallback& onReplaced = {}) {
        RunResult r;
        // Called with the shown dialog: serves events until OK is enabled, meaning the run has
        // ended, and reads the rows before the click, which ends the modal dialog.
        ModalDriver driver([&](QWidget* w) {
            auto* dialog = qobject_cast<TJanelaOperacoes*>(w);
            ASSERT_NE(dialog, nullptr);
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btOk"));
            platform::waitServing([ok] { return ok->isEnabled(); });
            r = readDialog(*dialog);
            ok->click();
        });
        // RunOperations returns the equipments that replaced others during the run; onReplaced
        // hears each (old, new) pair.
        auto got = RunOperations(nullptr, rede, list, ops, onReplaced);
        // A driver that never ran means no dialog was shown.
        EXPECT_TRUE(driver.ran());
        if (replaced) *replaced = got;
        return r;
    }

    AppFixture app;
    // A process-wide singleton: cases call clear() so calls and devices of one case do not leak
    // into the next.
    fake::Control& control = fake::Control::instance();
    std::unique_ptr<PluginPackage> package;  // outlives the interface object of the network
    // Members are destroyed in reverse order, so rede and its interface object go before package.
    Rede rede;
};

// The (offset, count) pairs of every logged call of that operation, in log order.
std::vector<std::pair<int, int>> transfers(fake::Op op) {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : fake::Control::instance().calls())
        if (c.op == op) out.emplace_back(c.offset, c.count);
    return out;
}

}  // namespace

TEST_F(OperationsTest, BlocksMoveInChunksOfTheInterfacesSize) {
    struct Case {
        std::uint32_t size;
        std::vector<std::pair<int, int>> chunks;
        std::vector<int> progress;
    };
    // With 128-octet chunks, 300 octets go as 128, 128 and 44, and the bar reads 100 * 1 / 3 = 33,
    // then 66, then 100; an empty block moves nothing yet still ends at 100.
    const Case cases[] = {
        {0, {}, {100}},
        {128, {{0, 128}}, {100}},
        {256, {{0, 128}, {128, 128}}, {50, 100}},
        {300, {{0, 128}, {128, 128}, {256, 44}}, {33, 66, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        control.clear();
        rede.equips = std::make_unique<ListaEquips>();
        // The CRC field is two octets, so blocks of 0 or 1 octet are built without one.
        writeTemplate(QStringLiteral("m.eqp"), templateText(1, c.size, c.size >= 2));
        Equipamento* e = addEquip(QStringLiteral("m.eqp"), 1);
        // Set before the run, so the row can be seen to keep the location it started with.
        e->location = QStringLiteral("Antes");
        const Bytes device = pattern(c.size, 3);
        addDevice(1, kId, 1, device, QStringLiteral("Casa de máquinas"));

        RunResult r = runDirect(*rede.equips, {Operacao::ReadData});
        EXPECT_EQ(transfers(fake::Op::ReadBlock), c.chunks);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].status, u"Concluído");
        EXPECT_EQ(r.rows[0].color, kGreen);
        EXPECT_EQ(r.rows[0].progress, c.progress);
        EXPECT_EQ(blockOf(*e), device);
        // A read refreshes the location, an empty block's too; the row shows the one it began with.
        EXPECT_EQ(e->location, u"Casa de máquinas");
        EXPECT_EQ(r.rows[0].location, u"Antes");
        EXPECT_FALSE(e->modified);
        EXPECT_TRUE(e->commOk);
        // Blocks under 3 octets hold no setting, so there is nothing to write back.
        if (c.size < 3) continue;

        // Written back with a fresh CRC that the first chunk already carries.
        control.clear();
        // A zeroed device block means everything written must come from the project equipment.
        addDevice(1, kId, 1, Bytes(c.size, 0));
        e->GetGroup(0).vars[0]->SetValue(QStringLiteral("77"));
        e->modified = true;
        r = runDirect(*rede.equips, {Operacao::WriteData, Operacao::ResetDevice});
        EXPECT_EQ(transfers(fake::Op::WriteBlock), c.chunks);
        EXPECT_EQ(r.rows[0].status, u"Concluído");
        EXPECT_EQ(r.rows[0].progress, c.progress);
        const Bytes written = control.device(1)->block;
        EXPECT_EQ(written, blockOf(*e));
        EXPECT_EQ(written[2], 77);
        // The CRC is taken over the block with its own two octets zeroed; the stored CRC value
        // must equal that recomputation.
        Bytes zeroed = written;
        zeroed[0] = zeroed[1] = 0;
        QString crcText;
        ASSERT_TRUE(e->GetCrcVar()->GetValue(crcText));
        EXPECT_EQ(crcText.toUInt(), crcArc(zeroed));
        // One reset, from ResetDevice, which followed the write in the same list.
        EXPECT_EQ(control.device(1)->resets, 1);
        EXPECT_FALSE(e->modified);
    }
}

TEST_F(OperationsTest, AFailedEquipmentStopsItsListAndTheRunGoesOn) {
    struct Case {
        const char* name;
        Operacoes ops;
        std::function<void(OperationsTest&)> arrange;
        QString status;
        bool commOk;
        int resets;
        bool othersRun = true;
    };
    const QString crcLess = QStringLiteral("semcrc.eqp");
    // Each case arranges a failure on the first equipment (address 1); the second equipment runs
    // its list unless othersRun is false.
    const Case cases[] = {
        {"no identification",
         {Operacao::ReadData},
         [](OperationsTest& t) { t.control.fail(fake::Op::ReadInfo, QStringLiteral("Sem resposta"), -1, 1); },
         QStringLiteral("Impossível ler informações!"),
         false,
         0},
        {"another identifier",
         {Operacao::WriteData, Operacao::ResetDevice},
         [](OperationsTest& t) { t.addDevice(1, kId + 1, 1, Bytes(300, 0)); },
         QStringLiteral("Equipamento com ID diferente do projeto."),
         false,
         0},
        {"no template of the device's version",
         {Operacao::ReadData},
         [](OperationsTest& t) { t.addDevice(1, kId, 9, Bytes(300, 0)); },
         QStringLiteral("Impossível converter os dados!"),
         false,
         0},
        {"read times out",
         {Operacao::ReadData},
         [](OperationsTest& t) { t.control.fail(fake::Op::ReadBlock, QStringLiteral("Sem resposta"), 1, 1); },
         QStringLiteral("Timeout ao ler dados 300"),
         false,
         0},
        {"write times out",
         {Operacao::WriteData, Operacao::ResetDevice},
         [](OperationsTest& t) {
             t.control.fail(fake::Op::WriteBlock, QStringLiteral("Sem resposta"), 1, 1);
         },
         QStringLiteral("Timeout ao escrever dados"),
         false,
         0},
        {"reset fails after the data went out",
         {Operacao::WriteData, Operacao::ResetDevice},
         [](OperationsTest& t) { t.control.fail(fake::Op::Reset, QStringLiteral("Sem resposta"), 1, 1); },
         QStringLiteral("Erro ao resetar equipamento"),
         true,
         0},
        {"clock refused",
         {Operacao::AdjustClock},
         [](OperationsTest& t) { t.control.fail(fake::Op::SetClock, QStringLiteral("Sem resposta"), 1, 1); },
         QStringLiteral("Erro ajustando relógio"),
         true,
         0},
        {"a template without CRC cannot be written",
         {Operacao::WriteData, Operacao::ResetDevice},
         [crcLess](OperationsTest& t) {
             // Rebuilds the list so the first equipment comes from the template without a CRC
             // field and the second from the normal one.
             t.rede.equips = std::make_unique<ListaEquips>();
             t.addEquip(crcLess, 1);
             t.addEquip(QStringLiteral("m.eqp"), 2);
         },
         QStringLiteral(
             "Erro: O modelo do equipamento não tem campo de CRC: os dados não podem ser escritos."),
         false,
         0},
        {"an interface with no block size",
         {Operacao::ReadData},
         [](OperationsTest& t) { t.control.setMaxBlockSize(0); },
         QStringLiteral("Erro: a interface informou um tamanho de bloco inválido (0)."),
         false,
         0,
         false},
    };
    // Both templates are written once and shared by all cases.
    writeTemplate(QStringLiteral("m.eqp"), templateText(1, 300));
    writeTemplate(crcLess, templateText(1, 300, false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control.clear();
        rede.equips = std::make_unique<ListaEquips>();
        addEquip(QStringLiteral("m.eqp"), 1);
        addEquip(QStringLiteral("m.eqp"), 2);
        addDevice(1, kId, 1, pattern(300, 1));
        addDevice(2, kId, 1, pattern(300, 2));
        c.arrange(*this);
        Equipamento* first = rede.equips->Get(0);
        Equipamento* second = rede.equips->Get(1);
        // Taken before the run, to show that a failed read leaves the equipment's block as it was.
        const Bytes before = blockOf(*first);

        const RunResult r = runDirect(*rede.equips, c.ops);
        ASSERT_EQ(r.rows.size(), 2u);
        EXPECT_EQ(r.rows[0].status, c.status);
        EXPECT_EQ(r.rows[0].color, kRed);
        EXPECT_EQ(first->commOk, c.commOk);
        EXPECT_TRUE(first->modified);
        EXPECT_EQ(control.device(1)->resets, c.resets);
        if (c.ops.Get(0) == Operacao::ReadData) {
            EXPECT_EQ(blockOf(*first), before);
        }
        // A failed list never goes on to its next operation.
        for (const auto& call : control.calls())
            EXPECT_FALSE(call.address == 1 && call.op == fake::Op::Reset &&
                         c.status != u"Erro ao resetar equipamento");
        if (c.othersRun) {
            EXPECT_EQ(r.rows[1].status, u"Concluído");
            EXPECT_EQ(r.rows[1].color, kGreen);
            EXPECT_FALSE(second->modified);
        } else {
            EXPECT_EQ(r.rows[1].status, c.status);
        }
        // A run with failures still ends: OK on, Cancel off.
        EXPECT_TRUE(r.okEnabled);
        EXPECT_FALSE(r.cancelEnabled);
    }
}

TEST_F(OperationsTest, ListsThatMoveNothingEndAtOnce) {
    writeTemplate(QStringLiteral("m.eqp"), templateText(1, 16));
    ListaEquips none;
    // An empty list gives no rows and ends at once with OK enabled.
    RunResult r = runDirect(none, {Operacao::ReadData});
    EXPECT_TRUE(r.rows.empty());
    EXPECT_TRUE(r.okEnabled);
    EXPECT_FALSE(r.cancelEnabled);

    // An empty operation list and one holding values outside the enumeration both end at Concluído
    // and 100% without a single call to address 1.
    for (const Operacoes& ops :
         {Operacoes{}, Operacoes{static_cast<Operacao>(7), static_cast<Operacao>(-1)}}) {
        control.clear();
        rede.equips = std::make_unique<ListaEquips>();
        Equipamento* e = addEquip(QStringLiteral("m.eqp"), 1);
        r = runDirect(*rede.equips, ops);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].status, u"Concluído");
        EXPECT_EQ(r.rows[0].percent, 100);
        EXPECT_FALSE(e->modified);
        for (const auto& call : control.calls())
            EXPECT_NE(call.address, 1);
    }
    // Reading past the end of a list throws rather than returning a default.
    EXPECT_THROW(Operacoes{}.Get(0), std::out_of_range);
}

TEST_F(OperationsTest, CancelTakesEffectBeforeTheNextEquipment) {
    writeTemplate(QStringLiteral("m.eqp"), templateText(1, 16));
    for (int a = 1; a <= 5; ++a) {
        addEquip(QStringLiteral("m.eqp"), a);
        addDevice(a, kId, 1, Bytes(16, 0));
    }
    // Parks the run inside a clock call; the status check below shows that it is the second
    // equipment's.
    control.hold(fake::Op::SetClock, 2);
    Operacoes ops{Operacao::AdjustClock, Operacao::ResetDevice};
    // Shown, so Esc and the close request reach a visible window.
    TJanelaOperacoes dialog(nullptr, rede.equips.get());
    dialog.show();
    OperacoesThread thread(false, &rede, rede.equips.get(), &ops, &dialog);
    platform::waitServing([&] { return control.isHeld(); });
    EXPECT_EQ(dialog.StatusLabelAt(1).data().toString(), u"Ajustando relógio...");

    // Neither Esc nor a close request ends the dialog during the run.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    dialog.close();
    // The dialog stays open while the run is under way, whatever the user tries.
    EXPECT_TRUE(dialog.isVisible());

    // Cancel is pressed while the call is held; after release the held equipment still finishes
    // its whole list and the others are never started.
    dialog.findChild<QPushButton*>(QStringLiteral("btCancelar"))->click();
    control.release();
    thread.WaitFor();

    const RunResult r = readDialog(dialog);
    EXPECT_EQ(r.rows[0].status, u"Concluído");
    EXPECT_EQ(r.rows[1].status, u"Concluído");
    EXPECT_EQ(control.device(2)->resets, 1);  // its list ran to the end
    for (int i = 2; i < 5; ++i) {
        // Untouched equipments stay waiting at 0% and keep their modified flag.
        EXPECT_EQ(r.rows[static_cast<std::size_t>(i)].status, u"Aguardando");
        EXPECT_EQ(r.rows[static_cast<std::size_t>(i)].percent, 0);
        EXPECT_TRUE(rede.equips->Get(static_cast<std::uint32_t>(i))->modified);
    }
    EXPECT_TRUE(r.okEnabled);
    EXPECT_FALSE(r.cancelEnabled);
    // Once the run has ended, OK closes the dialog with mrOk.
    dialog.findChild<QPushButton*>(QStringLiteral("btOk"))->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), TJanelaPadrao::mrOk);
}

TEST_F(OperationsTest, AReadOfAnotherVersionReplacesTheEquipmentOnceTheBlockIsIn) {
    writeTemplate(QStringLiteral("v1.eqp"), templateText(1, 128));
    writeTemplate(QStringLiteral("v2.eqp"), templateText(2, 256));
    // The project equipment is of version 1 with a 128-octet block and the setting at 9.
    Equipamento* old = addEquip(QStringLiteral("v1.eqp"), 1);
    old->GetGroup(0).vars[0]->SetValue(QStringLiteral("9"));
    const Bytes oldBlock = blockOf(*old);

    // The device's block is one chunk short of the new layout: the second chunk fails.
    addDevice(1, kId, 2, pattern(128, 4));
    // A separate list for the run, beside rede.equips, which also holds old; the checks look at
    // both.
    ListaEquips run;
    run.Add(old);
    RunResult r = runModal(run, {Operacao::ReadData});
    // The failing read names 256, the block size of the device's version-2 layout.
    EXPECT_EQ(r.rows[0].status, u"Timeout ao ler dados 256");
    EXPECT_EQ(rede.equips->Get(0), old);
    EXPECT_EQ(run.Get(0), old);
    EXPECT_EQ(blockOf(*old), oldBlock);
    EXPECT_FALSE(old->commOk);
    EXPECT_EQ(old->dataVersion, 1u);

    const Bytes device = pattern(256, 5);
    addDevice(1, kId, 2, device, QStringLiteral("Depósito"));
    old->location = QStringLiteral("Sala antiga");
    std::vector<Equipamento*> replaced;
    std::vector<std::pair<Equipamento*, Equipamento*>> heard;
    r = runModal(run, {Operacao::ReadData}, &replaced,
                 [&](Equipamento* o, Equipamento* n) { heard.emplace_back(o, n); });
    // The run list is cleared straight after the run, before the checks.
    run.Clear();
    EXPECT_EQ(r.rows[0].status, u"Concluído");
    // The row shows the equipment as the run found it.
    EXPECT_EQ(r.rows[0].name, u"Equip 1");
    EXPECT_EQ(r.rows[0].location, u"Sala antiga");
    Equipamento* fresh = rede.equips->Get(0);
    ASSERT_NE(fresh, old);
    // The new equipment takes its name from the version-2 template ("Modelo 2"), while the row
    // keeps the old name.
    EXPECT_EQ(fresh->name, u"Modelo 2");
    EXPECT_EQ(replaced, std::vector<Equipamento*>{fresh});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, old);
    EXPECT_EQ(heard[0].second, fresh);
    EXPECT_EQ(rede.equips->Count(), 1u);
    EXPECT_EQ(fresh->dataVersion, 2u);
    EXPECT_EQ(blockOf(*fresh), device);
    EXPECT_EQ(fresh->GetAddress(), 1);
    EXPECT_EQ(fresh->location, u"Depósito");
    EXPECT_FALSE(fresh->modified);
}

TEST_F(OperationsTest, AWriteOfAnotherVersionSendsAConvertedCopy) {
    // Version 1 defaults the setting to 5, version 2 to 40.
    writeTemplate(QStringLiteral("v1.eqp"), templateText(1, 64, true, 5));
    writeTemplate(QStringLiteral("v2.eqp"), templateText(2, 200, true, 40));
    Equipamento* project = addEquip(QStringLiteral("v1.eqp"), 1);
    // The project's value equals the old default; the copy must still carry it.
    project->DataFromHex(QStringLiteral("00000500"));
    project->commOk = false;
    const Bytes projectBlock = blockOf(*project);
    // The device reports version 2 and a block of 0xEE, so nothing of its old data may survive in
    // what is written.
    addDevice(1, kId, 2, Bytes(200, 0xEE));

    const RunResult r = runModal(*rede.equips, {Operacao::WriteData, Operacao::ResetDevice});
    EXPECT_EQ(r.rows[0].status, u"Concluído");
    // The project equipment itself stays on version 1 with its block untouched; only the converted
    // copy goes out.
    EXPECT_EQ(rede.equips->Get(0), project);
    EXPECT_EQ(blockOf(*project), projectBlock);
    EXPECT_EQ(project->dataVersion, 1u);
    EXPECT_FALSE(project->modified);

    // The expected block is built on its own: a version-2 equipment converted from the project,
    // then given its CRC.
    Equipamento expected(QStringLiteral("v2.eqp"));
    ASSERT_TRUE(expected.ConvertFrom(*project, true));
    expected.UpdateCrc();
    EXPECT_EQ(control.device(1)->block, blockOf(expected));
    EXPECT_EQ(control.device(1)->block[2], 5);
    EXPECT_EQ(control.device(1)->resets, 1);
}

// The catalogue lists a copy of the new version cut after its root's start tag ahead of the good
// file: the conversion is made from the good one, and the cut one is named once, on the GUI thread.
TEST_F(OperationsTest, AConversionPassesOverACutTemplateForAGoodOne) {
    std::vector<QString> named;
    // Collects every text shown as an exception and checks that each is shown on the GUI thread.
    const platform::ExceptionDisplayOverride display([&](const QString& text) {
        EXPECT_TRUE(platform::isGuiThread());
        named.push_back(text);
    });
    const QByteArray good = templateText(2, 200, true, 40);
    writeTemplate(QStringLiteral("v1.eqp"), templateText(1, 64, true, 5));
    // The cut copy keeps the text up to and including "<grupos>" plus two more characters, so it
    // cannot load.
    writeTemplate(QStringLiteral("v2-cortado.eqp"), good.left(good.indexOf("<grupos>") + 10));
    writeTemplate(QStringLiteral("v2.eqp"), good);
    Equipamento* project = addEquip(QStringLiteral("v1.eqp"), 1);
    addDevice(1, kId, 2, Bytes(200, 0xEE));

    // Two runs, yet the cut file must be named only once.
    for (int run = 0; run < 2; ++run) {
        const RunResult r = runModal(*rede.equips, {Operacao::WriteData});
        EXPECT_EQ(r.rows[0].status, u"Concluído");
    }
    Equipamento expected(QStringLiteral("v2.eqp"));
    ASSERT_TRUE(expected.ConvertFrom(*project, true));
    expected.UpdateCrc();
    EXPECT_EQ(control.device(1)->block, blockOf(expected));
    // The name was handed over without waiting; it arrives once the GUI thread serves it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Serves events until the text arrives or 60 seconds pass; sendPostedEvents then delivers
    // anything still queued.
    platform::waitServing([&] { return !named.empty() || std::chrono::steady_clock::now() > deadline; });
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_TRUE(named[0].contains(u"'v2-cortado.eqp'"_qs)) << named[0].toStdString();
}

// Version 3 keeps its heading over bytes that version 4 gives its CRC; version 4's heading opens
// the block with the text "IDENT".
QByteArray headedTemplate(std::uint32_t version) {
    // Version 3 has its CRC at 0 and the heading "ID" at 2; version 4 has its CRC at 62 and the
    // heading "IDENT" at 0. Both keep the setting at offset 40.
    const bool three = version == 3;
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               R"(<equipamento nome_equip="Modelo %1" id_equip="%2" firmware="1" v_dados="%1" tam_bloco="64">)"
               R"(<var default="0" storage_size="2" offset="%3"/><grupos><grupo descricao="Geral">)"
               R"(<v tipo="separador" descricao="Identificação" default="%4" unidade="" info="" offset="%5"/>)"
               R"(<v tipo="unsigned" descricao="Ajuste" default="5" unidade="" info="" storage_size="1" min="0" max="200" decimais="0" offset="40"/>)"
               "</grupo></grupos></equipamento>\n")
        .arg(version)
        .arg(kId)
        .arg(three ? 0 : 62)
        .arg(three ? QStringLiteral("ID") : QStringLiteral("IDENT"))
        .arg(three ? 2 : 0)
        .toUtf8();
}

// The project's equipment holds what its device held (a factory block no template default made);
// the device now holds the next version. What goes out is that version's own block with the
// project's setting: the heading is no setting, so its text is the new template's.
TEST_F(OperationsTest, AWriteOfAnotherVersionCarriesSettingsButNoHeading) {
    writeTemplate(QStringLiteral("v3.eqp"), headedTemplate(3));
    writeTemplate(QStringLiteral("v4.eqp"), headedTemplate(4));
    Equipamento* project = addEquip(QStringLiteral("v3.eqp"), 1);
    // Pattern octets stand where no template default would, with 77 as the setting at offset 40.
    Bytes factory = pattern(64, 3);
    factory[40] = 77;
    project->CopyDataFromBuffer(factory);
    addDevice(1, kId, 4, Bytes(64, 0xEE));

    const RunResult r = runModal(*rede.equips, {Operacao::WriteData, Operacao::ResetDevice});
    EXPECT_EQ(r.rows[0].status, u"Concluído");
    EXPECT_EQ(blockOf(*project), factory);

    Equipamento expected(QStringLiteral("v4.eqp"));
    ASSERT_TRUE(expected.IsTemplateLoaded());
    // vars[1] is the setting; vars[0] is the heading separator.
    expected.GetGroup(0).vars[1]->SetValue(QStringLiteral("77"));
    expected.UpdateCrc();
    const Bytes written = control.device(1)->block;
    // The first six octets are the new template's "IDENT" and a zero, not the project's pattern
    // octets.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 6), (Bytes{'I', 'D', 'E', 'N', 'T', 0}));
    EXPECT_EQ(written, blockOf(expected));
}

TEST_F(OperationsTest, TheRunSeesTheValueBeingTyped) {
    writeTemplate(QStringLiteral("m.eqp"), templateText(1, 16));
    Equipamento* e = addEquip(QStringLiteral("m.eqp"), 1);
    addDevice(1, kId, 1, Bytes(16, 0));
    QWidget page;
    // The editor's text reaches the equipment only when editing finishes.
    auto* editor = new QLineEdit(&page);
    QObject::connect(editor, &QLineEdit::editingFinished,
                     [&] { e->GetGroup(0).vars[0]->SetValue(editor->text()); });
    page.show();
    QApplication::setActiveWindow(&page);
    editor->setFocus();
    // Text set while editing is still in progress; the write must still send 123 at offset 2.
    editor->setText(QStringLiteral("123"));

    runModal(*rede.equips, {Operacao::WriteData});
    EXPECT_EQ(control.device(1)->block[2], 123);
}

// The engine through the Sarpen plug-in against the simulated controller on a pty: a read, a
// write with its reset, and the clock.
TEST(OperationsSarpen, ReadWriteAndClockOfASimulatedController) {
    // No fixture here: this test sets up the folder and the template catalogue itself and destroys
    // the catalogue at its end.
    AppFixture app;
    ListaTemplatesGlobal::DestroyInstance();
    ASSERT_TRUE(QDir(app.path({})).mkpath(QStringLiteral("Equipamentos")));
    app.writeFile(QStringLiteral("Equipamentos/m.eqp"), templateText(1, 300));

    // The simulated device is built with the Modbus plug-in's reset and clock guard values.
    sim::ModbusSimDevice device(modbus::kResetGuard, modbus::kClockGuard);
    sim::ModbusSimUnit unit;
    unit.equipId = kId;
    unit.dataVersion = 1;
    // The literal is split because a hex escape goes on through further hex digits, and "c" is
    // one; \xE9 is é in Latin-1, matching the location read back.
    unit.location =
        "Sala t\xE9"
        "cnica";
    unit.block = pattern(300, 9);
    device.AddUnit(5, unit);
    sim::ModbusRtuSim line(device);

    // The plug-in is loaded from the application's Interfaces folder, and serialports.ini points
    // COM1 at the pty's slave end.
    ASSERT_TRUE(QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"),
                            app.path(QStringLiteral("Interfaces/Sarpen.bpl"))));
    app.writeFile(QStringLiteral("Interfaces/serialports.ini"),
                  QByteArray("[ports]\nCOM1=") + QByteArray::fromStdString(line.SlavePath()) + "\n");
    PluginPackage package(app.path(QStringLiteral("Interfaces/Sarpen.bpl")));
    Rede rede;
    rede.iface = package.CreateInterface();
    // COM1 at 19200 bit/s, no parity, one stop bit, a generous time-out.
    Bytes settings;
    // Each of the five fields goes out as four little-endian octets; 19200 gives 00 4B 00 00.
    for (std::int32_t field : {1, 19200, 0, 1, 2000})
        for (int i = 0; i < 4; ++i)
            settings.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(field) >> (8 * i)));
    InterfaceConfigs configs(settings);
    ASSERT_TRUE(rede.iface->SetConfigs(&configs));
    ASSERT_TRUE(rede.iface->Open()) << rede.iface->lastError.get().toStdString();

    auto owned = std::make_unique<Equipamento>(QStringLiteral("m.eqp"));
    Equipamento* e = owned.get();
    e->SetAddress(5);
    rede.equips->Add(std::move(owned));

    // The order matters: the read brings in the block and location that the write step checks
    // before setting 42.
    for (const Operacoes& ops :
         {Operacoes{Operacao::ReadData}, Operacoes{Operacao::WriteData, Operacao::ResetDevice},
          Operacoes{Operacao::AdjustClock}}) {
        if (ops.Get(0) == Operacao::WriteData) {
            EXPECT_EQ(blockOf(*e), unit.block);
            EXPECT_EQ(e->location, u"Sala técnica");
            e->GetGroup(0).vars[0]->SetValue(QStringLiteral("42"));
        }
        TJanelaOperacoes dialog(nullptr, rede.equips.get());
        Operacoes list = ops;
        OperacoesThread thread(false, &rede, rede.equips.get(), &list, &dialog);
        thread.WaitFor();
        EXPECT_EQ(dialog.StatusLabelAt(0).data().toString(), u"Concluído");
    }
    const sim::ModbusSimUnit after = device.Unit(5);
    EXPECT_EQ(after.block, blockOf(*e));
    EXPECT_EQ(after.block[2], 42);
    EXPECT_EQ(after.resets, 1);
    // Any nonzero clock value shows the clock step wrote something.
    EXPECT_NE(after.clockWritten, (std::array<std::uint16_t, 7>{}));
    ListaTemplatesGlobal::DestroyInstance();
}

namespace {

std::unique_ptr<ListaEquips> namedEquips(int count) {
    auto list = std::make_unique<ListaEquips>();
    for (int i = 0; i < count; ++i) {
        // These tests write no template, so the equipments only supply names, addresses and
        // locations for the rows.
        auto e = std::make_unique<Equipamento>(QStringLiteral("absent.eqp"));
        e->name = QStringLiteral("Equip %1").arg(i);
        e->addressText = QString::number(i + 1);
        e->location = QStringLiteral("Sala %1").arg(i);
        list->Add(std::move(e));
    }
    return list;
}

// The columns of pixel row y inside [left, right) that have that colour.
std::vector<int> columnsOf(const QImage& image, int y, int left, int right, QColor colour) {
    // Columns x with left <= x < right whose pixel on row y has exactly that colour.
    std::vector<int> out;
    for (int x = left; x < right; ++x)
        if (image.pixelColor(x, y) == colour) out.push_back(x);
    return out;
}

}  // namespace

// However many rows a run has, the dialog holds the same widgets: the rows are data of one view.
TEST(OperationsDialog, RowsAreDataOfOneViewNotWidgetsEach) {
    auto few = namedEquips(3);
    // 5000 rows against 3: any per-row widget would make the counts differ.
    auto many = namedEquips(5000);
    TJanelaOperacoes small(nullptr, few.get());
    TJanelaOperacoes large(nullptr, many.get());
    EXPECT_EQ(small.findChildren<QWidget*>().size(), large.findChildren<QWidget*>().size());
    ASSERT_EQ(large.RowCount(), 5000);

    const OperationsRowModel& rows = large.Rows();
    const QModelIndex last = rows.index(4999, OperationsRowModel::Name);
    EXPECT_EQ(last.data().toString(), u"Equip 4999");
    // Addresses are i + 1, so row 4999 shows "5000".
    EXPECT_EQ(last.siblingAtColumn(OperationsRowModel::Address).data().toString(), u"5000");
    EXPECT_EQ(last.siblingAtColumn(OperationsRowModel::Location).data().toString(), u"Sala 4999");
    EXPECT_EQ(large.StatusLabelAt(4999).data().toString(), u"Aguardando");
    EXPECT_EQ(large.StatusLabelAt(4999).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(large.ProgressBarAt(4999).data().toInt(), 0);
    EXPECT_FALSE(large.StatusLabelAt(5000).isValid());

    // A row kept before the run changes its equipment goes on showing what it showed.
    large.KeepRowTexts(0);
    // Keeping the same row twice is allowed.
    large.KeepRowTexts(0);
    many->Get(0)->location = QStringLiteral("elsewhere");
    many->Get(0)->name = QStringLiteral("renamed");
    EXPECT_EQ(rows.index(0, OperationsRowModel::Location).data().toString(), u"Sala 0");
    EXPECT_EQ(rows.index(0, OperationsRowModel::Name).data().toString(), u"Equip 0");
    // Row 5000 is one past the last of 5000 rows.
    EXPECT_THROW(large.KeepRowTexts(5000), std::out_of_range);
}

// A row changes only through a row that exists; a bar ignores values outside 0 to 100 and a value
// it already shows, as a progress bar does.
TEST(OperationsDialog, RowUpdatesAreBounded) {
    auto list = namedEquips(2);
    TJanelaOperacoes dialog(nullptr, list.get());
    std::vector<int> changed;
    QObject::connect(&dialog.Rows(), &QAbstractItemModel::dataChanged,
                     [&changed](const QModelIndex& cell) { changed.push_back(cell.row()); });
    // -1, 2 (one past the last of two rows) and a very large index all throw.
    for (int row : {-1, 2, 1 << 30}) {
        EXPECT_THROW(dialog.ShowRowStatus(row, QStringLiteral("x"), 0), std::out_of_range);
        EXPECT_THROW(dialog.ShowRowProgress(row, 5), std::out_of_range);
    }
    // 40 changes the bar, the second 40 is the value already shown, -1 and 101 are out of range,
    // and 100 changes it again: two signals, both for row 1.
    for (int percent : {40, 40, -1, 101, 100})
        dialog.ShowRowProgress(1, percent);
    EXPECT_EQ(dialog.ProgressBarAt(1).data().toInt(), 100);
    EXPECT_EQ(changed, (std::vector<int>{1, 1}));
    EXPECT_EQ(dialog.ProgressBarAt(0).data().toInt(), 0);
}

// What the user sees: the bar filled where the run stopped, the status in its colour, the rows at
// 25 pixels from 40 down in the box.
TEST(OperationsDialog, PaintsTheBarWhereItStoppedAndTheStatusInItsColour) {
    // 1000 rows, yet only the first three are checked in the picture.
    auto list = namedEquips(1000);
    TJanelaOperacoes dialog(nullptr, list.get());
    dialog.ShowRowStatus(0, QStringLiteral("Concluído"), TJanelaOperacoes::kGreen);
    dialog.ShowRowProgress(0, 100);
    dialog.ShowRowStatus(1, QStringLiteral("Timeout ao ler dados 300"), TJanelaOperacoes::kRed);
    dialog.ShowRowProgress(1, 33);
    dialog.show();
    auto* box = dialog.findChild<QWidget*>(QStringLiteral("sboxOps"));
    ASSERT_NE(box, nullptr);
    // Renders the box into an image without depending on the screen.
    const QImage image = box->grab().toImage();

    const QColor green(0, 128, 0), red(255, 0, 0), grey(128, 128, 128);
    struct Case {
        int row;
        int filled;  // green columns of the bar's inside, 138 pixels wide
        bool redStatus;
    } cases[] = {{0, 138, false}, {1, 138 * 33 / 100, true}, {2, 0, false}};
    for (const Case& c : cases) {
        // Rows start 25 pixels apart from y = 40: row 1 at 65, row 2 at 90.
        const int top = 40 + 25 * c.row;
        SCOPED_TRACE(c.row);
        // The border sits at columns 440 and 579, leaving 441 to 578, 138 columns, inside.
        EXPECT_EQ(image.pixelColor(440, top + 9), grey);  // the bar's border
        EXPECT_EQ(image.pixelColor(440 + 139, top + 9), grey);
        // Below the digits, the fill alone.
        const auto fill = columnsOf(image, top + 16, 441, 579, green);
        EXPECT_EQ(static_cast<int>(fill.size()), c.filled);
        if (!fill.empty()) {
            // The fill grows from the bar's left inner edge.
            EXPECT_EQ(fill.front(), 441);
        }
        bool anyRed = false;
        // Looks for red anywhere in the 18 pixel rows of the status column, x from 587 to 856.
        for (int y = top; y < top + 18; ++y)
            anyRed = anyRed || !columnsOf(image, y, 587, 857, red).empty();
        EXPECT_EQ(anyRed, c.redStatus);
    }
    // The gap between two rows is background.
    EXPECT_TRUE(columnsOf(image, 40 + 18 + 3, 0, 850, green).empty());
}
