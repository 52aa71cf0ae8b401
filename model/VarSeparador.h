#pragma once

#include "model/Variavel.h"

namespace Var {

// A section heading of a group, with a text slot of up to 32 bytes in the block.
class VarSeparador : public Variavel {
public:
    VarSeparador(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                 const QString& defaultText, const QString& unidade, const QString& info);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

private:
    QString value_;
    QString defaultValue_;
};

}  // namespace Var
