#pragma once

#include <QString>
#include <memory>

#include "model/ListaEquips.h"
#include "plugins/contract/BrInterface.h"
#include "plugins/contract/InterfaceConfigs.h"

// One network of the project: which plug-in serves it, its interface object with the settings
// given to it, and its equipment in tree order.
struct Rede {
    Rede();
    // The network's teardown: the interface closed when open, then released; the settings block
    // released, then the record; the equipment deleted with their list.
    ~Rede();
    Rede(const Rede&) = delete;
    Rede& operator=(const Rede&) = delete;

    QString desc;  // the plug-in's interface description when the network was made
    QString nome;  // the user's name for the network
    QString dll;   // the plug-in's package file name
    std::unique_ptr<ListaEquips> equips;
    BrInterfacePtr iface;
    std::unique_ptr<InterfaceConfigs> configs;
};
