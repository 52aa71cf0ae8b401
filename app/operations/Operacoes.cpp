/*
 * Bounds-checked access to one run's operations: a negative or too-large index throws
 * std::out_of_range.
 */
#include "app/operations/Operacoes.h"

#include <stdexcept>

Operacao Operacoes::Get(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return items_[static_cast<std::size_t>(index)];
}
