#include "model/ListaItens.h"

#include <stdexcept>

namespace Lista {

ListaItens::ListaItens(std::uint32_t id) : id_(id) {}

ListaItens::~ListaItens() = default;

void ListaItens::Add(const QString& descricao, std::uint32_t valor) {
    items_.push_back(std::make_unique<Item>(descricao, valor));
}

Item* ListaItens::Get(std::uint32_t index) const {
    if (index >= items_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return items_[index].get();
}

}  // namespace Lista
