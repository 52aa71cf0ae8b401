#pragma once

#include "plugins/contract/BrInterfaceAddressDialog.h"

class QSpinBox;

// The address dialog of a Modbus RTU equipment: the unit address, 1 to 255.
class TFormModbusSerialAddress : public BrInterfaceAddressDialog {
    Q_OBJECT

public:
    explicit TFormModbusSerialAddress(QWidget* owner);
    ~TFormModbusSerialAddress() override;

protected:
    void FormShow() override;
    void FormHide() override;
    void showEvent(QShowEvent* event) override;

private:
    QSpinBox* edtEndereco_;
};
