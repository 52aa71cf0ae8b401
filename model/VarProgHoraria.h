#pragma once

#include <memory>
#include <vector>

#include "model/Variavel.h"

namespace Var {

// A weekly schedule of `num_periodos` periods, each 8 bytes in the block. It has no text form: the
// schedule dialog edits the period records, which LoadPeriods and StorePeriods copy from and to
// the block. The block, not the records, is the value.
class VarProgHoraria : public Variavel {
public:
    // One period as the dialog edits it; the block keeps each hour beside its minute instead.
    struct Periodo {
        std::uint8_t dias = 0;  // bit 0 Monday .. bit 6 Sunday, bit 7 holidays
        std::uint8_t horaInicio = 0;
        std::uint8_t horaFim = 0;
        std::uint8_t minutoInicio = 0;
        std::uint8_t minutoFim = 0;
    };

    // Zeroes the schedule's bytes in the block; raises the block's write error when they do not fit.
    VarProgHoraria(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                   const QString& defaultText, const QString& unidade, const QString& info,
                   std::uint32_t numPeriodos);
    ~VarProgHoraria() override;

    // No text form: any text is accepted and changes nothing; GetValue gives no text.
    void SetValue(const QString&) override {}
    bool GetValue(QString&) override { return true; }
    // Whether every used byte of every period in the block is 0.
    bool IsDefault() override;
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override;

    void LoadPeriods();
    void StorePeriods();
    void ClearPeriods();
    // The record stays at the same address as long as the variable; an index not below the count
    // raises std::out_of_range.
    Periodo* GetPeriod(std::uint32_t index) const;
    std::uint32_t GetPeriodCount() const { return static_cast<std::uint32_t>(periodos_.size()); }

private:
    VarProgHoraria(const VarProgHoraria& other, ObjetoDados* block);

    static constexpr unsigned kPeriodSize = 8;
    static constexpr unsigned kUsedBytes = 5;
    std::uint64_t PeriodStart(std::uint32_t index) const { return std::uint64_t{index} * kPeriodSize; }

    std::uint32_t numPeriodos_;
    std::vector<std::unique_ptr<Periodo>> periodos_;
};

}  // namespace Var
