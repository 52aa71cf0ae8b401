#include "model/VarUnsigned.h"

#include "model/DecimalText.h"
#include "platform/NumberText.h"

namespace Var {

namespace {

// Texts with a separator are in the scaled form that GetValue gives; others are raw integers.
std::optional<std::int64_t> readValue(const QString& text, std::uint32_t decimais) {
    if (decimais > 0 && decimal_text::HasSeparator(text)) return decimal_text::ReadScaled(text, decimais);
    return platform::tryParseInt64(text);
}

}  // namespace

VarUnsigned::VarUnsigned(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                         const QString& defaultText, const QString& unidade, const QString& info,
                         std::uint8_t storageSize, bool lsb, std::uint32_t min, std::uint32_t max,
                         std::uint32_t decimais)
    : Variavel(block, kUnsigned, offset, descricao, defaultText, unidade, info),
      storageSize_(storageSize),
      lsb_(lsb),
      min_(min),
      max_(max),
      decimais_(decimais),
      // A default that is not an integer compares as 0; applying it fails the template load anyway.
      value_(static_cast<std::uint32_t>(platform::tryParseInt64(defaultText).value_or(0))),
      defaultValue_(value_) {}

void VarUnsigned::SetValue(const QString& text) {
    const auto read = readValue(text, decimais_);
    if (!read) FailSave(text);
    // Only the low 32 bits count: -1 is 4294967295.
    const auto v = static_cast<std::uint32_t>(*read);
    if (v < min_ || v > max_) FailRange(QString::number(min_), QString::number(max_));
    raw_ = v;
    WriteRaw(lsb_, storageSize_);
    value_ = v;
}

bool VarUnsigned::GetValue(QString& text) {
    ReadRaw(lsb_, storageSize_);
    text = decimal_text::Apply(QString::number(raw_), decimais_);
    return true;
}

}  // namespace Var
