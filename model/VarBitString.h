#pragma once

#include <optional>

#include "model/Variavel.h"

namespace Var {

// A row of on/off flags in an integer of 1 to 4 bytes: character i of the text is bit i, "1" on.
class VarBitString : public Variavel {
public:
    // Raises platform::RangeError when the default has fewer than `num_bits` characters.
    VarBitString(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                 const QString& defaultText, const QString& unidade, const QString& info,
                 std::uint8_t storageSize, bool lsb, std::uint8_t numBits);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    std::uint8_t GetStorageSize() const { return storageSize_; }
    bool GetLsb() const { return lsb_; }
    std::uint8_t GetNumBits() const { return numBits_; }

private:
    std::optional<std::uint32_t> ReadFlags(const QString& text) const;

    std::uint8_t storageSize_;
    bool lsb_;
    std::uint8_t numBits_;
    std::uint32_t defaultValue_;
    std::uint32_t value_;
};

}  // namespace Var
