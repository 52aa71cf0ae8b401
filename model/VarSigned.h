/*
 * Declares the signed integer variable, whose bounds, width, byte order and decimal places are
 * fixed at construction and exposed by getters.
 */
#pragma once

#include "model/Variavel.h"

namespace Var {

// A two's-complement integer of 1 to 4 bytes, sign-extended when read.
class VarSigned : public Variavel {
public:
    // Raises platform::ConvertError when the default is not a 32-bit integer.
    VarSigned(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
              const QString& unidade, const QString& info, std::uint8_t storageSize, bool lsb,
              std::int32_t min, std::int32_t max, std::uint32_t decimais);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    std::uint8_t GetStorageSize() const { return storageSize_; }
    bool GetLsb() const { return lsb_; }
    std::int32_t GetMin() const { return min_; }
    std::int32_t GetMax() const { return max_; }
    std::uint32_t GetDecimais() const { return decimais_; }

private:
    std::uint8_t storageSize_;
    bool lsb_;
    // Inclusive bounds on the stored integer, that is after a scaled text was turned into it.
    std::int32_t min_;
    std::int32_t max_;
    // Decimal places that GetValue inserts into the text and SetValue accepts; 0 means a plain
    // integer.
    std::uint32_t decimais_;
    std::int32_t defaultValue_;
    // The value last set, which IsDefault compares with defaultValue_ without reading the block.
    std::int32_t value_;
};

}  // namespace Var
