#pragma once

#include <QDateTimeEdit>
#include <QString>
#include <optional>

#include "platform/TDateTime.h"

// A date or a time picker with the fields of our own formats. A date picker may have a null date,
// which is also the earliest date it offers: while its date equals that date it shows the null text
// instead ("00/00"); choosing another date leaves that state.
class DateTimePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    enum class Kind { Date, Time };

    // A date picker shows "dd/MM/yyyy" and a time picker "HH:mm:ss" until given another format.
    DateTimePicker(Kind kind, QWidget* parent = nullptr);

    Kind GetKind() const { return kind_; }

    // Date kind: years 100 to 9999, from the null date on when there is one; false, leaving the
    // picker as it was, for a date it cannot show.
    bool SetDate(const platform::DateFields& date);
    platform::DateFields GetDate() const;
    void SetNullDate(const platform::DateFields& date);
    void SetNullText(const QString& text);
    bool HasNullDate() const { return nullDate_.has_value(); }
    // Whether the date equals the null date of a picker that has one.
    bool IsNull() const;

    // Time kind; milliseconds are dropped. False, leaving the picker as it was, for no time of day.
    bool SetTime(const platform::TimeFields& time);
    platform::TimeFields GetTime() const;

private:
    Kind kind_;
    std::optional<platform::DateFields> nullDate_;
    QString nullText_;
};
