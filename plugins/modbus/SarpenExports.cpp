// The entry points of the Modbus RTU plug-in.
#include <span>

#include "plugins/contract/AddressText.h"
#include "plugins/contract/BrPluginExports.h"
#include "plugins/modbus/BrInterfaceSarpenSerial.h"
#include "plugins/modbus/PluginProgramFolder.h"
#include "plugins/modbus/SarpenSerialConfig.h"
#include "plugins/modbus/TFormModbusSerialAddress.h"
#include "plugins/modbus/TFormSarpenSerialConfig.h"

extern "C" const char* GetInterfaceDescription() {
    return "Modbus RTU";
}

extern "C" const char* GetInterfaceVersion() {
    return "1.01";
}

// The caller receives a new interface, which finds its program folder from where this module lies
// rather than from the executable.
extern "C" BrInterface* CreateInterface() {
    return new BrInterfaceSarpenSerial(modbus::pluginProgramFolder());
}

extern "C" InterfaceConfigs* GetDefaultConfigs() {
    const auto defaults = modbus::SarpenSerialConfig{}.toBytes();
    // A new block holding the 20 octets of a default SarpenSerialConfig: COM1, 19200 baud, no
    // parity, 1 stop bit and a 200 ms time-out.
    return new InterfaceConfigs(std::span<const std::uint8_t>(defaults));
}

extern "C" bool ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) {
    TFormSarpenSerialConfig form(owner);
    // The form receives the block's size and GetDefaultConfigs along with cfg.
    return form.ShowOn(cfg, modbus::SarpenSerialConfig::kSize, GetDefaultConfigs);
}

extern "C" bool ShowAddressDialog(QWidget* owner, int* address) {
    TFormModbusSerialAddress form(owner);
    return form.ShowOn(address);
}

extern "C" const char* FormatAddress(int address) {
    return contract::AddressText(address);
}
