#pragma once

#include <QString>
#include <vector>

#include "app/widgets/TJanelaPadrao.h"

class QCheckBox;

// Edits a row of on/off flags: one box per bit, bit 0 first, for the 32 bits an integer holds. The
// dialog only edits the text ("0" and "1", character i being bit i, as long as it came); the caller
// gives it to the variable.
class TJanelaBitString : public TJanelaPadrao {
    Q_OBJECT
public:
    TJanelaBitString(QWidget* owner, const QString& descricao, const QString& bits);

    // The flags as the boxes stand, in the variable's text form.
    QString Bits() const;

private:
    std::vector<QCheckBox*> boxes_;
    qsizetype length_;
};
