#pragma once

class BrInterface;
class InterfaceConfigs;
class QWidget;

// The seven functions that every plug-in package exports, under exactly these plain names, and
// nothing else. The program looks each up by name at every use and calls them on the GUI thread.
// The three text results are narrow, zero-terminated and owned by the plug-in.
namespace contract {

// A fixed description of the interface, in the ANSI code page.
using GetInterfaceDescriptionFn = const char* (*)();
using GetInterfaceVersionFn = const char* (*)();
// A new object: not configured, closed, no search, empty lastError.
using CreateInterfaceFn = BrInterface* (*)();
// A new record, allocated with new, owning a new block of the plug-in's defaults.
using GetDefaultConfigsFn = InterfaceConfigs* (*)();
// The settings dialog on cfg. True: cfg holds the accepted block. False: cfg unchanged.
using ShowConfigDialogFn = bool (*)(QWidget* owner, InterfaceConfigs* cfg);
// The address dialog on *address. True: *address is the accepted address. False: unchanged.
using ShowAddressDialogFn = bool (*)(QWidget* owner, int* address);
// The address as decimal text in one static buffer, valid until the next call.
using FormatAddressFn = const char* (*)(int address);

inline constexpr char kGetInterfaceDescription[] = "_GetInterfaceDescription";
inline constexpr char kGetInterfaceVersion[] = "_GetInterfaceVersion";
inline constexpr char kCreateInterface[] = "_CreateInterface";
inline constexpr char kGetDefaultConfigs[] = "_GetDefaultConfigs";
inline constexpr char kShowConfigDialog[] = "_ShowConfigDialog";
inline constexpr char kShowAddressDialog[] = "_ShowAddressDialog";
inline constexpr char kFormatAddress[] = "_FormatAddress";

}  // namespace contract
