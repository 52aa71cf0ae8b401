#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "app/widgets/TJanelaPadrao.h"
#include "model/VarProgHoraria.h"

class DateTimePicker;
class QCheckBox;
class QScrollArea;
class QWidget;

// Edits the periods of a weekly schedule: one row a period, eight day boxes (Monday to Sunday, then
// holidays) and a start and an end time. Only OK writes the rows back into the variable's periods;
// the block is the caller's business.
class TJanelaProgHoraria : public TJanelaPadrao {
    Q_OBJECT
public:
    TJanelaProgHoraria(QWidget* owner, Var::VarProgHoraria* variable);
    ~TJanelaProgHoraria() override;

    // Both place the control in the rows' scroll area, which owns it.
    QCheckBox* AddDayBox(int left, int top, const QString& name);
    // An hour above 23 or a minute above 59 shows 00:00.
    DateTimePicker* AddTimePicker(int left, int top, std::uint8_t hour, std::uint8_t minute);
    // Ticks the box when `mask` has the bit of the day its name starts with; never unticks it.
    void LoadDays(QCheckBox* box, std::uint8_t mask);
    void SaveDays();
    void SaveTimes();
    void btOkClick();

    QScrollArea* sboxProg() const { return sboxProg_; }

private:
    using DayBoxes = std::array<QCheckBox*, 8>;          // column order: bit 0 first
    using TimePickers = std::array<DateTimePicker*, 2>;  // start, end

    QScrollArea* sboxProg_ = nullptr;
    QWidget* rowsArea_ = nullptr;  // the scroll area's content: parent of every row control
    // Parallel to the periods in order; the controls belong to rowsArea_, the periods to the variable.
    std::vector<DayBoxes> dayBoxRows;
    std::vector<TimePickers> timePickerRows;
    std::vector<Var::VarProgHoraria::Periodo*> rowPeriods_;
};
