/*
 * Test helpers that turn space-separated hex text into octets and back, and that build counting
 * payloads. hexText writes the same uppercase, single-spaced form that hexBytes reads, so the two
 * round-trip.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// "21 FF" <-> octets, for golden vectors that read like the wire.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return c - 'a' + 10;
    };
    std::vector<std::uint8_t> out;
    // Spaces are skipped and each other pair of characters becomes one octet; for example, "21"
    // gives 2 * 16 + 1 = 33.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
        i += 2;
    }
    return out;
}

inline std::string hexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        // The separator goes before every octet except the first, so there is no leading or
        // trailing space.
        if (!text.empty()) text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// n octets counting up from 0 (wrapping), as payloads.
inline std::vector<std::uint8_t> countingOctets(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i);
    return out;
}
