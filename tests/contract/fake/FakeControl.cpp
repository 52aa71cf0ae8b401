/*
 * Holds one process-wide scripting block shared by the tests and every fake interface object.
 * Tests set devices, failures, a gate and a search script. The fake's operations read these back,
 * record their calls and stop at the gate. Every member is guarded by one mutex. The condition
 * variable gateChanged_ signals both the held flag and the release generation, which is how
 * passGate, waitHeld and release cooperate across threads.
 */
#include "tests/contract/fake/FakeControl.h"

#include <utility>

namespace fake {

// The function-local static is created on first use and is the same object for every caller.
Control& Control::instance() {
    static Control control;
    return control;
}

void Control::clear() {
    std::lock_guard lock(mutex_);
    devices_.clear();
    failures_.clear();
    gateOp_.reset();
    // Bumping releases_ wakes a call already waiting in passGate, exactly as release() does, so
    // clear() never leaves a fake operation stuck.
    ++releases_;
    maxBlockSize_ = kMaxBlockSize;
    found_.clear();
    endsByItself_ = true;
    calls_.clear();
    lastOpenSettings_.clear();
    gateChanged_.notify_all();
}

void Control::setDevice(int address, Device device) {
    std::lock_guard lock(mutex_);
    devices_[address] = std::move(device);
}

void Control::removeDevice(int address) {
    std::lock_guard lock(mutex_);
    devices_.erase(address);
}

std::optional<Device> Control::device(int address) const {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(address);
    if (it == devices_.end()) return std::nullopt;
    return it->second;
}

void Control::fail(Op op, const QString& text, int times, int address) {
    // A count of 0 scripts nothing. A negative count never reaches zero in takeFailure, so -1
    // fails every matching call.
    if (times == 0) return;
    std::lock_guard lock(mutex_);
    failures_.push_back({op, address, text, times});
}

void Control::hold(Op op, int address) {
    std::lock_guard lock(mutex_);
    gateOp_ = op;
    gateAddress_ = address;
}

bool Control::isHeld() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool Control::waitHeld(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns the predicate's final value, so it reports true even when
    // the call was held just as the limit expired.
    return gateChanged_.wait_for(lock, limit, [this] { return held_; });
}

void Control::release() {
    std::lock_guard lock(mutex_);
    gateOp_.reset();
    ++releases_;
    gateChanged_.notify_all();
}

void Control::setSearch(std::vector<int> found, bool endsByItself) {
    std::lock_guard lock(mutex_);
    found_ = std::move(found);
    endsByItself_ = endsByItself;
}

std::vector<Call> Control::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int Control::liveInterfaces() const {
    std::lock_guard lock(mutex_);
    return live_;
}

QByteArray Control::lastOpenSettings() const {
    std::lock_guard lock(mutex_);
    return lastOpenSettings_;
}

void Control::record(const Call& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

void Control::setMaxBlockSize(int size) {
    std::lock_guard lock(mutex_);
    maxBlockSize_ = size;
}

int Control::maxBlockSize() const {
    std::lock_guard lock(mutex_);
    return maxBlockSize_;
}

void Control::passGate(Op op, int address) {
    std::unique_lock lock(mutex_);
    // A gate armed for kAnyAddress stops the first call of that op at any address. A gate armed
    // for address 5 lets calls at other addresses pass and stays armed.
    if (gateOp_ != op || (gateAddress_ != kAnyAddress && gateAddress_ != address)) return;
    // One call is held per hold(); the others of that kind go through.
    gateOp_.reset();
    held_ = true;
    gateChanged_.notify_all();
    // The generation is read before waiting, so only a later release() or clear() ends the wait; a
    // spurious wakeup finds the counter unchanged and waits again.
    const std::uint64_t generation = releases_;
    gateChanged_.wait(lock, [&] { return releases_ != generation; });
    held_ = false;
    gateChanged_.notify_all();
}

std::optional<QString> Control::takeFailure(Op op, int address) {
    std::lock_guard lock(mutex_);
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        // Entries are tried in the order they were scripted, and the first match wins. An entry
        // for kAnyAddress matches every address.
        if (it->op != op || (it->address != kAnyAddress && it->address != address)) continue;
        QString text = it->text;
        // With remaining 2, the first call returns the text and leaves 1, and the second call
        // returns it and erases the entry. With -1, the test fails before the decrement, so the
        // entry stays.
        if (it->remaining > 0 && --it->remaining == 0) failures_.erase(it);
        return text;
    }
    return std::nullopt;
}

void Control::interfaceCreated() {
    std::lock_guard lock(mutex_);
    ++live_;
}

void Control::interfaceDestroyed() {
    std::lock_guard lock(mutex_);
    --live_;
}

void Control::noteOpen(const QByteArray& settings) {
    std::lock_guard lock(mutex_);
    lastOpenSettings_ = settings;
}

std::pair<std::vector<int>, bool> Control::search() const {
    std::lock_guard lock(mutex_);
    return {found_, endsByItself_};
}

}  // namespace fake
