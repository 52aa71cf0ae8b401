#pragma once

#include <QDialog>
#include <cstdint>

#include "plugins/contract/BrExports.h"
#include "plugins/contract/InterfaceConfigs.h"

// The base of every plug-in's settings dialog.
class BrInterfaceConfigDialog : public QDialog {
    Q_OBJECT

public:
    explicit BrInterfaceConfigDialog(QWidget* owner);
    ~BrInterfaceConfigDialog() override;

    // Fills the controls from the record's block, which the caller guarantees to be of the
    // plug-in's size.
    virtual bool LoadConfigs(InterfaceConfigs* cfg) = 0;
    // Builds a new block of the plug-in's size from the controls and hands it to the record
    // with InterfaceConfigs::Set, which releases the old block.
    virtual bool SaveConfigs(InterfaceConfigs* cfg) = 0;

    // Every plug-in's _ShowConfigDialog on this form: loads cfg when it is of blockSize octets,
    // otherwise (a null record included) a record of defaults from the plug-in's
    // _GetDefaultConfigs, so the form never sees a block of another size; shows the form
    // modally; on OK saves into cfg. True when the user accepted and cfg holds the new block;
    // otherwise cfg is left as it was.
    bool ShowOn(InterfaceConfigs* cfg, std::int32_t blockSize, contract::GetDefaultConfigsFn defaults);
};
