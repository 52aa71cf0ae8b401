/*
 * Binds the Modbus/TCP gateway line to the shared interface with the Tolvik dialect; the block is
 * parsed as TolvikConfig both at each Open and as soon as SetConfigs accepts it.
 */
#include "plugins/modbus/BrInterfaceTolvik.h"

#include "plugins/modbus/TolvikConfig.h"

BrInterfaceTolvik::BrInterfaceTolvik() : BrInterfaceModbus(modbus::Dialect::Tolvik) {}

BrInterfaceTolvik::~BrInterfaceTolvik() = default;

int BrInterfaceTolvik::ConfigSize() const {
    return modbus::TolvikConfig::kSize;
}

bool BrInterfaceTolvik::OpenLine(std::span<const std::uint8_t> config, QString& error) {
    const auto settings = modbus::TolvikConfig::fromBytes(config);
    // An unparsable block fails the open without a text.
    if (!settings) return false;
    return line_.Open(*settings, error);
}

void BrInterfaceTolvik::CloseLine() {
    line_.Close();
}

void BrInterfaceTolvik::ConfigsAccepted(std::span<const std::uint8_t> config) {
    // An unparsable block changes nothing here; it fails only at the next Open.
    if (const auto settings = modbus::TolvikConfig::fromBytes(config)) {
        line_.SetKeepConnection(settings->keepsConnection());
    }
}
