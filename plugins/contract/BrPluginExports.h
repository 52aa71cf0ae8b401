#pragma once

#include <type_traits>

#include "plugins/contract/BrExports.h"

// Included by the one source file of a plug-in that defines its exports. The declarations give
// each function its exported name (the leading underscore comes from the asm label, as such
// names are reserved in C++) and default visibility; the plug-in build hides everything else.
// A plug-in defines all seven with these C++ names, for example:
//
//   extern "C" const char* GetInterfaceDescription() { return "Modbus RTU"; }
//   extern "C" bool ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) {
//       TFormSarpenSerialConfig form(owner);
//       return form.ShowOn(cfg, kSarpenConfigSize, GetDefaultConfigs);
//   }
//   extern "C" const char* FormatAddress(int address) { return contract::AddressText(address); }
#define RURI_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
RURI_PLUGIN_EXPORT const char* GetInterfaceDescription() __asm__("_GetInterfaceDescription");
RURI_PLUGIN_EXPORT const char* GetInterfaceVersion() __asm__("_GetInterfaceVersion");
RURI_PLUGIN_EXPORT BrInterface* CreateInterface() __asm__("_CreateInterface");
RURI_PLUGIN_EXPORT InterfaceConfigs* GetDefaultConfigs() __asm__("_GetDefaultConfigs");
RURI_PLUGIN_EXPORT bool ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) __asm__("_ShowConfigDialog");
RURI_PLUGIN_EXPORT bool ShowAddressDialog(QWidget* owner, int* address) __asm__("_ShowAddressDialog");
RURI_PLUGIN_EXPORT const char* FormatAddress(int address) __asm__("_FormatAddress");
}

static_assert(std::is_same_v<decltype(&GetInterfaceDescription), contract::GetInterfaceDescriptionFn>);
static_assert(std::is_same_v<decltype(&GetInterfaceVersion), contract::GetInterfaceVersionFn>);
static_assert(std::is_same_v<decltype(&CreateInterface), contract::CreateInterfaceFn>);
static_assert(std::is_same_v<decltype(&GetDefaultConfigs), contract::GetDefaultConfigsFn>);
static_assert(std::is_same_v<decltype(&ShowConfigDialog), contract::ShowConfigDialogFn>);
static_assert(std::is_same_v<decltype(&ShowAddressDialog), contract::ShowAddressDialogFn>);
static_assert(std::is_same_v<decltype(&FormatAddress), contract::FormatAddressFn>);
