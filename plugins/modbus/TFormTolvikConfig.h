#pragma once

#include "plugins/contract/BrInterfaceConfigDialog.h"

class Ipv4AddressEdit;
class QCheckBox;
class QSpinBox;

// The settings dialog of a Modbus/TCP gateway network: edtIP (gateway address), edtPorta
// (0..65535), edtTimeout (100..30000 ms, step 50), chkManterConexao, and the buttons btnSalvar
// and btnCancelar.
class TFormTolvikConfig : public BrInterfaceConfigDialog {
    Q_OBJECT

public:
    explicit TFormTolvikConfig(QWidget* owner);

    bool LoadConfigs(InterfaceConfigs* cfg) override;
    bool SaveConfigs(InterfaceConfigs* cfg) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Ipv4AddressEdit* edtIP_;
    QSpinBox* edtPorta_;
    QSpinBox* edtTimeout_;
    QCheckBox* chkManterConexao_;
};
