/*
 * Wraps one loaded plug-in module. The constructor checks three required exports. Each call then
 * looks its export up by name again. Returned narrow text is converted from the ANSI code page,
 * and a missing export becomes platform::Error.
 */
#include "plugins/contract/PluginPackage.h"

#include <QByteArrayView>
#include <QFileInfo>

#include "platform/AnsiCodec.h"
#include "platform/Errors.h"

namespace {

platform::Error missingExport(const char* name, const QString& fileName) {
    // The export's name without its leading underscore, as the program has always named it.
    const QString shown = QString::fromLatin1(name + 1);
    return platform::Error(QStringLiteral("Função %1 não encontrada em '%2'").arg(shown, fileName));
}

QString narrowText(const char* text) {
    // A null pointer from the plug-in gives an empty text instead of a conversion.
    return text == nullptr ? QString() : platform::fromAnsi(QByteArrayView(text));
}

}  // namespace

PluginPackage::PluginPackage(const QString& absolutePath)
    : fileName_(QFileInfo(absolutePath).fileName()),
      library_(std::make_unique<platform::Library>(absolutePath)) {
    // Checked in this order, so the error names the first missing export; a throw here destroys
    // library_, which is already built.
    for (const char* name :
         {contract::kCreateInterface, contract::kGetDefaultConfigs, contract::kShowConfigDialog}) {
        if (!HasExport(name)) throw missingExport(name, fileName_);
    }
}

bool PluginPackage::HasExport(const char* name) const {
    return library_->symbol(name) != nullptr;
}

template <class Fn>
Fn PluginPackage::Export(const char* name) const {
    const auto fn = library_->function<Fn>(name);
    // A null function pointer means the export is absent.
    if (fn == nullptr) throw missingExport(name, fileName_);
    return fn;
}

QString PluginPackage::GetInterfaceDescription() const {
    return narrowText(Export<contract::GetInterfaceDescriptionFn>(contract::kGetInterfaceDescription)());
}

QString PluginPackage::GetInterfaceVersion() const {
    return narrowText(Export<contract::GetInterfaceVersionFn>(contract::kGetInterfaceVersion)());
}

BrInterfacePtr PluginPackage::CreateInterface() const {
    return BrInterfacePtr(Export<contract::CreateInterfaceFn>(contract::kCreateInterface)());
}

std::unique_ptr<InterfaceConfigs> PluginPackage::GetDefaultConfigs() const {
    // The record the plug-in made, with its block, is owned and deleted by the program from here
    // on.
    return std::unique_ptr<InterfaceConfigs>(
        Export<contract::GetDefaultConfigsFn>(contract::kGetDefaultConfigs)());
}

bool PluginPackage::ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) const {
    return Export<contract::ShowConfigDialogFn>(contract::kShowConfigDialog)(owner, cfg);
}

bool PluginPackage::ShowAddressDialog(QWidget* owner, int* address) const {
    return Export<contract::ShowAddressDialogFn>(contract::kShowAddressDialog)(owner, address);
}

QString PluginPackage::FormatAddress(int address) const {
    return narrowText(Export<contract::FormatAddressFn>(contract::kFormatAddress)(address));
}
