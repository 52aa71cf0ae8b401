#pragma once

namespace sim {

// A way for the next reply to go wrong.
struct ModbusSimFault {
    enum class Kind {
        None,
        Silence,    // no reply at all
        BadCrc,     // one octet of the reply frame damaged after its CRC was computed
        Split,      // the reply frame sent in two halves, `value` milliseconds apart
        Exception,  // an exception reply with code `value`
        WrongEcho,  // offset, reset guard or register byte count answered off by one
        Short,      // the reply message (before its framing) cut by `value` octets
        HangUp,     // the line goes away instead of answering (an adapter pulled out)
        // A register read answered with `value` registers more (fewer when negative) than asked,
        // its byte count telling the truth.
        RegisterCount,
        // The reply waits until ModbusSimDevice::ReleaseHeld(), `value` milliseconds at the most,
        // so a request can be kept inside the master's lock for as long as a test needs.
        Hold,
        // The reply comes from unit `value` instead: what that unit answers to the same request,
        // from a copy of it, so no device acts on it (the unit asked stands in for a `value` that
        // is no simulated unit). With `pauseMs` of 0 or more the unit asked answers as well,
        // that long after.
        OtherUnit,
        // The reply is held back until the next request reaches the line, whatever its unit, and
        // goes out ahead of that request's own answer, which follows `pauseMs` later: a late
        // answer, as a slow device or a gateway passing a serial reply on gives one.
        Late,
    };

    Kind kind = Kind::None;
    int value = 0;
    int pauseMs = -1;

    static ModbusSimFault silence() { return {Kind::Silence, 0}; }
    static ModbusSimFault badCrc() { return {Kind::BadCrc, 0}; }
    static ModbusSimFault split(int pauseMs) { return {Kind::Split, pauseMs}; }
    static ModbusSimFault exception(int code) { return {Kind::Exception, code}; }
    static ModbusSimFault wrongEcho() { return {Kind::WrongEcho, 0}; }
    static ModbusSimFault shortBy(int octets) { return {Kind::Short, octets}; }
    static ModbusSimFault hangUp() { return {Kind::HangUp, 0}; }
    static ModbusSimFault registerCount(int delta) { return {Kind::RegisterCount, delta}; }
    static ModbusSimFault hold(int limitMs) { return {Kind::Hold, limitMs}; }
    static ModbusSimFault otherUnit(int unit) { return {Kind::OtherUnit, unit}; }
    static ModbusSimFault otherUnitFirst(int unit, int pauseMs) { return {Kind::OtherUnit, unit, pauseMs}; }
    static ModbusSimFault late(int pauseMs) { return {Kind::Late, 0, pauseMs}; }
};

}  // namespace sim
