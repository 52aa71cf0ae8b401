#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Number texts in the program's fixed formats, independent of the user's locale:
// integers in decimal or in hexadecimal after "$", "x", "X", "0x" or "0X" (never octal),
// reals with the decimal comma ("." is accepted on input).
namespace platform {

// Optional leading blanks, an optional sign, then the digits; nothing may follow; overflow fails.
std::optional<std::int64_t> tryParseInt64(const QString& text);
std::optional<std::int32_t> tryParseInt32(const QString& text);

// As tryParseInt32, raising ConvertError with the conversion message when the text does not read.
std::int32_t parseInt32(const QString& text);

// Blanks around, an optional sign, digits with an optional "," or "." and an optional exponent.
// Only finite values are given back.
std::optional<double> tryParseReal(const QString& text);

// As tryParseReal, raising ConvertError when the text is not a number.
double parseReal(const QString& text);

// At least one integer digit, exactly `decimals` digits after the comma (none and no comma for 0),
// rounded half away from zero on the value's 15 significant digits.
QString formatFixed(double value, int decimals);

// Up to `precision` significant digits, trailing zeros dropped, the comma as separator; the
// exponent form ("1,5E20", "1E-6") for very large or small magnitudes.
QString formatGeneral(double value, int precision = 15);

}  // namespace platform

namespace platform {

// The conversion error for a text that is not an integer, with the message the program shows.
class ConvertError;
ConvertError notAnInteger(const QString& text);
// The conversion error for a text that is not a real number.
ConvertError notAReal(const QString& text);

}  // namespace platform
