#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/widgets/TJanelaPadrao.h"

class BalloonHint;
class BusyIndicator;
class EquipInfoThread;
class QPushButton;
class QSizeGrip;
class QTreeWidget;
class QTreeWidgetItem;
struct Rede;

// The search of one network: every address the plug-in reports becomes a row, identified by a
// thread of its own, and the user ticks the rows to import. Rows are never removed, so a row's
// index stays valid for its identification thread.
class TJanelaBuscaEquips : public TJanelaPadrao {
    Q_OBJECT
public:
    // The list's columns; the last three are kept but not shown.
    enum Column { kNome, kEndereco, kFirmware, kLocal, kEquipId, kDataVersion, kStatus, kColumnCount };
    static constexpr int kHintMs = 5000;
    static const QString kTimeoutText;  // the name of a device that did not identify itself

    // The dialog becomes the active search dialog (ActiveSearchDialog) until it is destroyed.
    TJanelaBuscaEquips(QWidget* owner, Rede* rede);
    // Stops the search and waits for the identification threads still running, serving their
    // hand-overs, so none of them outlives the dialog.
    ~TJanelaBuscaEquips() override;

    Rede* GetRede() const { return rede_; }
    void AddFoundAddress(int address);
    bool WasFound(int address) const;
    bool IsInNetwork(int address) const;
    // What the search callback does with an address on this dialog; -1 ends the search.
    void Found(int address);

    int RowCount() const;
    QTreeWidgetItem* Row(int row) const;
    QString RowText(int row, Column column) const;
    // The row's status letter: "n", "r", "i" or "t".
    QString RowStatus(int row) const;
    bool IsTicked(int row) const;
    // Ticked rows, in row order.
    std::vector<int> TickedRows() const;
    // Sets the row's letter and colour; a row that may no longer be ticked loses its tick.
    void SetRowStatus(int row, const QString& status);
    // The row's identification has reported.
    void MarkIdentified(int row);
    bool IsIdentified(int row) const;

    // True from the moment the dialog starts closing: from then on neither the search nor an
    // identification reaches it. Any thread.
    bool Closing() const { return closing_.load(); }
    // Whether the search is still running (between the show and its stop).
    bool Searching() const { return searching_; }

    QTreeWidget* lvEquips() const { return lvEquips_; }
    BalloonHint* bhEquip() const { return bhEquip_; }

    void btPararClick();
    void btOkClick();
    void btSelecaoClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void lvEquipsItemChecked(QTreeWidgetItem* item);
    void pfTituloDblClick();
    void LayOut();

    Rede* rede_ = nullptr;
    std::vector<int> found_;        // report order
    std::vector<bool> identified_;  // by row
    std::vector<std::unique_ptr<EquipInfoThread>> threads_;
    std::atomic<bool> closing_{false};
    bool shown_ = false;
    bool searching_ = false;
    bool untickingByCode_ = false;

    QTreeWidget* lvEquips_ = nullptr;
    QPushButton* btSelecao_ = nullptr;
    BusyIndicator* gif_ = nullptr;
    QWidget* lbProcurando_ = nullptr;
    QPushButton* btParar_ = nullptr;
    QPushButton* btOk_ = nullptr;
    QPushButton* btCancelar_ = nullptr;
    QSizeGrip* grip_ = nullptr;
    BalloonHint* bhEquip_ = nullptr;
};

// The open search dialog, which the callback reaches; null while none is open.
extern TJanelaBuscaEquips* ActiveSearchDialog;

// The search callback handed to the plug-in; runs on the GUI thread.
void EquipFoundCallback(int address);
