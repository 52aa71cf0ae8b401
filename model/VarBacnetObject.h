#pragma once

#include "model/Variavel.h"

namespace Var {

// A BACnet object identifier as one 32-bit number: object type in the top 10 bits, instance below.
class VarBacnetObject : public Variavel {
public:
    VarBacnetObject(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                    const QString& defaultText, const QString& info, bool lsb);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

private:
    bool lsb_;
    std::uint32_t value_;
    std::uint32_t defaultValue_;
};

}  // namespace Var
