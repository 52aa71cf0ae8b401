#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <span>

// The raw configuration block of one equipment. Every single-byte access is bounds-tested.
class ObjetoDados {
public:
    explicit ObjetoDados(std::uint32_t size);
    // A block holding a copy of the bytes.
    explicit ObjetoDados(std::span<const std::uint8_t> bytes);
    ObjetoDados(const ObjetoDados&) = delete;
    ObjetoDados& operator=(const ObjetoDados&) = delete;

    std::uint32_t Size() const { return size_; }
    std::span<const std::uint8_t> Bytes() const { return {data_.get(), size_}; }

    // Both raise platform::Error for an offset at or past the end; the block is left unchanged.
    std::uint8_t GetByte(std::uint32_t offset) const;
    void SetByte(std::uint32_t offset, std::uint8_t value);

    // Two upper-case hexadecimal digits a byte, in offset order.
    QString ToHex() const;
    // Fills the block from the start until the first pair that is not two hexadecimal digits;
    // the bytes from there on keep their content. Never fails.
    void FromHex(QStringView text);

private:
    std::uint32_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};
