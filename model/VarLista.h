#pragma once

#include "model/Variavel.h"

namespace Lista {
class ListaItens;
}

namespace Var {

// An integer of 1 to 4 bytes whose values an enumeration list names. Any number is stored, listed
// or not; the list belongs to the equipment.
class VarLista : public Variavel {
public:
    // Raises platform::ConvertError when the default is not a 32-bit integer.
    VarLista(ObjetoDados* block, std::uint32_t offset, const QString& descricao, const QString& defaultText,
             const QString& unidade, const QString& info, std::uint8_t storageSize, bool lsb,
             Lista::ListaItens* lista);

    void SetValue(const QString& text) override;
    bool GetValue(QString& text) override;
    bool IsDefault() override { return value_ == defaultValue_; }
    std::unique_ptr<Variavel> Clone(ObjetoDados* block) const override { return CopyOnto(*this, block); }

    // Null when the template has no list with the variable's number.
    Lista::ListaItens* GetLista() const { return lista_; }
    // For a copy in another equipment: the same list of that equipment.
    void SetLista(Lista::ListaItens* lista) { lista_ = lista; }
    std::uint8_t GetStorageSize() const { return storageSize_; }
    bool GetLsb() const { return lsb_; }

private:
    Lista::ListaItens* lista_;
    std::uint8_t storageSize_;
    bool lsb_;
    std::int32_t value_;
    std::int32_t defaultValue_;
};

}  // namespace Var
