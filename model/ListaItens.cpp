/*
 * Defines an enumeration list that owns its choices one by one. Clone copies each choice into a
 * new list with the same id, and Get returns a bounds-checked pointer that stays valid as long as
 * the list does.
 */
#include "model/ListaItens.h"

#include <stdexcept>

namespace Lista {

ListaItens::ListaItens(std::uint32_t id) : id_(id) {}

ListaItens::~ListaItens() = default;

void ListaItens::Add(const QString& descricao, std::uint32_t valor) {
    items_.push_back(std::make_unique<Item>(descricao, valor));
}

std::unique_ptr<ListaItens> ListaItens::Clone() const {
    auto copy = std::make_unique<ListaItens>(id_);
    copy->items_.reserve(items_.size());
    // Each Item is copied into a new allocation, so the clone's items do not depend on the
    // original's lifetime.
    for (const auto& item : items_)
        copy->items_.push_back(std::make_unique<Item>(*item));
    return copy;
}

Item* ListaItens::Get(std::uint32_t index) const {
    if (index >= items_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return items_[index].get();
}

}  // namespace Lista
