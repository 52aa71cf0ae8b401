#pragma once

#include <vector>

#include "app/operations/OperacoesThread.h"

class QWidget;

// How every command runs operations: the value being typed in the focused editor is committed
// first, then the operations dialog shows one row per equipment while the worker goes through
// them; returns once the user closed the dialog, the run ended. The network's interface must be
// open. Returns the equipment that took another's place in the lists (a read converted to the
// device's layout version); onReplaced hears of each replacement as it happens.
std::vector<Equipamento*> RunOperations(QWidget* owner, Rede& rede, ListaEquips& equips, Operacoes& ops,
                                        const OperacoesThread::ReplacedCallback& onReplaced = {});
