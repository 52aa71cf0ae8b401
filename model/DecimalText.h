#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Integers shown with implied decimal places: raw 1234 with two places is "12.34".
namespace decimal_text {

// The most places a 32-bit integer can fill: it has at most ten digits.
inline constexpr std::uint32_t kMaxIntegerPlaces = 10;

// Puts "." before the last `places` digits, padding with zeros so that at least one integer
// digit remains (5 with two places is "0.05", -5 with one is "-0.5").
QString Apply(const QString& integerText, std::uint32_t places);

// Whether the text holds a decimal separator ("." or ","), i.e. is meant in the scaled form.
bool HasSeparator(const QString& text);

// Reads the scaled form back: blanks, an optional sign, digits, one separator and at most `places`
// digits after it, nothing more. 12.3 with two places is 1230. Fails when places is 0.
std::optional<std::int64_t> ReadScaled(const QString& text, std::uint32_t places);

// The digits of the scaled form without the separator, padded to `places` decimals
// ("09.3" with two places is "0930"); empty when the text is not in that form.
QString StripSeparator(const QString& text, std::uint32_t places);

}  // namespace decimal_text
