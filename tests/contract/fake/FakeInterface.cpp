/*
 * Implements the fake interface object. Every operation records itself in fake::Control. Device
 * operations serialize on deviceLock_, then pass the scripted gate, check that the object is open
 * and apply any scripted failure before acting on the control's device map. Settings sit behind
 * the separate configLock_, so SetConfigs is not blocked while a device call is held at the gate.
 * A search runs on a worker thread that hands each result to the GUI thread.
 */
#include "tests/contract/fake/FakeInterface.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"
#include "platform/JoinAtExit.h"
#include "plugins/contract/DeviceClock.h"

namespace {

fake::Control& control() {
    return fake::Control::instance();
}

void log(fake::Op op, int address = -1, int offset = 0, int count = 0) {
    // Each call is stamped with whether it ran on the GUI thread, and tests read that stamp from
    // calls().
    control().record({op, address, offset, count, platform::isGuiThread()});
}

}  // namespace

// A running search: a thread that hands each scripted address to the callback on the GUI
// thread. Its state is shared with the thread, so a search stopped from inside its callback can
// let the thread finish on its own.
class FakeInterface::SearchRun {
public:
    // The SearchRun and its thread share this state through a shared_ptr, so it outlives the
    // SearchRun when the thread is left to finish alone.
    struct State {
        std::mutex mutex;
        std::condition_variable stopped;
        bool stop = false;
        // stop is guarded by mutex and signalled through stopped. finished is atomic so the GUI
        // thread can poll it without taking the mutex.
        std::atomic<bool> finished{false};
        bool inCallback = false;  // GUI thread only
        SearchCallback callback = nullptr;

        bool stopRequested() {
            std::lock_guard lock(mutex);
            return stop;
        }
        // Runs the callback on the GUI thread unless the search was stopped before it got there.
        void deliver(int address) {
            platform::synchronize([this, address] {
                // This check runs on the GUI thread. It catches a stop that arrived after the
                // worker had already queued this delivery.
                if (stopRequested()) return;
                inCallback = true;
                platform::runGuarded([&] { callback(address); });
                inCallback = false;
            });
        }
    };

    explicit SearchRun(SearchCallback cb) : state_(std::make_shared<State>()) {
        state_->callback = cb;
        auto script = control().search();
        thread_ =
            std::thread([state = state_, found = std::move(script.first), endsByItself = script.second] {
                try {
                    for (int address : found) {
                        if (state->stopRequested()) break;
                        state->deliver(address);
                    }
                    // -1 reports a search that ended by itself. Otherwise the thread idles until
                    // stop() sets stop and notifies.
                    if (endsByItself) {
                        if (!state->stopRequested()) state->deliver(-1);
                    } else {
                        std::unique_lock lock(state->mutex);
                        state->stopped.wait(lock, [&] { return state->stop; });
                    }
                } catch (...) {
                    // The application went away under the search; nothing is left to report to.
                }
                // finished is set only after the last hand-over, so once stop() sees it the thread
                // will not call synchronize again.
                state->finished = true;
            });
    }

