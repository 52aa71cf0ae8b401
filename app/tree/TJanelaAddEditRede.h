#pragma once

#include <QString>

#include "app/tree/PluginMap.h"
#include "app/widgets/TJanelaPadrao.h"

class QComboBox;
class QLineEdit;

// Asks for the interface of a new network and its description. With a name it edits that name
// only: the interface cannot be changed then.
class TJanelaAddEditRede : public TJanelaPadrao {
    Q_OBJECT
public:
    TJanelaAddEditRede(QWidget* owner, const QString& name, const PluginMap& plugins);

    bool EditMode() const { return editMode_; }
    // The chosen interface's description and its package's file name; empty when none is chosen.
    QString InterfaceDescription() const;
    QString PackageFileName() const;
    // The description as typed, blanks included.
    QString Description() const;

private:
    void btOkClick();

    bool editMode_ = false;
    QComboBox* cbInterface_ = nullptr;
    QLineEdit* edDesc_ = nullptr;
};
