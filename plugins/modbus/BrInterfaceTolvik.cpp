#include "plugins/modbus/BrInterfaceTolvik.h"

#include "plugins/modbus/TolvikConfig.h"

BrInterfaceTolvik::BrInterfaceTolvik()
    : BrInterfaceModbus(modbus::Dialect::Tolvik, modbus::TolvikConfig::kSize) {}

BrInterfaceTolvik::~BrInterfaceTolvik() = default;

bool BrInterfaceTolvik::OpenLine(std::span<const std::uint8_t> config, QString& error) {
    const auto settings = modbus::TolvikConfig::fromBytes(config);
    if (!settings) return false;
    return line_.Open(*settings, error);
}

void BrInterfaceTolvik::CloseLine() {
    line_.Close();
}

void BrInterfaceTolvik::ConfigsAccepted(std::span<const std::uint8_t> config) {
    if (const auto settings = modbus::TolvikConfig::fromBytes(config)) {
        line_.SetKeepConnection(settings->keepsConnection());
    }
}
