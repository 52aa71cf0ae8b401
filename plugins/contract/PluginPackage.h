#pragma once

#include <QString>
#include <memory>

#include "platform/Library.h"
#include "plugins/contract/BrExports.h"
#include "plugins/contract/BrInterface.h"
#include "plugins/contract/InterfaceConfigs.h"

class QWidget;

// A loaded interface plug-in package as the program sees it: the module and its exports, each
// looked up by name at every call. Missing exports are reported with the program's text
// "Função <name> não encontrada em '<file name>'".
class PluginPackage {
public:
    // Loads the package at an absolute path and requires _CreateInterface, _GetDefaultConfigs
    // and _ShowConfigDialog, in this order. Raises platform::Error with the loader's text when
    // the module cannot be loaded, or with the text of the first required export missing; the
    // module is unloaded again.
    explicit PluginPackage(const QString& absolutePath);

    // The package's file name, as the folder listing gives it ("Sarpen.bpl"): what a network
    // and a project file store to name the plug-in.
    const QString& FileName() const { return fileName_; }
    bool HasExport(const char* name) const;

    // Each raises platform::Error when the package lacks the export.
    QString GetInterfaceDescription() const;  // converted from the ANSI code page
    QString GetInterfaceVersion() const;
    BrInterfacePtr CreateInterface() const;
    std::unique_ptr<InterfaceConfigs> GetDefaultConfigs() const;
    bool ShowConfigDialog(QWidget* owner, InterfaceConfigs* cfg) const;
    bool ShowAddressDialog(QWidget* owner, int* address) const;
    QString FormatAddress(int address) const;  // copied at once

private:
    template <class Fn>
    Fn Export(const char* name) const;

    QString fileName_;
    std::unique_ptr<platform::Library> library_;
};
