/*
 * Network-address dialog of the Modbus RTU plug-in: FormShow loads address into a spin box limited
 * to 1..255, and FormHide copies the spin box's value back into address. The window has a fixed
 * size and is centred on its owner's screen whenever the program shows it.
 */
#include "plugins/modbus/TFormModbusSerialAddress.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

#include "plugins/contract/DialogButtons.h"
#include "plugins/contract/ScreenCentre.h"

TFormModbusSerialAddress::TFormModbusSerialAddress(QWidget* owner)
    : BrInterfaceAddressDialog(owner), edtEndereco_(new QSpinBox(this)) {
    setObjectName(QStringLiteral("FormModbusSerialAddress"));
    setWindowTitle(QStringLiteral("Configurações de endereçamento"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    edtEndereco_->setObjectName(QStringLiteral("edtEndereco"));
    edtEndereco_->setRange(1, 255);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Endereço rede:"), edtEndereco_);
    auto* row = contract::MakeDialogButtonRow(this);
    form->addRow(row);
    // The window takes the layout's size and cannot be resized.
    form->setSizeConstraint(QLayout::SetFixedSize);
}

TFormModbusSerialAddress::~TFormModbusSerialAddress() = default;

void TFormModbusSerialAddress::FormShow() {
    // An address outside 1..255 (none, -1) shows the nearest one the control holds.
    edtEndereco_->setValue(address);
}

void TFormModbusSerialAddress::FormHide() {
    address = edtEndereco_->value();
}

void TFormModbusSerialAddress::showEvent(QShowEvent* event) {
    BrInterfaceAddressDialog::showEvent(event);
    // Only shows that the program asks for are centred; a spontaneous show from the window system
    // leaves the window where the user put it.
    if (!event->spontaneous()) contract::centreOnScreen(this);
}
