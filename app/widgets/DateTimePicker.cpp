#include "app/widgets/DateTimePicker.h"

#include <QDate>
#include <QTime>

namespace {

// The earliest date a Qt date editor can hold.
const QDate kEarliest(100, 1, 1);

QDate toQDate(const platform::DateFields& d) {
    return QDate(d.year, d.month, d.day);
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
