#pragma once

#include <QString>
#include <cstdint>

namespace Lista {

// One choice of an enumeration list: the text shown and the value stored in the block.
struct Item {
    Item(const QString& descricao, std::uint32_t valor);

    QString descricao;
    std::uint32_t valor;
};

}  // namespace Lista
