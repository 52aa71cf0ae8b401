#include "model/ListaEquips.h"

#include <algorithm>
#include <stdexcept>

#include "model/Equipamento.h"

ListaEquips::ListaEquips() = default;

ListaEquips::~ListaEquips() {
    for (Equipamento* e : items_)
        std::unique_ptr<Equipamento>{e}.reset();
}

void ListaEquips::Add(Equipamento* equip) {
    items_.push_back(equip);
}

void ListaEquips::Add(std::unique_ptr<Equipamento> equip) {
    items_.push_back(equip.get());
    equip.release();
}

void ListaEquips::Remove(Equipamento* equip) {
    const auto it = std::find(items_.begin(), items_.end(), equip);
    if (it != items_.end()) items_.erase(it);
}

void ListaEquips::Replace(Equipamento* oldEquip, Equipamento* newEquip) {
    const auto it = std::find(items_.begin(), items_.end(), oldEquip);
    if (it != items_.end()) *it = newEquip;
}

void ListaEquips::Clear() {
    items_.clear();
}

Equipamento* ListaEquips::Get(std::uint32_t index) const {
    if (index >= items_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return items_[index];
}

bool ListaEquips::HasAddress(std::int32_t address) const {
    return std::any_of(items_.begin(), items_.end(),
                       [address](const Equipamento* e) { return e->GetAddress() == address; });
}
