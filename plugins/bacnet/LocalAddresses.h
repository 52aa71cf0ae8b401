#pragma once

#include <QStringList>

namespace velnor {

// The dotted IPv4 addresses of the machine's interfaces that are up, loopback aside, in the
// order the system lists them.
QStringList localIpv4Addresses();

}  // namespace velnor
