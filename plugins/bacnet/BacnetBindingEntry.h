#pragma once

#include <cstdint>

#include "plugins/bacnet/AutoResetEvent.h"
#include "plugins/bacnet/BacnetAddress.h"
#include "plugins/bacnet/BacnetEncoding.h"

// One device of the binding table. Its fields change under the table's lock: read them through
// the table's operations; only the event may be waited on directly.
struct BacnetBindingEntry {
    std::int32_t deviceInstance = kBacnetMaxInstance;  // the wildcard, which no lookup finds
    BacnetAddress address;
    bool bound = false;         // an I-Am of the device has filled address
    std::int32_t failures = 0;  // confirmed requests in a row that got no reply at all
    AutoResetEvent boundEvent;  // set by every I-Am of the device
};
