#pragma once

#include "plugins/contract/BrInterfaceConfigDialog.h"

class QComboBox;
class QSpinBox;

// The settings dialog of a Modbus RTU network: port, baud rate, parity, stop bits and reply
// time-out over a SarpenSerialConfig block. A value that a list does not offer shows no
// selection; saved so, the baud rate becomes 9600 and the other fields the "nothing selected"
// values (port 0, parity -1, stop bits 0), which a later Open refuses or reads as the defaults.
class TFormSarpenSerialConfig : public BrInterfaceConfigDialog {
    Q_OBJECT

public:
    explicit TFormSarpenSerialConfig(QWidget* owner);
    ~TFormSarpenSerialConfig() override;

    bool LoadConfigs(InterfaceConfigs* cfg) override;
    bool SaveConfigs(InterfaceConfigs* cfg) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* cmbPorta_;
    QComboBox* cmbBaud_;
    QComboBox* cmbParidade_;
    QComboBox* cmbStops_;
    QSpinBox* edtTimeout_;
};
