#pragma once

#include "plugins/contract/BrInterfaceAddressDialog.h"

class QSpinBox;

// The address dialog of a BACnet/IP network: edtEndereco (the device instance, 1..4194303) and
// the buttons btnSalvar and btnCancelar.
class TFormVelnorAddress : public BrInterfaceAddressDialog {
    Q_OBJECT

public:
    explicit TFormVelnorAddress(QWidget* owner);

protected:
    void FormShow() override;
    void FormHide() override;
    void showEvent(QShowEvent* event) override;

private:
    QSpinBox* edtEndereco_;
};
