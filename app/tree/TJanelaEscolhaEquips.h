#pragma once

#include <QString>

#include "app/widgets/TJanelaPadrao.h"

class QTreeWidget;

// Lets the user pick the template of a new equipment from the template catalogue.
class TJanelaEscolhaEquips : public TJanelaPadrao {
    Q_OBJECT
public:
    explicit TJanelaEscolhaEquips(QWidget* owner = nullptr);

    // The selected row's template file name (name and extension); empty without a selection.
    QString SelectedFileName() const;

private:
    void FillList();
    void btOkClick();

    QTreeWidget* lboxEquips_ = nullptr;
};
