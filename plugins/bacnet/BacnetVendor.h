#pragma once

#include <cstdint>

// The maker's BACnet vendor identifier: a device is the maker's when its I-Am and its
// vendor-identifier property carry it. Set by the build (RURI_BACNET_MAKER_VENDOR_ID).
#ifndef RURI_BACNET_MAKER_VENDOR_ID
#error "RURI_BACNET_MAKER_VENDOR_ID comes from the build (plugins/bacnet/CMakeLists.txt)"
#endif
inline constexpr std::uint32_t kMakerVendorId = RURI_BACNET_MAKER_VENDOR_ID;
