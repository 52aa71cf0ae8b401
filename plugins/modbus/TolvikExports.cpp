// The entry points of the Modbus/TCP gateway plug-in.
#include <span>

#include "plugins/contract/AddressText.h"
#include "plugins/contract/BrPluginExports.h"
#include "plugins/modbus/BrInterfaceTolvik.h"
#include "plugins/modbus/TFormTolvikAddress.h"
#include "plugins/modbus/TFormTolvikConfig.h"
#include "plugins/modbus/TolvikConfig.h"

// With C linkage the entry points keep their plain, unmangled names, the form in which the host
// looks them up.
extern "C" const char* GetInterfaceDescription() {
    return "Modbus/TCP Gateway";
}

extern "C" const char* GetInterfaceVersion() {
    return "1.01";
}

extern "C" BrInterface* CreateInterface() {
    // The interface is allocated with new and not kept here; the caller gets the only pointer to
    // it.
    return new BrInterfaceTolvik();
}

extern "C" InterfaceConfigs* GetDefaultConfigs() {
    // The defaults are those of a default-constructed TolvikConfig: time-out 3000 ms, port 5000,
    // gateway 0 and a connection per exchange.
    const auto defaults = modbus::TolvikConfig{}.toBytes();
    return new InterfaceConfigs(std::span<const std::uint8_t>(defaults));
}

extern "C" bool ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) {
    TFormTolvikConfig form(owner);
    // The form is given the expected block size and the GetDefaultConfigs function itself, rather
    // than a ready-made block.
    return form.ShowOn(cfg, modbus::TolvikConfig::kSize, GetDefaultConfigs);
}

extern "C" bool ShowAddressDialog(QWidget* owner, int* address) {
    TFormTolvikAddress form(owner);
    return form.ShowOn(address);
}

extern "C" const char* FormatAddress(int address) {
    return contract::AddressText(address);
}
