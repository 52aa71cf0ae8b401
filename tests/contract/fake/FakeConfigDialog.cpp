/*
 * Edits the fake's two settings fields with two spin boxes. LoadConfigs decodes the block into the
 * boxes. SaveConfigs encodes the boxes into a fresh 8-octet block and hands that block to cfg.
 * Both methods always report success.
 */
#include "tests/contract/fake/FakeConfigDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>

#include "plugins/contract/DialogButtons.h"
#include "tests/contract/fake/FakeConfig.h"

FakeConfigDialog::FakeConfigDialog(QWidget* owner)
    : BrInterfaceConfigDialog(owner), edtValor_(new QSpinBox(this)), edtPorta_(new QSpinBox(this)) {
    setWindowTitle(QStringLiteral("Configuração da Interface Simulada"));
    edtValor_->setObjectName(QStringLiteral("edtValor"));
    edtValor_->setRange(0, 999999);
    edtPorta_->setObjectName(QStringLiteral("edtPorta"));
    // Decoded values outside these ranges are clamped by the spin boxes. A port of 70000 shows as
    // 65535 and is saved as 65535.
    edtPorta_->setRange(0, 65535);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Valor:"), edtValor_);
    form->addRow(QStringLiteral("Porta:"), edtPorta_);
    auto* row = contract::MakeDialogButtonRow(this);
    form->addRow(row);
}

bool FakeConfigDialog::LoadConfigs(InterfaceConfigs* cfg) {
    // decodeSettings reads octets 0..7 without looking at the block's size, so cfg must already
    // hold at least kConfigSize octets.
    const fake::FakeSettings s = fake::decodeSettings(cfg->Bytes());
    edtValor_->setValue(s.value);
    edtPorta_->setValue(s.port);
    return true;
}

bool FakeConfigDialog::SaveConfigs(InterfaceConfigs* cfg) {
    auto block = InterfaceConfigs::NewBlock(fake::kConfigSize);
    fake::encodeSettings({edtValor_->value(), edtPorta_->value()},
                         std::span(block.get(), static_cast<std::size_t>(fake::kConfigSize)));
    cfg->Set(std::move(block), fake::kConfigSize);
    return true;
}
