#pragma once

#include <cstdint>
#include <memory>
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
    // The first element equal to the pointer; nothing happens when it is absent.
    void Remove(Equipamento* equip);
    void Replace(Equipamento* oldEquip, Equipamento* newEquip);
    void Clear();
    // An index not below Count() raises std::out_of_range.
    Equipamento* Get(std::uint32_t index) const;
    std::uint32_t Count() const { return static_cast<std::uint32_t>(items_.size()); }
    // Whether an equipment of the list has that address.
    bool HasAddress(std::int32_t address) const;

private:
    std::vector<Equipamento*> items_;
};
