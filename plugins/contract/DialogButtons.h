#pragma once

class QDialog;
class QPushButton;

// The two buttons that close every settings and address dialog of the plug-ins: btnSalvar,
// "Salvar", the default button, closes with the OK result; btnCancelar, "Cancelar", closes with
// the cancel result (so does the Escape key). The caller places them.
namespace contract {

struct DialogButtons {
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
};

DialogButtons MakeDialogButtons(QDialog* dialog);

}  // namespace contract
