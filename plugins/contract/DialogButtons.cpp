#include "plugins/contract/DialogButtons.h"

#include <QDialog>
#include <QPushButton>

namespace contract {

DialogButtons MakeDialogButtons(QDialog* dialog) {
    DialogButtons b;
    b.save = new QPushButton(QStringLiteral("Salvar"), dialog);
    b.save->setObjectName(QStringLiteral("btnSalvar"));
    b.save->setDefault(true);
    b.cancel = new QPushButton(QStringLiteral("Cancelar"), dialog);
    b.cancel->setObjectName(QStringLiteral("btnCancelar"));
    b.cancel->setAutoDefault(false);
    QObject::connect(b.save, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

}  // namespace contract
