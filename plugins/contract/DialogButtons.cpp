/*
 * Makes the Salvar and Cancelar buttons as children of the dialog, wired to its accept and reject,
 * and can set them in one row with a stretch between them.
 */
#include "plugins/contract/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace contract {

DialogButtons MakeDialogButtons(QDialog* dialog) {
    DialogButtons b;
    b.save = new QPushButton(QStringLiteral("Salvar"), dialog);
    b.save->setObjectName(QStringLiteral("btnSalvar"));
    b.save->setDefault(true);
    b.cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    b.cancel->setObjectName(QStringLiteral("btnCancelar"));
    // Cancelar never turns default while it has the focus, so Enter still goes to Salvar.
    b.cancel->setAutoDefault(false);
    QObject::connect(b.save, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

QHBoxLayout* MakeDialogButtonRow(QDialog* dialog) {
    const DialogButtons buttons = MakeDialogButtons(dialog);
    auto* row = new QHBoxLayout;
    row->addWidget(buttons.save);
    row->addStretch();
    row->addWidget(buttons.cancel);
    return row;
}

}  // namespace contract
