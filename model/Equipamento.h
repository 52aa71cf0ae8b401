#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <span>

#include "model/ObjetoDados.h"
#include "model/VarUnsigned.h"

// One piece of equipment: its data block and the CRC field laid over it.
class Equipamento {
public:
    Equipamento();
    ~Equipamento();
    Equipamento(const Equipamento&) = delete;
    Equipamento& operator=(const Equipamento&) = delete;

    ObjetoDados* GetBlock() const { return block_.get(); }
    std::uint32_t GetBlockSize() const { return blockSize_; }
    Var::VarUnsigned* GetCrcVar() const { return crcVar_.get(); }

    // Block operations. Each byte goes through the block's bounds-tested access, so a failure
    // leaves the bytes before it copied.
    void CopyDataFromBuffer(std::span<const std::uint8_t> buffer);
    void CopyDataFrom(const ObjetoDados& source);
    // The bytes start .. start + count - 1; raises the block's read error when they pass the end.
    std::unique_ptr<std::uint8_t[]> GetDataChunk(std::uint32_t start, std::uint32_t count) const;
    // Stores the CRC-16/ARC of the block, taken with the CRC field zeroed, in the CRC field.
    // Raises platform::Error, leaving the block unchanged, when the template declares no CRC field.
    void UpdateCrc();
    static std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t value);
    QString DataToHex() const;
    void DataFromHex(const QString& text);

    // Used while the template is read.
    void CreateBlock(std::uint32_t size);
    void SetCrcVar(std::unique_ptr<Var::VarUnsigned> crcVar);

private:
    std::unique_ptr<ObjetoDados> block_;
    std::uint32_t blockSize_ = 0;
    std::unique_ptr<Var::VarUnsigned> crcVar_;
};
