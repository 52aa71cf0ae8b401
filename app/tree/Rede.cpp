/*
 * Builds a network with an empty equipment list and releases its parts in a fixed order.
 */
#include "app/tree/Rede.h"

Rede::Rede() : equips(std::make_unique<ListaEquips>()) {}

Rede::~Rede() {
    if (iface && iface->IsOpen()) iface->Close();
    iface.reset();
    if (configs) configs->Free();
    configs.reset();
    equips.reset();
}
