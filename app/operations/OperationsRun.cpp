/*
 * Runs the operations modally. The worker starts as soon as it is made, exec blocks until OK is
 * pressed, and the dialog enables OK only once the run has ended.
 */
#include "app/operations/OperationsRun.h"

#include <QApplication>
#include <QWidget>

#include "app/operations/TJanelaOperacoes.h"

std::vector<Equipamento*> RunOperations(QWidget* owner, Rede& rede, ListaEquips& equips, Operacoes& ops,
                                        const OperacoesThread::ReplacedCallback& onReplaced) {
    // An editor takes its value when it loses the focus; the run must see that value.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();

    std::vector<Equipamento*> replaced;
    TJanelaOperacoes dialog(owner, &equips);
    OperacoesThread thread(false, &rede, &equips, &ops, &dialog,
                           [&](Equipamento* oldEquip, Equipamento* newEquip) {
                               replaced.push_back(newEquip);
                               if (onReplaced) onReplaced(oldEquip, newEquip);
                           });
    dialog.exec();
    // The dialog was declared before the thread, so it is destroyed after it, once the worker is
    // done with it.
    thread.WaitFor();
    return replaced;
}
