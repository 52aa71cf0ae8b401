#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class ObjetoDados;

namespace Var {

// Kind of a variable; the editor pages choose the editor by it.
enum TypeCode : std::uint8_t {
    kUnsigned = 0,  // also VarSenha
    kSigned = 1,
    kFloat = 2,
    kString = 3,
    kLista = 4,
    kDate = 5,
    kTime = 6,
    kProgHoraria = 7,
    kIP = 8,
    kBitString = 9,
    kSeparador = 10,
    kBacnetObject = 11,
};

// A typed view on a few bytes of the equipment's data block, converting between those bytes
// and the text that the editors show. The block is shared by all variables of an equipment.
class Variavel {
public:
    Variavel(ObjetoDados* block, std::uint8_t typeCode, std::uint32_t offset, const QString& descricao,
             const QString& defaultText, const QString& unidade, const QString& info);
    virtual ~Variavel();
    Variavel& operator=(const Variavel&) = delete;

    // Checks the text, writes the block and remembers the value; raises platform::Error with the
    // message to show. A text that fails its check changes neither the block nor the value.
    virtual void SetValue(const QString& text) = 0;
    // Reads the block into `text`; false when the value was not readable and the default was given.
    virtual bool GetValue(QString& text) = 0;
    // Whether the value last set equals the default (not what the block holds now).
    virtual bool IsDefault() = 0;
    // The same variable, the value last set included, over another block laid out by the same
    // template. A list variable still names the list it names here.
    virtual std::unique_ptr<Variavel> Clone(ObjetoDados* block) const = 0;

    std::uint8_t GetTypeCode() const { return typeCode_; }
    std::uint32_t GetOffset() const { return offset_; }
    const QString& GetDescricao() const { return descricao_; }
    const QString& GetDefault() const { return defaultText_; }
    const QString& GetUnidade() const { return unidade_; }
    const QString& GetInfo() const { return info_; }

    // Integers of 1 to 4 bytes at the variable's offset through `raw`; other sizes touch nothing.
    // A byte past the block raises the block's error after the bytes before it were handled.
    void ReadRaw(bool lsb, std::uint8_t storageSize);
    void WriteRaw(bool lsb, std::uint8_t storageSize);

protected:
    // Only for Clone: a variable is copied together with the block it reads.
    Variavel(const Variavel&) = default;
    template <class T>
    static std::unique_ptr<Variavel> CopyOnto(const T& variable, ObjetoDados* block) {
        std::unique_ptr<Variavel> copy(new T(variable));
        copy->block_ = block;
        return copy;
    }

    ObjetoDados* block_;
    std::uint8_t typeCode_;
    std::uint32_t offset_;
    QString descricao_;
    QString defaultText_;
    QString unidade_;
    QString info_;
    std::uint32_t raw_ = 0;

    // The byte `index` places after the variable's offset. The position is taken in 64 bits, so a
    // variable near the top of the offset range fails as past the block instead of wrapping.
    std::uint8_t GetBlockByte(std::uint64_t index) const;
    void SetBlockByte(std::uint64_t index, std::uint8_t value);

    // A text field of `maxSize` bytes in the Windows-1252 code page. Reading stops at the first 0 byte
    // when `stopAtZero`. Writing puts the text's first maxSize bytes, then pads: with spaces over the
    // whole field when `padWithSpaces`, else with one 0 byte when the text is shorter than the field.
    // A byte past the block raises the block's error after the bytes before it were handled.
    QString ReadAnsiText(std::uint32_t maxSize, bool stopAtZero) const;
    void WriteAnsiText(const QString& text, std::uint32_t maxSize, bool padWithSpaces);

    [[noreturn]] void FailSave(const QString& text) const;
    [[noreturn]] void FailRange(const QString& min, const QString& max) const;
};

}  // namespace Var
