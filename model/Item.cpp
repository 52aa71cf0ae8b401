/*
 * Defines the constructor of a list choice, storing its text and value.
 */
#include "model/Item.h"

namespace Lista {

Item::Item(const QString& descricao, std::uint32_t valor) : descricao(descricao), valor(valor) {}

}  // namespace Lista
