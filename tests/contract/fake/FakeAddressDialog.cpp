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
    edtEndereco_->setRange(1, 255);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Endereço rede:"), edtEndereco_);
    const contract::DialogButtons buttons = contract::MakeDialogButtons(this);
    auto* row = new QHBoxLayout;
    row->addWidget(buttons.save);
    row->addWidget(buttons.cancel);
    form->addRow(row);
}

void FakeAddressDialog::FormShow() {
    edtEndereco_->setValue(address);
}

void FakeAddressDialog::FormHide() {
    address = edtEndereco_->value();
}
