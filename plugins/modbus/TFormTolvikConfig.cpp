/*
 * Modbus/TCP gateway settings dialog: gateway address, TCP port, time-out and a keep-connection
 * check box. LoadConfigs decodes a TolvikConfig block from an InterfaceConfigs into these
 * controls, and SaveConfigs builds a new TolvikConfig from them, encodes it and stores it back as
 * a new block of kSize bytes.
 */
#include "plugins/modbus/TFormTolvikConfig.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "plugins/contract/DialogButtons.h"
#include "plugins/contract/Ipv4AddressEdit.h"
#include "plugins/contract/ScreenCentre.h"
#include "plugins/modbus/TolvikConfig.h"

using modbus::TolvikConfig;

TFormTolvikConfig::TFormTolvikConfig(QWidget* owner)
    : BrInterfaceConfigDialog(owner),
      edtIP_(new Ipv4AddressEdit(this)),
      edtPorta_(new QSpinBox(this)),
      edtTimeout_(new QSpinBox(this)),
      chkManterConexao_(new QCheckBox(QStringLiteral("Manter conexão"), this)) {
    setObjectName(QStringLiteral("FormTolvikConfig"));
    setWindowTitle(QStringLiteral("Interface Modbus TCP Gateway"));
    edtIP_->setObjectName(QStringLiteral("edtIP"));
    edtPorta_->setObjectName(QStringLiteral("edtPorta"));
    // The whole 16-bit port range, 0 included, so the value always fits tcpPort.
    edtPorta_->setRange(0, 65535);
    edtTimeout_->setObjectName(QStringLiteral("edtTimeout"));
    edtTimeout_->setRange(TolvikConfig::kMinTimeoutMs, TolvikConfig::kMaxTimeoutMs);
    edtTimeout_->setSingleStep(50);
    chkManterConexao_->setObjectName(QStringLiteral("chkManterConexao"));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Endereço Gateway:"), edtIP_);
    fields->addRow(QStringLiteral("Porta:"), edtPorta_);
    fields->addRow(QStringLiteral("Timeout:"), edtTimeout_);
    // An empty label puts the check box in the field column, under the other controls.
    fields->addRow(QString(), chkManterConexao_);

    auto* version = new QLabel(QStringLiteral("1.00"), this);
    version->setEnabled(false);

    auto* row = contract::MakeDialogButtonRow(this);

    auto* page = new QVBoxLayout(this);
    page->addLayout(fields);
    // The stretch pushes the version label and the buttons to the bottom of the dialog.
    page->addStretch();
    page->addWidget(version, 0, Qt::AlignRight);
    page->addLayout(row);
}

bool TFormTolvikConfig::LoadConfigs(InterfaceConfigs* cfg) {
    const auto c = TolvikConfig::fromBytes(cfg->Bytes());
    // A block that does not decode leaves the controls unchanged.
    if (!c) return false;
    // A time-out outside the offered range shows as the nearest one offered.
    edtTimeout_->setValue(std::clamp(c->timeoutMs, TolvikConfig::kMinTimeoutMs, TolvikConfig::kMaxTimeoutMs));
    edtPorta_->setValue(c->tcpPort);
    edtIP_->setAddress(c->gatewayIp);
    // Reads the mode through keepsConnection() rather than the raw field, and a save writes it
    // back as exactly 1 or 0.
    chkManterConexao_->setChecked(c->keepsConnection());
    return true;
}

bool TFormTolvikConfig::SaveConfigs(InterfaceConfigs* cfg) {
    TolvikConfig c;
    c.timeoutMs = edtTimeout_->value();
    // The spin box range keeps the value within 0..65535, so the cast drops nothing.
    c.tcpPort = static_cast<std::uint16_t>(edtPorta_->value());
    c.gatewayIp = edtIP_->address();
    c.keepConnection = chkManterConexao_->isChecked() ? 1 : 0;
    const auto bytes = c.toBytes();
    // The new block is moved into cfg, which holds it from then on.
    auto block = InterfaceConfigs::NewBlock(TolvikConfig::kSize);
    std::copy(bytes.begin(), bytes.end(), block.get());
    cfg->Set(std::move(block), TolvikConfig::kSize);
    return true;
}

void TFormTolvikConfig::showEvent(QShowEvent* event) {
    BrInterfaceConfigDialog::showEvent(event);
    // Spontaneous shows, which come from the window system, keep the current position.
    if (!event->spontaneous()) contract::centreOnScreen(this);
}
