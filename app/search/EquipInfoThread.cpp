/*
 * Reads one device's identification on its own thread and stores the texts in members. It then
 * hands UpdateRow to the GUI thread through platform::synchronize. The destructor waits for
 * finished_, which is set only at the end of Execute, serving hand-overs meanwhile, and then
 * joins.
 */
#include "app/search/EquipInfoThread.h"

#include <QTreeWidgetItem>

#include "app/search/TJanelaBuscaEquips.h"
#include "app/tree/Rede.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"
#include "platform/NumberText.h"

EquipInfoThread::EquipInfoThread(std::uint32_t address, Rede* rede, TJanelaBuscaEquips* dialog, int row)
    : dialog_(dialog), address_(address), rede_(rede), row_(row) {
    // Started in the body, once every other member is initialised, because the thread reads them
    // at once.
    thread_ = std::thread([this] { Execute(); });
}

EquipInfoThread::~EquipInfoThread() {
    if (!thread_.joinable()) return;
    // A plain join would deadlock against a thread waiting in its hand-over.
    platform::waitServing([this] { return Finished(); });
    thread_.join();
}

void EquipInfoThread::Execute() {
    try {
        // A dialog already closing wants no more identifications.
        if (!dialog_->Closing() && rede_->iface) {
            EQUIPINFO info;
            identified_ = rede_->iface->ReadInfo(static_cast<int>(address_), &info);
            if (identified_) {
                model_ = info.model;
                firmware_ = info.firmware;
                location_ = info.location;
                equipId_ = QString::number(info.equipId);
                dataVersion_ = QString::number(info.dataVersion);
            } else {
                // A failed read shows the timeout text as the name and a dash in every other
                // column.
                model_ = TJanelaBuscaEquips::kTimeoutText;
                firmware_ = location_ = equipId_ = dataVersion_ = QStringLiteral("-");
            }
            if (!dialog_->Closing()) {
                // Checked again here because the read may last long enough for the dialog to begin
                // closing.
                platform::synchronize([this] { platform::runGuarded([this] { UpdateRow(); }); });
            }
        }
    } catch (...) {
        // The application went away under the thread: nobody is left to report to.
    }
    // Set last, after UpdateRow has run, so the destructor's wait also covers the hand-over.
    finished_ = true;
}

void EquipInfoThread::UpdateRow() {
    if (dialog_->Closing()) return;
    QTreeWidgetItem* item = dialog_->Row(row_);
    if (!item) return;
    item->setText(TJanelaBuscaEquips::kNome, model_);
    item->setText(TJanelaBuscaEquips::kFirmware, firmware_);
    item->setText(TJanelaBuscaEquips::kLocal, location_);
    item->setText(TJanelaBuscaEquips::kEquipId, equipId_);
    item->setText(TJanelaBuscaEquips::kDataVersion, dataVersion_);
    QString status = dialog_->RowStatus(row_);
    // An unread device gets "i". A device whose id and version are not numbers, or are missing
    // from the template catalogue, gets "t". Any other row keeps the "n" or "r" that Found gave
    // it.
    if (!identified_) {
        status = QStringLiteral("i");
    } else {
        const auto id = platform::tryParseInt64(equipId_);
        const auto version = platform::tryParseInt64(dataVersion_);
        const bool hasTemplate = id && version &&
                                 ListaTemplatesGlobal::Instance()->Find(static_cast<std::uint32_t>(*id),
                                                                        static_cast<std::uint32_t>(*version));
        if (!hasTemplate) status = QStringLiteral("t");
    }
    dialog_->SetRowStatus(row_, status);
    // Marked even after a timeout, so OK stops waiting for this row.
    dialog_->MarkIdentified(row_);
}
