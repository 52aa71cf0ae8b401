/*
 * Binds the RTU serial line to the shared Modbus interface with the Sarpen dialect: each Open
 * parses the last accepted block as SarpenSerialConfig, and closing goes straight to the port.
 */
#include "plugins/modbus/BrInterfaceSarpenSerial.h"

#include "plugins/modbus/SarpenSerialConfig.h"

BrInterfaceSarpenSerial::BrInterfaceSarpenSerial(const QString& programFolder)
    : BrInterfaceModbus(modbus::Dialect::Sarpen), line_(programFolder) {}

BrInterfaceSarpenSerial::~BrInterfaceSarpenSerial() = default;

int BrInterfaceSarpenSerial::ConfigSize() const {
    return modbus::SarpenSerialConfig::kSize;
}

bool BrInterfaceSarpenSerial::OpenLine(std::span<const std::uint8_t> config, QString& error) {
    const auto settings = modbus::SarpenSerialConfig::fromBytes(config);
    // A block that does not parse fails the open with no text left in error.
    if (!settings) return false;
    return line_.Open(*settings, error);
}

void BrInterfaceSarpenSerial::CloseLine() {
    line_.Close();
}
