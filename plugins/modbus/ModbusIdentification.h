#pragma once

#include <QString>
#include <cstdint>

namespace modbus {

// What a device says of itself in its identification reply; the plug-in copies it into EQUIPINFO.
struct ModbusIdentification {
    std::uint32_t equipId = 0;
    std::uint16_t dataVersion = 0;  // the low 16 bits of the 32-bit field
    QString model;
    QString firmware;
    QString location;
    std::uint32_t extra = 0;
};

}  // namespace modbus
