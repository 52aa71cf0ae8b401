/*
 * Subclasses Qt's date-time editor so text is typed one numeric section at a time. Key presses
 * carrying text pass through Type, which moves on at a separator or hands digits to TypeDigit.
 * TypeDigit checks the section's digit count and range, then the editor's own validate, before
 * inserting, and moves on when TakesMore finds that no further digit fits. Section positions are
 * recomputed from the shown text by spansOf on every call, so they follow partly typed sections
 * and the null text. advanced_ carries one keystroke forward, and focus-in, clicks and non-text
 * keys clear it.
 */
#include "app/widgets/DateTimePicker.h"

#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTime>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "plugins/contract/SectionTyping.h"

namespace {

// The earliest date a Qt date editor can hold.
const QDate kEarliest(100, 1, 1);

QDate toQDate(const platform::DateFields& d) {
    return QDate(d.year, d.month, d.day);
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The sections of a text shown, [start, end) each: the runs between its separators, empty ones
// included. Every format of ours is numeric sections between single separators.
std::vector<std::pair<int, int>> spansOf(const QString& text) {
    std::vector<std::pair<int, int>> spans;
    int start = 0;
    // For "08/1/2024" this gives (0,2), (3,4) and (5,9); the loop runs one past the end to close
    // the last run, and an empty text gives the single span (0,0).
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && isDigit(text.at(i))) continue;
        spans.emplace_back(start, i);
        start = i + 1;
    }
    return spans;
}

}  // namespace

DateTimePicker::DateTimePicker(Kind kind, QWidget* parent) : QDateTimeEdit(parent), kind_(kind) {
    if (kind_ == Kind::Date) {
        setMinimumDate(kEarliest);
        setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        setCalendarPopup(true);
    } else {
        setDisplayFormat(QStringLiteral("HH:mm:ss"));
    }
    lineEdit()->installEventFilter(this);
}

bool DateTimePicker::SetDate(const platform::DateFields& date) {
    const QDate d = toQDate(date);
    if (!d.isValid() || d < minimumDate() || d > maximumDate()) return false;
    setDate(d);
    return true;
}

platform::DateFields DateTimePicker::GetDate() const {
    const QDate d = date();
    return {d.year(), d.month(), d.day()};
}

void DateTimePicker::SetNullDate(const platform::DateFields& date) {
    const QDate d = toQDate(date);
    if (!d.isValid() || d < kEarliest) return;
    nullDate_ = date;
    // Qt shows the special text while the value is the minimum: the null date is that minimum.
    setMinimumDate(d);
    setSpecialValueText(nullText_);
}

void DateTimePicker::SetNullText(const QString& text) {
    nullText_ = text;
    // Applied at once only after a null date exists; otherwise SetNullDate applies it when one is
    // set.
    if (nullDate_) setSpecialValueText(nullText_);
}

bool DateTimePicker::IsNull() const {
    return nullDate_ && date() == toQDate(*nullDate_);
}

bool DateTimePicker::SetTime(const platform::TimeFields& time) {
    const QTime t(time.hour, time.minute, time.second);
    if (!t.isValid()) return false;
    setTime(t);
    return true;
}

platform::TimeFields DateTimePicker::GetTime() const {
    const QTime t = time();
    return {t.hour(), t.minute(), t.second(), 0};
}

void DateTimePicker::focusInEvent(QFocusEvent* event) {
    advanced_ = false;
    QDateTimeEdit::focusInEvent(event);
}

void DateTimePicker::keyPressEvent(QKeyEvent* event) {
    // Keys for which typedText gives nothing go to Qt and drop the pending advance; typed text is
    // consumed here, and a refused character ends the rest of it.
    const QString typed = contract::typedText(*event);
    if (typed.isEmpty() || isReadOnly()) {
        advanced_ = false;
        QDateTimeEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    for (const QChar c : typed) {
        if (!Type(c)) break;
    }
}

bool DateTimePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() &&
        contract::selectsOnClick(this, event, [this](const QPoint& point) { SelectSectionAt(point); }))
        return true;
    return QDateTimeEdit::eventFilter(watched, event);
}

std::pair<int, int> DateTimePicker::SectionSpan(int index) const {
    const auto spans = spansOf(lineEdit()->text());
    // The index is clamped into the spans found, so an index past a shorter null text maps onto
    // its last span.
    return spans.at(static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(spans.size()) - 1)));
}

int DateTimePicker::SectionIndexAt(int position) const {
    const auto spans = spansOf(lineEdit()->text());
    const int count = SectionCount();
    for (int i = 0; i < count; ++i) {
        // A position on a separator counts for the section before it: with spans (0,2) and (3,5),
        // position 2 gives 0 and position 3 gives 1.
        if (position <= spans[static_cast<std::size_t>(i)].second) return i;
    }
    return count - 1;
}

