/*
 * Chooses the block the settings form loads, runs the form modally and saves on accept.
 */
#include "plugins/contract/BrInterfaceConfigDialog.h"

#include <memory>

BrInterfaceConfigDialog::BrInterfaceConfigDialog(QWidget* owner) : QDialog(owner) {}

BrInterfaceConfigDialog::~BrInterfaceConfigDialog() = default;

bool BrInterfaceConfigDialog::ShowOn(InterfaceConfigs* cfg, std::int32_t blockSize,
                                     contract::GetDefaultConfigsFn defaults) {
    if (cfg != nullptr && cfg->GetSize() == blockSize) {
        LoadConfigs(cfg);
    } else {
        // The unique_ptr frees the defaults record as soon as it has been loaded; a missing or
        // mis-sized one leaves the controls as the subclass built them.
        const std::unique_ptr<InterfaceConfigs> fallback(defaults != nullptr ? defaults() : nullptr);
        if (fallback != nullptr && fallback->GetSize() == blockSize) LoadConfigs(fallback.get());
    }
    if (exec() != QDialog::Accepted) return false;
    // A null record has nowhere to keep the accepted block.
    if (cfg == nullptr) return false;
    return SaveConfigs(cfg);
}
