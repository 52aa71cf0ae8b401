#pragma once

#include <cstdint>

// The maker's BACnet vendor identifier: a device is the maker's when its I-Am and its
// vendor-identifier property carry it.
inline constexpr std::uint32_t kMakerVendorId = 260;