int DateTimePicker::CaretSection() const {
    const QLineEdit* line = lineEdit();
    return SectionIndexAt(line->hasSelectedText() ? line->selectionStart() : line->cursorPosition());
}

int DateTimePicker::SectionCount() const {
    // The null text may show fewer sections than the format has.
    return std::min(static_cast<int>(spansOf(lineEdit()->text()).size()), sectionCount());
}

int DateTimePicker::SectionDigits(int index) const {
    int section = 0;
    int digits = 0;
    // For "dd/MM/yyyy", index 2 gives 4: each separator ends a section and resets the count, and
    // the loop stops at the separator closing the wanted one.
    for (const QChar c : displayFormat()) {
        if (!c.isLetter()) {
            if (section == index) break;
            ++section;
            digits = 0;
        } else {
            ++digits;
        }
    }
    return digits;
}

DateTimePicker::Range DateTimePicker::SectionRange(int index) const {
    switch (sectionAt(index)) {
        case HourSection:
            return {0, 23};
        case MinuteSection:
        case SecondSection:
            return {0, 59};
        case DaySection:
            // The day's bound follows the month now set, so 31 is refused in a 30-day month.
            return {1, date().daysInMonth()};
        case MonthSection:
            return {1, 12};
        case YearSection:
            return {minimumDate().year(), maximumDate().year()};
        default:
            return {0, 99};
    }
}

void DateTimePicker::SelectSection(int index) {
    if (IsNull()) {
        // While the null text shows, the span found in that text is selected in the line edit
        // directly.
        const auto [start, end] = SectionSpan(index);
        lineEdit()->setSelection(start, end - start);
        return;
    }
    // The section left shows the number it holds before another is chosen.
    if (index != currentSectionIndex()) interpretText();
    setSelectedSection(sectionAt(index));
}

bool DateTimePicker::TakesMore(int index) const {
    const auto [start, end] = SectionSpan(index);
    const QString text = lineEdit()->text().mid(start, end - start);
    const Range range = SectionRange(index);
    // True once takesNumber accepts the section text with any one of '0' to '9' appended.
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        if (contract::takesNumber(text + QChar(digit), SectionDigits(index), range.min, range.max))
            return true;
    }
    return false;
}

void DateTimePicker::SelectSectionAt(const QPoint& point) {
    advanced_ = false;
    SelectSection(SectionIndexAt(lineEdit()->cursorPositionAt(point)));
}

bool DateTimePicker::Type(QChar c) {
    const int index = CaretSection();
    // Read and cleared together, so the flag covers only the one character after an automatic
    // advance.
    const bool advanced = std::exchange(advanced_, false);
    if (isDigit(c)) return TypeDigit(index, c);
    // A separator is a non-letter the format holds, '/' or ':' in the default formats; one typed
    // in the last section is refused with the range hint.
    const bool separator = !c.isLetter() && displayFormat().contains(c);
    // The section typed full has already handed on: the separator after it is no second step.
    if (separator && advanced) return true;
    if (separator && index + 1 < SectionCount()) {
        SelectSection(index + 1);
        return true;
    }
    Refuse(index);
    return false;
}

bool DateTimePicker::TypeDigit(int index, QChar c) {
    if (IsNull()) {
        // Digits typed into the null text start from today's date.
        SetDate(platform::decodeDate(platform::now()));
        // Leaving the null date changes the text, so the section is selected again in the date's
        // own text.
        SelectSection(index);
    }
    QLineEdit* line = lineEdit();
    const auto [start, end] = SectionSpan(index);
    // One keystroke changes one section: a selection reaching into others is narrowed to it.
    if (line->hasSelectedText() && (line->selectionStart() < start || line->selectionEnd() > end))
        line->setSelection(start, end - start);
    const Range range = SectionRange(index);
    // The section as it would read with the digit in place is checked before anything changes.
    const QString section = contract::sectionWithTyped(*line, start, end, QString(c));
    if (!contract::takesNumber(section, SectionDigits(index), range.min, range.max)) {
        Refuse(index);
        return false;
    }
    // The editor's own check of the whole text has the last word; what it would drop is refused
    // as visibly.
    const int from = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    const int to = line->hasSelectedText() ? line->selectionEnd() : from;
    QString text = line->text();
    text.replace(from, to - from, c);
    int position = from + 1;
    if (validate(text, position) == QValidator::Invalid) {
        Refuse(index);
        return false;
    }
    line->insert(QString(c));
    // The last section never hands on; advanced_ is set only for this automatic move, not for a
    // typed separator.
    if (index + 1 < SectionCount() && !TakesMore(index)) {
        SelectSection(index + 1);
        advanced_ = true;
    }
    return true;
}

void DateTimePicker::Refuse(int index) {
    const Range range = SectionRange(index);
    contract::showRefusal(this, contract::numberRangeText(range.min, range.max));
}
