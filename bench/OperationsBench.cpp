#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "app/OperacoesThread.h"
#include "app/Rede.h"
#include "app/TJanelaOperacoes.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/ProgramFolder.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/sim/ModbusRtuSim.h"

// Reading and then writing (with the reset) 20 controllers of 4 KiB through the operations engine
// and the Sarpen plug-in, against the simulated line at 115200 bit/s, beside the same plug-in calls
// made directly in a loop. What the engine adds is the difference.
namespace {

constexpr int kBaud = 115200;
constexpr std::uint32_t kBlock = 4096;
constexpr int kEquipment = 20;
constexpr std::uint32_t kId = 7;

class Line {
public:
    Line() {
        for (int a = 1; a <= kEquipment; ++a) {
            sim::ModbusSimUnit unit;
            unit.equipId = kId;
            unit.dataVersion = 1;
            unit.location = "Sala";
            unit.block.assign(kBlock, static_cast<std::uint8_t>(a));
            device.AddUnit(static_cast<std::uint8_t>(a), unit);
        }
        QDir(folder.path()).mkpath(QStringLiteral("Interfaces"));
        QDir(folder.path()).mkpath(QStringLiteral("Equipamentos"));
        platform::setProgramFolder(folder.path());
        write(QStringLiteral("Interfaces/serialports.ini"),
              QByteArray("[ports]\nCOM1=") + QByteArray::fromStdString(sim.SlavePath()) + "\n");
        write(QStringLiteral("Equipamentos/m.eqp"),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  R"(<equipamento nome_equip="M" id_equip="%1" firmware="1" v_dados="1" tam_bloco="%2">)"
                  R"(<var default="0" storage_size="2" offset="0"/><grupos/></equipamento>)")
                  .arg(kId)
                  .arg(kBlock)
                  .toUtf8());
        QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"),
                    folder.filePath(QStringLiteral("Interfaces/Sarpen.bpl")));
        package = std::make_unique<PluginPackage>(folder.filePath(QStringLiteral("Interfaces/Sarpen.bpl")));
        rede.iface = package->CreateInterface();
        std::vector<std::uint8_t> settings;
        for (std::int32_t field : {1, kBaud, 0, 1, 1000})
            for (int i = 0; i < 4; ++i)
                settings.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(field) >> (8 * i)));
        InterfaceConfigs configs(settings);
        rede.iface->SetConfigs(&configs);
        opened = rede.iface->Open();
        for (int a = 1; a <= kEquipment; ++a) {
            auto e = std::make_unique<Equipamento>(QStringLiteral("m.eqp"));
            e->SetAddress(a);
            rede.equips->Add(std::move(e));
        }
    }
    ~Line() {
        rede.equips.reset();
        rede.iface.reset();
        ListaTemplatesGlobal::DestroyInstance();
        platform::setProgramFolder(QString());
    }

    void write(const QString& relative, const QByteArray& bytes) {
        QFile f(folder.filePath(relative));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }

    QTemporaryDir folder;
    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    sim::ModbusRtuSim sim{device, kBaud};
    std::unique_ptr<PluginPackage> package;
    bool opened = false;
    Rede rede;  // released before the package
};

void runEngine(Line& line, Operacoes ops) {
    TJanelaOperacoes dialog(nullptr, line.rede.equips.get());
    OperacoesThread thread(false, &line.rede, line.rede.equips.get(), &ops, &dialog);
    thread.WaitFor();
}

bool transfer(BrInterface& iface, Equipamento& e, bool write) {
    EQUIPINFO info;
    if (!iface.ReadInfo(e.GetAddress(), &info)) return false;
    const int blk = iface.MaxBlockSize();
    std::vector<std::uint8_t> buffer(kBlock);
    if (write) e.UpdateCrc();
    for (std::uint32_t at = 0; at < kBlock; at += static_cast<std::uint32_t>(blk)) {
        if (write) {
            const auto chunk = e.GetDataChunk(at, static_cast<std::uint32_t>(blk));
            if (!iface.WriteBlock(e.GetAddress(), static_cast<int>(at), chunk.get(), blk)) return false;
        } else if (!iface.ReadBlock(e.GetAddress(), static_cast<int>(at), blk, buffer.data() + at)) {
            return false;
        }
    }
    if (write) return iface.Reset(e.GetAddress());
    e.CopyDataFromBuffer(buffer);
    return iface.ReadInfo(e.GetAddress(), &info);
}

}  // namespace

static void BM_EngineReadWrite20(benchmark::State& state) {
    Line line;
    if (!line.opened) return state.SkipWithError("cannot open the pty");
    for (auto _ : state) {
        runEngine(line, {Operacao::ReadData});
        runEngine(line, {Operacao::WriteData, Operacao::ResetDevice});
    }
}
BENCHMARK(BM_EngineReadWrite20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_DirectReadWrite20(benchmark::State& state) {
    Line line;
    if (!line.opened) return state.SkipWithError("cannot open the pty");
    for (auto _ : state) {
        for (bool write : {false, true})
            for (std::uint32_t i = 0; i < line.rede.equips->Count(); ++i)
                if (!transfer(*line.rede.iface, *line.rede.equips->Get(i), write))
                    return state.SkipWithError("transfer failed");
    }
}
BENCHMARK(BM_DirectReadWrite20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
