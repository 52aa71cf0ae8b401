#include "model/VarFloat.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/Errors.h"
#include "platform/NumberText.h"

namespace Var {

namespace {

// A template may ask for any number of decimals; past this many the digits are zeros anyway.
constexpr std::uint32_t kMaxShownDecimals = 64;

// The text as a single. A value too large for a single is no number to store.
std::optional<float> readSingle(const QString& text) {
    const auto v = platform::tryParseReal(text);
    if (!v) return std::nullopt;
    const auto single = static_cast<float>(*v);
    if (!std::isfinite(single)) return std::nullopt;
    return single;
}

// A "." typed for the decimal comma is taken as one; the error shows the text as it was read.
float parseSingle(QString text) {
    text.replace(u'.', u',');
    const auto v = readSingle(text);
    if (!v) throw platform::notAReal(text);
    return *v;
}

}  // namespace

VarFloat::VarFloat(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                   const QString& defaultText, const QString& unidade, const QString& info, bool lsb,
                   const QString& min, const QString& max, std::uint32_t decimais)
    : Variavel(block, kFloat, offset, descricao, defaultText, unidade, info), lsb_(lsb), decimais_(decimais) {
    const auto lo = readSingle(min);
    const auto hi = lo ? readSingle(max) : std::nullopt;
    if (!lo || !hi) {
        throw platform::Error(QStringLiteral("Erro ao converter '") + descricao +
                              QStringLiteral("' para número"));
    }
    min_ = *lo;
    max_ = *hi;
    defaultValue_ = parseSingle(defaultText);
    value_ = defaultValue_;
}

void VarFloat::SetValue(const QString& text) {
    // Bounds are compared as singles, so the text "0.1" is inside a minimum of 0.1.
    const float v = parseSingle(text);
    if (v < min_ || v > max_) FailRange(platform::formatGeneral(min_), platform::formatGeneral(max_));
    raw_ = std::bit_cast<std::uint32_t>(v);
    WriteRaw(lsb_, 4);
    value_ = v;
}

bool VarFloat::GetValue(QString& text) {
    ReadRaw(lsb_, 4);
    // NaN and infinity read as texts that SetValue refuses.
    text = platform::formatFixed(std::bit_cast<float>(raw_),
                                 static_cast<int>(std::min(decimais_, kMaxShownDecimals)));
    return true;
}

}  // namespace Var
