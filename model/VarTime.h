#pragma once

#include "model/Variavel.h"
#include "platform/TDateTime.h"

namespace Var {

// A time of day as hour and minute bytes, and with `segundos` a second byte.
class VarTime : public Variavel {
public:
    // Raises platform::ConvertError when the default is not a time.
    VarTime(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
            const QString& unidade, const QString& info, bool segundos);

    void SetValue(const QString& text) override;
    // A stored time that is not valid gives the default text and false; the block is left as it is.
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    bool GetSegundos() const { return segundos_; }

private:
    bool segundos_;
    platform::TDateTime value_;
    platform::TDateTime defaultValue_;
};

}  // namespace Var
