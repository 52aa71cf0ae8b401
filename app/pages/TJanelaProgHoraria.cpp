/*
 * Lays out one row per period of a weekly schedule inside a scroll area: a label, eight day
 * checkboxes and a start and an end time picker, all children of rowsArea_. Three parallel vectors
 * keep each row's boxes, its pickers and its period pointer at the same index, and SaveDays and
 * SaveTimes walk that index to write back. Nothing is written until OK runs both saves; Cancel
 * only rejects, which leaves the periods untouched. The content widget is sized by hand once all
 * rows exist, so the scroll range covers them.
 */
#include "app/pages/TJanelaProgHoraria.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>

#include "app/widgets/DateTimePicker.h"

namespace {

// Day bit b of a period's mask is column b of a row; a box's name is its day's prefix and the
// period's index.
constexpr std::array<const char*, 8> kDayPrefixes = {"Seg", "Ter", "Qua", "Qui", "Sex", "Sab", "Dom", "Fer"};
constexpr std::array<const char*, 8> kDayHeaders = {"2", "3", "4", "5", "6", "S", "D", "F"};
// Header letter k sits above day box column k. These lefts are placed one by one, not at the
// boxes' even pitch of 70 + 18k.
constexpr std::array<int, 8> kHeaderLefts = {72, 91, 109, 126, 144, 163, 180, 200};

constexpr int kHeaderTop = 27;
constexpr int kFirstRowTop = 43;
constexpr int kRowPitch = 22;
constexpr int kDayBoxLeft = 70;
constexpr int kDayBoxPitch = 18;
constexpr int kStartLeft = 225;
constexpr int kEndLeft = 304;
constexpr int kBottomMargin = 4;

}  // namespace

