#pragma once

#include "plugins/contract/BrInterfaceAddressDialog.h"

class QSpinBox;

// The fake's address dialog: edtEndereco (1..255) and the buttons btnSalvar and btnCancelar.
class FakeAddressDialog : public BrInterfaceAddressDialog {
    Q_OBJECT

public:
    explicit FakeAddressDialog(QWidget* owner);

protected:
    void FormShow() override;
    void FormHide() override;

private:
    QSpinBox* edtEndereco_;
};
