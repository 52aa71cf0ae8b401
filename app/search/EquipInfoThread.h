#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

class TJanelaBuscaEquips;
struct Rede;

// Reads the identification of one found device and fills its row of the search dialog on the
// GUI thread. Starts at once; the dialog owns it and destroys it only after it has finished, so
// the dialog outlives it. Once the dialog is closing it reads nothing more and touches no row.
class EquipInfoThread {
public:
    EquipInfoThread(std::uint32_t address, Rede* rede, TJanelaBuscaEquips* dialog, int row);
    // Waits for the thread, serving the GUI thread's hand-overs meanwhile.
    ~EquipInfoThread();
    EquipInfoThread(const EquipInfoThread&) = delete;
    EquipInfoThread& operator=(const EquipInfoThread&) = delete;

    bool Finished() const { return finished_.load(); }
    // GUI thread: the texts into the row, and its status from the catalogue.
    void UpdateRow();

private:
    void Execute();

    TJanelaBuscaEquips* dialog_;
    std::uint32_t address_;
    Rede* rede_;
    int row_;
    bool identified_ = false;
    QString model_;
    QString unused_;  // kept empty
    QString firmware_;
    QString location_;
    QString equipId_;
    QString dataVersion_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};
