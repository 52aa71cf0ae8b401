/*
 * Builds the BACnet/IP settings form and moves a settings block between its controls and an
 * InterfaceConfigs record. The spin boxes start at a default VelnorConfig's values and the
 * interface combo at empty text. LoadConfigs parses the record's block and shows it, pulling an
 * out-of-range time-out or retry count into the spin boxes' ranges. SaveConfigs builds a fresh
 * VelnorConfig from the controls, serialises it and hands a new block to the record. The base
 * ShowOn decides which record LoadConfigs sees and calls SaveConfigs only on accept.
 */
#include "plugins/bacnet/VelnorConfigDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "plugins/bacnet/LocalAddresses.h"
#include "plugins/bacnet/VelnorConfig.h"
#include "plugins/contract/DialogButtons.h"
#include "plugins/contract/ScreenCentre.h"

TFormVelnorConfig::TFormVelnorConfig(QWidget* owner)
    : BrInterfaceConfigDialog(owner),
      edtTimeout_(new QSpinBox(this)),
      edtPorta_(new QSpinBox(this)),
      edtRetries_(new QSpinBox(this)),
      comboInterfaces_(new QComboBox(this)) {
    setObjectName(QStringLiteral("FormVelnorConfig"));
    setWindowTitle(QStringLiteral("Configuração da Interface BACnet/IP"));
    // Taking the starting values from VelnorConfig keeps the empty form equal to what
    // GetDefaultConfigs writes.
    const VelnorConfig defaults;
    edtTimeout_->setObjectName(QStringLiteral("edtTimeout"));
    edtTimeout_->setRange(VelnorConfig::kMinTimeoutMs, VelnorConfig::kMaxTimeoutMs);
    edtTimeout_->setSingleStep(50);
    edtTimeout_->setValue(defaults.timeoutMs);
    edtPorta_->setObjectName(QStringLiteral("edtPorta"));
    // The range covers every uint16 value, so the cast in SaveConfigs never truncates.
    edtPorta_->setRange(0, 65535);
    edtPorta_->setValue(defaults.udpPort);
    edtRetries_->setObjectName(QStringLiteral("edtRetries"));
    edtRetries_->setRange(0, VelnorConfig::kMaxRetries);
    edtRetries_->setValue(defaults.retries);
    comboInterfaces_->setObjectName(QStringLiteral("comboInterfaces"));
    comboInterfaces_->setEditable(true);
    // Typed text stays out of the list, yet currentText still returns it, and that is what
    // SaveConfigs stores.
    comboInterfaces_->setInsertPolicy(QComboBox::NoInsert);
    comboInterfaces_->addItems(velnor::localIpv4Addresses());
    // Empty text, meaning every interface, rather than the first address listed.
    comboInterfaces_->setCurrentText(QString());

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Timeout:"), edtTimeout_);
    fields->addRow(QStringLiteral("Porta UDP Local:"), edtPorta_);
    fields->addRow(QStringLiteral("Retries:"), edtRetries_);
    fields->addRow(QStringLiteral("Interface local:"), comboInterfaces_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* page = new QVBoxLayout(this);
    page->addLayout(fields);
    page->addStretch();
    page->addWidget(line);
    page->addLayout(contract::MakeDialogButtonRow(this));
    resize(322, 221);
}

bool TFormVelnorConfig::LoadConfigs(InterfaceConfigs* cfg) {
    const auto c = VelnorConfig::fromBytes(cfg->Bytes());
    // A block of another size leaves the controls at their starting values.
    if (!c) return false;
    // Values outside the offered ranges show as the nearest offered.
    edtTimeout_->setValue(std::clamp(c->timeoutMs, VelnorConfig::kMinTimeoutMs, VelnorConfig::kMaxTimeoutMs));
    edtPorta_->setValue(c->udpPort);
    // Example: a stored time-out of 0 shows as 300 and retries of 200 as 5; accepting the form
    // then writes those shown values back.
    edtRetries_->setValue(std::min<int>(c->retries, VelnorConfig::kMaxRetries));
    comboInterfaces_->setCurrentText(c->InterfaceText());
    return true;
}

bool TFormVelnorConfig::SaveConfigs(InterfaceConfigs* cfg) {
    VelnorConfig c;
    c.timeoutMs = edtTimeout_->value();
    c.udpPort = static_cast<std::uint16_t>(edtPorta_->value());
    c.retries = static_cast<std::uint8_t>(edtRetries_->value());
    // Longer text is cut to 63 units by SetInterfaceText, never splitting a surrogate pair.
    c.SetInterfaceText(comboInterfaces_->currentText());
    const auto bytes = c.toBytes();
    // A new block rather than the record's current one, since Set takes ownership and releases the
    // old block.
    auto block = InterfaceConfigs::NewBlock(VelnorConfig::kSize);
    std::copy(bytes.begin(), bytes.end(), block.get());
    cfg->Set(std::move(block), VelnorConfig::kSize);
    return true;
}

void TFormVelnorConfig::showEvent(QShowEvent* event) {
    BrInterfaceConfigDialog::showEvent(event);
    // Centres after the base's handling; spontaneous shows, such as a restore from minimised, keep
    // the current position.
    if (!event->spontaneous()) contract::centreOnScreen(this);
}
