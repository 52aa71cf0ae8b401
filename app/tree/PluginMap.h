#pragma once

#include <QString>
#include <map>
#include <memory>

#include "plugins/contract/PluginPackage.h"

// The loaded interface packages by file name, in ordinal order of the names. The main window owns
// them; the add-network dialog lists them.
using PluginMap = std::map<QString, std::unique_ptr<PluginPackage>>;
