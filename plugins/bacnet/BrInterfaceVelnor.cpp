/*
 * Implements the BACnet/IP interface object on top of BacnetIpLayer. SetConfigs parses the
 * configuration bytes and passes the IP settings to the layer, and Open and Close bind and release
 * the layer's socket. Each device operation takes the layer's device lock, encodes its service
 * data into a stack buffer through Exchange, sends one confirmed request and reads the
 * acknowledgement's service data with the BacnetServices decoders. A search sends one Who-Is and
 * runs a single-shot timer that each I-Am restarts; when it fires, the callback gets -1 and the
 * search stops.
 */
#include "plugins/bacnet/BrInterfaceVelnor.h"

#include <array>
#include <mutex>

#include "plugins/bacnet/BacnetEncoding.h"
#include "plugins/bacnet/BacnetServices.h"
#include "plugins/bacnet/BacnetVendor.h"

namespace {

// The same text is set when SetConfigs gets no readable configuration and when Open runs before
// any SetConfigs has succeeded.
QString invalidSettings() {
    return QStringLiteral("Configurações inválidas!");
}

}  // namespace

BrInterfaceVelnor::BrInterfaceVelnor() : searchTimer_(std::make_unique<QTimer>()) {
    // A single shot that every I-Am starts anew; precise, so the search never ends early.
    searchTimer_->setSingleShot(true);
    searchTimer_->setTimerType(Qt::PreciseTimer);
    searchTimer_->setInterval(kSearchIdleMs);
    QObject::connect(searchTimer_.get(), &QTimer::timeout, [this] { OnSearchTimer(); });
    layer_.SetSearchIAmHandler(
        [this](std::int32_t instance, bool reported) { OnSearchIAm(instance, reported); });
}

BrInterfaceVelnor::~BrInterfaceVelnor() = default;

void BrInterfaceVelnor::Release() {
    StopSearch();
    Close();
    BrInterface::Release();
}

bool BrInterfaceVelnor::SetConfigs(InterfaceConfigs* cfg) {
    // A null cfg is treated like unreadable bytes: either way config_, the layer's settings and
    // configured_ keep their earlier values.
    const auto config = cfg != nullptr ? VelnorConfig::fromBytes(cfg->Bytes()) : std::nullopt;
    if (!config) {
        lastError.set(invalidSettings());
        return false;
    }
    config_ = *config;
    layer_.SetSettings(config_.IpSettings());
    // Set last, after the layer has the new settings, because Open checks only this flag.
    configured_ = true;
    return true;
}

bool BrInterfaceVelnor::Open() {
    if (!configured_) {
        lastError.set(invalidSettings());
        return false;
    }
    // An object already open returns true without rebinding, even when SetConfigs has changed the
    // settings since.
    if (opened) return true;
    // The layer leaves its text in lastError and nothing bound when the socket cannot be had.
    if (!layer_.Open()) return false;
    opened = true;
    return true;
}

bool BrInterfaceVelnor::Close() {
    layer_.Close();
    // Cleared whatever state the layer was in, so Close always succeeds.
    opened = false;
    return true;
}

// The min keeps subspan from starting past the end: a reply of only 2 octets gives an empty span
// rather than an out-of-range offset.
std::span<std::uint8_t> BrInterfaceVelnor::ServiceData(const BacnetPacket& reply) {
    // A Complex-ACK: type, invoke id, service, then the service data.
    return reply.Octets().subspan(std::min<std::size_t>(3, reply.Octets().size()));
}

template <class Encode>
bool BrInterfaceVelnor::Exchange(int address, std::uint8_t service, Encode&& encode,
                                 std::unique_ptr<BacnetPacket>& reply) {
    // Sized for the longest service data, the write of one whole chunk; data points into this
    // stack array and so lives only for this call.
    std::array<std::uint8_t, kMaxRequestSize> request{};
    const std::size_t size = encode(std::span(request));
    BacnetPacket data{std::span(request).first(size)};
    return layer_.ConfirmedRequest(address, service, &data, reply);
}

bool BrInterfaceVelnor::ReadInfo(int address, EQUIPINFO* info) {
    if (info == nullptr) return false;
    std::lock_guard lock(layer_.DeviceLock());
    std::unique_ptr<BacnetPacket> reply;
    const auto request = [&](auto buffer) {
        return EncodeReadInfoRequest(buffer, static_cast<std::uint32_t>(address));
    };
    // A null reply is a Simple-ACK, which has no service data to read.
    if (!Exchange(address, kServiceReadPropertyMultiple, request, reply) || reply == nullptr) return false;
    // On failure, info may already hold the fields decoded before the error, but the caller still
    // gets false.
    const QString error = DecodeInfoAck(ServiceData(*reply), *info, kMakerVendorId);
    if (error.isEmpty()) return true;
    lastError.set(error);
    return false;
}

