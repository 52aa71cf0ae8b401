#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "plugins/bacnet/AutoResetEvent.h"
#include "plugins/bacnet/BacnetAddress.h"
#include "plugins/bacnet/BacnetPacket.h"

// A confirmed request waiting for its reply. Guarded by the invoke table's mutex.
struct BacnetInvokeEntry {
    std::uint8_t invokeId = 0;
    std::optional<BacnetAddress> peer;       // when known, only its replies are taken
    AutoResetEvent event;                    // set when the reply has been stored
    std::unique_ptr<BacnetPacket> response;  // null until the reply arrives
};
