/*
 * Builds the Modbus RTU settings dialog: four drop-down lists and a time-out spin box. It moves a
 * SarpenSerialConfig block between those controls and an InterfaceConfigs. LoadConfigs decodes the
 * block and turns each field into a list index, and SaveConfigs turns the indices back into
 * fields, encodes them and hands cfg a new block. Both depend on the list orders: port n sits at
 * index n-1, a baud rate at its position in kBaudRates, parity at its own value, and a stop-bit
 * count at count-1.
 */
#include "plugins/modbus/TFormSarpenSerialConfig.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstring>

#include "plugins/contract/DialogButtons.h"
#include "plugins/contract/ScreenCentre.h"
#include "plugins/modbus/SarpenSerialConfig.h"

namespace {

using modbus::SarpenSerialConfig;

// Baud rate saved when the baud list has no selection, for example after loading a rate that
// kBaudRates does not hold.
constexpr int kUnlistedBaudRate = 9600;

// The list is read-only, so only the given items can be chosen, and it is named so it can be found
// by object name.
QComboBox* dropDownList(QWidget* parent, const char* name, const QStringList& items) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false);
    list->addItems(items);
    return list;
}

// An index outside the list selects nothing.
void select(QComboBox* list, int index) {
    // -1 clears the selection, so a later save reads currentIndex() as -1.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

QLabel* labelFor(QWidget* control, const QString& text) {
    // Parented to the control's own parent, so the label belongs to the same window as the control
    // it names.
    auto* label = new QLabel(text, control->parentWidget());
    label->setBuddy(control);
    return label;
}

}  // namespace

TFormSarpenSerialConfig::TFormSarpenSerialConfig(QWidget* owner) : BrInterfaceConfigDialog(owner) {
    setObjectName(QStringLiteral("FormSarpenSerialConfig"));
    setWindowTitle(QStringLiteral("Configuração da Interface Modbus RTU"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    QStringList ports;
    // COM1 to COMkPorts, so index n-1 holds COMn.
    for (int n = 1; n <= SarpenSerialConfig::kPorts; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    QStringList rates;
    for (int rate : SarpenSerialConfig::kBaudRates)
        rates << QString::number(rate);
    cmbPorta_ = dropDownList(this, "cmbPorta", ports);
    cmbBaud_ = dropDownList(this, "cmbBaud", rates);
    // The index of each entry is the stored parity value: 0, 1 or 2.
    cmbParidade_ = dropDownList(this, "cmbParidade",
                                {QStringLiteral("Nenhuma"), QStringLiteral("Ímpar"), QStringLiteral("Par")});
    // Index 0 is one stop bit and index 1 is two.
    cmbStops_ = dropDownList(this, "cmbStops", {QStringLiteral("1"), QStringLiteral("2")});
    edtTimeout_ = new QSpinBox(this);
    edtTimeout_->setObjectName(QStringLiteral("edtTimeout"));
    edtTimeout_->setRange(SarpenSerialConfig::kMinTimeoutMs, SarpenSerialConfig::kMaxTimeoutMs);
    edtTimeout_->setSingleStep(10);

    auto* grid = new QGridLayout;
    grid->addWidget(labelFor(cmbPorta_, QStringLiteral("Porta:")), 0, 0);
    grid->addWidget(cmbPorta_, 0, 1);
    grid->addWidget(labelFor(cmbBaud_, QStringLiteral("Baudrate:")), 1, 0);
    grid->addWidget(cmbBaud_, 1, 1);
    grid->addWidget(labelFor(cmbParidade_, QStringLiteral("Paridade:")), 2, 0);
    grid->addWidget(cmbParidade_, 2, 1);
    grid->addWidget(labelFor(cmbStops_, QStringLiteral("Stop bits:")), 3, 0);
    grid->addWidget(cmbStops_, 3, 1);
    grid->addWidget(labelFor(edtTimeout_, QStringLiteral("Timeout:")), 4, 0);
    grid->addWidget(edtTimeout_, 4, 1);
    // The unit sits in a third column, beside the spin box only.
    grid->addWidget(new QLabel(QStringLiteral("ms"), this), 4, 2);

    auto* version = new QLabel(QStringLiteral("1.00"), this);
    version->setObjectName(QStringLiteral("lblVersao"));
    // Disabled, so the version text shows greyed out.
    version->setEnabled(false);

    auto* row = contract::MakeDialogButtonRow(this);

    // Parented to this, so the column becomes the dialog's own layout.
    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addWidget(version, 0, Qt::AlignRight);
    column->addLayout(row);
    // A fixed dialog border: the window keeps the size its controls need.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

TFormSarpenSerialConfig::~TFormSarpenSerialConfig() = default;

bool TFormSarpenSerialConfig::LoadConfigs(InterfaceConfigs* cfg) {
    const auto config = modbus::SarpenSerialConfig::fromBytes(cfg->Bytes());
    // A block that does not decode leaves every control as it was.
    if (!config) return false;
    // Port 1 selects index 0, and port 0 or a port above kPorts gives -1 and no selection.
    select(cmbPorta_, config->comPort - 1);
    int rate = -1;
    const auto& rates = SarpenSerialConfig::kBaudRates;
    // A rate not in kBaudRates leaves rate at -1.
    for (std::size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == config->baudRate) rate = static_cast<int>(i);
    select(cmbBaud_, rate);
    select(cmbParidade_, config->parity);
    select(cmbStops_, config->stopBits - 1);
    // The spin box clamps a time-out outside kMinTimeoutMs..kMaxTimeoutMs to the nearer limit.
    edtTimeout_->setValue(config->timeoutMs);
    return true;
}

bool TFormSarpenSerialConfig::SaveConfigs(InterfaceConfigs* cfg) {
    modbus::SarpenSerialConfig config;
    // No selection gives -1 + 1 = 0.
    config.comPort = cmbPorta_->currentIndex() + 1;
    const int rate = cmbBaud_->currentIndex();
    // Index 2 saves kBaudRates[2], and no selection saves kUnlistedBaudRate.
    config.baudRate =
        rate >= 0 ? SarpenSerialConfig::kBaudRates[static_cast<std::size_t>(rate)] : kUnlistedBaudRate;
    config.parity = cmbParidade_->currentIndex();
    config.stopBits = cmbStops_->currentIndex() + 1;
    config.timeoutMs = edtTimeout_->value();
    const auto bytes = config.toBytes();
    // A new block of kSize bytes; the encoded bytes are copied into it and it is then moved into
    // cfg.
    auto block = InterfaceConfigs::NewBlock(modbus::SarpenSerialConfig::kSize);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    cfg->Set(std::move(block), modbus::SarpenSerialConfig::kSize);
    return true;
}

void TFormSarpenSerialConfig::showEvent(QShowEvent* event) {
    BrInterfaceConfigDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore, and keep the window where
    // it was.
    if (!event->spontaneous()) contract::centreOnScreen(this);
}
