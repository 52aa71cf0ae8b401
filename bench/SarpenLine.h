#pragma once

// A program folder for the benchmarks that go through the loaded Sarpen plug-in: the plug-in, one
// template and COM1 mapped to the simulated Modbus RTU line, and a network of the plug-in.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/tree/Rede.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/ProgramFolder.h"
#include "plugins/contract/PluginPackage.h"
#include "plugins/modbus/ModbusGuards.h"
#include "tests/sim/ModbusRtuSim.h"

namespace bench_support {

class SarpenLine {
public:
    // The template "m.eqp" has the equipment id and a block of that size; addUnits puts the
    // controllers on the line before it starts.
    SarpenLine(int baud, int timeoutMs, std::uint32_t equipId, std::uint32_t blockSize,
               const std::function<void(sim::ModbusSimDevice&)>& addUnits) {
        addUnits(device);
        sim = std::make_unique<sim::ModbusRtuSim>(device, baud);
        QDir(folder.path()).mkpath(QStringLiteral("Interfaces"));
        QDir(folder.path()).mkpath(QStringLiteral("Equipamentos"));
        platform::setProgramFolder(folder.path());
        write(QStringLiteral("Interfaces/serialports.ini"),
              QByteArray("[ports]\nCOM1=") + QByteArray::fromStdString(sim->SlavePath()) + "\n");
        write(QStringLiteral("Equipamentos/m.eqp"),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  R"(<equipamento nome_equip="M" id_equip="%1" firmware="1" v_dados="1" tam_bloco="%2">)"
                  R"(<var default="0" storage_size="2" offset="0"/><grupos/></equipamento>)")
                  .arg(equipId)
                  .arg(blockSize)
                  .toUtf8());
        QFile::copy(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"),
                    folder.filePath(QStringLiteral("Interfaces/Sarpen.bpl")));
        package = std::make_unique<PluginPackage>(folder.filePath(QStringLiteral("Interfaces/Sarpen.bpl")));
        rede.iface = package->CreateInterface();
        // COM1, no parity, one stop bit.
        std::vector<std::uint8_t> settings;
        for (std::int32_t field : {1, baud, 0, 1, timeoutMs})
            for (int i = 0; i < 4; ++i)
                settings.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(field) >> (8 * i)));
        InterfaceConfigs configs(settings);
        rede.iface->SetConfigs(&configs);
        opened = rede.iface->Open();
    }
    ~SarpenLine() {
        rede.equips.reset();
        rede.iface.reset();
        ListaTemplatesGlobal::DestroyInstance();
        platform::setProgramFolder(QString());
    }
    SarpenLine(const SarpenLine&) = delete;
    SarpenLine& operator=(const SarpenLine&) = delete;

    QTemporaryDir folder;
    sim::ModbusSimDevice device{modbus::kResetGuard, modbus::kClockGuard};
    std::unique_ptr<sim::ModbusRtuSim> sim;
    std::unique_ptr<PluginPackage> package;
    bool opened = false;
    Rede rede;  // released before the package

private:
    void write(const QString& relative, const QByteArray& bytes) {
        QFile f(folder.filePath(relative));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
};

}  // namespace bench_support
