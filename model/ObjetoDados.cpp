/*
 * Holds one equipment's configuration bytes in an array the object owns, sized once at
 * construction and never resized. Single-byte reads and writes check the offset against that size
 * before touching the array, while the hex conversions always cover the whole block.
 */
#include "model/ObjetoDados.h"

#include <algorithm>

#include "platform/Errors.h"
#include "platform/HexText.h"

// Zero-filled: bytes that no variable, device read or copy reaches still go into the CRC.
ObjetoDados::ObjetoDados(std::uint32_t size) : size_(size), data_(std::make_unique<std::uint8_t[]>(size)) {}

// The array starts uninitialised because the copy below overwrites every byte; a span of 4 bytes
// gives a block of size 4.
ObjetoDados::ObjetoDados(std::span<const std::uint8_t> bytes)
    : size_(static_cast<std::uint32_t>(bytes.size())),
      data_(std::make_unique_for_overwrite<std::uint8_t[]>(size_)) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
}

std::uint8_t ObjetoDados::GetByte(std::uint32_t offset) const {
    if (offset >= size_) throw platform::Error(QStringLiteral("Erro na leitura de dados. Offset inválido."));
    return data_[offset];
}

void ObjetoDados::SetByte(std::uint32_t offset, std::uint8_t value) {
    if (offset >= size_) throw platform::Error(QStringLiteral("Erro na escrita de dados. Offset inválido."));
    data_[offset] = value;
}

QString ObjetoDados::ToHex() const {
    return platform::toHexText({data_.get(), size_});
}

void ObjetoDados::FromHex(QStringView text) {
    platform::fromHexText(text, {data_.get(), size_});
}
