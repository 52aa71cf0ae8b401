// The fake plug-in's entry points. The variants leave one out, to show how the program treats a
// package that lacks it.
#include "plugins/contract/AddressText.h"
#include "plugins/contract/BrPluginExports.h"
#include "tests/contract/fake/FakeAddressDialog.h"
#include "tests/contract/fake/FakeConfig.h"
#include "tests/contract/fake/FakeConfigDialog.h"
#include "tests/contract/fake/FakeInterface.h"

#ifndef FAKE_WITHOUT_DESCRIPTION
// The description is returned in the ANSI code page, not UTF-8. The variant built without a
// description has no such entry point.
extern "C" const char* GetInterfaceDescription() {
    return fake::kDescriptionAnsi;
}
#endif

extern "C" const char* GetInterfaceVersion() {
    return fake::kVersion;
}

// Each call returns a new object. Its destructor is protected, so callers cannot delete it
// directly.
extern "C" BrInterface* CreateInterface() {
    return new FakeInterface;
}

// A fresh kConfigSize block is filled from a default FakeSettings, giving value 1234 and port
// 5000.
extern "C" InterfaceConfigs* GetDefaultConfigs() {
    auto block = InterfaceConfigs::NewBlock(fake::kConfigSize);
    fake::encodeSettings({}, std::span(block.get(), static_cast<std::size_t>(fake::kConfigSize)));
    return new InterfaceConfigs(std::move(block), fake::kConfigSize);
}

#ifndef FAKE_WITHOUT_CONFIG_DIALOG
extern "C" bool ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) {
    FakeConfigDialog form(owner);
    // ShowOn receives the expected block size and GetDefaultConfigs. The dialog exists on the
    // stack only for this call.
    return form.ShowOn(cfg, fake::kConfigSize, GetDefaultConfigs);
}
#endif

extern "C" bool ShowAddressDialog(QWidget* owner, int* address) {
    FakeAddressDialog form(owner);
    return form.ShowOn(address);
}

extern "C" const char* FormatAddress(int address) {
    return contract::AddressText(address);
}