TJanelaProgHoraria::TJanelaProgHoraria(QWidget* owner, Var::VarProgHoraria* variable) : TJanelaPadrao(owner) {
    SetCaption(QStringLiteral("Programação horária"));
    SetClientSize(406, 259);

    sboxProg_ = new QScrollArea(this);
    sboxProg_->setObjectName(QStringLiteral("sboxProg"));
    sboxProg_->setGeometry(8, 38, 390, 185);
    sboxProg_->setFrameShape(QFrame::NoFrame);
    sboxProg_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The rows are narrower than the area even beside the vertical bar. Left as needed, the bar
    // would show all the same: the area decides before it knows its own size.
    sboxProg_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsArea_ = new QWidget;
    rowsArea_->setObjectName(QStringLiteral("rowsArea"));
    sboxProg_->setWidget(rowsArea_);

    const auto addLabel = [this](const QString& text, int left, int top) {
        // A zero-size rect followed by adjustSize gives each label its text's natural size.
        // Reparenting it to rowsArea_ makes it scroll with the rows.
        QLabel* label = CreateLabel(text, QRect(left, top, 0, 0));
        label->setParent(rowsArea_);
        label->adjustSize();
        return label;
    };
    for (std::size_t k = 0; k < kDayHeaders.size(); ++k)
        addLabel(QString::fromLatin1(kDayHeaders[k]), kHeaderLefts[k], kHeaderTop);
    addLabel(QStringLiteral("Início"), 235, kHeaderTop);
    addLabel(QStringLiteral("Fim"), 320, kHeaderTop);

    int y = kFirstRowTop;
    const std::uint32_t count = variable->GetPeriodCount();
    dayBoxRows.reserve(count);
    timePickerRows.reserve(count);
    rowPeriods_.reserve(count);
    // Row i's top is 43 + 22 × i, so period 0 sits at 43 and period 2 at 87.
    for (std::uint32_t i = 0; i < count; ++i, y += kRowPitch) {
        Var::VarProgHoraria::Periodo* period = variable->GetPeriod(i);
        const QString index = QString::number(i);
        // The label counts from 1. Widening i to 64 bits keeps i + 1 from wrapping to 0 at the
        // largest 32-bit count.
        addLabel(QStringLiteral("Período ") + QString::number(std::uint64_t{i} + 1), 9, y + 1)
            ->setObjectName(QStringLiteral("Periodo") + index);

        DayBoxes days{};
        for (std::size_t k = 0; k < days.size(); ++k) {
            days[k] = AddDayBox(kDayBoxLeft + kDayBoxPitch * static_cast<int>(k), y,
                                QString::fromLatin1(kDayPrefixes[k]) + index);
            // LoadDays ticks a box only when the bit of its own day is set, so each box is tested
            // against the whole mask.
            LoadDays(days[k], period->dias);
        }
        dayBoxRows.push_back(days);

        TimePickers times{AddTimePicker(kStartLeft, y, period->horaInicio, period->minutoInicio),
                          AddTimePicker(kEndLeft, y, period->horaFim, period->minutoFim)};
        times[0]->setObjectName(QStringLiteral("Inicio") + index);
        times[1]->setObjectName(QStringLiteral("Fim") + index);
        timePickerRows.push_back(times);
        rowPeriods_.push_back(period);
    }
    // The scroll range reaches the lowest row. The children are not shown yet, which childrenRect()
    // would leave out.
    QRect extent;
    for (const QWidget* control : rowsArea_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        extent |= control->geometry();
    // The +1 turns the inclusive right and bottom edges into a width and a height, and a small
    // margin is added below the last row.
    rowsArea_->resize(extent.right() + 1, extent.bottom() + 1 + kBottomMargin);

    QPushButton* btOk = CreateButton(QStringLiteral("btOk"), QStringLiteral("OK"), QRect(110, 228, 82, 25));
    btOk->setDefault(true);
    connect(btOk, &QPushButton::clicked, this, &TJanelaProgHoraria::btOkClick);
    QPushButton* btCancelar =
        CreateButton(QStringLiteral("btCancelar"), QStringLiteral("Cancelar"), QRect(213, 228, 82, 25));
    connect(btCancelar, &QPushButton::clicked, this, &TJanelaProgHoraria::reject);
}

TJanelaProgHoraria::~TJanelaProgHoraria() = default;

QCheckBox* TJanelaProgHoraria::AddDayBox(int left, int top, const QString& name) {
    auto* box = new QCheckBox(rowsArea_);
    box->setObjectName(name);
    box->setText(QString());
    box->setGeometry(left, top, 13, box->sizeHint().height());
    return box;
}

DateTimePicker* TJanelaProgHoraria::AddTimePicker(int left, int top, std::uint8_t hour, std::uint8_t minute) {
    auto* picker = new DateTimePicker(DateTimePicker::Kind::Time, rowsArea_);
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    // A time the device never should have stored opens as midnight, without a word.
    if (!picker->SetTime({hour, minute, 0, 0})) picker->SetTime({0, 0, 0, 0});
    picker->setGeometry(left, top - 1, 55, picker->sizeHint().height() - 2);
    return picker;
}

void TJanelaProgHoraria::LoadDays(QCheckBox* box, std::uint8_t mask) {
    // Works from the box's name: "Qua3" gives "Qua", which matches index 2. A mask of 0b101
    // therefore ticks only the Seg and Qua boxes.
    const QString prefix = box->objectName().left(3);
    for (std::size_t b = 0; b < kDayPrefixes.size(); ++b) {
        if ((mask >> b) & 1U && prefix == QLatin1String(kDayPrefixes[b])) box->setChecked(true);
    }
}

void TJanelaProgHoraria::SaveDays() {
    for (std::size_t row = 0; row < dayBoxRows.size(); ++row) {
        std::uint8_t mask = 0;
        for (std::size_t k = 0; k < dayBoxRows[row].size(); ++k) {
            // Column k becomes bit k, the inverse of LoadDays: ticks in columns 0 and 6 give the
            // mask 0x41.
            if (dayBoxRows[row][k]->isChecked()) mask |= static_cast<std::uint8_t>(1U << k);
        }
        // The whole mask is replaced, so a day bit whose box is unticked is cleared.
        rowPeriods_[row]->dias = mask;
    }
}

void TJanelaProgHoraria::SaveTimes() {
    for (std::size_t row = 0; row < timePickerRows.size(); ++row) {
        const platform::TimeFields start = timePickerRows[row][0]->GetTime();
        const platform::TimeFields end = timePickerRows[row][1]->GetTime();
        Var::VarProgHoraria::Periodo* period = rowPeriods_[row];
        period->horaInicio = static_cast<std::uint8_t>(start.hour);
        period->minutoInicio = static_cast<std::uint8_t>(start.minute);
        period->horaFim = static_cast<std::uint8_t>(end.hour);
        period->minutoFim = static_cast<std::uint8_t>(end.minute);
    }
}

void TJanelaProgHoraria::btOkClick() {
    // Both writes finish before done(), so the caller sees the updated periods once the dialog
    // returns OK.
    SaveDays();
    SaveTimes();
    done(mrOk);
}
