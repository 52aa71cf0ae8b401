#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/Item.h"

namespace Lista {

// An enumeration list of a template: its number and its choices in file order. Nothing is
// unique: values, descriptions and even list numbers may repeat.
class ListaItens {
public:
    explicit ListaItens(std::uint32_t id);
    ~ListaItens();
    ListaItens(const ListaItens&) = delete;
    ListaItens& operator=(const ListaItens&) = delete;

    void Add(const QString& descricao, std::uint32_t valor);
    // The same list for another equipment of the same template.
    std::unique_ptr<ListaItens> Clone() const;
    std::uint32_t GetId() const { return id_; }
    std::uint32_t Count() const { return static_cast<std::uint32_t>(items_.size()); }
    // The item stays valid as long as the list; an index not below Count() raises std::out_of_range.
    Item* Get(std::uint32_t index) const;

private:
    std::vector<std::unique_ptr<Item>> items_;
    std::uint32_t id_;
};

}  // namespace Lista
