#pragma once

#include <QModelIndex>
#include <atomic>

#include "app/widgets/TJanelaPadrao.h"

class ListaEquips;
class OperationsRowModel;
class QPushButton;
class QTableView;

// The rows of a run, one per equipment, with their progress and status, drawn by one view over
// a model of the rows. OK is enabled only when the run has ended and is the only way to close the
// dialog, so everything the run uses outlives it; Cancel only asks the run to stop before the next
// equipment.
class TJanelaOperacoes : public TJanelaPadrao {
    Q_OBJECT
public:
    // Windows colour values (red in the low byte) of the status texts.
    static constexpr int kBlack = 0x000000;
    static constexpr int kRed = 0x0000FF;
    static constexpr int kGreen = 0x008000;

    TJanelaOperacoes(QWidget* owner, ListaEquips* equips);
    ~TJanelaOperacoes() override;

    // A row's bar and status as cells of the rows' model: the percent and the status text are
    // their display data, the status colour its foreground. Invalid for a row out of range.
    QModelIndex ProgressBarAt(int row) const;
    QModelIndex StatusLabelAt(int row) const;
    int RowCount() const;
    const OperationsRowModel& Rows() const { return *rows_; }

    // What the run shows in a row; a row out of range throws std::out_of_range.
    void ShowRowStatus(int row, const QString& text, int windowsColor);
    void ShowRowProgress(int row, int percent);
    // Before the run changes a row's equipment (its location, or the equipment itself), so the row
    // goes on showing what it showed.
    void KeepRowTexts(int row);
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
    OperationsRowModel* rows_ = nullptr;  // owned by the dialog as its child
    QTableView* sboxOps_ = nullptr;
    QPushButton* btOk_ = nullptr;
    QPushButton* btCancelar_ = nullptr;
};
