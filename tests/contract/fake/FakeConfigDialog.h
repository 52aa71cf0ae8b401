#pragma once

#include "plugins/contract/BrInterfaceConfigDialog.h"

class QSpinBox;

// The fake's settings dialog: edtValor (0..999999) and edtPorta (0..65535) over the two fields of
// its block, and the buttons btnSalvar and btnCancelar.
class FakeConfigDialog : public BrInterfaceConfigDialog {
    Q_OBJECT

public:
    explicit FakeConfigDialog(QWidget* owner);

    bool LoadConfigs(InterfaceConfigs* cfg) override;
    bool SaveConfigs(InterfaceConfigs* cfg) override;

private:
    QSpinBox* edtValor_;
    QSpinBox* edtPorta_;
};
