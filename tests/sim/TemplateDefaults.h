#pragma once

// What the simulator tools take from the program's own templates: the block a device of one
// identity holds out of the factory. The simulators themselves never use the program's code; only
// the tools' start-up does, to fill their devices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim_tool {

// The default values of the template with that equipment id and data version in the folder of
// templates, with the block's CRC in place. Nothing when no template there has that identity or
// it does not load; why is then in `why`.
std::optional<std::vector<std::uint8_t>> DefaultBlock(const std::string& templateFolder,
                                                      std::uint32_t equipId, std::uint32_t dataVersion,
                                                      std::string& why);

// Each device's block at a tool's start: `zeroOctets` zero octets when not negative, else the
// template's default values; without a template, after a note on the standard error that names
// the tool, 128 zero octets (the example template's size).
std::vector<std::uint8_t> StartingBlock(const char* tool, long zeroOctets, const std::string& templateFolder,
                                        std::uint32_t equipId, std::uint32_t dataVersion);

}  // namespace sim_tool
