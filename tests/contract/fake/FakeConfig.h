#pragma once

#include <QString>
#include <cstdint>
#include <span>

// The fake plug-in's settings block: 8 octets, two little-endian int32 fields, "value" at 0 and
// "port" at 4. Another size is refused with kInvalidSettings.
namespace fake {

inline constexpr std::int32_t kConfigSize = 8;
inline constexpr std::int32_t kDefaultValue = 1234;
inline constexpr std::int32_t kDefaultPort = 5000;
inline constexpr int kMaxBlockSize = 128;

// The description in the ANSI code page ("Simulação"), so the program's conversion shows.
inline constexpr char kDescriptionAnsi[] = "Simula\xE7\xE3o";
inline constexpr char kVersion[] = "0.01";

inline QString invalidSettingsText() {
    return QStringLiteral("Configurações inválidas");
}

struct FakeSettings {
    std::int32_t value = kDefaultValue;
    std::int32_t port = kDefaultPort;
};

inline FakeSettings decodeSettings(std::span<const std::uint8_t> block) {
    auto field = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= std::uint32_t{block[at + i]} << (8 * i);
        return static_cast<std::int32_t>(v);
    };
    return {field(0), field(4)};
}

inline void encodeSettings(const FakeSettings& s, std::span<std::uint8_t> block) {
    auto put = [&](std::size_t at, std::int32_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        for (std::size_t i = 0; i < 4; ++i)
            block[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, s.value);
    put(4, s.port);
}

}  // namespace fake
