#pragma once

#include "app/widgets/TJanelaPadrao.h"
#include "platform/TDateTime.h"

// Shows the computer's date and time that a device clock is about to be set to and asks to go
// ahead. The texts stay as given while the dialog is shown.
class TJanelaDataHora : public TJanelaPadrao {
    Q_OBJECT
public:
    TJanelaDataHora(QWidget* owner, platform::TDateTime now);
};
