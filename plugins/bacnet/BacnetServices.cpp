/*
 * Encodes the service data of requests to a device: reading its information and clock properties,
 * reading and writing File 0, a warm start and time synchronisation. It also decodes the matching
 * acknowledgements. Encoders chain BacnetEncoding calls through Writer, which yields 0 once any
 * piece had no room. Decoders walk the service data with a running offset, check each tag in turn
 * and stop at the first mismatch; DecodeProperty reads one property result for the info and clock
 * decoders.
 */
#include "plugins/bacnet/BacnetServices.h"

#include <cmath>
#include <cstdlib>

#include "platform/AnsiCodec.h"
#include "plugins/bacnet/BacnetEncoding.h"
#include "plugins/contract/DeviceClock.h"

namespace {

constexpr std::uint32_t kPropVendorIdentifier = 120;
constexpr std::uint32_t kPropModelName = 70;
constexpr std::uint32_t kPropFirmwareRevision = 44;
constexpr std::uint32_t kPropLocation = 58;
constexpr std::uint32_t kPropLocalDate = 56;
constexpr std::uint32_t kPropLocalTime = 57;
// The maker's proprietary properties of the Device object.
constexpr std::uint32_t kPropEquipId = 65535;
constexpr std::uint32_t kPropDataVersion = 65534;
constexpr std::uint32_t kPropExtra = 65533;

// Both file requests name the File object with instance 0.
constexpr std::uint32_t kFileZero = MakeObjectId(kBacnetObjectFile, 0);
// The year of a BACnet date travels as year - 1900 in one octet, 255 meaning unspecified.
constexpr int kFirstYear = 1900;
// One octet carries 0 to 254 above 1900, so later years cannot be sent; DateTimeToClock refuses
// them.
constexpr int kLastYear = 1900 + 254;

QString decodeError() {
    return QStringLiteral("BACnet decode error");
}

// Writes one piece after another into out and remembers when one had no room.
class Writer {
public:
    explicit Writer(std::span<std::uint8_t> out) : out_(out) {}

    // Each encoder gets the space still free and returns the octets it wrote; a 0 marks the Writer
    // full and skips every later piece. With 10 octets, a 5-octet piece followed by one that
    // returns 0 leaves size() at 0, not 5, so no truncated request is sent.
    template <class Fn>
    Writer& put(Fn&& encode) {
        if (!full_) {
            const std::size_t n = encode(out_.subspan(size_));
            if (n == 0) full_ = true;
            size_ += n;
        }
        return *this;
    }
    std::size_t size() const { return full_ ? 0 : size_; }

private:
    std::span<std::uint8_t> out_;
    std::size_t size_ = 0;
    bool full_ = false;
};

// Puts the Device identifier in context tag 0, then each property identifier, in the order given,
// as a context tag 0 enumerated inside opening and closing tag 1.
std::size_t readPropertiesRequest(std::span<std::uint8_t> out, std::uint32_t instance,
                                  std::span<const std::uint32_t> properties) {
    Writer w(out);
    w.put([&](auto o) { return EncodeCtxObjectId(o, 0, MakeObjectId(kBacnetObjectDevice, instance)); });
    w.put([](auto o) { return EncodeOpeningTag(o, 1); });
    for (const std::uint32_t property : properties)
        w.put([&](auto o) { return EncodeCtxEnumerated(o, 0, property); });
    w.put([](auto o) { return EncodeClosingTag(o, 1); });
    return w.size();
}

// The file's start position names the block offset; devices differ in its sign.
bool samePosition(std::int32_t position, std::int32_t offset) {
    // Taking both as long long keeps llabs defined for INT32_MIN. A position of 512 or -512
    // matches an offset of 512.
    return std::llabs(static_cast<long long>(position)) == static_cast<long long>(offset);
}

// The start of an acknowledgement of properties of a Device: its identifier and opening tag 1.
// Returns the octets read, 0 with the failure text in error.
std::size_t readDeviceHeader(std::span<const std::uint8_t> in, QString& error) {
    std::uint32_t objectId = 0;
    const std::size_t n = DecodeCtxObjectId(in, 0, objectId);
    if (n == 0) {
        error = QStringLiteral("Invalid ObjectID");
        return 0;
    }
    if (ObjectIdType(objectId) != kBacnetObjectDevice) {
        error = QStringLiteral("Objeto não é do tipo Device");
        return 0;
    }
    if (!IsOpeningTag(in.subspan(n), 1)) {
        error = decodeError();
        return 0;
    }
    // The opening tag is taken as one octet, so the returned count lands on the first property
    // result.
    return n + 1;
}

QString textOf(std::string_view text) {
    // The device's text ends at its first 0 octet, as the string's own end does.
    const std::string_view shown = text.substr(0, text.find('\0'));
    return platform::fromAnsi(QByteArrayView(shown.data(), static_cast<qsizetype>(shown.size())));
}

}  // namespace

