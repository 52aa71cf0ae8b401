#pragma once

#include <QString>

namespace modbus {

// The program folder as a plug-in module finds it: the folder above the Interfaces folder that
// holds the module. The program loads its plug-ins from its own folder's Interfaces, so this is
// the program's folder wherever it runs from (and a test's temporary one for a copy placed
// there). The executable's folder when the module cannot be located.
QString pluginProgramFolder();

}  // namespace modbus
