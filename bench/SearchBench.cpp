// A whole search of a Modbus RTU line at 115200 bit/s with three controllers present, through the
// search dialog and the loaded Sarpen plug-in: from the start of the search to its end report,
// the identification of the three running beside it. The floor is what the line itself costs:
// for each of the 253 addresses one attempt (the pause, the request on the line and the whole
// reply window), except that the three that answer cost their reply and the silence ending it
// instead of the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Rede.h"
#include "app/TJanelaBuscaEquips.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/HandOver.h"
#include "platform/ProgramFolder.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "plugins/modbus/RtuTransport.h"
#include "tests/sim/ModbusRtuSim.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kTimeoutMs = 0;  // the shortest the settings allow; the window is still the allowance
constexpr int kAddresses = 253;
constexpr std::uint32_t kId = 7;
const int kPresent[] = {17, 90, 201};

double lineMs(std::size_t octets) {
    return octets * 10.0 * 1000.0 / kBaud;
}

class Line {
public:
    Line() {
        for (const int a : kPresent) {
            sim::ModbusSimUnit unit;
            unit.equipId = kId;
            unit.dataVersion = 1;
            unit.model = "Controlador";
            unit.location = "Sala";
            unit.block.assign(64, 0);
            device.AddUnit(static_cast<std::uint8_t>(a), unit);
        }
        sim.SetTrace([this](char direction, std::span<const std::uint8_t> frame) {
            if (direction != '>' || frame.empty()) return;
            std::lock_guard lock(mutex);
            replyOctets[frame[0]] = frame.size();
        });
        QDir(folder.path()).mkpath(QStringLiteral("Interfaces"));
        QDir(folder.path()).mkpath(QStringLiteral("Equipamentos"));
        platform::setProgramFolder(folder.path());
        write(QStringLiteral("Interfaces/serialports.ini"),
              QByteArray("[ports]\nCOM1=") + QByteArray::fromStdString(sim.SlavePath()) + "\n");
        write(QStringLiteral("Equipamentos/m.eqp"),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  R"(<equipamento nome_equip="M" id_equip="%1" firmware="1" v_dados="1" tam_bloco="64">)"
                  R"(<var default="0" storage_size="2" offset="0"/><grupos/></equipamento>)")
                  .arg(kId)
                  .toUtf8());
        QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"),
                    folder.filePath(QStringLiteral("Interfaces/Sarpen.bpl")));
        package = std::make_unique<PluginPackage>(folder.filePath(QStringLiteral("Interfaces/Sarpen.bpl")));
        rede.iface = package->CreateInterface();
        std::vector<std::uint8_t> settings;
        for (std::int32_t field : {1, kBaud, 0, 1, kTimeoutMs})
            for (int i = 0; i < 4; ++i)
                settings.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(field) >> (8 * i)));
        InterfaceConfigs configs(settings);
        rede.iface->SetConfigs(&configs);
        opened = rede.iface->Open();
    }
    ~Line() {
        rede.iface.reset();
        ListaTemplatesGlobal::DestroyInstance();
        platform::setProgramFolder(QString());
    }

    void write(const QString& relative, const QByteArray& bytes) {
        QFile f(folder.filePath(relative));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }

    // What the line costs the search, from the transport's own timings.
    double floorMs() {
        using modbus::RtuTransport;
        const double pause = static_cast<double>(RtuTransport::kPause.count());
        const std::size_t request = 2 + 2;  // unit, function, CRC
        const double window = kTimeoutMs + static_cast<double>(RtuTransport::kReplyAllowance.count());
        double total = kAddresses * (pause + lineMs(request) + window);
        std::lock_guard lock(mutex);
        for (const int a : kPresent) {
            total -= window;
            total += lineMs(replyOctets[static_cast<std::uint8_t>(a)]) +
                     static_cast<double>(RtuTransport::kFrameGap.count());
        }
        return total;
    }

    QTemporaryDir folder;
    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    sim::ModbusRtuSim sim{device, kBaud};
    std::mutex mutex;
    std::map<std::uint8_t, std::size_t> replyOctets;
    std::unique_ptr<PluginPackage> package;
    bool opened = false;
    Rede rede;  // released before the package
};

}  // namespace

static void BM_RtuSearch253(benchmark::State& state) {
    Line line;
    if (!line.opened) return state.SkipWithError("cannot open the pty");
    for (auto _ : state) {
        TJanelaBuscaEquips dialog(nullptr, &line.rede);
        dialog.setUpdatesEnabled(false);
        const auto start = std::chrono::steady_clock::now();
        dialog.show();  // starts the search
        platform::waitServing([&] { return !dialog.Searching(); });
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (dialog.RowCount() != 3) return state.SkipWithError("the three controllers were not all found");
    }
    state.counters["floor_ms"] = line.floorMs();
}
BENCHMARK(BM_RtuSearch253)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
