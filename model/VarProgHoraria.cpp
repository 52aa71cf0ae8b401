/*
 * Keeps numPeriodos period records in the block, record i starting at PeriodStart(i), alongside
 * one Periodo object for each record. LoadPeriods copies each record's first five bytes into its
 * Periodo. Callers edit through GetPeriod, and StorePeriods writes those five bytes back.
 * IsDefault looks only at the block, so edits count once they are stored.
 */
#include "model/VarProgHoraria.h"

#include <stdexcept>

namespace Var {

VarProgHoraria::VarProgHoraria(ObjetoDados* block, std::uint32_t offset, const QString& descricao,
                               const QString& defaultText, const QString& unidade, const QString& info,
                               std::uint32_t numPeriodos)
    : Variavel(block, kProgHoraria, offset, descricao, defaultText, unidade, info),
      numPeriodos_(numPeriodos) {
    // Zeroing first means an oversized count fails at the block's end before any record exists.
    for (std::uint64_t i = 0; i < PeriodStart(numPeriodos_); ++i)
        SetBlockByte(i, 0);
    // Each Periodo starts value-initialised, so GetPeriod can be used before any LoadPeriods.
    periodos_.reserve(numPeriodos_);
    for (std::uint32_t i = 0; i < numPeriodos_; ++i)
        periodos_.push_back(std::make_unique<Periodo>());
}

VarProgHoraria::~VarProgHoraria() = default;

VarProgHoraria::VarProgHoraria(const VarProgHoraria& other, ObjetoDados* block)
    : Variavel(other), numPeriodos_(other.numPeriodos_) {
    // The base copy keeps the other variable's block, so the block is repointed here. The Periodo
    // fields are copied from the other variable; the block bytes are not copied.
    block_ = block;
    periodos_.reserve(other.periodos_.size());
    for (const auto& p : other.periodos_)
        periodos_.push_back(std::make_unique<Periodo>(*p));
}

std::unique_ptr<Variavel> VarProgHoraria::Clone(ObjetoDados* block) const {
    return std::unique_ptr<Variavel>(new VarProgHoraria(*this, block));
}

bool VarProgHoraria::IsDefault() {
    for (std::uint32_t i = 0; i < GetPeriodCount(); ++i) {
        for (unsigned k = 0; k < kUsedBytes; ++k) {
            // A record is default only when its first kUsedBytes bytes are zero. A newly built
            // variable, whose bytes were zeroed, is therefore default.
            if (GetBlockByte(PeriodStart(i) + k) != 0) return false;
        }
    }
    return true;
}

void VarProgHoraria::LoadPeriods() {
    // Clearing first resets any Periodo field that the loop below does not read from the block.
    ClearPeriods();
    for (std::uint32_t i = 0; i < GetPeriodCount(); ++i) {
        Periodo& p = *periodos_[i];
        const std::uint64_t at = PeriodStart(i);
        p.dias = GetBlockByte(at);
        p.horaInicio = GetBlockByte(at + 1);
        p.minutoInicio = GetBlockByte(at + 2);
        p.horaFim = GetBlockByte(at + 3);
        p.minutoFim = GetBlockByte(at + 4);
    }
}

void VarProgHoraria::StorePeriods() {
    // Bytes +5 to +7 keep whatever a device read or a project put there.
    for (std::uint32_t i = 0; i < GetPeriodCount(); ++i) {
        const Periodo& p = *periodos_[i];
        const std::uint64_t at = PeriodStart(i);
        SetBlockByte(at, p.dias);
        SetBlockByte(at + 1, p.horaInicio);
        SetBlockByte(at + 2, p.minutoInicio);
        SetBlockByte(at + 3, p.horaFim);
        SetBlockByte(at + 4, p.minutoFim);
    }
}

void VarProgHoraria::ClearPeriods() {
    for (auto& p : periodos_)
        *p = Periodo{};
}

VarProgHoraria::Periodo* VarProgHoraria::GetPeriod(std::uint32_t index) const {
    if (index >= periodos_.size()) throw std::out_of_range("invalid vector<T> subscript");
    // The Periodo stays owned by periodos_, and the pointer remains valid for as long as this
    // variable exists.
    return periodos_[index].get();
}

}  // namespace Var
