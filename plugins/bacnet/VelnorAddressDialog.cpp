/*
 * Builds the address form of a BACnet/IP network: one spin box for the device instance, limited to
 * 1..4194303, above the shared button row. The base class's ShowOn loads address, and its show and
 * hide handlers call FormShow and FormHide, which copy the value into and out of the spin box.
 * This class's showEvent runs the base handling first and then centres the form.
 */
#include "plugins/bacnet/VelnorAddressDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "plugins/contract/DialogButtons.h"
#include "plugins/contract/ScreenCentre.h"

namespace {

constexpr int kMinInstance = 1;
constexpr int kMaxInstance = 4194303;

}  // namespace

TFormVelnorAddress::TFormVelnorAddress(QWidget* owner)
    : BrInterfaceAddressDialog(owner), edtEndereco_(new QSpinBox(this)) {
    setObjectName(QStringLiteral("FormVelnorAddress"));
    setWindowTitle(QStringLiteral("Configurações de endereçamento"));
    edtEndereco_->setObjectName(QStringLiteral("edtEndereco"));
    edtEndereco_->setRange(kMinInstance, kMaxInstance);
    // Starting value only; FormShow replaces it with the address being edited before the form is
    // seen.
    edtEndereco_->setValue(kMinInstance);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Device ID:"), edtEndereco_);
    auto* page = new QVBoxLayout(this);
    page->addLayout(form);
    page->addStretch();
    page->addLayout(contract::MakeDialogButtonRow(this));
    setFixedSize(QSize(294, 119).expandedTo(minimumSizeHint()));
}

void TFormVelnorAddress::FormShow() {
    // An address outside the instances (none yet: -1) shows as the nearest one.
    edtEndereco_->setValue(address);
}

void TFormVelnorAddress::FormHide() {
    // Runs whichever button closed the form; ShowOn copies address back to the caller only on
    // accept.
    address = edtEndereco_->value();
}

void TFormVelnorAddress::showEvent(QShowEvent* event) {
    BrInterfaceAddressDialog::showEvent(event);
    if (!event->spontaneous()) contract::centreOnScreen(this);
}
