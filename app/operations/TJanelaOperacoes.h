#pragma once

#include <atomic>
#include <vector>

#include "app/widgets/TJanelaPadrao.h"

class ListaEquips;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

// The rows of a run, one per equipment, with their progress and status. OK is enabled only when
// the run has ended and is the only way to close the dialog, so everything the run uses outlives
// it; Cancel only asks the run to stop before the next equipment.
class TJanelaOperacoes : public TJanelaPadrao {
    Q_OBJECT
public:
    // Windows colour values (red in the low byte) of the status texts.
    static constexpr int kBlack = 0x000000;
    static constexpr int kRed = 0x0000FF;
    static constexpr int kGreen = 0x008000;

    TJanelaOperacoes(QWidget* owner, ListaEquips* equips);

    QProgressBar* ProgressBarAt(int row) const;
    QLabel* StatusLabelAt(int row) const;
    int RowCount() const { return static_cast<int>(statusLabels_.size()); }
    // The run's end: Cancel disabled, OK enabled.
    void EndRun();

    // Written on the GUI thread, read by the run before each equipment.
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> rowsReady{false};

public slots:
    // Esc does not close the dialog.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildRows();
    void btCancelarClick();

    ListaEquips* equips_;
    QScrollArea* sboxOps_ = nullptr;
    QWidget* rowsArea_ = nullptr;
    QPushButton* btOk_ = nullptr;
    QPushButton* btCancelar_ = nullptr;
    std::vector<QProgressBar*> progressBars_;
    std::vector<QLabel*> statusLabels_;
};

// A Windows colour value as Qt's colour.
QColor colorFromWindows(int value);
