/*
 * Maps a COM number to a device path, preferring an entry in the ini file's [ports] section and
 * otherwise using the ttyS devices numbered from zero.
 */
#include "plugins/modbus/SerialPortPath.h"

#include "platform/IniFile.h"

namespace modbus {

QString serialPortPath(const QString& programFolder, int comPort) {
    if (comPort < 1) return {};
    const platform::IniFile ini(programFolder + QStringLiteral("/Interfaces/serialports.ini"));
    const QString mapped = ini.ReadString(QStringLiteral("ports"), QStringLiteral("COM%1").arg(comPort));
    if (!mapped.isEmpty()) return mapped;
    // COM1 becomes /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}

}  // namespace modbus
