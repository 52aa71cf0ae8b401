#pragma once

#include "model/Variavel.h"

namespace Var {

// A numeric code kept in BCD: the code 1234 is stored as the number 0x1234.
class VarSenha : public Variavel {
public:
    // Raises platform::Error when the default is not an integer of decimal digits.
    VarSenha(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
             const QString& unidade, const QString& info, std::uint8_t storageSize, bool lsb,
             std::int32_t min, std::int32_t max, std::uint32_t decimais);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    std::uint8_t GetStorageSize() const { return storageSize_; }
    std::uint32_t GetDecimais() const { return decimais_; }

private:
    std::uint8_t storageSize_;
    bool lsb_;
    std::int32_t min_;
    std::int32_t max_;
    std::uint32_t decimais_;
    std::uint32_t value_;
    std::uint32_t defaultValue_;
};

}  // namespace Var
