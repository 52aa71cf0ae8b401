/*
 * Adapts a Modbus request layer to the plug-in interface object. SetConfigs stores a copy of a
 * block of exactly ConfigSize() octets, and Open hands that copy to OpenLine. Each device call
 * then runs through requests_, whose exchanges pass gate_, so each holds deviceLock_ and fails
 * while the line is closed. Each call's error text goes to lastError. StartSearch and StopSearch
 * keep the requests' searching flag in step with search_.
 */
#include "plugins/modbus/BrInterfaceModbus.h"

#include <exception>

#include "platform/Errors.h"

namespace {

QString invalidSettings() {
    return QStringLiteral("Configurações inválidas");
}

}  // namespace

BrInterfaceModbus::BrInterfaceModbus(modbus::Dialect dialect) : requests_(gate_, dialect) {}

BrInterfaceModbus::~BrInterfaceModbus() = default;

// The default hook ignores the block; it runs after the copy is stored, outside configLock_.
void BrInterfaceModbus::ConfigsAccepted(std::span<const std::uint8_t>) {}

bool BrInterfaceModbus::OpenLineGate::Transact(std::span<const std::uint8_t> request, int attempts,
                                               modbus::ModbusReply& reply, QString& error) {
    std::lock_guard lock(owner_.deviceLock_);
    // A closed line refuses without an error text, so lastError keeps its earlier text.
    if (!owner_.opened) return false;
    return owner_.Line().Transact(request, attempts, reply, error);
}

bool BrInterfaceModbus::Fail(const QString& text) {
    lastError.set(text);
    return false;
}

void BrInterfaceModbus::Report(const QString& error) {
    // An empty text means nothing to report, so an earlier error stays readable.
    if (!error.isEmpty()) lastError.set(error);
}

template <class Fn>
bool BrInterfaceModbus::Request(Fn&& fn) {
    QString error;
    const bool ok = fn(error);
    Report(error);
    return ok;
}

void BrInterfaceModbus::Release() {
    // The search is stopped and waited for before the line is closed.
    StopSearch();
    Close();
    BrInterface::Release();
}

bool BrInterfaceModbus::SetConfigs(InterfaceConfigs* cfg) {
    if (cfg == nullptr || cfg->GetData() == nullptr) return Fail(invalidSettings());
    const std::span<const std::uint8_t> block = cfg->Bytes();
    // The size must match exactly: with a ConfigSize() of 16, a block of 12 octets fails.
    if (block.size() != static_cast<std::size_t>(ConfigSize())) return Fail(invalidSettings());
    {
        std::lock_guard lock(configLock_);
        // A copy, so the caller may free or change its record afterwards.
        config_.assign(block.begin(), block.end());
    }
    ConfigsAccepted(block);
    return true;
}

bool BrInterfaceModbus::Open() {
    std::vector<std::uint8_t> config;
    {
        std::lock_guard lock(configLock_);
        // Copied under configLock_ and released before deviceLock_ is taken, so the two locks are
        // never held together here.
        config = config_;
    }
    if (config.empty()) return Fail(invalidSettings());
    std::lock_guard lock(deviceLock_);
    // A second Open succeeds without reopening, even after new settings.
    if (opened) return true;
    QString error;
    const bool ok = OpenLine(config, error);
    Report(error);
    if (ok) opened = true;
    return ok;
}

bool BrInterfaceModbus::Close() {
    if (!opened) return true;
    std::lock_guard lock(deviceLock_);
    CloseLine();
    opened = false;
    return true;
}

bool BrInterfaceModbus::ReadInfo(int address, EQUIPINFO* info) {
    if (info == nullptr) return false;
    modbus::ModbusIdentification id;
    // On failure info is left untouched; its fields are copied only on success.
    if (!Request([&](QString& error) { return requests_.ReadInfo(address, id, error); })) return false;
    info->equipId = id.equipId;
    info->dataVersion = id.dataVersion;
    info->model = id.model;
    info->firmware = id.firmware;
    info->location = id.location;
    info->extra = id.extra;
    return true;
}

bool BrInterfaceModbus::ReadBlock(int address, int offset, int count, std::uint8_t* dst) {
    if (dst == nullptr && count > 0) return false;
    return Request([&](QString& error) { return requests_.ReadBlock(address, offset, count, dst, error); });
}

bool BrInterfaceModbus::WriteBlock(int address, int offset, const std::uint8_t* src, int count) {
    if (src == nullptr && count > 0) return false;
    return Request([&](QString& error) { return requests_.WriteBlock(address, offset, src, count, error); });
}

bool BrInterfaceModbus::Reset(int address) {
    return Request([&](QString& error) { return requests_.Reset(address, error); });
}

bool BrInterfaceModbus::GetClock(int address, platform::TDateTime* out) {
    if (out == nullptr) return false;
    platform::TDateTime value = 0;
    // A date the device's fields cannot form raises platform::ConvertError inside the exchange; it
    // is held here so Request still records the exchange's text.
    std::exception_ptr noDate;
    const bool ok = Request([&](QString& error) {
        try {
            return requests_.GetClock(address, value, error);
        } catch (const platform::ConvertError&) {
            noDate = std::current_exception();
            return false;
        }
    });
    // Raised once the texts of the exchange have gone to lastError, as for any other request.
    if (noDate) std::rethrow_exception(noDate);
    // out is written only when the exchange succeeded.
    if (ok) *out = value;
    return ok;
}

bool BrInterfaceModbus::SetClock(int address, platform::TDateTime value) {
    return Request([&](QString& error) { return requests_.SetClock(address, value, error); });
}

bool BrInterfaceModbus::StartSearch(SearchCallback cb) {
    // Set before the thread exists, so its first probe already makes one attempt; a search that
    // exists keeps it set until it is stopped.
    requests_.SetSearching(true);
    const bool started = search_.Start(cb);
    // After a refused Start this goes back to the slot's state: false when no search exists, true
    // while an earlier one still does.
    requests_.SetSearching(search_.Searching());
    return started;
}

bool BrInterfaceModbus::StopSearch() {
    search_.Stop();
    // Exchanges use their usual attempts again.
    requests_.SetSearching(false);
    return true;
}

int BrInterfaceModbus::MaxBlockSize() {
    return modbus::kMaxBlockSize;
}
