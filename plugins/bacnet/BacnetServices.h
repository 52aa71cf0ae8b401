#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/TDateTime.h"
#include "plugins/bacnet/BacnetDate.h"
#include "plugins/bacnet/BacnetTime.h"
#include "plugins/contract/EQUIPINFO.h"

// The service data of the requests the interface object sends and the reading of their
// acknowledgements, over byte spans: no sockets, no threads. Encoders write at the start of out
// and return the octets written, 0 without room. Decoders take the service data of an
// acknowledgement (the APDU from its fourth octet) and read nothing beyond it.

inline constexpr std::uint8_t kServiceAtomicReadFile = 6;
inline constexpr std::uint8_t kServiceAtomicWriteFile = 7;
inline constexpr std::uint8_t kServiceReadPropertyMultiple = 14;
inline constexpr std::uint8_t kServiceReinitializeDevice = 20;
inline constexpr std::uint8_t kServiceTimeSynchronization = 6;  // unconfirmed

// The largest piece of the block one AtomicReadFile or AtomicWriteFile carries: its
// acknowledgement then fits a 480-octet APDU without segmentation.
inline constexpr int kMaxFileChunk = 128;
// The service data of the longest request: the write of one whole chunk.
inline constexpr std::size_t kMaxRequestSize = kMaxFileChunk + 40;

// ReadPropertyMultiple of the identification: vendor-identifier, model-name, firmware-revision,
// location and the maker's equipment id, data version and extra value, in this order.
std::size_t EncodeReadInfoRequest(std::span<std::uint8_t> out, std::uint32_t instance);
// ReadPropertyMultiple of local-date and local-time.
std::size_t EncodeReadClockRequest(std::span<std::uint8_t> out, std::uint32_t instance);
// Stream access to File 0 at offset.
std::size_t EncodeReadFileRequest(std::span<std::uint8_t> out, std::int32_t offset, std::uint32_t count);
std::size_t EncodeWriteFileRequest(std::span<std::uint8_t> out, std::int32_t offset,
                                   std::span<const std::uint8_t> octets);
// ReinitializeDevice, warm start, without a password.
std::size_t EncodeWarmStartRequest(std::span<std::uint8_t> out);
std::size_t EncodeTimeSynchronization(std::span<std::uint8_t> out, const BacnetDate& date,
                                      const BacnetTime& time);

// One result of a ReadPropertyMultiple acknowledgement. One value serves all the results of a
// reply: each result overwrites only the member of its own value's type, and kind names the type
// of the last one read.
struct BacnetPropertyValue {
    enum class Kind { None, Unsigned, Text, Date, Time };

    std::int32_t propertyId = 0;
    std::uint32_t unsignedValue = 0;
    BacnetDate date;
    BacnetTime time;
    std::string_view text;  // inside the reply, NUL-terminated there
    Kind kind = Kind::None;
    bool failed = true;
};

// Property identifier (context 2), opening tag 4, an Unsigned, Character String, Date or Time,
// closing tag 4. Returns the octets consumed, closing tag included; 0 (failed set) when any part
// is missing, an array index or a property access error included. A character string is decoded
// in place (see DecodeAppCharString), hence the writable span.
std::size_t DecodeProperty(std::span<std::uint8_t> in, BacnetPropertyValue& value);

// Fills info from the identification acknowledgement, field by field in the reply's order;
// fields filled before a failure keep their new values. Returns the failure text, empty when
// the whole reply was read. Texts are read in the ANSI code page.
QString DecodeInfoAck(std::span<std::uint8_t> serviceData, EQUIPINFO& info, std::uint32_t makerVendorId);

// The octets of an AtomicReadFile acknowledgement for offset and count: the start position must
// be offset (either sign) and the data exactly count octets. Empty on any mismatch.
std::optional<std::span<const std::uint8_t>> DecodeReadFileAck(std::span<const std::uint8_t> serviceData,
                                                               std::int32_t offset, int count);
// Whether an AtomicWriteFile acknowledgement names offset (either sign) as its start position.
bool DecodeWriteFileAck(std::span<const std::uint8_t> serviceData, std::int32_t offset);

// The local date and time of a device, read from the clock acknowledgement.
struct ClockAck {
    bool decodeError = false;  // a result could not be read at all
    std::optional<platform::TDateTime> value;
};
ClockAck DecodeClockAck(std::span<std::uint8_t> serviceData);

// A device's date and time as a date-time, hundredths dropped; empty when any field is
// unspecified or the fields form no valid date or time.
std::optional<platform::TDateTime> ClockToDateTime(const BacnetDate& date, const BacnetTime& time);
// The date with its day of the week (1 = Monday .. 7 = Sunday) and the time to the second;
// empty when the year cannot travel in a BACnet date (1900..2154).
std::optional<std::pair<BacnetDate, BacnetTime>> DateTimeToClock(platform::TDateTime value);
