/*
 * Both functions walk the system's getifaddrs list, keep the IPv4 entries only and free the list
 * before returning. One collects the dotted addresses of interfaces that are up, leaving out
 * loopback; the other compares a host-order address against each interface's broadcast address.
 */
#include "plugins/bacnet/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace velnor {

QStringList localIpv4Addresses() {
    QStringList addresses;
    ifaddrs* list = nullptr;
    // When the system call fails, the result is an empty list.
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
        const QString address = QString::fromLatin1(text);
        // An address that several entries carry is listed once, at its first place.
        if (!addresses.contains(address)) addresses.append(address);
    }
    freeifaddrs(list);
    return addresses;
}

namespace {

std::uint32_t ipv4Of(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

bool isBroadcastOrMulticast(std::uint32_t ip) {
    if ((ip & 0xF0000000u) == 0xE0000000u || ip == INADDR_BROADCAST) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        // The system takes as broadcast the address an interface names as its broadcast (without
        // IFF_BROADCAST that field is a point-to-point peer), and the one its netmask gives when
        // the prefix is shorter than 31 bits.
        const sockaddr* named = i->ifa_broadaddr;
        if ((i->ifa_flags & IFF_BROADCAST) != 0 && named != nullptr && named->sa_family == AF_INET &&
            ipv4Of(named) == ip)
            found = true;
        if (i->ifa_netmask != nullptr && i->ifa_netmask->sa_family == AF_INET) {
            const std::uint32_t mask = ipv4Of(i->ifa_netmask);
            if (mask < 0xFFFFFFFEu && ((ipv4Of(i->ifa_addr) & mask) | ~mask) == ip) found = true;
        }
    }
    freeifaddrs(list);
    return found;
}

}  // namespace velnor