    // Ends the search; afterwards the callback is not called again.
    void stop() {
        {
            std::lock_guard lock(state_->mutex);
            state_->stop = true;
        }
        // Notifying after the lock is dropped wakes the thread that waits on stopped when the
        // search does not end by itself.
        state_->stopped.notify_all();
        if (state_->inCallback) {
            // Called from the callback: the thread waits for this very hand-over, so it can only
            // end after the callback returns. It owns its state and ends by itself.
            platform::joinAtExit(std::move(thread_));
            return;
        }
        // waitServing keeps serving GUI hand-overs while it waits. A delivery the thread is
        // blocked in can therefore run, see stop and return, letting finished become true before
        // the join.
        platform::waitServing([this] { return state_->finished.load(); });
        thread_.join();
    }

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

FakeInterface::FakeInterface() {
    // live_ counts objects created minus objects destroyed, and liveInterfaces() reports that
    // count.
    control().interfaceCreated();
}

FakeInterface::~FakeInterface() {
    control().interfaceDestroyed();
}

void FakeInterface::Release() {
    log(fake::Op::Release);
    // A running search is stopped before the object is released.
    StopSearch();
    BrInterface::Release();
}

bool FakeInterface::SetConfigs(InterfaceConfigs* cfg) {
    log(fake::Op::SetConfigs);
    // A missing block or any size other than 8 fails. The previous settings and configured_ stay
    // as they were.
    if (cfg == nullptr || cfg->GetSize() != fake::kConfigSize) return Fail(fake::invalidSettingsText());
    std::lock_guard lock(configLock_);
    config_ = fake::decodeSettings(cfg->Bytes());
    configured_ = true;
    return true;
}

bool FakeInterface::Open() {
    // An object that is already open returns true without logging, passing the gate or consulting
    // failures.
    if (opened) return true;
    fake::FakeSettings settings;
    {
        std::lock_guard lock(configLock_);
        if (!configured_) return Fail(fake::invalidSettingsText());
        // The settings are copied and configLock_ is dropped before deviceLock_ is taken, so the
        // two locks are never held together.
        settings = config_;
    }
    std::lock_guard lock(deviceLock_);
    log(fake::Op::Open);
    control().passGate(fake::Op::Open);
    // Passing -1 means only failures scripted for kAnyAddress or for address -1 apply to Open. A
    // failure scripted for address 5 never fails it.
    if (const auto text = control().takeFailure(fake::Op::Open, -1)) return Fail(*text);
    QByteArray bytes(fake::kConfigSize, '\0');
    // The settings in effect are re-encoded, so lastOpenSettings holds the 8 octets as the last
    // accepted SetConfigs decoded them.
    fake::encodeSettings(settings, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    control().noteOpen(bytes);
    opened = true;
    return true;
}

bool FakeInterface::Close() {
    log(fake::Op::Close);
    // Close takes no lock, passes no gate and ignores scripted failures. Later device calls fail
    // with Interface fechada.
    opened = false;
    return true;
}

bool FakeInterface::Begin(fake::Op op, int address, int offset, int count) {
    log(op, address, offset, count);
    // The gate comes before the open check, so a held call stops even on a closed object. A
    // scripted failure is consumed only when the object is open.
    control().passGate(op, address);
    if (!opened) return Fail(QStringLiteral("Interface fechada"));
    if (const auto text = control().takeFailure(op, address)) return Fail(*text);
    return true;
}

bool FakeInterface::Fail(const QString& text) {
    lastError.set(text);
    return false;
}

bool FakeInterface::ReadInfo(int address, EQUIPINFO* info) {
    std::lock_guard lock(deviceLock_);
    if (!Begin(fake::Op::ReadInfo, address)) return false;
    // A null info fails only after the gate, the open check and any scripted failure have had
    // their turn.
    if (info == nullptr) return Fail(QStringLiteral("Resposta inválida"));
    if (!control().withDevice(address, [&](fake::Device& d) { *info = d.info; })) {
        return Fail(QStringLiteral("Sem resposta"));
    }
    return true;
}

namespace {

bool rangeFits(const fake::Device& d, int offset, int count, int limit) {
    // The sum is done in size_t rather than int. With a 16-octet block, offset 10 and count 6 fit
    // (16 <= 16), while offset 10 and count 7 do not.
    return count >= 1 && count <= limit && offset >= 0 &&
           static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) <= d.block.size();
}

}  // namespace

bool FakeInterface::ReadBlock(int address, int offset, int count, std::uint8_t* dst) {
    std::lock_guard lock(deviceLock_);
    if (!Begin(fake::Op::ReadBlock, address, offset, count)) return false;
    bool fits = false;
    // max keeps a limit of zero or less from refusing every count. After setMaxBlockSize(0),
    // transfers of one octet still pass.
    const int limit = std::max(1, control().maxBlockSize());
    const bool present = control().withDevice(address, [&](fake::Device& d) {
        fits = dst != nullptr && rangeFits(d, offset, count, limit);
        if (fits) std::memcpy(dst, d.block.data() + offset, static_cast<std::size_t>(count));
    });
    // A missing device is reported before the range is judged. An out-of-range request to an
    // absent address therefore gives Sem resposta.
    if (!present) return Fail(QStringLiteral("Sem resposta"));
    if (!fits) return Fail(QStringLiteral("Resposta inválida"));
    return true;
}

bool FakeInterface::WriteBlock(int address, int offset, const std::uint8_t* src, int count) {
    std::lock_guard lock(deviceLock_);
    if (!Begin(fake::Op::WriteBlock, address, offset, count)) return false;
    bool fits = false;
    const int limit = std::max(1, control().maxBlockSize());
    const bool present = control().withDevice(address, [&](fake::Device& d) {
        fits = src != nullptr && rangeFits(d, offset, count, limit);
        if (fits) std::memcpy(d.block.data() + offset, src, static_cast<std::size_t>(count));
    });
    if (!present) return Fail(QStringLiteral("Sem resposta"));
    if (!fits) return Fail(QStringLiteral("Resposta inválida"));
    return true;
}

bool FakeInterface::Reset(int address) {
    std::lock_guard lock(deviceLock_);
    if (!Begin(fake::Op::Reset, address)) return false;
    // The reset count lives on the device in the control, where device() lets tests read it.
    if (!control().withDevice(address, [](fake::Device& d) { ++d.resets; })) {
        return Fail(QStringLiteral("Sem resposta"));
    }
    return true;
}

bool FakeInterface::GetClock(int address, platform::TDateTime* out) {
    contract::ClockFields fields;
    {
        std::lock_guard lock(deviceLock_);
        if (!Begin(fake::Op::GetClock, address)) return false;
        if (!control().withDevice(address, [&](fake::Device& d) { fields = d.clock; })) {
            return Fail(QStringLiteral("Sem resposta"));
        }
    }
    // As the Modbus clock does: fields that form no date raise, the lock already released.
    const platform::TDateTime value = contract::EncodeClock(fields);
    if (out != nullptr) *out = value;
    return true;
}

bool FakeInterface::SetClock(int address, platform::TDateTime value) {
    std::lock_guard lock(deviceLock_);
    if (!Begin(fake::Op::SetClock, address)) return false;
    // DecodeClock runs before withDevice, so the conversion happens outside the control's lock.
    const contract::ClockFields fields = contract::DecodeClock(value);
    if (!control().withDevice(address, [&](fake::Device& d) { d.clock = fields; })) {
        return Fail(QStringLiteral("Sem resposta"));
    }
    return true;
}

bool FakeInterface::StartSearch(SearchCallback cb) {
    log(fake::Op::StartSearch);
    // A second StartSearch while one is running, or a null callback, returns false without setting
    // lastError.
    if (search_ != nullptr || cb == nullptr) return false;
    // A scripted failure is consumed before any thread starts, so no callback follows it.
    if (const auto text = control().takeFailure(fake::Op::StartSearch, -1)) return Fail(*text);
    search_ = std::make_unique<SearchRun>(cb);
    return true;
}

bool FakeInterface::StopSearch() {
    log(fake::Op::StopSearch);
    // Taken first, so a StopSearch from a callback served during the wait below finds none.
    const std::unique_ptr<SearchRun> run = std::move(search_);
    // run is destroyed at the end of this scope, after stop() has either joined its thread or
    // handed it to joinAtExit.
    if (run != nullptr) run->stop();
    return true;
}

int FakeInterface::MaxBlockSize() {
    // The raw scripted value is reported, even zero or negative, while block transfers use a limit
    // of at least 1.
    return control().maxBlockSize();
}
