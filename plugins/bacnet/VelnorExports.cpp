// The entry points of the BACnet/IP plug-in.
#include <span>

#include "plugins/bacnet/BrInterfaceVelnor.h"
#include "plugins/bacnet/VelnorAddressDialog.h"
#include "plugins/bacnet/VelnorConfig.h"
#include "plugins/bacnet/VelnorConfigDialog.h"
#include "plugins/contract/AddressText.h"
#include "plugins/contract/BrPluginExports.h"

extern "C" const char* GetInterfaceDescription() {
    // String literals have static storage, so the returned pointers stay valid while the module is
    // loaded.
    return "BACnet/IP";
}

extern "C" const char* GetInterfaceVersion() {
    return "1.08";
}

extern "C" BrInterface* CreateInterface() {
    // The caller ends it through Release, not delete, since the destructor is protected.
    return new BrInterfaceVelnor();
}

extern "C" InterfaceConfigs* GetDefaultConfigs() {
    // A default VelnorConfig serialised, with the same values the empty settings form starts with.
    const auto defaults = VelnorConfig{}.toBytes();
    return new InterfaceConfigs(std::span<const std::uint8_t>(defaults));
}

extern "C" bool ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) {
    TFormVelnorConfig form(owner);
    // GetDefaultConfigs supplies the values shown when cfg is null or of another size; the record
    // it returns is freed inside ShowOn.
    return form.ShowOn(cfg, VelnorConfig::kSize, GetDefaultConfigs);
}

extern "C" bool ShowAddressDialog(QWidget* owner, int* address) {
    TFormVelnorAddress form(owner);
    return form.ShowOn(address);
}

extern "C" const char* FormatAddress(int address) {
    return contract::AddressText(address);
}
