#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "plugins/contract/DeviceClock.h"
#include "plugins/contract/EQUIPINFO.h"
#include "tests/contract/fake/FakeConfig.h"

// How tests script the fake interface plug-in (FakeInterface.bpl and its variants).
//
// The control block lives in a shared library (libruri_fake_control.so) that both the test
// executable and the fake module link, so one instance serves the test and every loaded fake
// while the module still exports exactly the seven entry points. Link the CMake target
// ruri_fake_plugin; it also gives RURI_FAKE_PLUGIN_DIR, the folder holding
//   FakeInterface.bpl        complete
//   FakeNoConfigDialog.bpl   without _ShowConfigDialog
//   FakeNoDescription.bpl    without _GetInterfaceDescription
// Copy a module into a temporary program folder's Interfaces/ to have the program load it.
//
// What a fake interface object does:
// - SetConfigs accepts 8-octet blocks only (FakeConfig.h), else "Configurações inválidas".
// - Open fails before SetConfigs with that text; on success the settings in effect are kept
//   (lastOpenSettings). Device operations on a closed object fail with "Interface fechada".
// - A device is present at an address when setDevice put one there; otherwise every device
//   operation fails with "Sem resposta". ReadInfo gives its EQUIPINFO; ReadBlock and WriteBlock
//   move octets of its block (count 1..128 and inside the block, else "Resposta inválida");
//   Reset counts resets; GetClock encodes its clock fields, raising platform::ConvertError
//   (outside the object's lock) when they form no valid date or time; SetClock stores fields.
// - fail() scripts failures: the operation returns false with the given text in lastError.
// - hold() arms a gate: the next call of that operation stops, inside the object's device lock,
//   until release(); isHeld() tells when one waits there.
// - StartSearch reports the addresses of setSearch on the GUI thread through synchronize, then
//   -1 when the search ends by itself; StopSearch behaves as the contract says (from inside the
//   callback too).
// Every call is logged (calls()). clear() returns everything to the start, a held gate included.
namespace fake {

enum class Op {
    Release,
    SetConfigs,
    Open,
    Close,
    ReadInfo,
    ReadBlock,
    WriteBlock,
    Reset,
    GetClock,
    SetClock,
    StartSearch,
    StopSearch,
};

inline constexpr int kAnyAddress = -2;

struct Device {
    EQUIPINFO info;
    std::vector<std::uint8_t> block;
    contract::ClockFields clock{2024, 1, 1, 0, 0, 0};
    int resets = 0;
};

struct Call {
    Op op = Op::Open;
    int address = -1;
    int offset = 0;
    int count = 0;
    bool guiThread = false;
};

class Control {
public:
    static Control& instance();

    // --- For tests ---
    void clear();

    void setDevice(int address, Device device);
    void removeDevice(int address);
    std::optional<Device> device(int address) const;

    // The next `times` calls of op (all of them when times is -1) at address fail with text.
    void fail(Op op, const QString& text, int times = -1, int address = kAnyAddress);

    // The gate stops a call at that address only, unless it is kAnyAddress.
    void hold(Op op, int address = kAnyAddress);
    bool isHeld() const;
    // Waits without serving the GUI thread's hand-overs; false when the limit passed first.
    bool waitHeld(std::chrono::milliseconds limit);
    void release();

    void setSearch(std::vector<int> found, bool endsByItself = true);

    // What MaxBlockSize reports (kMaxBlockSize until set); block transfers accept up to it.
    void setMaxBlockSize(int size);
    int maxBlockSize() const;

    std::vector<Call> calls() const;
    int liveInterfaces() const;
    QByteArray lastOpenSettings() const;

    // --- For the fake module ---
    void record(const Call& call);
    void passGate(Op op, int address = kAnyAddress);
    std::optional<QString> takeFailure(Op op, int address);
    // Runs fn on the device at address under the control's lock; false when there is none.
    template <class Fn>
    bool withDevice(int address, Fn&& fn) {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(address);
        if (it == devices_.end()) return false;
        fn(it->second);
        return true;
    }
    void interfaceCreated();
    void interfaceDestroyed();
    void noteOpen(const QByteArray& settings);
    std::pair<std::vector<int>, bool> search() const;

private:
    struct Failure {
        Op op;
        int address;
        QString text;
        int remaining;
    };

    mutable std::mutex mutex_;
    std::condition_variable gateChanged_;
    std::map<int, Device> devices_;
    std::vector<Failure> failures_;
    std::optional<Op> gateOp_;
    int gateAddress_ = kAnyAddress;
    int maxBlockSize_ = kMaxBlockSize;
    bool held_ = false;
    std::uint64_t releases_ = 0;
    std::vector<int> found_;
    bool endsByItself_ = true;
    std::vector<Call> calls_;
    int live_ = 0;
    QByteArray lastOpenSettings_;
};

}  // namespace fake
