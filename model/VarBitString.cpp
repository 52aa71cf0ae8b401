/*
 * Keeps a row of flags as the bits of an integer of storageSize bytes. ReadFlags turns a text into
 * bits for both the constructor and SetValue. GetValue turns the stored bytes back into a text of
 * exactly numBits characters.
 */
#include "model/VarBitString.h"

#include "platform/Errors.h"

namespace Var {

namespace {

// Flags from 32 on have no bit in the stored integer: they are dropped on write and read as off.
constexpr unsigned kIntegerBits = 32;

}  // namespace

VarBitString::VarBitString(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                           const QString& defaultText, const QString& unidade, const QString& info,
                           std::uint8_t storageSize, bool lsb, std::uint8_t numBits)
    : Variavel(block, kBitString, offset, descricao, defaultText, unidade, info),
      storageSize_(storageSize),
      lsb_(lsb),
      numBits_(numBits) {
    const auto flags = ReadFlags(defaultText);
    if (!flags) throw platform::RangeError(QStringLiteral("Erro de verificação de intervalo"));
    defaultValue_ = *flags;
    value_ = defaultValue_;
}

std::optional<std::uint32_t> VarBitString::ReadFlags(const QString& text) const {
    // A text shorter than numBits is refused. Characters past numBits are ignored.
    if (text.size() < numBits_) return std::nullopt;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < numBits_ && i < kIntegerBits; ++i) {
        // Any character other than '1' leaves its bit off: with 3 bits, "1x1" gives 5 and "111"
        // gives 7.
        if (text[i] == u'1') v |= std::uint32_t{1} << i;
    }
    return v;
}

void VarBitString::SetValue(const QString& text) {
    const auto v = ReadFlags(text);
    if (!v) throw platform::Error(QStringLiteral("Erro ao tentar escrever valor de bitstring."));
    raw_ = *v;
    WriteRaw(lsb_, storageSize_);
    value_ = *v;
}

bool VarBitString::GetValue(QString& text) {
    ReadRaw(lsb_, storageSize_);
    text.clear();
    for (unsigned i = 0; i < numBits_; ++i)
        text += i < kIntegerBits && (raw_ >> i & 1u) ? u'1' : u'0';
    return true;
}

}  // namespace Var
