#pragma once

#include <QDialog>
#include <cstdint>

// The base of every plug-in's address dialog. The address is copied into the form's control when
// the form is shown and back into address when it is hidden, whichever button closed it.
class BrInterfaceAddressDialog : public QDialog {
    Q_OBJECT

public:
    explicit BrInterfaceAddressDialog(QWidget* owner);
    ~BrInterfaceAddressDialog() override;

    // The address being edited.
    std::int32_t address = 0;

    // Every plug-in's _ShowAddressDialog on this form: edits *target modally and stores the
    // result there only when the user accepted. Returns whether the user accepted.
    bool ShowOn(int* target);

protected:
    // Puts address into the address control.
    virtual void FormShow() = 0;
    // Stores the control's value in address.
    virtual void FormHide() = 0;

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
