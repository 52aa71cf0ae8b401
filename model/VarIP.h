#pragma once

#include "model/Variavel.h"

namespace Var {

// An IPv4 address as a 32-bit number whose most significant byte is the first octet. Set from the
// dotted form, read as the unsigned decimal number.
class VarIP : public Variavel {
public:
    VarIP(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
          const QString& unidade, const QString& info, bool zero, bool lsb);

    // Takes the dotted form, or the decimal number that GetValue gives. Raises platform::Error for
    // the address 0 unless `zero` allows it.
    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    bool GetZero() const { return zero_; }
    bool GetLsb() const { return lsb_; }

    // The dotted reading: four fields split at the first three points (the last holds the rest),
    // each an integer of which the low 8 bits count; a field that does not read is 0.
    static std::uint32_t ReadDotted(const QString& text);

private:
    bool zero_;
    std::uint32_t value_;
    std::uint32_t defaultValue_;
    bool lsb_;
};

}  // namespace Var
