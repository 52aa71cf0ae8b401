#pragma once

#include "model/Variavel.h"

namespace Var {

// A text field of `max_size` bytes in the Windows-1252 code page: space padded when fixed, otherwise
// ended by a 0 byte when shorter than the field.
class VarString : public Variavel {
public:
    VarString(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
              const QString& unidade, const QString& info, std::uint32_t maxSize, bool fixed);

    // A text longer than the field is cut in the block but remembered whole.
    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    std::uint32_t GetMaxSize() const { return maxSize_; }
    bool IsFixed() const { return fixed_; }

private:
    std::uint32_t maxSize_;
    bool fixed_;
    QString value_;
    QString defaultValue_;
};

}  // namespace Var
