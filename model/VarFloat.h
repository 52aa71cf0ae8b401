#pragma once

#include "model/Variavel.h"

namespace Var {

// A single-precision real in 4 bytes, shown with a fixed number of decimals and the decimal comma.
class VarFloat : public Variavel {
public:
    // Raises platform::Error when `min` or `max` is not a number and platform::ConvertError when
    // the default is not one.
    VarFloat(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
             const QString& unidade, const QString& info, bool lsb, const QString& min, const QString& max,
             std::uint32_t decimais);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    bool GetLsb() const { return lsb_; }
    float GetMin() const { return min_; }
    float GetMax() const { return max_; }
    std::uint32_t GetDecimais() const { return decimais_; }

private:
    bool lsb_;
    float min_;
    float max_;
    float value_;
    float defaultValue_;
    std::uint32_t decimais_;
};

}  // namespace Var
