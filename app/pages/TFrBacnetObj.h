#pragma once

#include <QFrame>
#include <QString>

class QComboBox;
class SpinEdit;

namespace Var {
class VarBacnetObject;
}

// Edits a BACnet object identifier variable: the object type in a list beside the instance number.
// Every change in either control is written into the variable at once.
class TFrBacnetObj : public QFrame {
    Q_OBJECT
public:
    // Shows the variable's value (its default when the value cannot be read) without writing it.
    TFrBacnetObj(Var::VarBacnetObject* variable, QWidget* owner);

    // Shows a value given as decimal text; writes nothing. Raises platform::ConvertError for a text
    // that is not an integer.
    void SplitValue(const QString& text);
    // Composes the value from both controls and writes it into the variable. Raises
    // platform::ConvertError while no type is selected and the variable's error when it refuses.
    void ApplyValue();
    // The item whose type number equals type; -1 when none.
    int IndexOfType(int type) const;

    // Each item shows the type's name; its data is the entry "name=type" (e.g. "Device=8").
    QComboBox* comboObject() const { return comboObject_; }
    SpinEdit* editInstance() const { return editInstance_; }

signals:
    // The variable's value text changed through the frame.
    void valueChanged();

private:
    void comboObjectChange();
    void editInstanceChange();

    Var::VarBacnetObject* variable_;
    QComboBox* comboObject_;
    SpinEdit* editInstance_;
};
