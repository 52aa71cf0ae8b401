#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Equipamento;

// An ordered list of equipment. A network's list owns its equipment; the short-lived lists of a
// run borrow them and are emptied with Clear before they go. Only the destructor deletes, and
// only what the list still holds: Remove, Replace and Clear never do.
class ListaEquips {
public:
    ListaEquips();
    ~ListaEquips();
    ListaEquips(const ListaEquips&) = delete;
    ListaEquips& operator=(const ListaEquips&) = delete;

    void Add(Equipamento* equip);
    // Hands the equipment to the list.
    void Add(std::unique_ptr<Equipamento> equip);
    // The first element equal to the pointer; nothing happens when it is absent. Removing the
    // first or the last element (an import and the tree's teardown empty lists that way) finds it
    // at once, however long the list.
    void Remove(Equipamento* equip);
    void Replace(Equipamento* oldEquip, Equipamento* newEquip);
    void Clear();
    // Every element handed to the caller in index order, the list left empty: a network's
    // teardown frees its equipment in one pass. Each equipment must be held once.
    std::vector<std::unique_ptr<Equipamento>> TakeAll();
    // An index not below Count() raises std::out_of_range.
    Equipamento* Get(std::uint32_t index) const;
    std::uint32_t Count() const { return static_cast<std::uint32_t>(items_.size()); }
    // Whether an equipment of the list has that address.
    bool HasAddress(std::int32_t address) const;

private:
    // The first element equal to the pointer; end() when absent.
    std::vector<Equipamento*>::iterator FindFirst(Equipamento* equip);
    // One occurrence of a held equipment gone.
    void Forget(const Equipamento* equip);

    std::vector<Equipamento*> items_;
    // How many times the list holds each equipment: an absent one is known at once, and one held
    // once can be looked for from either end.
    std::unordered_map<const Equipamento*, std::uint32_t> held_;
};
