#pragma once

#include <QString>
#include <cstdint>

// The identification of one device as ReadInfo gives it. The caller owns the record; the plug-in
// assigns every member.
struct EQUIPINFO {
    std::uint32_t equipId = 0;      // compared with the template's id_equip
    std::uint16_t dataVersion = 0;  // layout version of the device's data block
    QString model;
    QString firmware;
    QString location;
    std::uint32_t extra = 0;  // not used by the program
};
