/*
 * Keeps an ordered vector of equipment pointers beside a count of how often each pointer occurs.
 * Add raises the count before appending and undoes it when the append throws. Remove and Replace
 * locate an element with FindFirst and lower the count with Forget. The destructor deletes
 * whatever is still listed, while TakeAll hands every element out and empties the list.
 */
#include "model/ListaEquips.h"

#include <algorithm>
#include <stdexcept>

#include "model/Equipamento.h"

ListaEquips::ListaEquips() = default;

ListaEquips::~ListaEquips() {
    // Only elements still listed reach this point: Remove, Replace, Clear and TakeAll have already
    // dropped the others.
    for (Equipamento* e : items_)
        std::unique_ptr<Equipamento>{e}.reset();
}

void ListaEquips::Add(Equipamento* equip) {
    // Counted first so that a failed push_back can be undone by Forget, which expects the entry to
    // exist.
    ++held_[equip];
    try {
        items_.push_back(equip);
    } catch (...) {
        Forget(equip);
        throw;
    }
}

void ListaEquips::Add(std::unique_ptr<Equipamento> equip) {
    Add(equip.get());
    // Released only after Add succeeded, so the unique_ptr still deletes the equipment when Add
    // throws.
    equip.release();
}

std::vector<Equipamento*>::iterator ListaEquips::FindFirst(Equipamento* equip) {
    const auto held = held_.find(equip);
    if (held == held_.end()) return items_.end();
    // With several copies the first one must be returned, so only a forward search is correct.
    if (held->second > 1) return std::find(items_.begin(), items_.end(), equip);
    // The only one, looked for from both ends at once: the lists are emptied from either end.
    for (auto front = items_.begin(), back = items_.end(); front < back; ++front) {
        if (*front == equip) return front;
        // With five elements and the equipment last, the first pass checks index 0, then index 4,
        // and finds it.
        if (*--back == equip) return back;
    }
    return items_.end();
}

void ListaEquips::Forget(const Equipamento* equip) {
    const auto held = held_.find(equip);
    // The equipment must be counted in held_, since an absent one would make find return end.
    if (--held->second == 0) held_.erase(held);
}

void ListaEquips::Remove(Equipamento* equip) {
    const auto it = FindFirst(equip);
    if (it == items_.end()) return;
    items_.erase(it);
    Forget(equip);
}

void ListaEquips::Replace(Equipamento* oldEquip, Equipamento* newEquip) {
    const auto it = FindFirst(oldEquip);
    if (it == items_.end()) return;
    // Counted before Forget, so replacing an equipment with itself leaves its count unchanged.
    ++held_[newEquip];
    *it = newEquip;
    Forget(oldEquip);
}

void ListaEquips::Clear() {
    items_.clear();
    held_.clear();
}

std::vector<std::unique_ptr<Equipamento>> ListaEquips::TakeAll() {
    std::vector<std::unique_ptr<Equipamento>> taken;
    taken.reserve(items_.size());  // the one step that can fail, before the list changes
    for (Equipamento* e : items_)
        taken.emplace_back(e);
    // Emptied so that the destructor does not delete the equipment now owned by the caller.
    Clear();
    return taken;
}

Equipamento* ListaEquips::Get(std::uint32_t index) const {
    if (index >= items_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return items_[index];
}

bool ListaEquips::HasAddress(std::int32_t address) const {
    return std::any_of(items_.begin(), items_.end(),
                       [address](const Equipamento* e) { return e->GetAddress() == address; });
}
