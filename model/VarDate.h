#pragma once

#include <optional>

#include "model/Variavel.h"
#include "platform/TDateTime.h"

namespace Var {

// A calendar date as day and month bytes, and with `ano` the year in two bytes, high byte first.
// Day 0 and month 0 is the empty date, written "0" and read as "0/0".
class VarDate : public Variavel {
public:
    // Raises platform::ConvertError when the default is neither the empty date nor a date.
    VarDate(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
            const QString& unidade, const QString& info, bool zero, bool ano);

    void SetValue(const QString& text) override;
    // A stored date that is not valid is replaced in the block by the default, which is given with
    // false; the remembered value becomes the default too. A year below 100 is given with four
    // digits (1/1/0002), so that SetValue takes it back as that year.
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    // Whether the editor offers the empty date; the variable itself accepts it either way.
    bool GetZero() const { return zero_; }
    bool GetAno() const { return ano_; }

    // A date text as SetValue reads it: without a year, the current one (a leap year for 29/2).
    std::optional<platform::DateFields> ReadDate(const QString& text) const;

private:
    std::optional<QString> ReadStored() const;

    bool zero_;
    bool ano_;
    platform::TDateTime defaultValue_;
    platform::TDateTime value_;
};

}  // namespace Var
