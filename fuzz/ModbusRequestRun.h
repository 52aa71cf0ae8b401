#pragma once

#include "fuzz/FuzzInput.h"
#include "plugins/modbus/ModbusLine.h"

namespace fuzz {

// What a line hands over as the reply: the message, which must fit the reply's buffer. True.
bool TakeReply(std::span<const std::uint8_t> message, modbus::ModbusReply& reply);

// The octets of choices RunModbusRequest takes at most.
inline constexpr std::size_t kRequestChoices = 8;

// One operation of the Modbus request layer, chosen with its arguments from the front of `in`,
// over a line that gives the reply its own way. Checks that a success hands over exactly what
// the reply carried where that can be told.
void RunModbusRequest(modbus::ModbusLine& line, Input& in);

}  // namespace fuzz