std::size_t EncodeReadInfoRequest(std::span<std::uint8_t> out, std::uint32_t instance) {
    // DecodeInfoAck expects the results in exactly this order, so the two lists must change
    // together.
    static constexpr std::uint32_t kProperties[] = {
        kPropVendorIdentifier, kPropModelName, kPropFirmwareRevision, kPropLocation, kPropEquipId,
        kPropDataVersion,      kPropExtra};
    return readPropertiesRequest(out, instance, kProperties);
}

std::size_t EncodeReadClockRequest(std::span<std::uint8_t> out, std::uint32_t instance) {
    static constexpr std::uint32_t kProperties[] = {kPropLocalDate, kPropLocalTime};
    return readPropertiesRequest(out, instance, kProperties);
}

std::size_t EncodeReadFileRequest(std::span<std::uint8_t> out, std::int32_t offset, std::uint32_t count) {
    Writer w(out);
    w.put([](auto o) { return EncodeAppObjectId(o, kFileZero); });
    w.put([](auto o) { return EncodeOpeningTag(o, 0); });
    w.put([&](auto o) { return EncodeAppSigned(o, offset); });
    w.put([&](auto o) { return EncodeAppUnsigned(o, count); });
    w.put([](auto o) { return EncodeClosingTag(o, 0); });
    return w.size();
}

std::size_t EncodeWriteFileRequest(std::span<std::uint8_t> out, std::int32_t offset,
                                   std::span<const std::uint8_t> octets) {
    Writer w(out);
    w.put([](auto o) { return EncodeAppObjectId(o, kFileZero); });
    w.put([](auto o) { return EncodeOpeningTag(o, 0); });
    w.put([&](auto o) { return EncodeAppSigned(o, offset); });
    w.put([&](auto o) { return EncodeAppOctetString(o, octets); });
    w.put([](auto o) { return EncodeClosingTag(o, 0); });
    return w.size();
}

std::size_t EncodeWarmStartRequest(std::span<std::uint8_t> out) {
    // The whole request is one context tag 0 enumerated with value 1.
    return EncodeCtxEnumerated(out, 0, 1);
}

std::size_t EncodeTimeSynchronization(std::span<std::uint8_t> out, const BacnetDate& date,
                                      const BacnetTime& time) {
    Writer w(out);
    w.put([&](auto o) { return EncodeAppDate(o, date); });
    w.put([&](auto o) { return EncodeAppTime(o, time); });
    return w.size();
}

