#pragma once

#include <cstdint>

#include "plugins/bacnet/AutoResetEvent.h"

// One remote network of the routing table. Its fields change under the table's lock: read them
// through the table's operations; only the event may be waited on directly.
struct BacnetRoutingEntry {
    std::uint16_t network = 0;
    std::uint32_t routerIp = 0;  // first octet in the high byte
    std::uint16_t routerPort = 0;
    bool known = false;         // an I-Am-Router-To-Network has named the network
    AutoResetEvent knownEvent;  // set each time one does
};
