/*
 * Holds the unit address of a Modbus/TCP gateway network in a spin box limited to 1..255. FormShow
 * copies the inherited address into the spin box, and FormHide copies the spin box value back into
 * address for the caller to read.
 */
#include "plugins/modbus/TFormTolvikAddress.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <cstdint>

#include "plugins/contract/DialogButtons.h"
#include "plugins/contract/ScreenCentre.h"

namespace {

constexpr int kMinAddress = 1;
constexpr int kMaxAddress = 255;

}  // namespace

TFormTolvikAddress::TFormTolvikAddress(QWidget* owner)
    : BrInterfaceAddressDialog(owner), edtEndereco_(new QSpinBox(this)) {
    setObjectName(QStringLiteral("FormTolvikAddress"));
    setWindowTitle(QStringLiteral("Configurações de endereçamento"));
    edtEndereco_->setObjectName(QStringLiteral("edtEndereco"));
    edtEndereco_->setRange(kMinAddress, kMaxAddress);
    auto* form = new QFormLayout(this);
    // The window keeps the size its controls need.
    form->setSizeConstraint(QLayout::SetFixedSize);
    form->addRow(QStringLiteral("Endereço rede:"), edtEndereco_);
    auto* row = contract::MakeDialogButtonRow(this);
    form->addRow(row);
}

void TFormTolvikAddress::FormShow() {
    // The address is shown as an unsigned number: "none" (-1) shows as the highest address.
    const auto shown = static_cast<std::uint32_t>(address);
    // Values above 255, -1 included, are capped here, while 0 is raised to 1 by the spin box
    // range. For example, 300 shows as 255.
    edtEndereco_->setValue(shown > kMaxAddress ? kMaxAddress : static_cast<int>(shown));
}

void TFormTolvikAddress::FormHide() {
    // Always 1..255, so an address of -1 that is shown and then hidden comes back as 255.
    address = edtEndereco_->value();
}

void TFormTolvikAddress::showEvent(QShowEvent* event) {
    BrInterfaceAddressDialog::showEvent(event);
    // Centred only when the program shows it, not on a spontaneous show.
    if (!event->spontaneous()) contract::centreOnScreen(this);
}