std::size_t DecodeProperty(std::span<std::uint8_t> in, BacnetPropertyValue& value) {
    // Setting failed first means every early return leaves it true; only a full parse clears it.
    value.failed = true;
    std::uint32_t property = 0;
    // The property identifier sits in context tag 2 and its value between opening and closing tag
    // 4.
    std::size_t at = DecodeCtxUnsigned(in, 2, property);
    if (at == 0 || !IsOpeningTag(in.subspan(at), 4)) return 0;
    ++at;
    const auto rest = in.subspan(at);
    std::size_t n = 0;
    std::uint8_t charSet = 0;
    // The value's type is found by trying unsigned, character string, date and time in that order.
    // The first decoder that reads anything sets kind, so a value of any other type fails.
    if ((n = DecodeAppUnsigned(rest, value.unsignedValue)) != 0) {
        value.kind = BacnetPropertyValue::Kind::Unsigned;
    } else if ((n = DecodeAppCharString(rest, charSet, value.text)) != 0) {
        value.kind = BacnetPropertyValue::Kind::Text;
    } else if ((n = DecodeAppDate(rest, value.date)) != 0) {
        value.kind = BacnetPropertyValue::Kind::Date;
    } else if ((n = DecodeAppTime(rest, value.time)) != 0) {
        value.kind = BacnetPropertyValue::Kind::Time;
    } else {
        return 0;
    }
    at += n;
    if (!IsClosingTag(in.subspan(at), 4)) return 0;
    value.propertyId = static_cast<std::int32_t>(property);
    value.failed = false;
    // The count includes the closing tag, so the caller can add it to its offset and read the next
    // result.
    return at + 1;
}

// An empty result means every field was read. Otherwise it is the failure text, and info may
// already hold the fields read before the failure.
QString DecodeInfoAck(std::span<std::uint8_t> serviceData, EQUIPINFO& info, std::uint32_t makerVendorId) {
    using Kind = BacnetPropertyValue::Kind;
    QString error;
    std::size_t at = readDeviceHeader(serviceData, error);
    if (at == 0) return error;

    BacnetPropertyValue value;
    // Reads the next result, which must be that property with a value of that type.
    const auto next = [&](std::uint32_t property, Kind kind, const QString& wrongProperty) -> QString {
        const std::size_t n = DecodeProperty(serviceData.subspan(at), value);
        if (n == 0) return decodeError();
        at += n;
        if (value.propertyId != static_cast<std::int32_t>(property)) return wrongProperty;
        if (value.kind != kind) return decodeError();
        return {};
    };
    const QString invalidProperty = QStringLiteral("Invalid property ID");

    if (!(error = next(kPropVendorIdentifier, Kind::Unsigned, QStringLiteral("Invalid vendor ID"))).isEmpty())
        return error;
    // A device reporting any vendor other than makerVendorId is refused before its model is read.
    if (value.unsignedValue != makerVendorId) return QStringLiteral("Invalid vendor ID");
    if (!(error = next(kPropModelName, Kind::Text, invalidProperty)).isEmpty()) return error;
    info.model = textOf(value.text);
    if (!(error = next(kPropFirmwareRevision, Kind::Text, invalidProperty)).isEmpty()) return error;
    info.firmware = textOf(value.text);
    if (!(error = next(kPropLocation, Kind::Text, invalidProperty)).isEmpty()) return error;
    info.location = textOf(value.text);
    if (!(error = next(kPropEquipId, Kind::Unsigned, invalidProperty)).isEmpty()) return error;
    info.equipId = value.unsignedValue;
    if (!(error = next(kPropDataVersion, Kind::Unsigned, invalidProperty)).isEmpty()) return error;
    // Only the low 16 bits of the data version are kept.
    info.dataVersion = static_cast<std::uint16_t>(value.unsignedValue);
    if (!(error = next(kPropExtra, Kind::Unsigned, invalidProperty)).isEmpty()) return error;
    info.extra = value.unsignedValue;
    // The list must close right after the seventh result; anything else there is a decode error.
    if (!IsClosingTag(serviceData.subspan(at), 1)) return decodeError();
    return {};
}

