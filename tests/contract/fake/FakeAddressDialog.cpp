/*
 * A settings dialog for one network address: a spin box limited to 1..255 above the shared save
 * and cancel row. FormShow copies the inherited address into the box, and FormHide copies the
 * box's value back.
 */
#include "tests/contract/fake/FakeAddressDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>

#include "plugins/contract/DialogButtons.h"

FakeAddressDialog::FakeAddressDialog(QWidget* owner)
    : BrInterfaceAddressDialog(owner), edtEndereco_(new QSpinBox(this)) {
    setWindowTitle(QStringLiteral("Configurações de endereçamento"));
    edtEndereco_->setObjectName(QStringLiteral("edtEndereco"));
    // QSpinBox clamps setValue to this range. A stored address of 0 therefore shows as 1, and
    // FormHide then writes 1 back.
    edtEndereco_->setRange(1, 255);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Endereço rede:"), edtEndereco_);
    auto* row = contract::MakeDialogButtonRow(this);
    form->addRow(row);
}

void FakeAddressDialog::FormShow() {
    edtEndereco_->setValue(address);
}

void FakeAddressDialog::FormHide() {
    address = edtEndereco_->value();
}
