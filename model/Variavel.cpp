/*
 * Implements the byte access that every variable kind shares: integers of 1 to 4 bytes through
 * raw_, single bytes, and text fields relative to the variable's offset. It also builds the two
 * error messages the kinds raise. Each access reaches the block through byteOffset, so the block's
 * own GetByte and SetByte check the position.
 */
#include "model/Variavel.h"

#include "model/ObjetoDados.h"
#include "platform/AnsiCodec.h"
#include "platform/Errors.h"

namespace Var {

namespace {

bool sizeIsValid(std::uint8_t storageSize) {
    return storageSize >= 1 && storageSize <= 4;
}

// Offsets are summed in 64 bits: an offset near 2^32 must fail, not wrap to the block's start.
std::uint32_t byteOffset(std::uint32_t offset, std::uint64_t index) {
    const std::uint64_t at = std::uint64_t{offset} + index;
    // A sum above the 32-bit range becomes UINT32_MAX: offset 0xFFFFFFFE with index 3 gives
    // 0xFFFFFFFF, not 1.
    return at > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(at);
}

}  // namespace

Variavel::Variavel(ObjetoDados* block, std::uint8_t typeCode, std::uint32_t offset, const QString& descricao,
                   const QString& defaultText, const QString& unidade, const QString& info)
    : block_(block),
      typeCode_(typeCode),
      offset_(offset),
      descricao_(descricao),
      defaultText_(defaultText),
      unidade_(unidade),
      info_(info) {}

Variavel::~Variavel() = default;

void Variavel::ReadRaw(bool lsb, std::uint8_t storageSize) {
    // raw_ is cleared first and set only after every byte was read, so an invalid size or a
    // failing read leaves it 0.
    raw_ = 0;
    if (!sizeIsValid(storageSize)) return;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < storageSize; ++i) {
        const std::uint32_t byte = block_->GetByte(byteOffset(offset_, i));
        // Bytes 0x12 then 0x34 give 0x3412 when the least significant byte comes first and 0x1234
        // otherwise.
        value = lsb ? value | (byte << (8 * i)) : (value << 8) | byte;
    }
    raw_ = value;
}

void Variavel::WriteRaw(bool lsb, std::uint8_t storageSize) {
    if (!sizeIsValid(storageSize)) return;
    for (unsigned i = 0; i < storageSize; ++i) {
        // Bytes of raw_ above storageSize are not written: raw 0x1234 with size 1 stores 0x34.
        const unsigned shift = lsb ? 8 * i : 8 * (storageSize - 1 - i);
        block_->SetByte(byteOffset(offset_, i), static_cast<std::uint8_t>(raw_ >> shift));
    }
}

std::uint8_t Variavel::GetBlockByte(std::uint64_t index) const {
    return block_->GetByte(byteOffset(offset_, index));
}

void Variavel::SetBlockByte(std::uint64_t index, std::uint8_t value) {
    block_->SetByte(byteOffset(offset_, index), value);
}

QString Variavel::ReadAnsiText(std::uint32_t maxSize, bool stopAtZero) const {
    QByteArray bytes;
    for (std::uint32_t i = 0; i < maxSize; ++i) {
        const std::uint8_t b = GetBlockByte(i);
        if (stopAtZero && b == 0) break;
        bytes.append(static_cast<char>(b));
    }
    return platform::fromAnsi(bytes);
}

void Variavel::WriteAnsiText(const QString& text, std::uint32_t maxSize, bool padWithSpaces) {
    const QByteArray bytes = platform::toAnsi(text);
    const std::uint32_t n = static_cast<std::uint64_t>(bytes.size()) < maxSize
                                ? static_cast<std::uint32_t>(bytes.size())
                                : maxSize;
    // Spaces go over the whole field first and the text then covers its start: "AB" in 4 bytes
    // gives 'A','B',' ',' '.
    if (padWithSpaces) {
        for (std::uint32_t i = 0; i < maxSize; ++i)
            SetBlockByte(i, ' ');
    }
    for (std::uint32_t i = 0; i < n; ++i)
        SetBlockByte(i, static_cast<std::uint8_t>(bytes[i]));
    // Unpadded, "AB" in 4 bytes gives 'A','B',0 and leaves the last byte as it was.
    if (!padWithSpaces && n < maxSize) SetBlockByte(n, 0);
}

void Variavel::FailSave(const QString& text) const {
    throw platform::Error(QStringLiteral("Impossível salvar valor '") + text + u'\'');
}

void Variavel::FailRange(const QString& min, const QString& max) const {
    throw platform::Error(QStringLiteral("Valor da variável '") + descricao_ +
                          QStringLiteral("' deve estar entre ") + min + QStringLiteral(" e ") + max);
}

}  // namespace Var
