#pragma once

class QDialog;
class QHBoxLayout;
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

// The two buttons in the row every dialog ends with: Salvar on the left, Cancelar on the right.
QHBoxLayout* MakeDialogButtonRow(QDialog* dialog);

}  // namespace contract
