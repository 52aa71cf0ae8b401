// The hexadecimal text of a network's interface settings, as project files and "interfaces.ini"
// store it, and the block it gives as each plug-in reads its own settings from it.
// Input: the text (one character an octet).
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "plugins/bacnet/VelnorConfig.h"
#include "plugins/contract/InterfaceConfigs.h"
#include "plugins/modbus/SarpenSerialConfig.h"
#include "plugins/modbus/TolvikConfig.h"

namespace {

// A block a plug-in takes, it must give back as it took it.
template <class Config>
void readAs(std::span<const std::uint8_t> bytes) {
    const auto config = Config::fromBytes(bytes);
    if (!config) return;
    const auto again = Config::fromBytes(config->toBytes());
    if (!again || again->toBytes() != config->toBytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    InterfaceConfigs configs;
    configs.FromHex(text);
    if (configs.GetSize() != static_cast<std::int32_t>(text.size() / 2)) std::abort();
    InterfaceConfigs copy;
    copy.FromHex(configs.ToHex());
    if (copy.ToHex() != configs.ToHex()) std::abort();

    const auto bytes = configs.Bytes();
    readAs<modbus::SarpenSerialConfig>(bytes);
    readAs<modbus::TolvikConfig>(bytes);
    readAs<VelnorConfig>(bytes);
    return 0;
}
