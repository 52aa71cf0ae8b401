/*
 * Declares the unsigned integer variable with its width, byte order, inclusive bounds and decimal
 * places, all fixed at construction.
 */
#pragma once

#include "model/Variavel.h"

namespace Var {

// An unsigned integer of 1 to 4 bytes; also the type of the equipment's CRC field.
class VarUnsigned : public Variavel {
public:
    VarUnsigned(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                const QString& defaultText, const QString& unidade, const QString& info,
                std::uint8_t storageSize, bool lsb, std::uint32_t min, std::uint32_t max,
                std::uint32_t decimais);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    std::uint8_t GetStorageSize() const { return storageSize_; }
    bool GetLsb() const { return lsb_; }
    std::uint32_t GetMin() const { return min_; }
    std::uint32_t GetMax() const { return max_; }
    std::uint32_t GetDecimais() const { return decimais_; }

private:
    // Number of bytes in the block; only 1 to 4 moves any byte, and other sizes read as 0 and
    // write nothing.
    std::uint8_t storageSize_;
    bool lsb_;
    // Compared with the low 32 bits of the parsed text, both ends inclusive.
    std::uint32_t min_;
    std::uint32_t max_;
    std::uint32_t decimais_;
    // The last value set; IsDefault compares it with defaultValue_, not with the block.
    std::uint32_t value_;
    std::uint32_t defaultValue_;
};

}  // namespace Var
