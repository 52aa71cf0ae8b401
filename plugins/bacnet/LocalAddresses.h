#pragma once

#include <QStringList>
#include <cstdint>

namespace velnor {

// The dotted IPv4 addresses of the machine's interfaces that are up, loopback aside, in the
// order the system lists them.
QStringList localIpv4Addresses();

// Whether an IPv4 address (first octet high) is a multicast one, the limited broadcast or the
// directed broadcast of one of the machine's interfaces.
bool isBroadcastOrMulticast(std::uint32_t ip);

}  // namespace velnor