// The returned span points into serviceData and is valid only while those octets are. It is given
// only when the position matches offset in either sign and exactly count octets came back.
std::optional<std::span<const std::uint8_t>> DecodeReadFileAck(std::span<const std::uint8_t> serviceData,
                                                               std::int32_t offset, int count) {
    bool endOfFile = false;
    std::size_t at = DecodeAppBoolean(serviceData, endOfFile);
    if (at == 0 || !IsOpeningTag(serviceData.subspan(at), 0)) return std::nullopt;
    ++at;
    std::int32_t position = 0;
    std::size_t n = DecodeAppSigned(serviceData.subspan(at), position);
    if (n == 0 || !samePosition(position, offset)) return std::nullopt;
    at += n;
    std::span<const std::uint8_t> octets;
    n = DecodeAppOctetString(serviceData.subspan(at), octets);
    if (n == 0 || octets.size() != static_cast<std::size_t>(count)) return std::nullopt;
    at += n;
    if (!IsClosingTag(serviceData.subspan(at), 0)) return std::nullopt;
    return octets;
}

bool DecodeWriteFileAck(std::span<const std::uint8_t> serviceData, std::int32_t offset) {
    std::int32_t position = 0;
    // The acknowledgement is read only as far as the start position in context tag 0.
    return DecodeCtxSigned(serviceData, 0, position) != 0 && samePosition(position, offset);
}

ClockAck DecodeClockAck(std::span<std::uint8_t> serviceData) {
    ClockAck ack;
    QString ignored;
    std::size_t at = readDeviceHeader(serviceData, ignored);
    // A failed header leaves both value and decodeError unset, and so does a result for another
    // property or type. Only a result that cannot be parsed sets decodeError.
    if (at == 0) return ack;
    BacnetPropertyValue value;
    std::size_t n = DecodeProperty(serviceData.subspan(at), value);
    if (n == 0) {
        ack.decodeError = true;
        return ack;
    }
    if (value.propertyId != static_cast<std::int32_t>(kPropLocalDate) ||
        value.kind != BacnetPropertyValue::Kind::Date)
        return ack;
    at += n;
    n = DecodeProperty(serviceData.subspan(at), value);
    if (n == 0) {
        ack.decodeError = true;
        return ack;
    }
    if (value.propertyId != static_cast<std::int32_t>(kPropLocalTime) ||
        value.kind != BacnetPropertyValue::Kind::Time)
        return ack;
    // value stays empty when ClockToDateTime refuses the fields.
    ack.value = ClockToDateTime(value.date, value.time);
    return ack;
}

std::optional<platform::TDateTime> ClockToDateTime(const BacnetDate& date, const BacnetTime& time) {
    // 255 is "unspecified" in every field; as a year it would otherwise read as the year 255.
    if (date.year == 255 || date.month == 255 || date.day == 255) return std::nullopt;
    // Hundredths are not passed on; the other fields go to TryEncodeClock unchanged.
    return contract::TryEncodeClock({date.year, date.month, date.day, time.hour, time.minute, time.second});
}

std::optional<std::pair<BacnetDate, BacnetTime>> DateTimeToClock(platform::TDateTime value) {
    const contract::ClockFields f = contract::DecodeClock(value);
    // f.year is a full year, so these bounds are the years the one-octet encoding can carry.
    if (f.year < kFirstYear || f.year > kLastYear) return std::nullopt;
    const auto day = platform::tryEncodeDate({f.year, f.month, f.day});
    if (!day) return std::nullopt;
    // Day 0, 1899-12-30, was a Saturday (6).
    const long long days = static_cast<long long>(std::floor(*day));
    // Adding 5 puts day 0 at 6 after the +1, giving Monday 1 to Sunday 7, and the outer modulo
    // keeps days before day 0 in range. Day 2 (1900-01-01): (2+5)%7 = 0, so weekday 1, a Monday.
    // Day -1: (-1+5)%7 = 4, so weekday 5, a Friday.
    const int weekday = static_cast<int>(((days + 5) % 7 + 7) % 7) + 1;
    BacnetDate date;
    date.year = static_cast<std::uint16_t>(f.year);
    date.month = static_cast<std::uint8_t>(f.month);
    date.day = static_cast<std::uint8_t>(f.day);
    date.weekday = static_cast<std::uint8_t>(weekday);
    BacnetTime time{static_cast<std::uint8_t>(f.hour), static_cast<std::uint8_t>(f.minute),
                    static_cast<std::uint8_t>(f.second), 0};
    return std::pair{date, time};
}
