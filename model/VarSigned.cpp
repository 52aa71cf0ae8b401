/*
 * Converts signed integers between text and 1 to 4 bytes of the block, reading texts with a
 * separator as scaled values and writing the two's-complement bytes of the result.
 */
#include "model/VarSigned.h"

#include <limits>

#include "model/DecimalText.h"
#include "platform/NumberText.h"

namespace Var {

VarSigned::VarSigned(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                     const QString& defaultText, const QString& unidade, const QString& info,
                     std::uint8_t storageSize, bool lsb, std::int32_t min, std::int32_t max,
                     std::uint32_t decimais)
    : Variavel(block, kSigned, offset, descricao, defaultText, unidade, info),
      storageSize_(storageSize),
      lsb_(lsb),
      min_(min),
      max_(max),
      decimais_(decimais),
      defaultValue_(platform::parseInt32(defaultText)),
      value_(defaultValue_) {}

void VarSigned::SetValue(const QString& text) {
    std::optional<std::int32_t> v;
    if (decimais_ > 0 && decimal_text::HasSeparator(text)) {
        const auto scaled = decimal_text::ReadScaled(text, decimais_);
        // A scaled value outside the 32-bit range leaves v empty, so it fails as a text that
        // cannot be saved.
        if (scaled && *scaled >= std::numeric_limits<std::int32_t>::min() &&
            *scaled <= std::numeric_limits<std::int32_t>::max()) {
            v = static_cast<std::int32_t>(*scaled);
        }
    } else {
        v = platform::tryParseInt32(text);
    }
    if (!v) FailSave(text);
    if (*v < min_ || *v > max_) FailRange(QString::number(min_), QString::number(max_));
    // A negative value keeps its two's-complement bits, and WriteRaw stores only the low
    // storageSize_ bytes, so -1 in 1 byte is 0xFF.
    raw_ = static_cast<std::uint32_t>(*v);
    WriteRaw(lsb_, storageSize_);
    value_ = *v;
}

bool VarSigned::GetValue(QString& text) {
    ReadRaw(lsb_, storageSize_);
    std::int32_t v = static_cast<std::int32_t>(raw_);
    if (storageSize_ >= 1 && storageSize_ <= 3) {
        const unsigned bits = 8u * storageSize_;
        const std::uint32_t sign = std::uint32_t{1} << (bits - 1);
        const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
        const std::uint32_t r = raw_ & mask;
        // Sign extension for 1 to 3 bytes: with 1 byte, raw 0xFF gives (0xFF ^ 0x80) - 0x80 = -1,
        // while 0x7F stays 127.
        v = static_cast<std::int32_t>((r ^ sign) - sign);
    }
    text = decimal_text::Apply(QString::number(v), decimais_);
    return true;
}

}  // namespace Var
