#pragma once

#include "plugins/contract/BrInterfaceConfigDialog.h"

class QComboBox;
class QSpinBox;

// The settings dialog of a BACnet/IP network: edtTimeout (300..5000 ms, step 50), edtPorta
// (local UDP port), edtRetries (0..5), comboInterfaces (the local addresses listed, any text
// accepted), and the buttons btnSalvar and btnCancelar.
class TFormVelnorConfig : public BrInterfaceConfigDialog {
    Q_OBJECT

public:
    explicit TFormVelnorConfig(QWidget* owner);

    bool LoadConfigs(InterfaceConfigs* cfg) override;
    // The interface text is kept to its first 63 characters.
    bool SaveConfigs(InterfaceConfigs* cfg) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSpinBox* edtTimeout_;
    QSpinBox* edtPorta_;
    QSpinBox* edtRetries_;
    QComboBox* comboInterfaces_;
};