bool BrInterfaceVelnor::ReadBlock(int address, int offset, int count, std::uint8_t* dst) {
    // A piece larger than the acknowledgement may carry is never asked for.
    if (dst == nullptr || count <= 0 || count > kMaxFileChunk) return false;
    std::lock_guard lock(layer_.DeviceLock());
    std::unique_ptr<BacnetPacket> reply;
    const auto request = [&](auto buffer) {
        return EncodeReadFileRequest(buffer, offset, static_cast<std::uint32_t>(count));
    };
    if (!Exchange(address, kServiceAtomicReadFile, request, reply) || reply == nullptr) return false;
    // The acknowledgement must echo this offset and carry exactly count octets, so dst gets all of
    // them or is left untouched.
    const auto octets = DecodeReadFileAck(ServiceData(*reply), offset, count);
    if (!octets) return false;
    std::copy(octets->begin(), octets->end(), dst);
    return true;
}

bool BrInterfaceVelnor::WriteBlock(int address, int offset, const std::uint8_t* src, int count) {
    // Same bounds as ReadBlock, which keep the request within Exchange's buffer.
    if (src == nullptr || count <= 0 || count > kMaxFileChunk) return false;
    std::lock_guard lock(layer_.DeviceLock());
    std::unique_ptr<BacnetPacket> reply;
    const auto request = [&](auto buffer) {
        return EncodeWriteFileRequest(buffer, offset, std::span(src, static_cast<std::size_t>(count)));
    };
    if (!Exchange(address, kServiceAtomicWriteFile, request, reply) || reply == nullptr) return false;
    return DecodeWriteFileAck(ServiceData(*reply), offset);
}

bool BrInterfaceVelnor::Reset(int address) {
    std::lock_guard lock(layer_.DeviceLock());
    std::unique_ptr<BacnetPacket> reply;
    // A Simple-ACK or a Complex-ACK: no data is looked for.
    return Exchange(address, kServiceReinitializeDevice, EncodeWarmStartRequest, reply);
}

bool BrInterfaceVelnor::GetClock(int address, platform::TDateTime* out) {
    if (out == nullptr) return false;
    std::lock_guard lock(layer_.DeviceLock());
    std::unique_ptr<BacnetPacket> reply;
    const auto request = [&](auto buffer) {
        return EncodeReadClockRequest(buffer, static_cast<std::uint32_t>(address));
    };
    if (!Exchange(address, kServiceReadPropertyMultiple, request, reply) || reply == nullptr) return false;
    const ClockAck ack = DecodeClockAck(ServiceData(*reply));
    // An empty value without decodeError means fields the device left unspecified or no calendar
    // date; false is returned and lastError keeps its earlier text.
    if (ack.decodeError) lastError.set(QStringLiteral("BACnet decode error"));
    if (!ack.value) return false;
    *out = *ack.value;
    return true;
}

bool BrInterfaceVelnor::SetClock(int address, platform::TDateTime value) {
    std::lock_guard lock(layer_.DeviceLock());
    const auto clock = DateTimeToClock(value);
    if (!clock) {
        // A BACnet date holds the years 1900 to 2154 only; another would reach the device as
        // a wrong year.
        lastError.set(QStringLiteral("Data fora do intervalo do BACnet"));
        return false;
    }
    // Two application-tagged values, date and time, each one tag octet plus four data octets: 2 ×
    // (1 + 4) = 10.
    std::array<std::uint8_t, 10> request{};
    const std::size_t size = EncodeTimeSynchronization(request, clock->first, clock->second);
    BacnetPacket data{std::span(request).first(size)};
    // TimeSynchronization is unconfirmed, so no reply is awaited and whether the device took the
    // time is not checked.
    return layer_.UnconfirmedRequest(address, kServiceTimeSynchronization, &data);
}

bool BrInterfaceVelnor::StartSearch(SearchCallback cb) {
    // A second search while one runs is refused, and the first callback stays.
    if (searchCallback_ != nullptr || cb == nullptr) return false;
    searchCallback_ = cb;
    // The timer is started and searching is set before the Who-Is goes out, so an I-Am that
    // answers at once is passed on and restarts a running timer.
    searchTimer_->start();
    layer_.SetSearching(true);
    layer_.SendWhoIsRange(0, kBacnetMaxInstance - 1);
    return true;
}

bool BrInterfaceVelnor::StopSearch() {
    layer_.SetSearching(false);
    searchCallback_ = nullptr;
    // Stopping, never deleting: the timer may be the one whose handler is running.
    searchTimer_->stop();
    return true;
}

int BrInterfaceVelnor::MaxBlockSize() {
    return kMaxFileChunk;
}

void BrInterfaceVelnor::OnSearchTimer() {
    // The callback hears -1 before StopSearch clears it.
    if (searchCallback_ != nullptr) searchCallback_(-1);
    StopSearch();
}

void BrInterfaceVelnor::OnSearchIAm(std::int32_t instance, bool reported) {
    // An I-Am queued before StopSearch arrives after it.
    if (searchCallback_ == nullptr) return;
    searchTimer_->start();  // restarts the full quiet time
    // An I-Am that is not reported still restarts the quiet time but is not passed on.
    if (reported) searchCallback_(instance);
}
