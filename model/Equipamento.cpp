#include "model/Equipamento.h"

#include "platform/Crc16Table.h"
#include "platform/Errors.h"

Equipamento::Equipamento() = default;
Equipamento::~Equipamento() = default;

void Equipamento::CreateBlock(std::uint32_t size) {
    block_ = std::make_unique<ObjetoDados>(size);
    blockSize_ = size;
}

void Equipamento::SetCrcVar(std::unique_ptr<Var::VarUnsigned> crcVar) {
    crcVar_ = std::move(crcVar);
}

void Equipamento::CopyDataFromBuffer(std::span<const std::uint8_t> buffer) {
    for (std::uint32_t i = 0; i < blockSize_; ++i) {
        // A short buffer fails as a read past the end would, after the bytes it has.
        if (i >= buffer.size())
            throw platform::Error(QStringLiteral("Erro na leitura de dados. Offset inválido."));
        block_->SetByte(i, buffer[i]);
    }
}

void Equipamento::CopyDataFrom(const ObjetoDados& source) {
    for (std::uint32_t i = 0; i < blockSize_; ++i)
        block_->SetByte(i, source.GetByte(i));
}

std::unique_ptr<std::uint8_t[]> Equipamento::GetDataChunk(std::uint32_t start, std::uint32_t count) const {
    if (std::uint64_t{start} + count > blockSize_) {
        throw platform::Error(QStringLiteral("Erro na leitura de dados. Offset inválido."));
    }
    auto chunk = std::make_unique<std::uint8_t[]>(count);
    for (std::uint32_t k = 0; k < count; ++k)
        chunk[k] = block_->GetByte(start + k);
    return chunk;
}

void Equipamento::UpdateCrc() {
    if (!crcVar_) {
        throw platform::Error(
            QStringLiteral("O modelo do equipamento não tem campo de CRC: os dados não podem ser escritos."));
    }
    crcVar_->SetValue(QStringLiteral("0"));
    std::uint16_t crc = 0;
    for (std::uint32_t i = 0; i < blockSize_; ++i)
        crc = Crc16Step(crc, block_->GetByte(i));
    crcVar_->SetValue(QString::number(crc));
}

std::uint16_t Equipamento::Crc16Step(std::uint16_t crc, std::uint8_t value) {
    return platform::crc16ReflectedStep(crc, value);
}

QString Equipamento::DataToHex() const {
    return block_->ToHex();
}

void Equipamento::DataFromHex(const QString& text) {
    block_->FromHex(text);
}
