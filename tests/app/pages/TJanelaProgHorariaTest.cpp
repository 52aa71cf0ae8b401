/*
 * Drives the schedule dialog over an in-memory VarProgHoraria, then checks what it shows and what
 * it stores back. Schedule builds the variable over its own zero-filled ObjetoDados block and
 * seeds its periods. The dialog is built on that variable and shown through show(). The helpers
 * find each row's day check boxes and time pickers by object name: a prefix followed by the row
 * index. Edits are made as mouse clicks and typed keys, the dialog is closed in one of its ways,
 * and the periods are read back through the same variable and compared field by field; the block's
 * hex proves the block itself was never written.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <map>
#include <vector>

#include "app/pages/TJanelaProgHoraria.h"
#include "app/widgets/DateTimePicker.h"
#include "model/ObjetoDados.h"
#include "model/VarProgHoraria.h"
#include "tests/app/WidgetTestSupport.h"

using Var::VarProgHoraria;
using Periodo = VarProgHoraria::Periodo;

namespace {

// Object-name prefixes of the eight day check boxes, indexed by column: index 0 is Monday's and
// index 7 the holidays'. A box's name is its prefix followed by the row number, so column 7 of row
// 0 is "Fer0".
const char* const kPrefixes[] = {"Seg", "Ter", "Qua", "Qui", "Sex", "Sab", "Dom", "Fer"};

// A schedule over a block of its own whose in-memory periods start as given. The block stays
// zero: the dialog must never reach it.
class Schedule {
public:
    // The block is sized from the period count before var_ is built over it. Each period is then
    // written through GetPeriod, so the dialog starts from exactly the given values, invalid ones
    // included.
    explicit Schedule(const std::vector<Periodo>& periods)
        : block_(static_cast<std::uint32_t>(8 * periods.size() + 1)),
          var_(&block_, 0, QStringLiteral("Programação"), QString(), {}, {},
               static_cast<std::uint32_t>(periods.size())) {
        for (std::uint32_t i = 0; i < periods.size(); ++i)
            *var_.GetPeriod(i) = periods[i];
    }

    VarProgHoraria* var() { return &var_; }
    Periodo period(std::uint32_t i) const { return *var_.GetPeriod(i); }
    QString blockHex() const { return block_.ToHex(); }

private:
    // Declared before var_ because var_ is constructed with its address, and members are built in
    // declaration order.
    ObjetoDados block_;
    VarProgHoraria var_;
};

// Compares each field separately, so a failure names the field that differs rather than the whole
// period.
void expectPeriod(const Periodo& actual, const Periodo& expected) {
    EXPECT_EQ(actual.dias, expected.dias);
    EXPECT_EQ(actual.horaInicio, expected.horaInicio);
    EXPECT_EQ(actual.minutoInicio, expected.minutoInicio);
    EXPECT_EQ(actual.horaFim, expected.horaFim);
    EXPECT_EQ(actual.minutoFim, expected.minutoFim);
}

// Gives null when no such box exists, as for a row past the last period; callers either assert it
// or count it as unticked.
QCheckBox* dayBox(QWidget* dialog, int column, int row) {
    return child<QCheckBox>(dialog, QString::fromLatin1(kPrefixes[column]) + QString::number(row));
}

DateTimePicker* picker(QWidget* dialog, const char* which, int row) {
    return child<DateTimePicker>(dialog, QString::fromLatin1(which) + QString::number(row));
}

// The ticked columns of a row as a text of '.' and 'x', Monday first and holidays last.
QString ticks(QWidget* dialog, int row) {
    QString text;
    // Bit k of dias shows in column k. For example, dias 0x41 gives "x.....x." (Monday and
    // Sunday), and a missing box counts as '.'.
    for (int k = 0; k < 8; ++k) {
        QCheckBox* box = dayBox(dialog, k, row);
        text += box && box->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
    }
    return text;
}

// Types hour and minute into a time picker as a user would.
void typeTime(DateTimePicker* p, const char* hhmm) {
    p->setFocus();
    // Focus comes first so the key clicks reach the picker, and the hour section is selected so
    // the four digits land as hour then minute. For example, "1745" reads back as 17:45.
    p->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(p, QString::fromLatin1(hhmm));
}

// Shows the dialog as exec() would and lets the scroll area settle its bars, which it does through
// posted events. Nothing is painted: Qt fills a gradient as tall as the scroll bar on a thread pool
// of its own, whose locking ThreadSanitizer cannot see.
void show(QDialog& dialog) {
    // Updates stay off for the whole test; the screenshot in RowsBeyondTheAreaScrollVertically
    // turns them on only around its own grab.
    dialog.setUpdatesEnabled(false);
    dialog.show();
    QCoreApplication::processEvents();
}

void click(QWidget* dialog, const char* name) {
    QTest::mouseClick(child<QPushButton>(dialog, QString::fromLatin1(name)), Qt::LeftButton);
}

// The labels of the rows' area by text, with their positions there.
std::map<QString, QPoint> labelsOf(const TJanelaProgHoraria& dialog) {
    std::map<QString, QPoint> labels;
    // Keyed by text, so two labels with the same text would collapse into one entry, and the map
    // yields them in QString order, not layout order.
    for (const QLabel* label : dialog.sboxProg()->widget()->findChildren<QLabel*>())
        labels[label->text()] = label->pos();
    return labels;
}

}  // namespace

TEST(TJanelaProgHoraria, WindowAndRowLayout) {
    // Three zeroed periods: enough rows to check the spacing, few enough to fit the area without a
    // scroll bar.
    Schedule schedule({{}, {}, {}});
    TJanelaProgHoraria dialog(nullptr, schedule.var());
    show(dialog);

    EXPECT_EQ(dialog.pfTitulo()->text(), u"Programação horária");
    EXPECT_EQ(dialog.size(), QSize(406, 259));
    QPushButton* ok = child<QPushButton>(&dialog, QStringLiteral("btOk"));
    QPushButton* cancel = child<QPushButton>(&dialog, QStringLiteral("btCancelar"));
    EXPECT_EQ(ok->text(), u"OK");
    EXPECT_EQ(ok->geometry(), QRect(110, 228, 82, 25));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(cancel->text(), u"Cancelar");
    EXPECT_EQ(cancel->geometry(), QRect(213, 228, 82, 25));
    QScrollArea* area = child<QScrollArea>(&dialog, QStringLiteral("sboxProg"));
    ASSERT_EQ(area, dialog.sboxProg());
    EXPECT_EQ(area->geometry(), QRect(8, 38, 390, 185));
    EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
    // Three rows fit: no scroll bar.
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());

    const std::map<QString, QPoint> expectedLabels = {
        {u"2"_qs, {72, 27}},        {u"3"_qs, {91, 27}},        {u"4"_qs, {109, 27}},
        {u"5"_qs, {126, 27}},       {u"6"_qs, {144, 27}},       {u"S"_qs, {163, 27}},
        {u"D"_qs, {180, 27}},       {u"F"_qs, {200, 27}},       {u"Início"_qs, {235, 27}},
        {u"Fim"_qs, {320, 27}},     {u"Período 1"_qs, {9, 44}}, {u"Período 2"_qs, {9, 66}},
        {u"Período 3"_qs, {9, 88}},
    };
    EXPECT_EQ(labelsOf(dialog), expectedLabels);
    for (const QLabel* label : area->widget()->findChildren<QLabel*>()) {
        EXPECT_TRUE(label->isVisible()) << label->text().toStdString();
        if (label->text() == u"D") {
            EXPECT_EQ(label->font().family(), u"Calibri");
            EXPECT_EQ(label->font().pixelSize(), 13);
        }
    }

    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // Rows are 22 pixels apart starting at 43, so row 2 sits at y = 87. Boxes step 18 pixels
        // from x = 70, so column 7 sits at x = 196.
        const int y = 43 + 22 * row;
        for (int k = 0; k < 8; ++k) {
            QCheckBox* box = dayBox(&dialog, k, row);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->parentWidget(), area->widget());
            EXPECT_EQ(box->pos(), QPoint(70 + 18 * k, y));
            EXPECT_EQ(box->width(), 13);
            EXPECT_TRUE(box->text().isEmpty());
            EXPECT_TRUE(box->isVisible());
        }
        // The start picker sits at x = 225; left then switches to 304 for the end picker. Both
        // pickers sit one pixel above the boxes.
        int left = 225;
        for (const char* which : {"Inicio", "Fim"}) {
            DateTimePicker* p = picker(&dialog, which, row);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->parentWidget(), area->widget());
            EXPECT_EQ(p->pos(), QPoint(left, y - 1));
            EXPECT_EQ(p->width(), 55);
            EXPECT_EQ(p->GetKind(), DateTimePicker::Kind::Time);
            EXPECT_EQ(p->displayFormat(), u"HH:mm");
            EXPECT_TRUE(p->isVisible());
            left = 304;
        }
    }
    // The third period's Monday box.
    EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("Seg2")));
    // Row suffixes run from 0 to count - 1, so three periods have no row 3.
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(QStringLiteral("Seg3")));
}

// One dialog over periods that each show one case in their row; OK without a change then stores
// every period again, a time that was no time of day as 00:00.
TEST(TJanelaProgHoraria, ShowsEachPeriodAndOkWithoutChangeStoresItAgain) {
    // stored seeds the variable; ticks, start and end are what the row must show; afterOk is what
    // the period must hold after OK.
    struct Case {
        Periodo stored;
        QString ticks, start, end;
        Periodo afterOk;
    };
    // Periodo is brace-initialised as dias, start hour, end hour, start minute, end minute: {0x41,
    // 8, 18, 30, 0} shows 08:30 to 18:00. In the fifth case, hour 24 and minute 60 make both
    // pickers show 00:00, even the end whose hour 12 alone is valid, and OK stores zeros. In the
    // sixth, only the start holds 255s, so only the start becomes 0:0.
    const std::vector<Case> cases = {
        {{0x41, 8, 18, 30, 0}, u"x.....x."_qs, u"08:30"_qs, u"18:00"_qs, {0x41, 8, 18, 30, 0}},
        {{0x00, 0, 23, 0, 59}, u"........"_qs, u"00:00"_qs, u"23:59"_qs, {0x00, 0, 23, 0, 59}},
        {{0xFF, 12, 13, 5, 7}, u"xxxxxxxx"_qs, u"12:05"_qs, u"13:07"_qs, {0xFF, 12, 13, 5, 7}},
        {{0x80, 7, 7, 0, 0}, u".......x"_qs, u"07:00"_qs, u"07:00"_qs, {0x80, 7, 7, 0, 0}},
        {{0x3E, 24, 12, 0, 60}, u".xxxxx.."_qs, u"00:00"_qs, u"00:00"_qs, {0x3E, 0, 0, 0, 0}},
        {{0x01, 255, 9, 255, 15}, u"x......."_qs, u"00:00"_qs, u"09:15"_qs, {0x01, 0, 9, 0, 15}},
    };
    std::vector<Periodo> stored;
    for (const Case& c : cases)
        stored.push_back(c.stored);
    Schedule schedule(stored);
    // Taken before the dialog exists, so the last check proves that neither the dialog nor OK
    // wrote the block.
    const QString block = schedule.blockHex();
    TJanelaProgHoraria dialog(nullptr, schedule.var());
    show(dialog);

    for (int row = 0; row < static_cast<int>(cases.size()); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(ticks(&dialog, row), cases[row].ticks);
        EXPECT_EQ(picker(&dialog, "Inicio", row)->text(), cases[row].start);
        EXPECT_EQ(picker(&dialog, "Fim", row)->text(), cases[row].end);
    }
    click(&dialog, "btOk");
    EXPECT_EQ(dialog.result(), TJanelaPadrao::mrOk);
    EXPECT_FALSE(dialog.isVisible());
    for (std::uint32_t row = 0; row < cases.size(); ++row) {
        SCOPED_TRACE(row);
        expectPeriod(schedule.period(row), cases[row].afterOk);
    }
    // Writing the block is the caller's business.
    EXPECT_EQ(schedule.blockHex(), block);
}

TEST(TJanelaProgHoraria, OkStoresTheEditsOfEachRow) {
    // Rows 0 and 1 start equal, so each edit must show up in its own row only.
    Schedule schedule({{0x41, 8, 18, 30, 0}, {0x41, 8, 18, 30, 0}, {0x7F, 6, 22, 15, 45}});
    TJanelaProgHoraria dialog(nullptr, schedule.var());
    show(dialog);

    QTest::mouseClick(dayBox(&dialog, 7, 0), Qt::LeftButton);  // holidays too
    typeTime(picker(&dialog, "Fim", 1), "1745");
    QTest::mouseClick(dayBox(&dialog, 6, 2), Qt::LeftButton);  // no Sunday any more
    typeTime(picker(&dialog, "Inicio", 2), "0005");
    EXPECT_EQ(ticks(&dialog, 0), u"x.....xx");
    EXPECT_EQ(picker(&dialog, "Fim", 1)->text(), u"17:45");

    click(&dialog, "btOk");
    EXPECT_EQ(dialog.result(), TJanelaPadrao::mrOk);
    // Row 0 gains the holiday bit: 0x41 | 0x80 = 0xC1.
    expectPeriod(schedule.period(0), {0xC1, 8, 18, 30, 0});
    // Row 1's end became 17:45, giving horaFim 17 and minutoFim 45; its start is untouched.
    expectPeriod(schedule.period(1), {0x41, 8, 17, 30, 45});
    // Row 2 loses Sunday's bit (0x7F & ~0x40 = 0x3F), and its start of 00:05 gives horaInicio 0
    // and minutoInicio 5.
    expectPeriod(schedule.period(2), {0x3F, 0, 22, 5, 45});
}

TEST(TJanelaProgHoraria, EveryCloseButOkStoresNothing) {
    // The second period holds hour 24 and minute 99, so the check also shows that closing without
    // OK leaves invalid values as they were, where OK would store zeros.
    const std::vector<Periodo> stored = {{0x41, 8, 18, 30, 0}, {0x00, 24, 3, 0, 99}};
    const std::vector<std::pair<const char*, std::function<void(TJanelaProgHoraria&)>>> closes = {
        {"Cancelar", [](TJanelaProgHoraria& d) { click(&d, "btCancelar"); }},
        {"Esc", [](TJanelaProgHoraria& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"window closed", [](TJanelaProgHoraria& d) { d.close(); }},
    };
    for (const auto& [how, close] : closes) {
        SCOPED_TRACE(how);
        // A fresh schedule and dialog for each way of closing, so edits from one pass cannot leak
        // into the next.
        Schedule schedule(stored);
        TJanelaProgHoraria dialog(nullptr, schedule.var());
        show(dialog);
        for (int row = 0; row < 2; ++row) {
            // Clicks toggle: column 2 turns on and column 0 flips. Row 0's 0x41 therefore shows
            // "..x...x.", and row 1's 0x00 gains both columns.
            QTest::mouseClick(dayBox(&dialog, 2, row), Qt::LeftButton);
            QTest::mouseClick(dayBox(&dialog, 0, row), Qt::LeftButton);
            typeTime(picker(&dialog, "Inicio", row), "1111");
            typeTime(picker(&dialog, "Fim", row), "2222");
        }
        ASSERT_EQ(ticks(&dialog, 0), u"..x...x.");
        ASSERT_EQ(picker(&dialog, "Fim", 1)->text(), u"22:22");

        close(dialog);
        EXPECT_EQ(dialog.result(), TJanelaPadrao::mrCancel);
        EXPECT_FALSE(dialog.isVisible());
        for (std::uint32_t row = 0; row < 2; ++row)
            expectPeriod(schedule.period(row), stored[row]);
    }
}

TEST(TJanelaProgHoraria, NoPeriodsShowsTheHeadersOnly) {
    // No periods at all: the block is 8 * 0 + 1 = 1 byte long.
    Schedule schedule({});
    TJanelaProgHoraria dialog(nullptr, schedule.var());
    show(dialog);
    QWidget* rows = dialog.sboxProg()->widget();
    EXPECT_TRUE(rows->findChildren<QCheckBox*>().isEmpty());
    EXPECT_TRUE(rows->findChildren<DateTimePicker*>().isEmpty());
    std::vector<QString> texts;
    // The map yields its keys sorted, which is why the headers come out as the digits, then D, F,
    // Fim, Início, S.
    for (const auto& [text, pos] : labelsOf(dialog))
        texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<QString>{u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"D"_qs, u"F"_qs,
                                           u"Fim"_qs, u"Início"_qs, u"S"_qs}));
    EXPECT_FALSE(dialog.sboxProg()->verticalScrollBar()->isVisible());
    // OK with no rows still ends the dialog as mrOk.
    click(&dialog, "btOk");
    EXPECT_EQ(dialog.result(), TJanelaPadrao::mrOk);
}

TEST(TJanelaProgHoraria, RowsBeyondTheAreaScrollVertically) {
    std::vector<Periodo> stored;
    // Period i gets day bit i % 8, start (6 + i):00 and end 20:(5 * i). For i = 9 that is dias
    // 0x02 and 15:00 to 20:45.
    for (std::uint8_t i = 0; i < 10; ++i)
        stored.push_back({static_cast<std::uint8_t>(1U << (i % 8)), static_cast<std::uint8_t>(6 + i), 20, 0,
                          static_cast<std::uint8_t>(5 * i)});
    Schedule schedule(stored);
    TJanelaProgHoraria dialog(nullptr, schedule.var());
    show(dialog);
    QScrollArea* area = dialog.sboxProg();
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    // Updates are enabled only around the grab, since show() keeps them off for the rest of the
    // test.
    if (const QString folder = qEnvironmentVariable("RURI_GRAB_DIR"); !folder.isEmpty()) {
        dialog.setUpdatesEnabled(true);
        dialog.grab().save(QDir(folder).filePath(QStringLiteral("TJanelaProgHoraria.png")));
        dialog.setUpdatesEnabled(false);
    }

    // The last row comes into view at the end of the bar, whole.
    DateTimePicker* last = picker(&dialog, "Fim", 9);
    // Scrolled to the maximum, the whole last picker must lie inside the viewport, not just part
    // of it.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    const QRect shown(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(area->viewport()->rect().contains(shown)) << shown.y() << " " << shown.height();
    EXPECT_EQ(last->text(), u"20:45");

    // Edits far down are stored like the others.
    QTest::mouseClick(dayBox(&dialog, 7, 9), Qt::LeftButton);
    click(&dialog, "btOk");
    // 0x02 plus the holiday bit 0x80 gives 0x82; the other fields are what period 9 already held.
    expectPeriod(schedule.period(9), {0x82, 15, 20, 0, 45});
    // Row 0 is out of view after the scroll and untouched, and must come back exactly as stored.
    expectPeriod(schedule.period(0), stored[0]);
}
