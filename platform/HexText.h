#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Bytes as text: two upper-case hexadecimal digits a byte, high nibble first.
QString toHexText(std::span<const std::uint8_t> bytes);
// The same text as ASCII into out, which has room for 2 * bytes.size() characters; returns the end.
char* writeHexText(char* out, std::span<const std::uint8_t> bytes);

// Fills out from successive pairs of text (digits 0-9, A-F, a-f), stopping at the first pair that
// is not two such digits, at an odd last character or at the end of out; the bytes behind are left
// as they are. Returns how many bytes were filled.
std::size_t fromHexText(QStringView text, std::span<std::uint8_t> out);

}  // namespace platform
