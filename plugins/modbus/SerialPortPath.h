#pragma once

#include <QString>

namespace modbus {

// The device path of COM port n: the key COM<n> of section [ports] in
// <programFolder>/Interfaces/serialports.ini (for USB adapters and test ports), otherwise
// /dev/ttyS<n-1>. Empty for a number below 1, which names no port.
QString serialPortPath(const QString& programFolder, int comPort);

}  // namespace modbus
