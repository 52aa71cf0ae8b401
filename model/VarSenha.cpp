/*
 * Converts a numeric code between its decimal text and BCD bytes in the block. The digits are
 * checked as a decimal number against min and max, then stored as the hexadecimal number with the
 * same digits. Reading turns the stored number back into digits nibble by nibble and puts the
 * decimal separator back when there are decimal places.
 */
#include "model/VarSenha.h"

#include "model/DecimalText.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"

namespace Var {

namespace {

// The typed digits read as hexadecimal digits: "1234" is 0x1234.
std::optional<std::uint32_t> bcdOf(const QString& digits) {
    const auto h = platform::tryParseInt32(u'$' + digits);
    if (!h) return std::nullopt;
    return static_cast<std::uint32_t>(*h);
}

std::uint32_t defaultBcd(const QString& defaultText) {
    // The default must first parse as an ordinary integer, so digits such as "12A" that would
    // still read as hexadecimal are refused here.
    const auto bcd = platform::tryParseInt32(defaultText) ? bcdOf(defaultText) : std::nullopt;
    if (!bcd) throw platform::Error(QStringLiteral("Erro ao converter valor padão para número"));
    return *bcd;
}

}  // namespace

VarSenha::VarSenha(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                   const QString& defaultText, const QString& unidade, const QString& info,
                   std::uint8_t storageSize, bool lsb, std::int32_t min, std::int32_t max,
                   std::uint32_t decimais)
    : Variavel(block, kUnsigned, offset, descricao, defaultText, unidade, info),
      storageSize_(storageSize),
      lsb_(lsb),
      min_(min),
      max_(max),
      decimais_(decimais),
      value_(defaultBcd(defaultText)),
      defaultValue_(value_) {}

void VarSenha::SetValue(const QString& text) {
    // The scaled form that GetValue gives with decimal places stands for its digits alone.
    QString digits = text;
    if (decimais_ > 0 && decimal_text::HasSeparator(text)) {
        digits = decimal_text::StripSeparator(text, decimais_);
        if (digits.isEmpty()) throw platform::notAnInteger(text);
    }
    // The decimal value is what min and max bound: "12.34" with 2 places gives the digits "1234",
    // checked as 1234 and stored as 0x1234.
    const auto n = platform::tryParseInt32(digits);
    if (!n) throw platform::notAnInteger(text);
    if (*n < min_ || *n > max_) {
        throw platform::Error(QStringLiteral("Valor da variável '") + descricao_ +
                              QStringLiteral("' deve estar entre ") + QString::number(min_) +
                              QStringLiteral(" e ") + QString::number(max_) + QStringLiteral(" V = ") +
                              QString::number(*n));
    }
    const auto bcd = bcdOf(digits);
    if (!bcd) FailSave(text);
    raw_ = *bcd;
    WriteRaw(lsb_, storageSize_);
    // value_ changes only after every byte was written; a write that fails partway leaves it as it
    // was.
    value_ = *bcd;
}

bool VarSenha::GetValue(QString& text) {
    ReadRaw(lsb_, storageSize_);
    QString digits;
    // Only the low four nibbles are shown, always as four digits: a raw 0x0042 gives "0042".
    for (int shift = 12; shift >= 0; shift -= 4)
        digits += QString::number((raw_ >> shift) & 0x0F);
    text = decimal_text::Apply(digits, decimais_);
    return true;
}

}  // namespace Var
