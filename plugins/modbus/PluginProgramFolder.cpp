#include "plugins/modbus/PluginProgramFolder.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/ProgramFolder.h"

namespace modbus {

namespace {

// An address inside whichever module this code is linked into.
const int anchor = 0;

}  // namespace

QString pluginProgramFolder() {
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] != '/') {
        return platform::programFolder();
    }
    QDir folder = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir();
    if (!folder.cdUp()) return platform::programFolder();
    return folder.absolutePath();
}

}  // namespace modbus
