#pragma once

#include "plugins/contract/BrInterfaceAddressDialog.h"

class QSpinBox;

// The address dialog of a Modbus/TCP gateway network: edtEndereco (unit address 1..255) and the
// buttons btnSalvar and btnCancelar.
class TFormTolvikAddress : public BrInterfaceAddressDialog {
    Q_OBJECT

public:
    explicit TFormTolvikAddress(QWidget* owner);

protected:
    void FormShow() override;
    void FormHide() override;
    void showEvent(QShowEvent* event) override;

private:
    QSpinBox* edtEndereco_;
};
